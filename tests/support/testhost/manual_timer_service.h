// A timer service on a virtual clock, for tests that must never sleep.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "host/timer.h"

namespace qm::test {

class ManualTimerService : public ITimerService {
 public:
  struct Firing {
    TimerId id;
    uint64_t atMs;
  };

  bool SetTimer(TimerId id, uint32_t intervalMs, TimerCallback callback) override;
  bool KillTimer(TimerId id) override;

  // Moves the clock forward by `ms`, firing every tick that falls due on the
  // way: earliest first, ties in arming order. A timer keeps firing every
  // interval until it is killed. The clock ends exactly `ms` later.
  void Advance(uint64_t ms);
  // Fires ticks until no timer is armed, but never past Now() + maxMs. The
  // clock stops at the last tick fired. True when no timer is left armed.
  bool RunUntilIdle(uint64_t maxMs);

  // Moves the clock forward without firing anything, as work done inside a
  // tick takes time; ticks that fell due meanwhile fire late, at the next
  // Advance.
  void Spend(uint64_t ms) { now_ += ms; }

  uint64_t Now() const { return now_; }
  uint64_t NowMs() const override { return now_; }
  bool IsArmed(TimerId id) const { return timers_.count(id) != 0; }
  // The interval `id` was armed with; 0 when it is not armed.
  uint32_t Interval(TimerId id) const;
  size_t ArmedCount() const { return timers_.size(); }

  const std::vector<Firing>& Log() const { return log_; }
  std::vector<TimerId> FiredIds() const;
  void ClearLog() { log_.clear(); }

 private:
  struct Timer {
    uint32_t intervalMs = 0;
    uint64_t dueMs = 0;
    uint64_t order = 0;  // arming order, breaks ties between equal due times
    TimerCallback callback;
  };

  // Fires the earliest tick due no later than `limitMs`; false when there is none.
  bool FireNext(uint64_t limitMs);

  std::map<TimerId, Timer> timers_;
  std::vector<Firing> log_;
  uint64_t now_ = 0;
  uint64_t nextOrder_ = 0;
};

}  // namespace qm::test
