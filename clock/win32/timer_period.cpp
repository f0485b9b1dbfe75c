#include "clock/win32/timer_period.h"

#include "host/win32/win32_api.h"

// After windows.h: the multimedia timer functions.
#include <timeapi.h>

namespace qm::winsaver {

SystemTimerPeriod::SystemTimerPeriod(unsigned periodMs) {
  if (::timeBeginPeriod(periodMs) == TIMERR_NOERROR) period_ = periodMs;
}

SystemTimerPeriod::~SystemTimerPeriod() {
  if (period_ != 0) ::timeEndPeriod(period_);
}

}  // namespace qm::winsaver
