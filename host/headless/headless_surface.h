// A control surface without a window, for tools that paint on demand: an
// inner area of a set size, a run-mode flag, the surface properties the
// control keeps here (under the rules of host/surface_rules.h), and held
// timers. Painting is asked for explicitly; Refresh only counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "host/control_surface.h"
#include "host/headless/held_timer_service.h"
#include "host/surface_rules.h"

namespace qm {

class HeadlessSurface : public IControlSurface {
 public:
  explicit HeadlessSurface(int32_t width = 100, int32_t height = 100) : width_(width), height_(height) {}

  void SetUserMode(std::optional<bool> mode) { userMode_ = mode; }
  void SetInnerSize(int32_t w, int32_t h) {
    width_ = w;
    height_ = h;
  }
  void SetHasWindow(bool v) { hasWindow_ = v; }
  void SetTwipsPerPixel(double x, double y) {
    twipsX_ = x;
    twipsY_ = y;
  }
  void SetAsyncReader(IAsyncReader* reader) { reader_ = reader; }
  int RefreshCount() const { return refreshes_; }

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
  bool HasWindow() const override { return hasWindow_; }
  int32_t InnerWidth() const override { return width_; }
  int32_t InnerHeight() const override { return height_; }
  void Refresh() override { ++refreshes_; }
  // Takes any size: there is no container to refuse it.
  void SetSize(int32_t w, int32_t h) override { SetInnerSize(w, h); }
  // No container, so no extender to fall back on.
  bool SetExtenderSize(double, double) override { return false; }
  double ScaleX(double px, ContainerScale) const override { return px * twipsX_; }
  double ScaleY(double px, ContainerScale) const override { return px * twipsY_; }
  std::optional<bool> AmbientUserMode() const override { return userMode_; }
  void PropertyNotify(std::string_view) override {}
  ITimerService& Timers() override { return timers_; }
  IAsyncReader* AsyncReader() override { return reader_; }

 private:
  int32_t width_;
  int32_t height_;
  std::optional<bool> userMode_ = true;
  bool hasWindow_ = false;
  double twipsX_ = 1.0;
  double twipsY_ = 1.0;
  bool enabled_ = true;
  uint32_t backColor_ = kDefaultBackColor;
  int16_t pointer_ = 0;
  PicturePtr icon_;
  int ownBackStyle_ = 0;
  int refreshes_ = 0;
  IAsyncReader* reader_ = nullptr;
  HeldTimerService timers_;
};

}  // namespace qm
