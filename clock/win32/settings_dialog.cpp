/*
 * Runs the modal settings dialog that chooses the built-in animation or a GIF file and stores the
 * choice in the registry. RunSettingsDialog passes a DialogState through DialogBoxParamW.
 * SettingsProc keeps that pointer in DWLP_USER at WM_INITDIALOG, fills the controls from
 * ReadSaverSettings, and reads the pointer back to write the settings on OK. An OK whose write
 * failed is reported as Failed.
 */
#include "clock/win32/settings_dialog.h"

#include <commdlg.h>

#include <algorithm>
#include <string>
#include <vector>

#include "clock/win32/settings_ids.h"

namespace qm::winsaver {

namespace {

// Lives on RunSettingsDialog's stack for the whole modal loop; writeFailed carries a failed write
// out of the OK handler into the result.
struct DialogState {
  HKEY root;
  const wchar_t* subKey;
  bool writeFailed = false;
};

std::wstring ItemText(HWND dialog, int id) {
  const HWND item = ::GetDlgItem(dialog, id);
  // One extra character for the null GetWindowTextW writes; the resize then keeps only the
  // characters it copied.
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(item)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(item, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Strips spaces and tabs at both ends only; inner ones stay.
std::wstring Trimmed(std::wstring text) {
  const auto space = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  while (!text.empty() && space(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && space(text[start])) ++start;
  return text.substr(start);
}

void Browse(HWND dialog) {
  std::wstring current = Trimmed(ItemText(dialog, QM_IDC_GIF_PATH));
  // 32768 characters covers the edit's 32767 limit plus a null. copy adds no null, so the
  // zero-filled vector provides it.
  std::vector<wchar_t> file(32768, L'\0');
  current.copy(file.data(), std::min(current.size(), file.size() - 1));
  // Pairs of a description and a pattern, ending in an empty pair.
  static constexpr wchar_t kFilter[] = L"GIF pictures (*.gif)\0*.gif\0";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = dialog;
  ofn.lpstrFilter = kFilter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrDefExt = L"gif";
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
  // Cancelling the file dialog, or an error in it, leaves the path and the radio buttons
  // unchanged.
  if (!::GetOpenFileNameW(&ofn)) return;
  ::SetDlgItemTextW(dialog, QM_IDC_GIF_PATH, file.data());
  ::CheckRadioButton(dialog, QM_IDC_BUILT_IN, QM_IDC_GIF_FILE, QM_IDC_GIF_FILE);
}

INT_PTR CALLBACK SettingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      // The pointer is stored before anything reads it, and the state outlives the dialog.
      const auto& state = *reinterpret_cast<DialogState*>(lParam);
      // The stored path fills the edit, and the radio buttons follow it: an empty path selects the
      // built-in animation.
      const SaverSettings settings = ReadSaverSettings(state.root, state.subKey);
      ::SendDlgItemMessageW(dialog, QM_IDC_GIF_PATH, EM_LIMITTEXT, 32767, 0);
      ::SetDlgItemTextW(dialog, QM_IDC_GIF_PATH, settings.gifFile.c_str());
      ::CheckRadioButton(dialog, QM_IDC_BUILT_IN, QM_IDC_GIF_FILE,
                         settings.gifFile.empty() ? QM_IDC_BUILT_IN : QM_IDC_GIF_FILE);
      return TRUE;
    }
    case WM_COMMAND: {
      auto* state = reinterpret_cast<DialogState*>(::GetWindowLongPtrW(dialog, DWLP_USER));
      switch (LOWORD(wParam)) {
        case QM_IDC_BROWSE:
          Browse(dialog);
          return TRUE;
        case IDOK: {
          // A file choice without a name is the built-in animation.
          SaverSettings settings;
          // With the built-in button checked, gifFile stays empty, so an empty string is written
          // instead of the value being removed.
          if (::IsDlgButtonChecked(dialog, QM_IDC_GIF_FILE) == BST_CHECKED)
            settings.gifFile = Trimmed(ItemText(dialog, QM_IDC_GIF_PATH));
          // The dialog still ends with IDOK after a failed write; writeFailed turns that into
          // Failed.
          if (!WriteSaverSettings(state->root, settings, state->subKey)) {
            state->writeFailed = true;
            ::MessageBoxW(dialog, L"The settings could not be stored.", L"Quillmere Settings", MB_OK | MB_ICONERROR);
          }
          ::EndDialog(dialog, IDOK);
          return TRUE;
        }
        case IDCANCEL:
          ::EndDialog(dialog, IDCANCEL);
          return TRUE;
        default:
          return FALSE;
      }
    }
    default:
      return FALSE;
  }
}

}  // namespace

SettingsResult RunSettingsDialog(HWND owner, HKEY root, const wchar_t* subKey) {
  DialogState state{root, subKey};
  // An owner that is not a window gives no owner, so the dialog still opens.
  const INT_PTR result =
      ::DialogBoxParamW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(QM_IDD_SETTINGS),
                        ::IsWindow(owner) ? owner : nullptr, &SettingsProc, reinterpret_cast<LPARAM>(&state));
  if (result == IDOK) return state.writeFailed ? SettingsResult::Failed : SettingsResult::Stored;
  if (result == IDCANCEL) return SettingsResult::Cancelled;
  // Any other result, such as the failure value of DialogBoxParamW, is Failed.
  return SettingsResult::Failed;
}

}  // namespace qm::winsaver
