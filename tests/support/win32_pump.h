// Windows tests: runs this thread's message loop while a test waits.
#pragma once

#include <functional>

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

}  // namespace qm::test
