/*
 * Reads and writes the GIF path value in the registry, and converts between UTF-16 and UTF-8.
 * Reading asks the value's size, reads into a buffer one character larger, and retries up to 4
 * times while the value grows. Any failure leaves the defaults. Writing creates the key and stores
 * the string with its terminating null.
 */
#include "clock/win32/saver_settings.h"

#include <vector>

namespace qm::winsaver {

SaverSettings ReadSaverSettings(HKEY root, const wchar_t* subKey) {
  SaverSettings settings;
  HKEY key = nullptr;
  // A key that cannot be opened yields the defaults: an empty path.
  if (::RegOpenKeyExW(root, subKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return settings;
  // The value may change between asking its size and reading it: ask again then.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(key, kGifFileValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
      break;
    // The byte size divided by two, plus one character. For 10 bytes that is 6 slots, and an odd
    // 11 bytes also gets 6 slots, which is 12 bytes.
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    const LSTATUS status =
        ::RegQueryValueExW(key, kGifFileValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
    // The value grew since its size was asked; the loop asks again. After 4 such rounds the
    // defaults stay.
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS || type != REG_SZ) break;
    // A stored string need not end in a null; one past its data always does.
    data[got / sizeof(wchar_t)] = L'\0';
    // Construction from the pointer stops at the first null, so a stored string with an inner null
    // keeps only its first part.
    settings.gifFile = data.data();
    break;
  }
  ::RegCloseKey(key);
  return settings;
}

bool WriteSaverSettings(HKEY root, const SaverSettings& settings, const wchar_t* subKey) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(root, subKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  // Counts the terminating null: "a.gif" gives 12 bytes, and an empty path stores just the null,
  // which reads back as empty.
  const DWORD bytes = static_cast<DWORD>((settings.gifFile.size() + 1) * sizeof(wchar_t));
  const LSTATUS status =
      ::RegSetValueExW(key, kGifFileValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(settings.gifFile.c_str()), bytes);
  ::RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  // A first call with no buffer returns the bytes needed; a failed conversion gives 0 and an empty
  // string.
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  // The same two-call pattern, counting UTF-16 units.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

}  // namespace qm::winsaver
