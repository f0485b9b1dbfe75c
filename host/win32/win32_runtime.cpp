#include "host/win32/win32_runtime.h"

#include "host/win32/win32_api.h"

namespace qm::win32 {

DateTimeReading Win32Clock::Now() const {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  DateTimeReading r;
  r.weekday = t.wDayOfWeek + 1;  // the system counts from Sunday = 0
  r.year = t.wYear;
  r.month = t.wMonth;
  r.day = t.wDay;
  r.secondsSinceMidnight = t.wHour * 3600.0 + t.wMinute * 60.0 + t.wSecond + t.wMilliseconds / 1000.0;
  return r;
}

int Win32Cursor::ShowCursor(bool show) { return ::ShowCursor(show ? TRUE : FALSE); }

void Win32Process::EndNow() {
  // No unload handler, no pending tick: the process goes with the call.
  ::ExitProcess(0);
}

}  // namespace qm::win32
