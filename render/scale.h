// Draw scale for the five stretch modes.
#pragma once

#include <cstdint>

namespace qm::render {

constexpr int32_t kAutoSizeBit = 8;

struct ScaleResult {
  float ratioX = 1.0f;
  float ratioY = 1.0f;
  int32_t wantedWidth = 0;
  int32_t wantedHeight = 0;
};

// Rounds to the nearest integer, halves to even.
int32_t RoundHalfEven(double v);

// stretchFlags: mode 0..4 plus kAutoSizeBit. (w, h): the control's inner size.
ScaleResult ComputeScaleFor(int32_t stretchFlags, int32_t w, int32_t h, int32_t gifWidth, int32_t gifHeight);

// Frame interval in ms: SteppedDelay when set, else the delay raised to MinFrameDelay.
int64_t FrameIntervalMs(int32_t steppedDelay, int32_t frameDelay, int32_t minFrameDelay);

}  // namespace qm::render
