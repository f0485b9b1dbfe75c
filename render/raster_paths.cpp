// The fast-path table: which loop runs a blit. Rows are tried in order and
// the first that fits runs; with no row (or the fast paths switched off) the
// reference loop runs. A row computes exactly what the reference loop does,
// which the raster tests check on random blits both ways.
#include "render/raster_kernels.h"
#include "render/raster_pixels.h"

namespace qm::render::raster {

namespace {

constexpr unsigned kOr = OpBit(RasterOp::Or);

constexpr FastPath kFastPaths[] = {
    // name                         ops     source       mask        target          scale      precondition
    // One tap per pixel, any op: a palette source onto any target, colours
    // onto colours. (Colours onto a palette need a search per colour.)
    {"nearest 1 to 1", kAnyOp, kDepth1, Mask::None, kDepth1, kOneTap, nullptr, &NearestPath<1, 1>},
    {"nearest 1 to 8", kAnyOp, kDepth1, Mask::None, kDepth8, kOneTap, nullptr, &NearestPath<1, 8>},
    {"nearest 1 to 24", kAnyOp, kDepth1, Mask::None, kDepth24, kOneTap, nullptr, &NearestPath<1, 24>},
    {"nearest 1 to 32", kAnyOp, kDepth1, Mask::None, kDepth32, kOneTap, nullptr, &NearestPath<1, 32>},
    {"nearest 8 to 1", kAnyOp, kDepth8, Mask::None, kDepth1, kOneTap, nullptr, &NearestPath<8, 1>},
    {"nearest 8 to 8", kAnyOp, kDepth8, Mask::None, kDepth8, kOneTap, nullptr, &NearestPath<8, 8>},
    {"nearest 8 to 24", kAnyOp, kDepth8, Mask::None, kDepth24, kOneTap, nullptr, &NearestPath<8, 24>},
    {"nearest 8 to 32", kAnyOp, kDepth8, Mask::None, kDepth32, kOneTap, nullptr, &NearestPath<8, 32>},
    {"nearest 24 to 24", kAnyOp, kDepth24, Mask::None, kDepth24, kOneTap, nullptr, &NearestPath<24, 24>},
    {"nearest 24 to 32", kAnyOp, kDepth24, Mask::None, kDepth32, kOneTap, nullptr, &NearestPath<24, 32>},
    {"nearest 32 to 24", kAnyOp, kDepth32, Mask::None, kDepth24, kOneTap, nullptr, &NearestPath<32, 24>},
    {"nearest 32 to 32", kAnyOp, kDepth32, Mask::None, kDepth32, kOneTap, nullptr, &NearestPath<32, 32>},

    // The masked paint of a composition onto a 32-bit target.
    {"masked, one tap", kOr, kAnyDepth, Mask::Grey, kDepth32, kOneTap, nullptr, &MaskedTwoBlitsPath},
    {"masked, one filter for both", kOr, kAnyDepth, Mask::Grey, kDepth32, kTwoTaps, &MaskedSharedFilterFits,
     &MaskedSharedFilterPath},
    // Shrinking by more than 2:1: each pixel's box as one window.
    {"masked, shrinking", kOr, kAnyDepth, Mask::Grey, kDepth32, kManyTaps, &ShrinkFits, &ShrinkPath},
    {"masked, filtered", kOr, kAnyDepth, Mask::Grey, kDepth32, kAnyScale, nullptr, &MaskedFilteredPath},

    // Filtering onto true colour, any taps.
    {"shrinking to colour", kAnyOp, kAnyDepth, Mask::None, kColourDepths, kManyTaps, &ShrinkFits, &ShrinkPath},
    {"filtered to colour", kAnyOp, kAnyDepth, Mask::None, kColourDepths, kAnyScale, nullptr, &FilteredColourPath},
};

bool Fits(const FastPath& row, const BlitJob& job, unsigned op, unsigned src, unsigned dst, unsigned scale) {
  return (row.ops & op) && (row.srcDepths & src) && (row.mask == Mask::Grey) == (job.mask != nullptr) &&
         (row.dstDepths & dst) && (row.scales & scale) && (!row.applies || row.applies(job));
}

}  // namespace

unsigned ScaleOf(const Blit& b) {
  if (b.mx.maxTaps == 1 && b.my.maxTaps == 1) return kOneTap;
  if (b.mx.maxTaps <= 2 && b.my.maxTaps <= 2) return kTwoTaps;
  return kManyTaps;
}

const FastPath* FindFastPath(const BlitJob& job) {
  const Blit& b = job.colour;
  const unsigned op = OpBit(b.op), src = DepthBit(b.src.BitCount()), dst = DepthBit(b.dst.BitCount());
  const unsigned scale = ScaleOf(job.mask ? *job.mask : b);
  for (const FastPath& row : kFastPaths) {
    if (Fits(row, job, op, src, dst, scale)) return &row;
  }
  return nullptr;
}

void RunJob(const BlitJob& job, bool fastPaths) {
  if (const FastPath* path = fastPaths ? FindFastPath(job) : nullptr) return path->run(job);
  if (job.mask) ReferenceBlit(*job.mask);
  ReferenceBlit(job.colour);
}

}  // namespace qm::render::raster
