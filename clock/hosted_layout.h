// How a clock screen fits a host's window. The screen's layout is made for
// full screens: the animation's box reaches 0.6 x height + 300 pixels down
// and the dial takes 240 x 240 pixels. Windows of at least 1024 x 768 get
// that layout at their own size. A smaller window (a preview pane) shows the
// layout of a larger form, scaled down as a whole: the form keeps the
// window's proportions and is at least 1024 x 768, so everything lies inside.
#pragma once

#include <QSize>

namespace qm {

struct HostedLayout {
  double scale = 1.0;  // window pixels per form pixel, at most 1
  QSize form;          // the form's size in its own pixels
  bool Scaled() const { return scale < 1.0; }
};

inline constexpr QSize kSmallestUnscaledWindow{1024, 768};

HostedLayout HostedLayoutFor(QSize window);

}  // namespace qm
