// The timer service over Windows timers: each instance owns a hidden message
// window, and a timer id of the control is the window's timer id, so a tick
// reaches the instance and the callback that armed it, nothing else.
#pragma once

#include <map>

#include "host/timer.h"
#include "host/win32/message_window.h"

namespace qm::win32 {

class Win32TimerService : public ITimerService {
 public:
  Win32TimerService();
  ~Win32TimerService() override;

  bool SetTimer(TimerId id, uint32_t intervalMs, TimerCallback callback) override;
  bool KillTimer(TimerId id) override;
  bool IsArmed(TimerId id) const { return callbacks_.count(id) != 0; }

 private:
  bool OnMessage(UINT message, WPARAM wParam);

  std::map<TimerId, TimerCallback> callbacks_;
  MessageWindow window_;
};

}  // namespace qm::win32
