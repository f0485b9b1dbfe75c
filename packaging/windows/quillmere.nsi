; The Windows installer, quillmere-setup.exe: quillmere.scr into the system folder, an uninstaller in
; the program files folder with its entry in the installed programs, and, when chosen, Quillmere as the
; current screen saver. A 64-bit installer (Windows x64 only).
;   makensis -DVERSION=0.1 -DVERSION4=0.1.0.0 -DSCR=quillmere.scr -DICON=quillmere.ico
;            -DOUTFILE=quillmere-setup.exe quillmere.nsi
; Switches: /S silent; /CURRENT with /S makes Quillmere the current screen saver (the page's check box
; does that otherwise). The uninstaller takes /S too.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"

!ifndef VERSION | VERSION4 | SCR | ICON | OUTFILE
  !error "VERSION, VERSION4, SCR, ICON and OUTFILE must be defined"
!endif

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmere"
!define DESKTOP_KEY "Control Panel\Desktop"

Name "Quillmere"
Caption "Quillmere ${VERSION} Setup"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$PROGRAMFILES64\Quillmere"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show
ComponentText "Quillmere, a clock screen saver, goes into the Windows system folder."

VIProductVersion "${VERSION4}"
VIAddVersionKey "ProductName" "Quillmere"
VIAddVersionKey "CompanyName" "Quillmere"
VIAddVersionKey "FileDescription" "Quillmere clock screen saver setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Quillmere"

Page components
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Quillmere screen saver" SecSaver
  SectionIn RO
  SetRegView 64
  ; The real system32, whatever the process's bitness.
  ${DisableX64FSRedirection}
  SetOutPath "$SYSDIR"
  File "/oname=quillmere.scr" "${SCR}"
  ${EnableX64FSRedirection}

  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "Quillmere clock screen saver"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "Quillmere"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$SYSDIR\quillmere.scr,0"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  ${DisableX64FSRedirection}
  ${GetSize} "$SYSDIR" "/M=quillmere.scr /S=0K /G=0" $3 $1 $2
  ${EnableX64FSRedirection}
  IntOp $0 $0 + $3
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

Section "Make Quillmere the current screen saver" SecCurrent
  WriteRegStr HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE" "$SYSDIR\quillmere.scr"
  WriteRegStr HKCU "${DESKTOP_KEY}" "ScreenSaveActive" "1"
SectionEnd

Function .onInit
  SetRegView 64
  ; Silent: the current screen saver changes only when asked for with /CURRENT.
  ${If} ${Silent}
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/CURRENT" $1
    ${If} ${Errors}
      SectionSetFlags ${SecCurrent} 0
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  SetRegView 64
  ${DisableX64FSRedirection}
  ; The screen saver setting goes only while it still names this file (long or short form).
  ReadRegStr $0 HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
  GetFullPathName /SHORT $1 "$SYSDIR\quillmere.scr"
  ${If} $0 != ""
    ${If} $0 == "$SYSDIR\quillmere.scr"
    ${OrIf} $0 == $1
      DeleteRegValue HKCU "${DESKTOP_KEY}" "SCRNSAVE.EXE"
    ${EndIf}
  ${EndIf}
  Delete /REBOOTOK "$SYSDIR\quillmere.scr"
  ${EnableX64FSRedirection}
  DeleteRegKey HKLM "${UNINST_KEY}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
