/*
 * Turns a stretch-flags word plus the control and GIF sizes into per-axis draw ratios and a wanted
 * size, and picks a frame's display interval. ComputeScaleFor returns early for the two unscaled
 * modes, otherwise equalises the two axis quotients per mode, and rounds the scaled GIF size with
 * RoundHalfEven only when the auto-size bit is set.
 */
#include "render/scale.h"

#include <cmath>
#include <limits>

namespace qm::render {

int32_t RoundHalfEven(double v) {
  // NaN is the only value unequal to itself and maps to 0. Ties go to even: 2.5 gives 2, 3.5 gives
  // 4.
  if (!(v == v)) return 0;
  const double r = std::nearbyint(v);  // default rounding: to nearest, ties to even
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

ScaleResult ComputeScaleFor(int32_t stretchFlags, int32_t w, int32_t h, int32_t gifWidth, int32_t gifHeight) {
  ScaleResult r;
  const ScaleMode mode = ScaleModeOf(stretchFlags);
  if (mode == ScaleMode::None) {
    r.wantedWidth = w;
    r.wantedHeight = h;
    return r;
  }
  if (mode == ScaleMode::GifSize) {
    r.wantedWidth = gifWidth;
    r.wantedHeight = gifHeight;
    return r;
  }
  // A zero GIF dimension yields ratio 0 instead of a division by zero.
  const double x = gifWidth != 0 ? static_cast<double>(w) / gifWidth : 0.0;
  const double y = gifHeight != 0 ? static_cast<double>(h) / gifHeight : 0.0;
  float rx = static_cast<float>(x);
  float ry = static_cast<float>(y);
  if (mode == ScaleMode::ShrinkToFit) {
    // A 300x200 control on a 150x100 GIF gives 2 and 2, both above 1, so both become 1; otherwise
    // the smaller quotient is used on both axes.
    if (rx > 1.0f && ry > 1.0f) {
      rx = ry = 1.0f;
    } else if (rx > ry) {
      rx = ry;
    } else {
      ry = rx;
    }
  } else if (mode != ScaleMode::Fill) {
    // Fit and any out-of-range mode use the smaller quotient on both axes.
    if (rx > ry)
      rx = ry;
    else
      ry = rx;
  }
  r.ratioX = rx;
  r.ratioY = ry;
  if (AutoSizeOf(stretchFlags)) {
    r.wantedWidth = RoundHalfEven(static_cast<double>(rx) * gifWidth);
    r.wantedHeight = RoundHalfEven(static_cast<double>(ry) * gifHeight);
  } else {
    r.wantedWidth = w;
    r.wantedHeight = h;
  }
  return r;
}

int64_t FrameIntervalMs(int32_t steppedDelay, int32_t frameDelay, int32_t minFrameDelay) {
  // A set stepped delay wins even below the minimum; otherwise a delay of 0 with minimum 20 gives
  // 20.
  if (steppedDelay != 0) return steppedDelay;
  return frameDelay < minFrameDelay ? minFrameDelay : frameDelay;
}

}  // namespace qm::render
