// quillmere.scr /p HWND as the display settings start it: the clock shows
// in one child window covering the host's window and in no window of its
// own, input does not end it, and the program ends with the host's window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/win32/win32_api.h"
#include "support/win32_pump.h"

namespace qm::test {
namespace {

// Runs the message loop for `ms`.
void Pump(ULONGLONG ms) {
  PumpUntil([] { return false; }, ms);
}

struct ProcessWindows {
  DWORD process = 0;
  std::vector<HWND> found;
};

BOOL CALLBACK AddWindowOf(HWND w, LPARAM data) {
  auto& p = *reinterpret_cast<ProcessWindows*>(data);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(w, &pid);
  if (pid == p.process && ::IsWindowVisible(w)) p.found.push_back(w);
  return TRUE;
}

BOOL CALLBACK AddChild(HWND w, LPARAM data) {
  reinterpret_cast<std::vector<HWND>*>(data)->push_back(w);
  return TRUE;
}

struct HostSize {
  int width;
  int height;
};

class Preview : public ::testing::TestWithParam<HostSize> {};

TEST_P(Preview, ShowsInTheHostWindowOnlyIgnoresInputAndEndsWithIt) {
  const HostSize size = GetParam();
  const std::wstring scr = SaverPath();
  if (scr.empty()) GTEST_SKIP() << "QM_SCR does not name quillmere.scr";
  WNDCLASSW wc{};
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = L"PreviewHost";
  ::RegisterClassW(&wc);
  const HWND host = ::CreateWindowExW(0, L"PreviewHost", L"host", WS_POPUP | WS_VISIBLE, 0, 0, size.width, size.height,
                                      nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (host == nullptr) GTEST_SKIP() << "no window can be made here (Wine without a graphics driver?)";
  std::wstring command = L"\"" + scr + L"\" /p " + std::to_wstring(reinterpret_cast<std::uintptr_t>(host));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      << ::GetLastError();

  HWND clock = nullptr;
  // The window is made before the clock's start-up shows it.
  for (int i = 0; i < 200 && (clock == nullptr || !::IsWindowVisible(clock)); ++i) {
    Pump(50);
    clock = ::FindWindowExW(host, nullptr, L"QuillmereForm", nullptr);
  }
  ASSERT_NE(clock, nullptr) << "no clock window inside the host's";
  // The host's only child is the clock, covering it.
  std::vector<HWND> children;
  ::EnumChildWindows(host, &AddChild, reinterpret_cast<LPARAM>(&children));
  EXPECT_EQ(children, std::vector<HWND>{clock});
  RECT r{};
  ::GetClientRect(clock, &r);
  EXPECT_EQ(r.right - r.left, size.width);
  EXPECT_EQ(r.bottom - r.top, size.height);
  EXPECT_TRUE(::IsWindowVisible(clock));
  // No window of the saver's own on the desktop.
  ProcessWindows own{pi.dwProcessId, {}};
  ::EnumWindows(&AddWindowOf, reinterpret_cast<LPARAM>(&own));
  EXPECT_TRUE(own.found.empty()) << own.found.size() << " top-level windows of the preview";

  // Keys, clicks and many moves are the settings page's, not an end of the preview.
  ::PostMessageW(clock, WM_KEYDOWN, 'A', 0);
  ::PostMessageW(clock, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  ::PostMessageW(clock, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  for (int i = 0; i < 15; ++i) ::PostMessageW(clock, WM_MOUSEMOVE, 0, MAKELPARAM(i * 7, i * 5));
  Pump(500);
  EXPECT_EQ(::WaitForSingleObject(pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "input ended the preview";

  ::DestroyWindow(host);
  Pump(10);
  const DWORD waited = ::WaitForSingleObject(pi.hProcess, 5000);
  EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "the preview outlived its host window";
  DWORD code = 1234;
  ::GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  if (waited != WAIT_OBJECT_0) ::TerminateProcess(pi.hProcess, 1);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
}

// The display settings' own preview, and a larger host window.
INSTANTIATE_TEST_SUITE_P(HostWindows, Preview, ::testing::Values(HostSize{152, 112}, HostSize{320, 240}));

}  // namespace
}  // namespace qm::test
