// A hidden message-only window: timers and posted requests reach their owner
// through it on the thread that made it. The window finds its owner by the
// pointer kept in the window itself, so no callback code is made at run time.
#pragma once

#include <functional>

#include "host/win32/win32_api.h"

namespace qm::win32 {

class MessageWindow {
 public:
  // Returns true when the message was handled.
  using Handler = std::function<bool(UINT message, WPARAM wParam, LPARAM lParam)>;

  explicit MessageWindow(Handler handler);
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  // Null when the window could not be made.
  HWND Handle() const { return hwnd_; }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  Handler handler_;
  HWND hwnd_ = nullptr;
};

}  // namespace qm::win32
