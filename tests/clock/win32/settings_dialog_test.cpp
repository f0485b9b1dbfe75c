// quillmere.scr /c as the display settings start it: the test finds the
// dialog by its caption, fills it in as a user would and checks what the
// registry holds after OK and after Cancel. The user's own value is put back
// at the end.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "clock/win32/saver_settings.h"
#include "clock/win32/settings_ids.h"
#include "support/win32_pump.h"

namespace qm::test {
namespace {

using winsaver::kSettingsKey;
using winsaver::ReadSaverSettings;

// The GifFile value as it was before the test, put back after it.
class KeptValue {
 public:
  // Records whether the settings key exists and whether GifFile is present as a string. The size
  // query passes no buffer, so it only tests presence. A value of another type leaves value_
  // empty.
  KeptValue() {
    HKEY key = nullptr;
    keyExisted_ = ::RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (key != nullptr) ::RegCloseKey(key);
    DWORD size = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, L"GifFile", RRF_RT_REG_SZ, nullptr, nullptr, &size) ==
        ERROR_SUCCESS)
      value_ = ReadSaverSettings(HKEY_CURRENT_USER).gifFile;
  }
  // Restores one of three states. A saved string is written back. If the key existed without a
  // string value, only GifFile is removed, which also drops a value of another type. If there was
  // no key, the whole tree goes, so the key the tests created does not remain.
  ~KeptValue() {
    if (value_) {
      winsaver::WriteSaverSettings(HKEY_CURRENT_USER, {*value_});
    } else if (keyExisted_) {
      ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingsKey, L"GifFile");
    } else {
      ::RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
    }
  }

 private:
  bool keyExisted_ = false;
  std::optional<std::wstring> value_;
};

// RRF_RT_ANY counts a value of any type. This tells an empty string from an absent value, since
// ReadSaverSettings reads both as an empty path.
bool ValueExists() {
  return ::RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, L"GifFile", RRF_RT_ANY, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS;
}

