// Mirror styles and the flips they ask for.
#pragma once

#include <cstdint>

namespace qm::render {

// The Mirrored styles, and a change between two of them (their XOR).
enum class Mirror : int32_t {
  None = 0,
  LeftRight = 1,
  TopBottom = 2,
  Both = 3,
};

constexpr int32_t kMirrorStyleBits = 3;
// In MirrorFlags beside the style while a deferred build has mirrored frame 1
// only: a state of the running control, never a saved style.
constexpr int32_t kMirrorFirstFrameMarker = 32;

constexpr bool IsMirrorStyle(int32_t style) { return style >= 0 && style <= kMirrorStyleBits; }
constexpr Mirror MirrorStyleOf(int32_t mirrorFlags) { return static_cast<Mirror>(mirrorFlags & kMirrorStyleBits); }
// What turns frames mirrored one way into frames mirrored the other.
constexpr Mirror MirrorChange(Mirror from, Mirror to) {
  return static_cast<Mirror>(static_cast<int32_t>(from) ^ static_cast<int32_t>(to));
}
constexpr bool FlipsLeftRight(Mirror m) { return (static_cast<int32_t>(m) & 1) != 0; }
constexpr bool FlipsTopBottom(Mirror m) { return (static_cast<int32_t>(m) & 2) != 0; }

}  // namespace qm::render
