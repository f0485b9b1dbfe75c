/*
 * Records each armed id's interval and never calls the callback; re-arming replaces the interval,
 * and a null callback is refused.
 */
#include "host/headless/held_timer_service.h"

namespace qm {

bool HeldTimerService::SetTimer(TimerId id, uint32_t intervalMs, TimerCallback callback) {
  if (!callback) return false;
  armed_[id] = intervalMs;
  return true;
}

bool HeldTimerService::KillTimer(TimerId id) { return armed_.erase(id) != 0; }

}  // namespace qm
