// quillmere.scr /p HWND as the display settings start it: the clock shows
// in a child window covering the host's window, and the program ends with
// the host's window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/win32/win32_api.h"

namespace qm::test {
namespace {

void Pump(ULONGLONG ms) {
  const ULONGLONG end = ::GetTickCount64() + ms;
  while (::GetTickCount64() < end) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
}

// The program's path as Windows sees it: the build's Unix path on Wine's drive for /.
std::wstring SaverPath() {
  const char* path = std::getenv("QM_SCR");
  if (path == nullptr) return {};
  std::wstring w = L"Z:";
  for (const char* p = path; *p; ++p) w += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  return w;
}

TEST(Preview, ShowsInTheHostWindowAndEndsWithIt) {
  const std::wstring scr = SaverPath();
  if (scr.empty()) GTEST_SKIP() << "QM_SCR does not name quillmere.scr";
  WNDCLASSW wc{};
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = L"PreviewHost";
  ::RegisterClassW(&wc);
  // A host window of the size the display settings give their preview.
  const HWND host = ::CreateWindowExW(0, L"PreviewHost", L"host", WS_POPUP | WS_VISIBLE, 0, 0, 152, 112, nullptr,
                                      nullptr, ::GetModuleHandleW(nullptr), nullptr);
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
  RECT r{};
  ::GetClientRect(clock, &r);
  EXPECT_EQ(r.right - r.left, 152);
  EXPECT_EQ(r.bottom - r.top, 112);
  EXPECT_TRUE(::IsWindowVisible(clock));
  EXPECT_EQ(::WaitForSingleObject(pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the preview ended early";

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

}  // namespace
}  // namespace qm::test
