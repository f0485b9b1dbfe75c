// The settings dialog (`/c`): the built-in animation or a GIF file, stored
// with OK, left as they were with Cancel.
#pragma once

#include "clock/win32/saver_settings.h"
#include "host/win32/win32_api.h"

namespace qm::winsaver {

enum class SettingsResult { Stored, Cancelled, Failed };

// Modal, owned by `owner` when it is a window; its template is the program's
// resource QM_IDD_SETTINGS.
SettingsResult RunSettingsDialog(HWND owner, HKEY root = HKEY_CURRENT_USER, const wchar_t* subKey = kSettingsKey);

}  // namespace qm::winsaver
