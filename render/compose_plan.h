// Which surfaces a loaded GIF needs: the strip size, and whether frames are
// accumulated on a composition surface, with or without a transparency mask.
#pragma once

#include <cstdint>

#include "gif/gif_data.h"

namespace qm::render {

enum class ComposeCase {
  SingleOrDesign,            // design mode or one frame: strip of frame 1 only, no composition
  NothingKept,               // every disposal is 2: frames drawn straight from the strip
  OpaqueFullFirst,           // frame 1 covers the extent opaquely and nothing restores: no mask
  RestoresSomething,         // some disposal is 2 or 3: mask
  FirstTransparent,          // frame 1 has a transparent colour: mask
  FirstSmaller,              // frame 1 smaller than the extent: mask
  LaterTransparentOddFirst,  // some frame transparent and frame 1 not exactly the extent: mask
};

struct ComposePlan {
  ComposeCase which = ComposeCase::SingleOrDesign;
  bool composite = false;
  bool mask = false;
  int64_t stripWidth = 0;
  int64_t stripHeight = 0;
  bool anyTransparent = false;
  bool anyRestores = false;
  int64_t longestSpan = 0;
};

ComposePlan PlanComposition(const gif::GifData& g, bool userMode);

}  // namespace qm::render
