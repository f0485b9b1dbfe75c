#include "tests/support/testhost/manual_timer_service.h"

#include <algorithm>
#include <utility>

namespace qm::test {
namespace {

// A zero interval would fire forever at one instant; like the system's own
// minimum, it is stretched to a step the clock can make.
uint64_t Step(uint32_t intervalMs) { return std::max<uint64_t>(intervalMs, 1); }

}  // namespace

bool ManualTimerService::SetTimer(TimerId id, uint32_t intervalMs, TimerCallback callback) {
  if (!callback) return false;
  Timer& t = timers_[id];
  t.intervalMs = intervalMs;
  t.dueMs = now_ + Step(intervalMs);
  t.order = nextOrder_++;
  t.callback = std::move(callback);
  return true;
}

bool ManualTimerService::KillTimer(TimerId id) { return timers_.erase(id) != 0; }

uint32_t ManualTimerService::Interval(TimerId id) const {
  auto it = timers_.find(id);
  return it == timers_.end() ? 0 : it->second.intervalMs;
}

std::vector<TimerId> ManualTimerService::FiredIds() const {
  std::vector<TimerId> ids;
  ids.reserve(log_.size());
  for (const auto& f : log_) ids.push_back(f.id);
  return ids;
}

bool ManualTimerService::FireNext(uint64_t limitMs) {
  auto next = timers_.end();
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.dueMs > limitMs) continue;
    if (next == timers_.end() || it->second.dueMs < next->second.dueMs ||
        (it->second.dueMs == next->second.dueMs && it->second.order < next->second.order)) {
      next = it;
    }
  }
  if (next == timers_.end()) return false;

  const TimerId id = next->first;
  Timer& t = next->second;
  // A tick that fell due while the clock was spent fires late, now.
  now_ = std::max(now_, t.dueMs);
  t.dueMs += Step(t.intervalMs);
  // The callback may kill or re-arm any timer, this one included, so it runs
  // from a copy and nothing of the map is touched after it.
  TimerCallback callback = t.callback;
  log_.push_back(Firing{id, now_});
  callback(id);
  return true;
}

void ManualTimerService::Advance(uint64_t ms) {
  const uint64_t target = now_ + ms;
  while (FireNext(target)) {
  }
  now_ = std::max(now_, target);
}

bool ManualTimerService::RunUntilIdle(uint64_t maxMs) {
  const uint64_t limit = now_ + maxMs;
  while (!timers_.empty() && FireNext(limit)) {
  }
  return timers_.empty();
}

}  // namespace qm::test
