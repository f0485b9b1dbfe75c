#include "host/win32/win32_timer_service.h"

#include <utility>

namespace qm::win32 {

Win32TimerService::Win32TimerService()
    : window_([this](UINT message, WPARAM wParam, LPARAM) { return OnMessage(message, wParam); }) {}

Win32TimerService::~Win32TimerService() {
  for (const auto& [id, callback] : callbacks_) ::KillTimer(window_.Handle(), static_cast<UINT_PTR>(id));
}

bool Win32TimerService::SetTimer(TimerId id, uint32_t intervalMs, TimerCallback callback) {
  if (window_.Handle() == nullptr || !callback) return false;
  // The interval counts from this call, as the caller computed it from its
  // deadline (the control re-arms its one-shot frame timer from the frame's
  // deadline, not from the tick), so a late tick is not carried over. The
  // system raises intervals below USER_TIMER_MINIMUM (10 ms) to it and rounds
  // the due time up to its timer period: the process that hosts the control
  // chooses that period (the saver asks for 1 ms).
  if (::SetTimer(window_.Handle(), static_cast<UINT_PTR>(id), intervalMs, nullptr) == 0) return false;
  callbacks_[id] = std::move(callback);
  return true;
}

bool Win32TimerService::KillTimer(TimerId id) {
  const auto it = callbacks_.find(id);
  if (it == callbacks_.end()) return false;
  ::KillTimer(window_.Handle(), static_cast<UINT_PTR>(id));
  callbacks_.erase(it);
  // A WM_TIMER already queued finds no callback and is dropped.
  return true;
}

bool Win32TimerService::OnMessage(UINT message, WPARAM wParam) {
  if (message != WM_TIMER) return false;
  const auto id = static_cast<TimerId>(wParam);
  const auto it = callbacks_.find(id);
  if (it == callbacks_.end()) return true;
  // A copy: the callback may kill or re-arm its timer, or end this service.
  const TimerCallback callback = it->second;
  callback(id);
  return true;
}

}  // namespace qm::win32
