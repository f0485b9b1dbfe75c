// Axis maps: one axis of a blit, clipped against both surfaces, with the
// source pixels ("taps") and weights of every destination pixel written.
// Internal to render/.
#pragma once

#include <cstdint>
#include <vector>

namespace qm::render::raster {

struct AxisKey {
  int64_t pos = 0, extent = 0;
  int64_t winLo = 0, winHi = -1;  // destination coordinates this map covers
  int64_t srcPos = 0, srcExtent = 0, srcSize = 0;
  bool filter = false;
  bool operator==(const AxisKey&) const = default;
};

struct AxisMap {
  AxisKey key;
  bool used = false;
  uint64_t lastUse = 0;
  int first = 0;                // first destination coordinate written
  int count = 0;                // destination pixels written, ascending from first
  int srcMin = 0, srcMax = -1;  // source coordinates read
  int maxTaps = 0;
  // Taps of destination pixel first + k are [start[k], start[k + 1]).
  std::vector<uint32_t> start;
  std::vector<int> tapSrc;
  std::vector<uint32_t> tapWeight;
  // When no pixel has more than two taps (every enlargement): both taps of
  // each pixel as offsets from srcMin, lower offset first; a lone tap is
  // followed by its right neighbour with weight 0. `adjacent`: the second
  // offset is always the first plus one, so one load fetches both.
  std::vector<int32_t> pairOff[2];
  std::vector<int16_t> pairWeight[2];
  std::vector<int32_t> pairPacked;  // pairWeight[0] | pairWeight[1] << 16
  bool adjacent = false;
};

// Fills m for k (see raster_axis.cpp for the mapping and the filters).
void BuildAxis(AxisMap& m, const AxisKey& k);

// The map for k from a small per-thread cache of recently used maps; a
// reference stays valid until the next call that misses.
const AxisMap& AxisFor(const AxisKey& k);

// The part [lo, hi] of a surface axis of `size` pixels that a rectangle
// (pos, extent) covers, extent negative meaning pos is its far end.
bool Span(int64_t pos, int64_t extent, int64_t size, int64_t* lo, int64_t* hi);

}  // namespace qm::render::raster
