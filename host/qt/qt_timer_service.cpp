#include "host/qt/qt_timer_service.h"

#include <QObject>
#include <QTimerEvent>

#include <algorithm>
#include <utility>

namespace qm {

class TimerDispatcher : public QObject {
 public:
  explicit TimerDispatcher(QtTimerService* service) : service_(service) {}
  void Orphan() { service_ = nullptr; }

 protected:
  void timerEvent(QTimerEvent* event) override {
    if (service_) service_->Dispatch(event->timerId());
  }

 private:
  QtTimerService* service_;
};

QtTimerService::QtTimerService()
    : dispatcher_(std::make_unique<TimerDispatcher>(this)), alive_(std::make_shared<int>(0)) {}

QtTimerService::~QtTimerService() {
  alive_.reset();
  for (const auto& [id, armed] : timers_) dispatcher_->killTimer(armed.qtId);
  timers_.clear();
  byQtId_.clear();
  dispatcher_->Orphan();
  // Destroyed from inside a tick: the dispatcher is the object handling that
  // very timer event, so it is deleted once the event is done with it.
  if (dispatching_ > 0) dispatcher_.release()->deleteLater();
}

bool QtTimerService::SetTimer(TimerId id, uint32_t intervalMs, TimerCallback callback) {
  if (!callback) return false;
  // A zero interval would make Qt fire on every pass of the loop and starve
  // painting and input; one millisecond is the shortest step kept.
  const int interval = static_cast<int>(std::clamp<uint32_t>(intervalMs, 1, INT32_MAX));
  const int qtId = dispatcher_->startTimer(interval, Qt::PreciseTimer);
  if (qtId == 0) return false;
  KillTimer(id);
  timers_[id] = Armed{qtId, std::move(callback)};
  byQtId_[qtId] = id;
  return true;
}

bool QtTimerService::KillTimer(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  dispatcher_->killTimer(it->second.qtId);
  byQtId_.erase(it->second.qtId);
  timers_.erase(it);
  return true;
}

void QtTimerService::Dispatch(int qtId) {
  // Only ids still armed are delivered: a tick that was already on its way
  // when its timer was killed or re-armed is dropped here.
  auto q = byQtId_.find(qtId);
  if (q == byQtId_.end()) return;
  const TimerId id = q->second;
  auto it = timers_.find(id);
  if (it == timers_.end() || it->second.qtId != qtId) return;
  // The callback may re-arm or kill timers, or destroy this service along with
  // its owner: it runs from a copy and `this` is used afterwards only if alive.
  TimerCallback callback = it->second.callback;
  std::weak_ptr<int> alive = alive_;
  ++dispatching_;
  callback(id);
  if (!alive.expired()) --dispatching_;
}

}  // namespace qm
