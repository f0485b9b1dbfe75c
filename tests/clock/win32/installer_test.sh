#!/usr/bin/env bash
# quillmere-setup.exe and its uninstaller, silent, in a fresh Wine prefix of the test's own (made in
# WORK_DIR and deleted afterwards): the screen saver in system32, the uninstaller and its entry in the
# installed programs; /CURRENT making Quillmere the current screen saver; the uninstaller taking all of
# it away again, and the screen saver setting only while it still names Quillmere. Exit 77 (skipped)
# when makensis or Wine is missing.
#   installer_test.sh SETUP_EXE STRIPPED_SCR VERSION WORK_DIR
set -uo pipefail
setup=$1
scr=$2
version=$3
work=$4
skip() { echo "installer_test: skipped: $*"; exit 77; }
command -v makensis >/dev/null || skip "makensis is missing (Debian package nsis)"
[ -f "$setup" ] || skip "$setup was not built"
wine=/usr/lib/wine/wine64
[ -x $wine ] || wine=$(command -v wine64 || command -v wine) || skip "Wine is not installed"
wineserver=/usr/lib/wine/wineserver
[ -x $wineserver ] || wineserver=wineserver

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
  $wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
rm -rf "$work"
mkdir -p "$work"
timeout 300 $wine wineboot -i >/dev/null 2>&1
$wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 || skip "cannot set up a Wine prefix"
timeout 120 $wineserver -w

status=0
fail() { echo "installer_test: $*"; status=1; }
winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }
drive=$WINEPREFIX/drive_c
system_scr=$drive/windows/system32/quillmere.scr
instdir=$drive/Program\ Files/Quillmere
uninst_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmere'
desktop_key='HKCU\Control Panel\Desktop'
# The data of one registry value, empty when it is absent.
value() { $wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v v="$2" '$1 == v { $1 = ""; $2 = ""; sub(/^  /, ""); print }'; }
run() { timeout 120 $wine "$@" >/dev/null 2>&1; }

# ---- Installed silently, made the current screen saver ----------------------------------------------
run "$(winpath "$setup")" /S /CURRENT || fail "setup /S /CURRENT exited with $?"
[ -f "$system_scr" ] || fail "no quillmere.scr in system32"
cmp -s "$scr" "$system_scr" || fail "system32's quillmere.scr is not the one built"
[ -f "$instdir/uninstall.exe" ] || fail "no uninstaller in Program Files\\Quillmere"
$wine reg query "$uninst_key" >/dev/null 2>&1 || fail "no $uninst_key"
want() {
  local got
  got=$(value "$uninst_key" "$1")
  [ "$got" = "$2" ] || fail "$1 is '$got', not '$2'"
}
want DisplayName "Quillmere clock screen saver"
want Publisher "Quillmere"
want DisplayVersion "$version"
want DisplayIcon 'C:\windows\system32\quillmere.scr,0'
want UninstallString '"C:\Program Files\Quillmere\uninstall.exe"'
want QuietUninstallString '"C:\Program Files\Quillmere\uninstall.exe" /S'
want NoModify 0x1
want NoRepair 0x1
saver=$(value "$desktop_key" SCRNSAVE.EXE)
[ "$saver" = 'C:\windows\system32\quillmere.scr' ] || fail "/CURRENT: SCRNSAVE.EXE is '$saver'"
[ "$(value "$desktop_key" ScreenSaveActive)" = 1 ] || fail "/CURRENT: ScreenSaveActive is not 1"
echo "installer_test: installed, current screen saver '$saver'"

# Uninstalled in place (_?= keeps the uninstaller from running from a copy and returning at once): it
# leaves only itself and its folder, as an uninstaller running in place must. _?= must be last and not
# in quotes, which Wine would put around one argument holding a space: two arguments, joined by one.
run "$instdir/uninstall.exe" /S '_?=C:\Program' 'Files\Quillmere' || fail "uninstall /S exited with $?"
[ -e "$system_scr" ] && fail "quillmere.scr is still in system32"
$wine reg query "$uninst_key" >/dev/null 2>&1 && fail "$uninst_key is still there"
[ -z "$(value "$desktop_key" SCRNSAVE.EXE)" ] || fail "SCRNSAVE.EXE still names Quillmere after the uninstall"
[ "$(ls -A "$instdir" 2>/dev/null)" = uninstall.exe ] || fail "Program Files\\Quillmere holds more than the uninstaller"
rm -rf "$instdir"
echo "installer_test: uninstalled in place"

# ---- Installed silently without /CURRENT over another screen saver -----------------------------------
$wine reg add "$desktop_key" /v SCRNSAVE.EXE /d 'C:\windows\system32\other.scr' /f >/dev/null 2>&1
run "$(winpath "$setup")" /S || fail "setup /S exited with $?"
[ -f "$system_scr" ] || fail "no quillmere.scr in system32 the second time"
[ "$(value "$desktop_key" SCRNSAVE.EXE)" = 'C:\windows\system32\other.scr' ] ||
  fail "setup /S changed the current screen saver"
# The uninstaller as the system runs it: it returns at once and finishes from a copy, so wait for every
# program in the prefix to end.
run "$instdir/uninstall.exe" /S || fail "uninstall /S exited with $?"
timeout 120 $wineserver -w
[ -e "$system_scr" ] && fail "quillmere.scr is still in system32 the second time"
[ -e "$instdir" ] && fail "Program Files\\Quillmere is still there: $(ls -A "$instdir")"
$wine reg query "$uninst_key" >/dev/null 2>&1 && fail "$uninst_key is still there the second time"
[ "$(value "$desktop_key" SCRNSAVE.EXE)" = 'C:\windows\system32\other.scr' ] ||
  fail "the uninstaller changed another screen saver setting"
[ $status = 0 ] && echo "installer_test: installed and uninstalled, nothing left"
exit $status
