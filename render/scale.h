// Draw scale for the five stretch modes.
#pragma once

#include <cstdint>

namespace qm::render {

// The Stretch modes. StretchFlags holds one of them plus kAutoSizeBit; a
// stored value outside 0..4 scales as Fit does.
enum class ScaleMode : int32_t {
  None = 0,         // no scaling; the control keeps its size
  Fit = 1,          // both factors the smaller quotient: fit, aspect kept
  Fill = 2,         // each axis its own quotient: fill, aspect not kept
  ShrinkToFit = 3,  // as Fit when the picture is larger, never enlarged
  GifSize = 4,      // no scaling; the control takes the GIF's size
};

constexpr int32_t kAutoSizeBit = 8;

constexpr bool IsScaleMode(int32_t mode) { return mode >= 0 && mode <= 4; }
constexpr ScaleMode ScaleModeOf(int32_t stretchFlags) { return static_cast<ScaleMode>(stretchFlags & ~kAutoSizeBit); }
constexpr bool AutoSizeOf(int32_t stretchFlags) { return (stretchFlags & kAutoSizeBit) != 0; }
constexpr int32_t StretchFlagsOf(ScaleMode mode, bool autoSize) {
  return static_cast<int32_t>(mode) | (autoSize ? kAutoSizeBit : 0);
}
// Modes that draw at the GIF's own size, whatever the control's.
constexpr bool Unscaled(ScaleMode mode) { return mode == ScaleMode::None || mode == ScaleMode::GifSize; }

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
