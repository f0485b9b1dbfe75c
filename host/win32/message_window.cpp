#include "host/win32/message_window.h"

#include <utility>

namespace qm::win32 {

namespace {

constexpr wchar_t kClassName[] = L"QuillmereMessageWindow";

bool RegisterOnce() {
  // Registered once per process; a second registration fails harmlessly.
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

}  // namespace

MessageWindow::MessageWindow(Handler handler) : handler_(std::move(handler)) {
  if (!RegisterOnce()) return;
  hwnd_ =
      ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (hwnd_ == nullptr) return;
  // The owner is known from here on: messages before this line (creation) go
  // to the default procedure.
  ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MessageWindow::Proc));
}

MessageWindow::~MessageWindow() {
  if (hwnd_ == nullptr) return;
  // Messages still queued for the window are dropped with it.
  ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  ::DestroyWindow(hwnd_);
}

LRESULT CALLBACK MessageWindow::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<MessageWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self != nullptr && self->handler_ && self->handler_(message, wParam, lParam)) return 0;
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace qm::win32
