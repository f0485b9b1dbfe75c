/*
 * The default monotonic millisecond clock for timer services.
 */
#include "host/timer.h"

#include <chrono>

namespace qm {

uint64_t ITimerService::NowMs() const {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  // Counts from the steady clock's epoch, not from wall time.
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace qm
