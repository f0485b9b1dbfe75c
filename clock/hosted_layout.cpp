#include "clock/hosted_layout.h"

#include <algorithm>
#include <cmath>

namespace qm {

HostedLayout HostedLayoutFor(QSize window) {
  HostedLayout l;
  const int w = std::max(window.width(), 1);
  const int h = std::max(window.height(), 1);
  l.scale = std::min({1.0, double(w) / kSmallestUnscaledWindow.width(), double(h) / kSmallestUnscaledWindow.height()});
  if (!l.Scaled()) {
    l.form = QSize(w, h);
    return l;
  }
  // Rounded up, so that the scaled form covers the whole window.
  l.form = QSize(std::max(kSmallestUnscaledWindow.width(), int(std::ceil(w / l.scale - 1e-9))),
                 std::max(kSmallestUnscaledWindow.height(), int(std::ceil(h / l.scale - 1e-9))));
  return l;
}

}  // namespace qm
