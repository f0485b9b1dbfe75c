/*
 * Computes where start-up puts the visible controls, from the form's inner size and the current
 * sizes of three of them, and how a small host window maps onto a larger form that is scaled down;
 * both functions only compute, and their callers apply the results.
 */
#include "clock/core/layout.h"

#include <algorithm>
#include <cmath>

#include "clock/core/hands.h"

namespace qm::clockcore {

// The value is narrowed to float first, then rounded to nearest with halves away from zero.
int WholePixels(double v) { return static_cast<int>(std::lround(static_cast<float>(v))); }

int CentredAnimationLeft(double innerWidth, int width) {
  return WholePixels(innerWidth / 2 - static_cast<double>(width) / 2);
}

ScreenLayout LayoutScreen(const LayoutInput& in) {
  const double sw = in.innerWidth;
  const double sh = in.innerHeight;
  ScreenLayout l;
  l.banner = {static_cast<float>(sw / 2 - in.banner.width / 2.0), static_cast<float>(sh / 2 - in.banner.height / 2.0)};

  // At 1024 x 768 this gives a width of 614 (from 614.4), a height of 561 (from 560.8) and a left
  // edge of 512 - 307 = 205.
  l.animation.width = WholePixels(sw * 0.6);
  l.animation.height = WholePixels(sh * 0.6 + 100);
  l.animation.left = CentredAnimationLeft(sw, l.animation.width);
  l.animation.top = 200;

  l.dateLabel = {static_cast<float>(sw - in.dateLabel.width - 50), static_cast<float>(sh - in.dateLabel.height - 50)};
  // The frame is the label's box raised by 5 pixels; the weekday picture
  // sits 10 pixels above the frame.
  l.dateFrame = {l.dateLabel.left, l.dateLabel.top - 5, in.dateLabel.width, in.dateLabel.height};
  // The picture starts half its own width to the right of the frame's left edge.
  l.weekdayImage = {static_cast<float>(l.dateFrame.left + in.weekdayImage.width / 2.0),
                    l.dateFrame.top - in.weekdayImage.height - 10};

  // Radius 100 around (120, 120); the offsets centre each circle on it.
  for (int i = 0; i <= 59; ++i) {
    const double theta = i * 2 * kPi / 60 - kHalfPi;
    // Indices divisible by 5 are the large ticks, offset by 5 pixels; the others are offset by
    // 2.5.
    const double half = i % 5 == 0 ? 5 : 2.5;
    l.ticks[static_cast<std::size_t>(i)] = {i,
                                            {static_cast<float>(100 * std::cos(theta) + 120 - half),
                                             static_cast<float>(100 * std::sin(theta) + 120 - half)}};
  }

  // Radius 100 around (130, 130): 12, 10, 2, 8 and 4 o'clock.
  const struct {
    int index;
    double theta;
  } hotspots[] = {
      {18, -kHalfPi},           {19, 314.1592654 / 60 - kHalfPi}, {20, -0.5235987756666667},
      {14, 2.6179938783333334}, {15, 0.5235987756666667},
  };
  std::size_t n = 0;
  // The 5-pixel offset is half of a 150-twip hotspot, which is 10 pixels.
  for (const auto& h : hotspots)
    l.hotspots[n++] = {
        h.index,
        {static_cast<float>(100 * std::cos(h.theta) + 130 - 5), static_cast<float>(100 * std::sin(h.theta) + 130 - 5)}};
  return l;
}

HostedScale HostedScaleFor(Size window) {
  HostedScale l;
  const int w = std::max(window.width, 1);
  const int h = std::max(window.height, 1);
  // A 512 x 512 window gives min(1, 0.5, 0.667) = 0.5 and a 1024 x 1024 form; an 800 x 600 window
  // gives 0.78125 and exactly 1024 x 768. The 1e-9 below stops float error such as 1024.0000000001
  // from rounding up to 1025.
  l.scale = std::min({1.0, double(w) / kSmallestUnscaledWindow.width, double(h) / kSmallestUnscaledWindow.height});
  if (!l.Scaled()) {
    l.form = {w, h};
    return l;
  }
  // Rounded up, so that the scaled form covers the whole window.
  l.form = {std::max(kSmallestUnscaledWindow.width, int(std::ceil(w / l.scale - 1e-9))),
            std::max(kSmallestUnscaledWindow.height, int(std::ceil(h / l.scale - 1e-9)))};
  return l;
}

}  // namespace qm::clockcore
