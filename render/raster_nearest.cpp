// Fast paths with one source pixel per destination pixel (block copies,
// Nearest stretches, and Halftone at equal size): each raw source value goes
// through a table made once per blit (palette sources) instead of a
// per-pixel conversion, and the rows a paint moves most (indices onto 24-
// and 32-bit rows, a 24-bit run onto a 32-bit row) run through kernels that
// write whole words.
#include <algorithm>
#include <cstring>
#include <vector>

#include "render/raster_kernels.h"
#include "render/raster_pixels.h"

namespace qm::render::raster {

namespace {

// Source columns of a one-to-one blit relative to the line start; per thread
// and only growing, so a repeated paint does not allocate.
thread_local std::vector<int> t_columns;

template <int Bits>
uint32_t RawAt(const uint8_t* line, int x) {
  if constexpr (Bits == 1) return (line[x >> 3] >> (7 - (x & 7))) & 1u;
  if constexpr (Bits == 8) return line[x];
  if constexpr (Bits == 24) {
    const uint8_t* p = line + 3 * static_cast<size_t>(x);
    return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
  }
  if constexpr (Bits == 32) {
    uint32_t v;
    std::memcpy(&v, line + 4 * static_cast<size_t>(x), 4);
    return v & 0xFFFFFFu;
  }
  return 0;
}

template <int Bits>
void PutAt(uint8_t* line, int x, uint32_t v) {
  if constexpr (Bits == 1) {
    const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
    line[x >> 3] = static_cast<uint8_t>((v & 1u) ? (line[x >> 3] | bit) : (line[x >> 3] & ~bit));
  }
  if constexpr (Bits == 8) line[x] = static_cast<uint8_t>(v);
  if constexpr (Bits == 24) {
    uint8_t* p = line + 3 * static_cast<size_t>(x);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
  }
  if constexpr (Bits == 32) std::memcpy(line + 4 * static_cast<size_t>(x), &v, 4);  // reserved byte 0
}

template <RasterOp Op>
uint32_t OpWord(uint32_t dst, uint32_t v) {
  if constexpr (Op == RasterOp::And) return dst & v;
  if constexpr (Op == RasterOp::Or) return dst | v;
  return v;
}

// Indices onto a 24-bit row, four pixels (twelve bytes, written as one 8-
// and one 4-byte word) at a time; returns how many leading pixels it did.
// Consecutive: xs[k] = xs[0] + k, so the source is read straight along.
template <RasterOp Op, bool Consecutive>
int IndexRowTo24(const uint8_t* sl, const int* xs, int n, const uint32_t* lut, uint8_t* dl) {
  int k = 0;
  const uint8_t* run = sl + xs[0];
  auto at = [&](int j) { return Consecutive ? run[j] : sl[xs[j]]; };
  for (; k + 4 <= n; k += 4, dl += 12) {
    // Whole words built in registers: a word put together in memory from
    // smaller stores cannot be forwarded to its load.
    const uint64_t v0 = lut[at(k)], v1 = lut[at(k + 1)], v2 = lut[at(k + 2)], v3 = lut[at(k + 3)];
    uint64_t lo = v0 | v1 << 24 | v2 << 48;
    uint32_t hi = static_cast<uint32_t>(v2 >> 16 | v3 << 8);
    if constexpr (Op != RasterOp::Copy) {
      uint64_t oldLo;
      uint32_t oldHi;
      std::memcpy(&oldLo, dl, 8);
      std::memcpy(&oldHi, dl + 8, 4);
      lo = Op == RasterOp::And ? (oldLo & lo) : (oldLo | lo);
      hi = OpWord<Op>(oldHi, hi);
    }
    std::memcpy(dl, &lo, 8);
    std::memcpy(dl + 8, &hi, 4);
  }
  return k;
}

// Indices onto a 32-bit row through the table (reserved byte 0); returns how
// many leading pixels it did (all of them).
template <RasterOp Op, bool Consecutive>
int IndexRowTo32(const uint8_t* sl, const int* xs, int n, const uint32_t* lut, uint8_t* dl) {
  const uint8_t* run = sl + xs[0];
  for (int k = 0; k < n; ++k) {
    uint32_t v = lut[Consecutive ? run[k] : sl[xs[k]]];
    if constexpr (Op != RasterOp::Copy) {
      uint32_t old;
      std::memcpy(&old, dl + 4 * static_cast<size_t>(k), 4);
      v = OpWord<Op>(old & 0xFFFFFFu, v);
    }
    std::memcpy(dl + 4 * static_cast<size_t>(k), &v, 4);
  }
  return n;
}

// A 24-bit run onto a 32-bit row, four pixels (three source words) at a
// time, the reserved byte 0; returns how many leading pixels it did.
template <RasterOp Op>
int ColourRun24To32(const uint8_t* run, int n, uint8_t* dl) {
  int k = 0;
  for (; k + 4 <= n; k += 4, run += 12, dl += 16) {
    // Loaded as one 8- and one 4-byte word, each pixel cut out in registers.
    uint64_t a;
    uint32_t c;
    std::memcpy(&a, run, 8);
    std::memcpy(&c, run + 8, 4);
    uint32_t p[4] = {static_cast<uint32_t>(a) & 0xFFFFFFu, static_cast<uint32_t>(a >> 24) & 0xFFFFFFu,
                     static_cast<uint32_t>(a >> 48 | uint64_t{c} << 16) & 0xFFFFFFu, c >> 8};
    if constexpr (Op != RasterOp::Copy) {
      uint32_t old[4];
      std::memcpy(old, dl, 16);
      for (int i = 0; i < 4; ++i) p[i] = OpWord<Op>(old[i] & 0xFFFFFFu, p[i]);
    }
    std::memcpy(dl, p, 16);
  }
  return k;
}

// Indices onto a 1-bit row whose pixel k sits at bit d0 + k: whole bytes of
// eight pixels from the first byte boundary on. lut holds 0 or 1. Returns the
// pixels [*lo, end) it did.
template <RasterOp Op, bool Consecutive>
int IndexRowTo1(const uint8_t* sl, const int* xs, int n, const uint32_t* lut, uint8_t* dl, int d0, int* lo) {
  int k = std::min(n, (8 - (d0 & 7)) & 7);
  *lo = k;
  const uint8_t* run = sl + xs[0];
  for (; k + 8 <= n; k += 8) {
    uint32_t byte = 0;
    for (int j = 0; j < 8; ++j) byte |= lut[Consecutive ? run[k + j] : sl[xs[k + j]]] << (7 - j);
    uint8_t& d = dl[(d0 + k) >> 3];
    d = static_cast<uint8_t>(OpWord<Op>(d, byte));
  }
  return k;
}

template <int SB, int DB, RasterOp Op>
void NearestRows(const Blit& b, const uint32_t* lut) {
  const int n = b.mx.count, d0 = b.mx.first;
  const int* xs = b.mx.tapSrc.data();
  constexpr bool kIndexKernel = SB == 8 && (DB == 32 || DB == 24 || DB == 1);
  constexpr bool kColourKernel = SB == 24 && DB == 32;
  const int* cols = nullptr;
  bool consecutive = true;
  if constexpr (kIndexKernel || kColourKernel) {
    // Source columns relative to the line start, once per blit.
    if (t_columns.size() < static_cast<size_t>(n)) t_columns.resize(static_cast<size_t>(n));
    int* c = t_columns.data();
    for (int k = 0; k < n; ++k) c[k] = xs[k] - b.ox;
    cols = c;
    for (int k = 1; k < n && consecutive; ++k) consecutive = c[k] == c[0] + k;
  }
  auto pixel = [&](const uint8_t* sl, uint8_t* dl, int k) {
    uint32_t v = RawAt<SB>(sl, xs[k] - b.ox);
    if constexpr (SB <= 8) v = lut[v];
    if constexpr (Op == RasterOp::And) v &= RawAt<DB>(dl, d0 + k);
    if constexpr (Op == RasterOp::Or) v |= RawAt<DB>(dl, d0 + k);
    PutAt<DB>(dl, d0 + k, v);
  };
  for (int yk = 0; yk < b.my.count; ++yk) {
    const uint8_t* sl = b.src.Line(b.my.tapSrc[yk] - b.oy);
    uint8_t* dl = b.dst.Line(b.my.first + yk);
    // Pixels [lo, hi) go through a kernel, the rest one by one.
    int lo = 0, hi = 0;
    if constexpr (kIndexKernel && DB == 32) {
      uint8_t* at = dl + 4 * static_cast<size_t>(d0);
      hi = consecutive ? IndexRowTo32<Op, true>(sl, cols, n, lut, at) : IndexRowTo32<Op, false>(sl, cols, n, lut, at);
    }
    if constexpr (kIndexKernel && DB == 24) {
      uint8_t* at = dl + 3 * static_cast<size_t>(d0);
      hi = consecutive ? IndexRowTo24<Op, true>(sl, cols, n, lut, at) : IndexRowTo24<Op, false>(sl, cols, n, lut, at);
    }
    if constexpr (kIndexKernel && DB == 1) {
      hi = consecutive ? IndexRowTo1<Op, true>(sl, cols, n, lut, dl, d0, &lo)
                       : IndexRowTo1<Op, false>(sl, cols, n, lut, dl, d0, &lo);
    }
    if constexpr (kColourKernel) {
      // Mirrored and stretched runs read scattered pixels: one by one.
      if (consecutive)
        hi = ColourRun24To32<Op>(sl + 3 * static_cast<size_t>(cols[0]), n, dl + 4 * static_cast<size_t>(d0));
    }
    for (int k = 0; k < lo; ++k) pixel(sl, dl, k);
    for (int k = hi; k < n; ++k) pixel(sl, dl, k);
  }
}

}  // namespace

template <int SB, int DB>
void NearestPath(const BlitJob& job) {
  const Blit& b = job.colour;
  // Palette sources: what each index becomes on the target (itself between
  // equal palettes, the nearest entry on another palette, else its colour).
  uint32_t lut[256];
  const bool dstPalette = IsPalette(DB);
  for (int i = 0; i < b.src.ColorTableSize(); ++i) {
    const uint32_t c = b.src.ColorTable()[i];
    lut[i] = b.indexMode ? static_cast<uint32_t>(i) : dstPalette ? static_cast<uint32_t>(b.dst.NearestIndex(c)) : c;
  }
  switch (b.op) {
    case RasterOp::Copy:
      return NearestRows<SB, DB, RasterOp::Copy>(b, lut);
    case RasterOp::And:
      return NearestRows<SB, DB, RasterOp::And>(b, lut);
    case RasterOp::Or:
      return NearestRows<SB, DB, RasterOp::Or>(b, lut);
  }
}

// Colours onto a palette need a search per colour: left to the reference loop.
template void NearestPath<1, 1>(const BlitJob&);
template void NearestPath<1, 8>(const BlitJob&);
template void NearestPath<1, 24>(const BlitJob&);
template void NearestPath<1, 32>(const BlitJob&);
template void NearestPath<8, 1>(const BlitJob&);
template void NearestPath<8, 8>(const BlitJob&);
template void NearestPath<8, 24>(const BlitJob&);
template void NearestPath<8, 32>(const BlitJob&);
template void NearestPath<24, 24>(const BlitJob&);
template void NearestPath<24, 32>(const BlitJob&);
template void NearestPath<32, 24>(const BlitJob&);
template void NearestPath<32, 32>(const BlitJob&);

}  // namespace qm::render::raster
