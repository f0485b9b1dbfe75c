/*
 * Forwards refresh and resize to the headless surface, then calls the test's hook from a copy, so
 * a hook that replaces itself still runs whole.
 */
#include "tests/support/testhost/test_surface.h"

namespace qm::test {

void TestSurface::Refresh() {
  HeadlessSurface::Refresh();
  if (onRefresh_) {
    auto f = onRefresh_;
    f();
  }
}

void TestSurface::SetSize(int32_t w, int32_t h) {
  if (fixedSize_) return;
  if (w == InnerWidth() && h == InnerHeight()) return;
  SetInnerSize(w, h);
  if (onResize_) {
    auto f = onResize_;
    f();
  }
}

}  // namespace qm::test
