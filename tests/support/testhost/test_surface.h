// The headless surface with what a test drives and reads: a manual timer pump,
// a record of refreshes, notifications and extender sizes, hooks on refresh
// and resize, and sizes it can refuse.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/headless/headless_surface.h"
#include "tests/support/testhost/manual_timer_service.h"

namespace qm::test {

class TestSurface : public HeadlessSurface {
 public:
  TestSurface(int32_t width = 100, int32_t height = 100) : HeadlessSurface(width, height) {}

  // Called for every Refresh (for example to paint at once).
  void SetOnRefresh(std::function<void()> f) { onRefresh_ = std::move(f); }
  // Called for every SetSize after the size changed (the host's Resize).
  void SetOnResize(std::function<void()> f) { onResize_ = std::move(f); }
  // Sizes the surface refuses to take (SetSize then leaves the size).
  void SetFixedSize(bool fixed) { fixedSize_ = fixed; }

  ManualTimerService& Pump() { return timers_; }
  const std::vector<std::string>& Notifications() const { return notes_; }
  void ClearNotifications() { notes_.clear(); }
  std::optional<std::pair<double, double>> ExtenderSize() const { return extender_; }

  void Refresh() override;
  void SetSize(int32_t w, int32_t h) override;
  bool SetExtenderSize(double w, double h) override {
    extender_ = {w, h};
    return true;
  }
  void PropertyNotify(std::string_view name) override { notes_.emplace_back(name); }
  ITimerService& Timers() override { return timers_; }

 private:
  bool fixedSize_ = false;
  std::vector<std::string> notes_;
  std::optional<std::pair<double, double>> extender_;
  std::function<void()> onRefresh_;
  std::function<void()> onResize_;
  ManualTimerService timers_;
};

}  // namespace qm::test
