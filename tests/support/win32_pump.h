// Windows tests: runs this thread's message loop while a test waits, and
// finds the screen saver the build made.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>

#include "host/win32/win32_api.h"

namespace qm::test {

// Runs the message loop until `done` holds or `ms` of wall time have passed.
inline bool PumpUntil(const std::function<bool()>& done, ULONGLONG ms) {
  const ULONGLONG end = ::GetTickCount64() + ms;
  while (!done()) {
    if (::GetTickCount64() >= end) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
  return true;
}

// quillmere.scr as Windows sees it (the build's Unix path in QM_SCR, on Wine's
// drive for /); empty when QM_SCR is not set.
inline std::wstring SaverPath() {
  const char* path = std::getenv("QM_SCR");
  if (path == nullptr) return {};
  std::wstring w = L"Z:";
  for (const char* p = path; *p; ++p) w += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  return w;
}

}  // namespace qm::test
