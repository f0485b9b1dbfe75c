// Timers on the Qt event loop of the thread that made the service.
#pragma once

#include <QObject>

#include <cstddef>
#include <unordered_map>

#include "host/timer.h"

namespace qm {

class QtTimerService : public ITimerService, private QObject {
 public:
  QtTimerService() = default;
  ~QtTimerService() override;
  QtTimerService(const QtTimerService&) = delete;
  QtTimerService& operator=(const QtTimerService&) = delete;

  // Re-arming an armed id replaces its interval and callback; the count
  // starts again from now.
  bool SetTimer(TimerId id, uint32_t intervalMs, TimerCallback callback) override;
  bool KillTimer(TimerId id) override;

  size_t ArmedCount() const { return timers_.size(); }

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  struct Armed {
    int qtId = 0;
    TimerCallback callback;
  };
  std::unordered_map<TimerId, Armed> timers_;
  std::unordered_map<int, TimerId> byQtId_;
};

}  // namespace qm
