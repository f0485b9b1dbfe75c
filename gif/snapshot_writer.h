// Writes one frame's colour indices as a complete single-image GIF89a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm::gif {

// One frame as the writer reads it. Row r of the picture (from the top)
// starts at topLeft + r * rowStep, so a bottom-up strip is read with a
// negative rowStep from its last row in memory.
struct SnapshotSource {
  int32_t width = 0, height = 0;     // the frame's own size
  const uint8_t* topLeft = nullptr;  // index of the frame's top-left pixel
  ptrdiff_t rowStep = 0;             // bytes from one picture line to the next one down
  const uint32_t* colors = nullptr;  // the frame's colour table, 0x00RRGGBB
  int32_t colorCount = 0;            // n entries (0..256)
  bool transparent = false;
  uint8_t transIndex = 0;
};

enum class SnapshotError {
  None,
  EmptyFrame,     // width or height below 1
  TooLarge,       // width or height above 65535, the most a GIF can hold
  NoPixels,       // no pixel data
  RowsOverlap,    // several rows whose step is shorter than the width
  BadColorCount,  // colour count outside 0..256
  NoColors,       // a colour count but no colours
};

// Why a source cannot be written, or None.
SnapshotError CheckSnapshotSource(const SnapshotSource& src);
const char* SnapshotErrorText(SnapshotError error);

// Offsets in the stream: the image descriptor follows the 768-byte global
// colour table, or the graphic control extension when there is one.
constexpr size_t kSnapshotDescriptorPos = 781;
constexpr size_t kSnapshotDescriptorPosTransparent = 789;

// The stream, byte for byte:
//   0   "GIF89a"
//   6   screen width, height (LE16 each) = the frame's size
//   10  0x87 (global table of 256 entries), background 0, aspect 0
//   13  768 bytes: n colours as red, green, blue, then black up to 256
//   781 only when transparent: 21 F9 04 01 00 00 transIndex 00
//   p   2C, left 0, top 0, width, height (LE16 each), packed 00
//   p+10  LZW minimum code size 8, sub-blocks of 254 bytes (the last 1..254)
//   q   00, then the trailer 3B
// Empty when CheckSnapshotSource finds the source unusable.
std::vector<uint8_t> WriteSnapshotGif(const SnapshotSource& src);

}  // namespace qm::gif
