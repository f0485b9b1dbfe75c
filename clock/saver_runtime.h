// Runtime services for clock screens that are not the one full-screen form
// on the primary screen: a screen of a given size (a monitor, a host's
// window) and a cursor count that leaves the pointer alone.
#pragma once

#include <QSize>

#include "host/runtime.h"

namespace qm {

class SizedScreen : public IScreen {
 public:
  explicit SizedScreen(QSize pixels = {}) : pixels_(pixels) {}
  void SetPixels(QSize pixels) { pixels_ = pixels; }
  QSize Pixels() const { return pixels_; }
  int WidthTwips() const override { return pixels_.width() * 15; }
  int HeightTwips() const override { return pixels_.height() * 15; }

 private:
  QSize pixels_;
};

// In a host's window the pointer belongs to the host: the count is kept,
// the pointer is never hidden.
class CountOnlyCursor : public ICursorDisplay {
 public:
  int ShowCursor(bool show) override { return count_ += show ? 1 : -1; }

 private:
  int count_ = 0;
};

}  // namespace qm
