// Frames kept as their compressed image spans and decoded on demand: the
// frame store of a GIF whose strip of every frame would pass the memory
// budget. Decoded frames sit in a few slots side by side in a small strip,
// each slot as wide as the widest frame, so painting reads a slot exactly as
// it reads the full strip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif/gif_data.h"

namespace qm {

struct FrameStore {
  // The GIF's bytes and image spans, taken over from the load once the
  // build is done with them, and each frame's first block as parsed (the
  // frame record's BlockPos then names the slot column instead).
  std::vector<uint8_t> bytes;
  gif::OneBased<gif::ImageSpan> spans;
  std::vector<int32_t> firstBlock;  // frame i at i - 1
  std::vector<uint8_t> frameGif;    // the one-frame stream handed to the decoder
  bool ownsStream = false;

  int32_t slotWidth = 0;
  std::vector<int32_t> slotFrame;  // frame held by each slot, 0 for none

  int32_t Column(int32_t slot) const { return slot * slotWidth; }
  int32_t SlotOf(int32_t frame) const;
  // The slot for a frame not held: an empty one, else the one whose frame is
  // needed last when playing on from `current`, sparing `current` itself
  // while another slot exists.
  int32_t SlotFor(int32_t current, int32_t frameCount) const;
  void Forget();
};

}  // namespace qm
