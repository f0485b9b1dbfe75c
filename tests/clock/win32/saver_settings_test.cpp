// The settings in the registry: what is written reads back (wide paths
// included), and a key or value that is absent or of another type reads as
// the built-in animation. A scratch key under HKCU\Software\QuillmereTest.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "clock/win32/saver_settings.h"

namespace qm::test {
namespace {

using winsaver::ReadSaverSettings;
using winsaver::SaverSettings;
using winsaver::WriteSaverSettings;

class ScratchKey {
 public:
  ScratchKey() {
    std::random_device rd;
    path_ = L"Software\\QuillmereTest\\settings_" + std::to_wstring(rd()) + std::to_wstring(::GetCurrentProcessId());
  }
  ~ScratchKey() { ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()); }
  const wchar_t* Path() const { return path_.c_str(); }

 private:
  std::wstring path_;
};

TEST(SaverSettings, WhatIsWrittenReadsBack) {
  ScratchKey key;
  const std::wstring cases[] = {
      L"C:\\Pictures\\clock.gif",
      // Latin, CJK and a character outside the basic plane (a surrogate pair).
      L"C:\\Bilder\\Uhr \u00e9t\u00e9 \u65e5\u672c \U0001F570.gif", L"\\\\server\\share\\a folder with spaces\\x.GIF",
      std::wstring(1000, L'a') + L".gif",
      L"",  // back to the built-in animation
  };
  for (const std::wstring& path : cases) {
    ASSERT_TRUE(WriteSaverSettings(HKEY_CURRENT_USER, SaverSettings{path}, key.Path()));
    EXPECT_EQ(ReadSaverSettings(HKEY_CURRENT_USER, key.Path()).gifFile, path);
  }
}

TEST(SaverSettings, StoredAsAStringValueNamedGifFile) {
  ScratchKey key;
  const std::wstring path = L"D:\\\u00c4nimation.gif";
  ASSERT_TRUE(WriteSaverSettings(HKEY_CURRENT_USER, SaverSettings{path}, key.Path()));
  wchar_t data[256] = {};
  DWORD size = sizeof data;
  DWORD type = 0;
  ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, key.Path(), L"GifFile", RRF_RT_ANY, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::wstring(data), path);
}

TEST(SaverSettings, AbsentOrForeignValuesReadAsBuiltIn) {
  ScratchKey key;
  // No key at all.
  EXPECT_EQ(ReadSaverSettings(HKEY_CURRENT_USER, key.Path()), SaverSettings{});
  // A key without the value.
  HKEY h = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key.Path(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(ReadSaverSettings(HKEY_CURRENT_USER, key.Path()), SaverSettings{});
  // A number where a string belongs.
  const DWORD number = 7;
  ASSERT_EQ(::RegSetValueExW(h, L"GifFile", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
            ERROR_SUCCESS);
  EXPECT_EQ(ReadSaverSettings(HKEY_CURRENT_USER, key.Path()), SaverSettings{});
  // A string stored without its terminating null reads whole.
  const wchar_t unterminated[] = {L'a', L'.', L'g', L'i', L'f'};
  ASSERT_EQ(
      ::RegSetValueExW(h, L"GifFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(unterminated), sizeof unterminated),
      ERROR_SUCCESS);
  EXPECT_EQ(ReadSaverSettings(HKEY_CURRENT_USER, key.Path()).gifFile, L"a.gif");
  ::RegCloseKey(h);
}

TEST(SaverSettings, Utf8AndUtf16ConvertBothWays) {
  const struct {
    std::wstring wide;
    std::string utf8;
  } cases[] = {
      {L"", ""},
      {L"plain.gif", "plain.gif"},
      {L"\u00e9", "\xc3\xa9"},
      {L"\u65e5", "\xe6\x97\xa5"},
      {L"\U0001F570", "\xf0\x9f\x95\xb0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(winsaver::Utf8FromWide(c.wide), c.utf8);
    EXPECT_EQ(winsaver::WideFromUtf8(c.utf8), c.wide);
  }
}

}  // namespace
}  // namespace qm::test
