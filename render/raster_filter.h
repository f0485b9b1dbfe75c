// The filtered (Halftone) fast paths' building blocks. Filtering to a
// true-colour target runs separably: each source row that is needed is
// converted to colours and filtered horizontally once (into 16-bit channels,
// 4 per pixel: B, G, R and an unused lane), and every destination row
// combines one or more such rows. A source whose colours are all grey (the
// black and white mask) keeps one channel instead of four. Buffers live per
// thread and only grow, so a repeated paint does not allocate.
// Internal to render/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/cpu_features.h"
#include "render/raster_blit.h"

namespace qm::render::raster {

struct Scratch {
  std::vector<uint32_t> colours;  // one source row as 0x00RRGGBB
  std::vector<uint32_t> greys;    // one mask row, likewise
  std::vector<int16_t> wide;      // the same with 16-bit channels
  // Horizontally filtered source rows, one cache per source of a blit.
  struct RowCache {
    std::vector<int16_t> rows[2];
    int key[2] = {-1, -1};
    void Reset() { key[0] = key[1] = -1; }
  } cache[2];
  std::vector<int32_t> acc;   // sums for more than two vertical taps
  std::vector<uint32_t> out;  // one destination row of colours
};

// This thread's buffers.
Scratch& ThreadScratch();

template <typename T>
T* Sized(std::vector<T>& v, size_t n) {
  if (v.size() < n) v.resize(n);
  return v.data();
}

// True when every table colour is a grey (and there is a table).
bool GreyTable(const Surface& s);

// w pixels of a source line from x0 on, as 0x00RRGGBB.
void ConvertRow(const Surface& src, const uint8_t* line, int x0, int w, uint32_t* out);

// Horizontal stage: the filtered row for source row `row` (lanes channels per
// pixel), kept in one of the cache's two slots; `keep` is a slot that must
// not be replaced (-1 for none).
const int16_t* FilteredRow(const Blit& b, Scratch::RowCache& c, int row, int lanes, size_t size, int keep, int* slot);

#if QM_CPU_SSE2
// The same for a colour row with a grey mask row in its unused fourth
// channel: B, G, R of the colours and the mask's grey M per pixel, made with
// kHBiasedRound. Needs the colour blit's x map adjacent with two taps at most.
const int16_t* FilteredRowWithMask(const Blit& bc, const Blit& bm, int row, size_t size, int keep, int* slot);
#endif

// Vertical stage with two taps (a lone tap has w1 = 0), for destination
// pixels [from, n), into `out` colours.
void CombineRows(const int16_t* h0, const int16_t* h1, int32_t w0, int32_t w1, int lanes, int from, int n,
                 uint32_t* out);

// Destination row yk of a blit whose rows have any number of vertical taps,
// as colours into `out`.
void RowColours(const Blit& b, Scratch::RowCache& c, int yk, int lanes, size_t size, uint32_t* out);

// Pixels [from, n) of `out` onto a destination row with op.
void StoreRow(RasterOp op, int dbits, uint8_t* dline, const uint32_t* out, int from, int n);

}  // namespace qm::render::raster
