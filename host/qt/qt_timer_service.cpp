#include "host/qt/qt_timer_service.h"

#include <QTimerEvent>

#include <algorithm>
#include <utility>

namespace qm {

QtTimerService::~QtTimerService() {
  for (const auto& [id, armed] : timers_) killTimer(armed.qtId);
  timers_.clear();
  byQtId_.clear();
}

bool QtTimerService::SetTimer(TimerId id, uint32_t intervalMs, TimerCallback callback) {
  if (!callback) return false;
  // A zero interval would make Qt fire on every pass of the loop and starve
  // painting and input; one millisecond is the shortest step kept.
  const int interval = static_cast<int>(std::clamp<uint32_t>(intervalMs, 1, INT32_MAX));
  const int qtId = startTimer(interval, Qt::PreciseTimer);
  if (qtId == 0) return false;
  KillTimer(id);
  timers_[id] = Armed{qtId, std::move(callback)};
  byQtId_[qtId] = id;
  return true;
}

bool QtTimerService::KillTimer(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  killTimer(it->second.qtId);
  byQtId_.erase(it->second.qtId);
  timers_.erase(it);
  return true;
}

void QtTimerService::timerEvent(QTimerEvent* event) {
  // Only ids still armed are delivered: a tick that was already on its way
  // when its timer was killed or re-armed is dropped here.
  auto q = byQtId_.find(event->timerId());
  if (q == byQtId_.end()) return;
  const TimerId id = q->second;
  auto it = timers_.find(id);
  if (it == timers_.end() || it->second.qtId != event->timerId()) return;
  // The callback may re-arm or kill timers, or destroy this service along with
  // its owner: it runs from a copy and nothing of `this` is used afterwards.
  TimerCallback callback = it->second.callback;
  callback(id);
}

}  // namespace qm
