// Timers on the Qt event loop of the thread that made the service.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>

#include "host/timer.h"

namespace qm {

class TimerDispatcher;

class QtTimerService : public ITimerService {
 public:
  QtTimerService();
  ~QtTimerService() override;
  QtTimerService(const QtTimerService&) = delete;
  QtTimerService& operator=(const QtTimerService&) = delete;

  // Re-arming an armed id replaces its interval and callback; the count
  // starts again from now.
  bool SetTimer(TimerId id, uint32_t intervalMs, TimerCallback callback) override;
  bool KillTimer(TimerId id) override;

  size_t ArmedCount() const { return timers_.size(); }

 private:
  friend class TimerDispatcher;
  void Dispatch(int qtId);

  struct Armed {
    int qtId = 0;
    TimerCallback callback;
  };
  // The Qt object the timers run on; it outlives this service when the
  // service is destroyed from inside one of its own ticks.
  std::unique_ptr<TimerDispatcher> dispatcher_;
  std::unordered_map<TimerId, Armed> timers_;
  std::unordered_map<int, TimerId> byQtId_;
  std::shared_ptr<int> alive_;
  int dispatching_ = 0;
};

}  // namespace qm
