// One-shot-or-repeating timers on the user-interface thread, keyed by id.
#pragma once

#include <cstdint>
#include <functional>

namespace qm {

using TimerId = std::intptr_t;
using TimerCallback = std::function<void(TimerId id)>;

class ITimerService {
 public:
  virtual ~ITimerService() = default;
  // Arms (or re-arms) timer `id` to call `callback` every `intervalMs` until
  // killed. Ticks arrive on the UI thread, one at a time.
  virtual bool SetTimer(TimerId id, uint32_t intervalMs, TimerCallback callback) = 0;
  // Disarms timer `id`; no tick of it is delivered afterwards.
  virtual bool KillTimer(TimerId id) = 0;
  // Milliseconds on the monotonic clock the intervals are measured on; by
  // default the system's steady clock.
  virtual uint64_t NowMs() const;
};

}  // namespace qm
