// The filtering stretch when an axis shrinks by more than 2:1: every
// destination pixel averages a box of source pixels. Same taps, weights and
// two-stage rounding as the reference loop, so the pixels are identical; the
// taps of each pixel are read as one contiguous run of source pixels, several
// at a time.
#pragma once

#include <cstdint>

#include "render/raster.h"

namespace qm::render {

// One axis of a clipped blit, as the blit's tables describe it: destination
// pixel first + k reads the source pixels tapSrc[start[k] .. start[k + 1])
// with weights tapWeight[...] summing to 4096.
struct ShrinkAxis {
  int first = 0;
  int count = 0;
  int srcMin = 0;
  int srcMax = -1;
  int maxTaps = 0;
  const uint32_t* start = nullptr;
  const int* tapSrc = nullptr;
  const uint32_t* tapWeight = nullptr;
};

struct ShrinkJob {
  Surface& dst;
  const Surface& src;
  // With a mask: the mask ANDed, then src ORed (op is ignored). The mask is
  // the size of src and read at the same coordinates.
  const Surface* mask;
  int ox, oy;  // src is read at (x - ox, y - oy)
  ShrinkAxis x, y;
  RasterOp op;
};

// Runs the blit when it shrinks some axis by more than 2:1 onto a 24- or
// 32-bit target and returns true; returns false, having written nothing,
// otherwise.
bool ShrinkBlit(const ShrinkJob& job);

// On by default; off, shrinking blits take the general filter loops (for
// benchmarks and tests that compare the two).
void SetShrinkFastPath(bool enabled);
bool ShrinkFastPath();

}  // namespace qm::render
