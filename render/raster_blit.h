// A clipped blit as the loops see it, the reference loop, and the table of
// fast paths. Internal to render/.
//
// Every blit runs in three steps:
//   1. clip: each axis is turned into an AxisMap (raster_axis.h) that lists,
//      for every destination pixel that is inside the destination surface and
//      whose source pixel is inside the source surface, the source pixels it
//      reads ("taps") and their weights;
//   2. choose a loop: the first row of the fast-path table that fits, else the
//      reference loop;
//   3. the loop reads taps, converts colours and applies the raster op.
#pragma once

#include <cstdint>

#include "render/raster_axis.h"
#include "render/surface.h"

namespace qm::render::raster {

struct Blit {
  Surface& dst;
  const Surface& src;
  int ox, oy;  // source coordinates are read at (x - ox, y - oy)
  const AxisMap& mx;
  const AxisMap& my;
  RasterOp op;
  bool indexMode;  // equal-depth palette surfaces: indices, not colours
};

// What a fast path is asked to do: one blit, or the transparent paint of a
// composition, a mask ANDed and then colours ORed through the same axis maps.
struct BlitJob {
  const Blit& colour;
  const Blit* mask = nullptr;
};

// The general loop: any depths, any taps, one pixel at a time. Every fast
// path computes exactly what this computes.
void ReferenceBlit(const Blit& b);

// ---------------------------------------------------------------------------
// The fast-path table. A row applies when each of its columns holds the
// job's value and its precondition (if any) holds; the first such row runs.

// Column sets are bit masks.
constexpr unsigned OpBit(RasterOp op) { return 1u << static_cast<unsigned>(op); }
constexpr unsigned kAnyOp = OpBit(RasterOp::Copy) | OpBit(RasterOp::And) | OpBit(RasterOp::Or);

constexpr unsigned kDepth1 = 1u, kDepth8 = 2u, kDepth24 = 4u, kDepth32 = 8u;
constexpr unsigned kPaletteDepths = kDepth1 | kDepth8, kColourDepths = kDepth24 | kDepth32;
constexpr unsigned kAnyDepth = kPaletteDepths | kColourDepths;
constexpr unsigned DepthBit(int bits) {
  return bits == 1 ? kDepth1 : bits == 8 ? kDepth8 : bits == 24 ? kDepth24 : kDepth32;
}

enum class Mask { None, Grey };  // Grey: a masked paint (the mask blit ANDs)

// Scale kind, from the taps per destination pixel on both axes: one (block
// copies, Nearest stretches, Halftone at equal size), up to two (Halftone
// enlarging), more (Halftone shrinking, a box filter).
constexpr unsigned kOneTap = 1u, kTwoTaps = 2u, kManyTaps = 4u;
constexpr unsigned kAnyScale = kOneTap | kTwoTaps | kManyTaps;
unsigned ScaleOf(const Blit& b);

struct FastPath {
  const char* name;
  unsigned ops;  // of the colour blit
  unsigned srcDepths;
  Mask mask;
  unsigned dstDepths;
  unsigned scales;
  bool (*applies)(const BlitJob&);  // further preconditions; null: none
  void (*run)(const BlitJob&);
};

// The row that runs job, or null when only the reference loop fits.
const FastPath* FindFastPath(const BlitJob& job);

// Runs job through its fast path, or the reference loop when none fits.
void RunJob(const BlitJob& job, bool fastPaths);

}  // namespace qm::render::raster
