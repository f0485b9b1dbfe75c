// The control's surface on Windows: the surface properties the control keeps
// here (under the rules of host/surface_rules.h), Windows timers, and a
// 32-bit top-down DIB section of the inner size that the control paints into.
// Refresh asks for one paint through the message queue, as a window's
// invalidation would; the paint clears the DIB to black, as a container does
// under a windowless control, and hands it to the paint handler.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "host/control_surface.h"
#include "host/surface_rules.h"
#include "host/win32/dib_section.h"
#include "host/win32/message_window.h"
#include "host/win32/win32_timer_service.h"

namespace qm::win32 {

class Win32Surface : public IControlSurface {
 public:
  using PaintHandler = std::function<void(render::Surface& target)>;

  Win32Surface(int32_t width, int32_t height);

  // Who paints: the face, with the control's paint.
  void SetPaintHandler(PaintHandler handler) { paint_ = std::move(handler); }
  void SetUserMode(std::optional<bool> mode) { userMode_ = mode; }
  // Null while the inner size is empty.
  DibSection* Dib() { return dib_.get(); }
  // Paints at once when a Refresh is pending; true when it painted.
  bool PaintNow();
  int PaintCount() const { return paints_; }
  Win32TimerService& WindowsTimers() { return timers_; }

  // IControlSurface
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  uint32_t BackColor() const override { return backColor_; }
  bool SetBackColor(uint32_t oleColor) override;
  int16_t MousePointer() const override { return pointer_; }
  bool SetMousePointer(int32_t pointer) override;
  PicturePtr MouseIcon() const override { return icon_; }
  bool SetMouseIcon(PicturePtr icon) override {
    icon_ = std::move(icon);
    return true;
  }
  int OwnBackStyle() const override { return ownBackStyle_; }
  void SetOwnBackStyle(int style) override { ownBackStyle_ = style; }
  bool HasWindow() const override { return false; }
  int32_t InnerWidth() const override { return width_; }
  int32_t InnerHeight() const override { return height_; }
  void Refresh() override;
  // Takes any size: there is no container yet to refuse it.
  void SetSize(int32_t widthPx, int32_t heightPx) override;
  bool SetExtenderSize(double, double) override { return false; }
  // Pixels to twips at the 96 dots per inch of an unscaled screen.
  double ScaleX(double px, ContainerScale) const override { return px * 15.0; }
  double ScaleY(double px, ContainerScale) const override { return px * 15.0; }
  std::optional<bool> AmbientUserMode() const override { return userMode_; }
  void PropertyNotify(std::string_view) override {}
  ITimerService& Timers() override { return timers_; }
  IAsyncReader* AsyncReader() override { return nullptr; }

 private:
  bool OnMessage(UINT message);

  int32_t width_;
  int32_t height_;
  std::unique_ptr<DibSection> dib_;
  std::optional<bool> userMode_ = true;
  bool enabled_ = true;
  uint32_t backColor_ = kDefaultBackColor;
  int16_t pointer_ = 0;
  PicturePtr icon_;
  int ownBackStyle_ = 0;
  bool pending_ = false;
  int paints_ = 0;
  PaintHandler paint_;
  Win32TimerService timers_;
  MessageWindow window_;
};

}  // namespace qm::win32