class Saver {
 public:
  // The saver's path is quoted so that a path with spaces stays one word. CreateProcessW may write
  // into the command line, so it gets the string's own buffer.
  explicit Saver(const std::wstring& args) {
    std::wstring command = L"\"" + SaverPath() + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    started_ = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_);
  }
  // A zero-length wait only checks whether the process is still running. It is killed only then,
  // so a test that fails early leaves no saver behind.
  ~Saver() {
    if (!started_) return;
    if (::WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(pi_.hProcess, 1);
    ::CloseHandle(pi_.hThread);
    ::CloseHandle(pi_.hProcess);
  }
  bool Started() const { return started_; }

  // The settings dialog of this process, once it is up.
  HWND Dialog() {
    HWND found = nullptr;
    PumpUntil(
        [&] {
          // Every visible top-level window of the dialog class with this caption is checked
          // against the process id, so a settings dialog of another program or instance never
          // matches. Messages are pumped for up to 30 s until one is found.
          for (HWND w = ::FindWindowExW(nullptr, nullptr, L"#32770", L"Quillmere Settings"); w != nullptr;
               w = ::FindWindowExW(nullptr, w, L"#32770", L"Quillmere Settings")) {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(w, &pid);
            if (pid == pi_.dwProcessId && ::IsWindowVisible(w)) found = w;
          }
          return found != nullptr;
        },
        30000);
    return found;
  }
  // The exit code, or none when the program is still running after `ms`.
  std::optional<DWORD> Ended(DWORD ms) {
    // Both a timeout and a failed wait give nullopt.
    if (::WaitForSingleObject(pi_.hProcess, ms) != WAIT_OBJECT_0) return std::nullopt;
    // If GetExitCodeProcess fails, 1234 is returned instead of 0.
    DWORD code = 1234;
    ::GetExitCodeProcess(pi_.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION pi_{};
  bool started_ = false;
};

// BM_CLICK makes the button act as a user click, so the dialog sees the same command.
// SMTO_ABORTIFHUNG and the 5 s limit keep a hung dialog from blocking the test.
void Click(HWND dialog, int id) {
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(::GetDlgItem(dialog, id), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
}

bool Checked(HWND dialog, int id) { return ::SendMessageW(::GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

// The text is read across processes into a 1024-character buffer, so a longer path comes back cut
// short.
std::wstring PathText(HWND dialog) {
  wchar_t text[1024] = {};
  ::SendMessageW(::GetDlgItem(dialog, QM_IDC_GIF_PATH), WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
  return text;
}

void SetPathText(HWND dialog, const std::wstring& text) {
  ::SendMessageW(::GetDlgItem(dialog, QM_IDC_GIF_PATH), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

class SettingsDialog : public ::testing::Test {
 protected:
  // kept_ is a member, so it is built before SetUp runs and restores the registry even when the
  // test is skipped.
  void SetUp() override {
    if (SaverPath().empty()) GTEST_SKIP() << "QM_SCR does not name quillmere.scr";
    // The dialog needs what any window needs.
    const HWND probe = ::CreateWindowExW(0, L"STATIC", L"probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                         ::GetModuleHandleW(nullptr), nullptr);
    if (probe == nullptr) GTEST_SKIP() << "no window can be made here (Wine without a graphics driver?)";
    ::DestroyWindow(probe);
  }
  KeptValue kept_;
};

// The value is removed first so that the dialog opens with nothing stored.
TEST_F(SettingsDialog, OkStoresTheChosenFile) {
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kSettingsKey, L"GifFile");
  Saver saver(L"/c");
  ASSERT_TRUE(saver.Started()) << ::GetLastError();
  const HWND dialog = saver.Dialog();
  ASSERT_NE(dialog, nullptr) << "no window captioned \"Quillmere Settings\"";
  // Nothing stored yet: the built-in animation.
  EXPECT_TRUE(Checked(dialog, QM_IDC_BUILT_IN));
  EXPECT_FALSE(Checked(dialog, QM_IDC_GIF_FILE));
  EXPECT_EQ(PathText(dialog), L"");

  const std::wstring path = L"C:\\Bilder\\\u00e9t\u00e9 \u65e5\u672c.gif";
  SetPathText(dialog, path);
  Click(dialog, QM_IDC_GIF_FILE);
  EXPECT_TRUE(Checked(dialog, QM_IDC_GIF_FILE));
  EXPECT_FALSE(Checked(dialog, QM_IDC_BUILT_IN));
  // OK must end the process with code 0 after the chosen path is stored.
  Click(dialog, IDOK);
  EXPECT_EQ(saver.Ended(10000), std::optional<DWORD>(0));
  EXPECT_EQ(ReadSaverSettings(HKEY_CURRENT_USER).gifFile, path);
}

TEST_F(SettingsDialog, CancelLeavesTheValueAndTheDialogShowsIt) {
  const std::wstring path = L"C:\\clock\\before.gif";
  ASSERT_TRUE(winsaver::WriteSaverSettings(HKEY_CURRENT_USER, {path}));
  WNDCLASSW wc{};
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = L"SettingsOwner";
  ::RegisterClassW(&wc);
  const HWND owner = ::CreateWindowExW(0, L"SettingsOwner", L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                       nullptr, ::GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(owner, nullptr);
  // Both forms of the owner the system passes.
  for (const std::wstring& args : {L"/c:" + std::to_wstring(reinterpret_cast<std::uintptr_t>(owner)),
                                   L"/C " + std::to_wstring(reinterpret_cast<std::uintptr_t>(owner))}) {
    SCOPED_TRACE(std::string(args.begin(), args.end()));
    Saver saver(args);
    ASSERT_TRUE(saver.Started()) << ::GetLastError();
    const HWND dialog = saver.Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(::GetWindow(dialog, GW_OWNER), owner);
    EXPECT_TRUE(Checked(dialog, QM_IDC_GIF_FILE));
    EXPECT_EQ(PathText(dialog), path);
    SetPathText(dialog, L"C:\\elsewhere.gif");
    // Both the path and the choice are changed, so Cancel must discard more than one edit.
    Click(dialog, QM_IDC_BUILT_IN);
    Click(dialog, IDCANCEL);
    EXPECT_EQ(saver.Ended(10000), std::optional<DWORD>(0));
    EXPECT_EQ(ReadSaverSettings(HKEY_CURRENT_USER).gifFile, path);
  }
  ::DestroyWindow(owner);
}

TEST_F(SettingsDialog, OkWithTheBuiltInAnimationClearsTheFile) {
  ASSERT_TRUE(winsaver::WriteSaverSettings(HKEY_CURRENT_USER, {L"C:\\clock\\old.gif"}));
  Saver saver(L"");  // no argument: the settings too
  ASSERT_TRUE(saver.Started()) << ::GetLastError();
  const HWND dialog = saver.Dialog();
  ASSERT_NE(dialog, nullptr);
  Click(dialog, QM_IDC_BUILT_IN);
  Click(dialog, IDOK);
  EXPECT_EQ(saver.Ended(10000), std::optional<DWORD>(0));
  // OK with the built-in animation stores an empty string rather than deleting the value.
  EXPECT_TRUE(ValueExists());
  EXPECT_EQ(ReadSaverSettings(HKEY_CURRENT_USER).gifFile, L"");
}

}  // namespace
}  // namespace qm::test
