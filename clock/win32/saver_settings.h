// The screen saver's settings, kept per user in the registry under
// HKEY_CURRENT_USER\Software\Quillmere: "GifFile" (REG_SZ) names the GIF the
// clock shows in place of its built-in animation; empty or absent means the
// built-in one. The root and key are parameters so tests can use a key of
// their own.
#pragma once

#include <string>
#include <string_view>

#include "host/win32/win32_api.h"

namespace qm::winsaver {

inline constexpr wchar_t kSettingsKey[] = L"Software\\Quillmere";
inline constexpr wchar_t kGifFileValue[] = L"GifFile";

struct SaverSettings {
  std::wstring gifFile;  // empty: the built-in animation
  friend bool operator==(const SaverSettings&, const SaverSettings&) = default;
};

// The stored settings; the defaults for a key or value that is absent or of
// another type.
SaverSettings ReadSaverSettings(HKEY root, const wchar_t* subKey = kSettingsKey);
// Stores the settings, creating the key; false when the registry refuses.
bool WriteSaverSettings(HKEY root, const SaverSettings& settings, const wchar_t* subKey = kSettingsKey);

// UTF-16 as Windows names files, and the UTF-8 the core's file read takes.
std::string Utf8FromWide(std::wstring_view text);
std::wstring WideFromUtf8(std::string_view text);

}  // namespace qm::winsaver
