#include "host/win32/win32_surface.h"

namespace qm::win32 {

namespace {

// The paint request a Refresh posts to the surface's own window.
constexpr UINT kPaintMessage = WM_APP + 1;

}  // namespace

Win32Surface::Win32Surface(int32_t width, int32_t height)
    : width_(width),
      height_(height),
      dib_(DibSection::Create(width, height)),
      window_([this](UINT message, WPARAM, LPARAM) { return OnMessage(message); }) {}

bool Win32Surface::SetBackColor(uint32_t oleColor) {
  if (!IsAcceptedBackColor(oleColor)) return false;
  backColor_ = oleColor;
  return true;
}

bool Win32Surface::SetMousePointer(int32_t pointer) {
  if (!IsKnownMousePointer(pointer)) return false;
  pointer_ = static_cast<int16_t>(pointer);
  return true;
}

void Win32Surface::SetSize(int32_t widthPx, int32_t heightPx) {
  width_ = widthPx;
  height_ = heightPx;
  dib_ = DibSection::Create(widthPx, heightPx);
  Refresh();
}

void Win32Surface::Refresh() {
  // Many refreshes before the queue is read make one paint.
  if (pending_) return;
  pending_ = window_.Handle() != nullptr && ::PostMessageW(window_.Handle(), kPaintMessage, 0, 0);
}

bool Win32Surface::PaintNow() {
  if (!pending_) return false;
  pending_ = false;
  if (dib_ == nullptr) return false;
  // Drawing GDI still holds in its batch lands before the bits are touched.
  ::GdiFlush();
  render::Surface& target = dib_->Pixels();
  render::FillRect(target, 0, 0, target.Width(), target.Height(), 0x000000);
  if (paint_) paint_(target);
  ++paints_;
  return true;
}

bool Win32Surface::OnMessage(UINT message) {
  if (message != kPaintMessage) return false;
  PaintNow();
  return true;
}

}  // namespace qm::win32
