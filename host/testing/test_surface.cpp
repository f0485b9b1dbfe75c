#include "host/testing/test_surface.h"

namespace qm::testing {

bool TestSurface::SetBackColor(uint32_t c) {
  // System colours beyond the known ones are refused, as a real surface does.
  if ((c & 0x80000000u) && (c & 0x7FFFFF00u)) return false;
  backColor_ = c;
  return true;
}

bool TestSurface::SetMousePointer(int32_t p) {
  // Known kinds: 0..15 and 99 (custom).
  if (!((p >= 0 && p <= 15) || p == 99)) return false;
  pointer_ = static_cast<int16_t>(p);
  return true;
}

void TestSurface::Refresh() {
  ++refreshes_;
  if (onRefresh_) {
    auto f = onRefresh_;
    f();
  }
}

void TestSurface::SetSize(int32_t w, int32_t h) {
  if (fixedSize_) return;
  if (w == width_ && h == height_) return;
  width_ = w;
  height_ = h;
  if (onResize_) {
    auto f = onResize_;
    f();
  }
}

}  // namespace qm::testing
