// A timer service for a run without an event loop: timers are armed and
// killed as asked, but none fires on its own. A headless tool moves the
// control by its actions (stop, step), never by the clock.
#pragma once

#include <cstddef>
#include <map>

#include "host/timer.h"

namespace qm {

class HeldTimerService : public ITimerService {
 public:
  bool SetTimer(TimerId id, uint32_t intervalMs, TimerCallback callback) override;
  bool KillTimer(TimerId id) override;

  bool IsArmed(TimerId id) const { return armed_.count(id) != 0; }
  size_t ArmedCount() const { return armed_.size(); }

 private:
  std::map<TimerId, uint32_t> armed_;  // id -> interval
};

}  // namespace qm
