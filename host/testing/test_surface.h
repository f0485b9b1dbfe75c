// A deterministic control surface for tests and headless tools: settable size
// and run mode, a manual timer pump, and a record of what the control asked for.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/control_surface.h"
#include "host/testing/manual_timer_service.h"

namespace qm::testing {

class TestSurface : public IControlSurface {
 public:
  TestSurface(int32_t width = 100, int32_t height = 100) : width_(width), height_(height) {}

  // Settings a test drives.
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
  // Called for every Refresh (for example to paint at once).
  void SetOnRefresh(std::function<void()> f) { onRefresh_ = std::move(f); }
  // Called for every SetSize after the size changed (the host's Resize).
  void SetOnResize(std::function<void()> f) { onResize_ = std::move(f); }
  // Sizes the surface refuses to take (SetSize then leaves the size).
  void SetFixedSize(bool fixed) { fixedSize_ = fixed; }

  ManualTimerService& Pump() { return timers_; }
  int RefreshCount() const { return refreshes_; }
  const std::vector<std::string>& Notifications() const { return notes_; }
  void ClearNotifications() { notes_.clear(); }
  std::optional<std::pair<double, double>> ExtenderSize() const { return extender_; }

  // IControlSurface
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override { enabled_ = enabled; }
  uint32_t BackColor() const override { return backColor_; }
  bool SetBackColor(uint32_t c) override;
  int16_t MousePointer() const override { return pointer_; }
  bool SetMousePointer(int32_t p) override;
  PicturePtr MouseIcon() const override { return icon_; }
  bool SetMouseIcon(PicturePtr icon) override {
    icon_ = std::move(icon);
    return true;
  }
  int OwnBackStyle() const override { return ownBackStyle_; }
  void SetOwnBackStyle(int s) override { ownBackStyle_ = s; }
  bool HasWindow() const override { return hasWindow_; }
  int32_t InnerWidth() const override { return width_; }
  int32_t InnerHeight() const override { return height_; }
  void Refresh() override;
  void SetSize(int32_t w, int32_t h) override;
  bool SetExtenderSize(double w, double h) override {
    extender_ = {w, h};
    return true;
  }
  double ScaleX(double px, ContainerScale) const override { return px * twipsX_; }
  double ScaleY(double px, ContainerScale) const override { return px * twipsY_; }
  std::optional<bool> AmbientUserMode() const override { return userMode_; }
  void PropertyNotify(std::string_view name) override { notes_.emplace_back(name); }
  ITimerService& Timers() override { return timers_; }
  IAsyncReader* AsyncReader() override { return reader_; }

 private:
  int32_t width_;
  int32_t height_;
  std::optional<bool> userMode_ = true;
  bool hasWindow_ = false;
  bool fixedSize_ = false;
  double twipsX_ = 1.0;
  double twipsY_ = 1.0;
  bool enabled_ = true;
  uint32_t backColor_ = 0x8000000Fu;
  int16_t pointer_ = 0;
  PicturePtr icon_;
  int ownBackStyle_ = 0;
  int refreshes_ = 0;
  std::vector<std::string> notes_;
  std::optional<std::pair<double, double>> extender_;
  std::function<void()> onRefresh_;
  std::function<void()> onResize_;
  IAsyncReader* reader_ = nullptr;
  ManualTimerService timers_;
};

}  // namespace qm::testing
