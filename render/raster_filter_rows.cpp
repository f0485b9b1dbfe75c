// Filtered fast paths, row by row: source rows converted and filtered
// horizontally, rows combined vertically, rows stored.
#include <algorithm>
#include <cstring>

#include "render/cpu_features.h"
#include "render/raster_filter.h"
#include "render/raster_pixels.h"

#if QM_CPU_SSE2
#include <emmintrin.h>
#endif

namespace qm::render::raster {

namespace {

thread_local Scratch t_scratch;

#if QM_CPU_SSE2
// Horizontal stage when both taps of every pixel are neighbours: the row is
// widened to 16-bit channels once, then one load fetches a pixel's two taps.
void WidenRow(const uint32_t* col, int w, int lanes, int16_t* wide) {
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  if (lanes == 4) {
    for (; i + 4 <= w; i += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + 4 * i), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + 4 * i + 8), _mm_unpackhi_epi8(v, zero));
    }
    for (; i < w; ++i) {
      for (int ch = 0; ch < 4; ++ch) wide[4 * i + ch] = static_cast<int16_t>((col[i] >> (8 * ch)) & 0xFF);
    }
    return;
  }
  for (; i < w; ++i) wide[i] = static_cast<int16_t>(col[i] & 0xFF);
}

// A 1-bit row with grey table colours g0 and g1 straight into 16-bit greys,
// eight pixels per source byte.
void WidenBitsGrey(const uint8_t* line, int x0, int w, int16_t g0, int16_t g1, int16_t* wide) {
  auto at = [&](int x) { return ((line[x >> 3] >> (7 - (x & 7))) & 1) ? g1 : g0; };
  int i = 0;
  for (; i < w && ((x0 + i) & 7) != 0; ++i) wide[i] = at(x0 + i);
  const __m128i bits = _mm_set_epi16(1, 2, 4, 8, 16, 32, 64, 128);  // lane 0 is the high bit
  const __m128i base = _mm_set1_epi16(g0), diff = _mm_set1_epi16(static_cast<int16_t>(g0 ^ g1));
  for (; i + 8 <= w; i += 8) {
    const __m128i byte = _mm_set1_epi16(line[(x0 + i) >> 3]);
    const __m128i set = _mm_cmpeq_epi16(_mm_and_si128(byte, bits), bits);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + i), _mm_xor_si128(base, _mm_and_si128(set, diff)));
  }
  for (; i < w; ++i) wide[i] = at(x0 + i);
}

// Each source pixel j of a colour row beside its right neighbour, as 16-bit
// B(j) B(j+1) G(j) G(j+1) R(j) R(j+1) 0 0: the two taps of a destination pixel
// in one load, in the order the multiply-add wants. col holds w + 1 colours.
void PairRow(const uint32_t* col, int w, int16_t* pairs) {
  const __m128i zero = _mm_setzero_si128();
  int j = 0;
  for (; j + 4 <= w; j += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + j));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(col + j + 1));
    const __m128i lo = _mm_unpacklo_epi8(a, b), hi = _mm_unpackhi_epi8(a, b);
    __m128i* out = reinterpret_cast<__m128i*>(pairs + 8 * static_cast<size_t>(j));
    _mm_storeu_si128(out, _mm_unpacklo_epi8(lo, zero));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(lo, zero));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi8(hi, zero));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi8(hi, zero));
  }
  for (; j < w; ++j) {
    for (int ch = 0; ch < 4; ++ch) {
      pairs[8 * j + 2 * ch] = static_cast<int16_t>((col[j] >> (8 * ch)) & 0xFF);
      pairs[8 * j + 2 * ch + 1] = static_cast<int16_t>((col[j + 1] >> (8 * ch)) & 0xFF);
    }
  }
}

// Horizontal stage of a colour row from its pairs, four destination pixels
// per round with one weight load.
void FilterPairs(const AxisMap& mx, const int16_t* pairs, int16_t* h, int32_t rounding = kHRound) {
  const int n = mx.count;
  const int32_t* o0 = mx.pairOff[0].data();
  const int32_t* packed = mx.pairPacked.data();
  const __m128i round = _mm_set1_epi32(rounding);
  auto one = [&](int k, __m128i wt) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + 8 * static_cast<size_t>(o0[k])));
    return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(v, wt), round), kHShift);
  };
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m128i wts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + k));
    const __m128i a = one(k, _mm_shuffle_epi32(wts, 0x00)), b = one(k + 1, _mm_shuffle_epi32(wts, 0x55));
    const __m128i c = one(k + 2, _mm_shuffle_epi32(wts, 0xAA)), d = one(k + 3, _mm_shuffle_epi32(wts, 0xFF));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4 * k), _mm_packs_epi32(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4 * k + 8), _mm_packs_epi32(c, d));
  }
  for (; k < n; ++k) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(h + 4 * k),
                     _mm_packs_epi32(one(k, _mm_set1_epi32(packed[k])), _mm_setzero_si128()));
  }
}

// Horizontal stage from a widened row (w pixels plus one zero pixel).
void FilterAdjacent(const AxisMap& mx, const int16_t* wide, int lanes, int16_t* h) {
  const int n = mx.count;
  const int32_t* o0 = mx.pairOff[0].data();
  const int32_t* packed = mx.pairPacked.data();
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi32(kHRound);
  int k = 0;
  if (lanes == 4) {
    auto one = [&](int j) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wide + 4 * o0[j]));
      const __m128i il = _mm_unpacklo_epi16(v, _mm_unpackhi_epi64(v, v));  // b0 b1 g0 g1 r0 r1 0 0
      return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(il, _mm_set1_epi32(packed[j])), round), kHShift);
    };
    for (; k + 2 <= n; k += 2) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4 * k), _mm_packs_epi32(one(k), one(k + 1)));
    }
    if (k < n) _mm_storel_epi64(reinterpret_cast<__m128i*>(h + 4 * k), _mm_packs_epi32(one(k), zero));
    return;
  }
  auto pair = [&](int j) {
    int32_t v;
    std::memcpy(&v, wide + o0[j], 4);
    return _mm_cvtsi32_si128(v);
  };
  auto four = [&](int j) {
    const __m128i v =
        _mm_unpacklo_epi64(_mm_unpacklo_epi32(pair(j), pair(j + 1)), _mm_unpacklo_epi32(pair(j + 2), pair(j + 3)));
    const __m128i wt = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + j));
    return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(v, wt), round), kHShift);
  };
  for (; k + 8 <= n; k += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + k), _mm_packs_epi32(four(k), four(k + 4)));
  }
  for (; k < n; ++k) {
    h[k] = static_cast<int16_t>((mx.pairWeight[0][k] * wide[o0[k]] + mx.pairWeight[1][k] * wide[o0[k] + 1] + kHRound) >>
                                kHShift);
  }
}

// ORs the grey of each pixel of a 1-bit row (g0 for 0, g1 for 1) into the top
// byte of col, four pixels per step.
void OrMaskBits(const uint8_t* line, int x0, int w, uint32_t g0, uint32_t g1, uint32_t* col) {
  auto at = [&](int x) { return ((line[x >> 3] >> (7 - (x & 7))) & 1) ? g1 : g0; };
  int j = 0;
  for (; j < w && ((x0 + j) & 7) != 0; ++j) col[j] |= at(x0 + j) << 24;
  const __m128i hiBits = _mm_set_epi32(16, 32, 64, 128), loBits = _mm_set_epi32(1, 2, 4, 8);
  const __m128i base = _mm_set1_epi32(static_cast<int>(g0 << 24)),
                diff = _mm_set1_epi32(static_cast<int>((g0 ^ g1) << 24));
  auto four = [&](__m128i byte, __m128i bits, uint32_t* out) {
    const __m128i set = _mm_cmpeq_epi32(_mm_and_si128(byte, bits), bits);
    const __m128i g = _mm_xor_si128(base, _mm_and_si128(set, diff));
    __m128i* p = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(p, _mm_or_si128(_mm_loadu_si128(p), g));
  };
  for (; j + 8 <= w; j += 8) {
    const __m128i byte = _mm_set1_epi32(line[(x0 + j) >> 3]);
    four(byte, hiBits, col + j);
    four(byte, loBits, col + j + 4);
  }
  for (; j < w; ++j) col[j] |= at(x0 + j) << 24;
}
#endif

// How a source row is filtered horizontally, from the x map's taps, the
// source depth and the lanes kept; the first that fits.
enum class Horizontal {
  BitsToGrey,     // 1-bit grey source, adjacent taps: bits straight to 16-bit greys (SSE2)
  ColourPairs,    // colours, adjacent taps: each pixel beside its neighbour (SSE2)
  WidenAdjacent,  // greys, adjacent taps: widened once, two taps per load (SSE2)
  TwoTaps,        // two taps anywhere, plain
  AnyTaps,        // any number of taps, plain
};

Horizontal ChooseHorizontal(const Blit& b, int lanes) {
  const AxisMap& mx = b.mx;
  if (mx.maxTaps > 2) return Horizontal::AnyTaps;
#if QM_CPU_SSE2
  if (mx.adjacent && lanes == 1 && b.src.BitCount() == 1) return Horizontal::BitsToGrey;
  if (mx.adjacent && lanes == 4) return Horizontal::ColourPairs;
  if (mx.adjacent) return Horizontal::WidenAdjacent;
#else
  (void)b, (void)lanes;
#endif
  return Horizontal::TwoTaps;
}

void FilterTwoTaps(const AxisMap& mx, const uint32_t* col, int lanes, int16_t* h) {
  const int32_t* o0 = mx.pairOff[0].data();
  const int32_t* o1 = mx.pairOff[1].data();
  const int16_t* w0 = mx.pairWeight[0].data();
  const int16_t* w1 = mx.pairWeight[1].data();
  for (int k = 0; k < mx.count; ++k) {
    for (int ch = 0; ch < lanes; ++ch) {
      const int32_t a = w0[k] * static_cast<int32_t>((col[o0[k]] >> (8 * ch)) & 0xFF) +
                        w1[k] * static_cast<int32_t>((col[o1[k]] >> (8 * ch)) & 0xFF);
      h[lanes * k + ch] = static_cast<int16_t>((a + kHRound) >> kHShift);
    }
  }
}

void FilterAnyTaps(const AxisMap& mx, const uint32_t* col, int lanes, int16_t* h) {
  for (int k = 0; k < mx.count; ++k) {
    int32_t a[4] = {0, 0, 0, 0};
    for (uint32_t t = mx.start[k]; t < mx.start[k + 1]; ++t) {
      const uint32_t c = col[mx.tapSrc[t] - mx.srcMin];
      const int32_t wt = static_cast<int32_t>(mx.tapWeight[t]);
      for (int ch = 0; ch < lanes; ++ch) a[ch] += wt * static_cast<int32_t>((c >> (8 * ch)) & 0xFF);
    }
    for (int ch = 0; ch < lanes; ++ch) h[lanes * k + ch] = static_cast<int16_t>((a[ch] + kHRound) >> kHShift);
  }
}

// Horizontal stage for one source row into `h` (lanes channels per pixel).
void FilterRow(const Blit& b, int srcRow, int lanes, int16_t* h) {
  Scratch& s = t_scratch;
  const AxisMap& mx = b.mx;
  const int w = mx.srcMax - mx.srcMin + 1;
  const uint8_t* line = b.src.Line(srcRow - b.oy);
  const Horizontal kind = ChooseHorizontal(b, lanes);
#if QM_CPU_SSE2
  if (kind == Horizontal::BitsToGrey) {
    int16_t* wide = Sized(s.wide, static_cast<size_t>(w) + 9);
    const uint32_t* table = b.src.ColorTable();
    WidenBitsGrey(line, mx.srcMin - b.ox, w, static_cast<int16_t>(table[0] & 0xFF),
                  static_cast<int16_t>(table[1] & 0xFF), wide);
    wide[w] = 0;
    return FilterAdjacent(mx, wide, lanes, h);
  }
#endif
  uint32_t* col = Sized(s.colours, static_cast<size_t>(w) + 1);
  ConvertRow(b.src, line, mx.srcMin - b.ox, w, col);
  col[w] = 0;  // right neighbour of the last pixel, read with weight 0
  switch (kind) {
#if QM_CPU_SSE2
    case Horizontal::ColourPairs: {
      int16_t* pairs = Sized(s.wide, 8 * static_cast<size_t>(w) + 8);
      PairRow(col, w, pairs);
      return FilterPairs(mx, pairs, h);
    }
    case Horizontal::WidenAdjacent: {
      int16_t* wide = Sized(s.wide, static_cast<size_t>(lanes) * static_cast<size_t>(w + 1) + 8);
      WidenRow(col, w + 1, lanes, wide);
      return FilterAdjacent(mx, wide, lanes, h);
    }
#endif
    case Horizontal::TwoTaps:
      return FilterTwoTaps(mx, col, lanes, h);
    default:
      return FilterAnyTaps(mx, col, lanes, h);
  }
}

// Slot i of a two-slot row cache that holds row, or -1.
int CachedSlot(const Scratch::RowCache& c, int row) {
  for (int i = 0; i < 2; ++i) {
    if (c.key[i] == row) return i;
  }
  return -1;
}

// The slot to fill next: not `keep`, else the empty one, else the second.
int FreeSlot(const Scratch::RowCache& c, int keep) { return keep == 0 ? 1 : keep == 1 ? 0 : (c.key[0] == -1 ? 0 : 1); }

}  // namespace

Scratch& ThreadScratch() { return t_scratch; }

bool GreyTable(const Surface& s) {
  for (int i = 0; i < s.ColorTableSize(); ++i) {
    const uint32_t c = s.ColorTable()[i];
    if (((c >> 16) & 0xFF) != (c & 0xFF) || ((c >> 8) & 0xFF) != (c & 0xFF)) return false;
  }
  return s.ColorTableSize() > 0;
}

void ConvertRow(const Surface& src, const uint8_t* line, int x0, int w, uint32_t* out) {
  const uint32_t* table = src.ColorTable();
  switch (src.BitCount()) {
    case 1:
      for (int i = 0; i < w; ++i) out[i] = table[(line[(x0 + i) >> 3] >> (7 - ((x0 + i) & 7))) & 1];
      break;
    case 8:
      for (int i = 0; i < w; ++i) out[i] = table[line[x0 + i]];
      break;
    case 24: {
      // Whole 4-byte loads, but not for the last pixel: it may end the buffer.
      const uint8_t* p = line + 3 * static_cast<size_t>(x0);
      for (int i = 0; i + 1 < w; ++i, p += 3) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        out[i] = v & 0xFFFFFFu;
      }
      if (w > 0) out[w - 1] = p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
      break;
    }
    default:
      std::memcpy(out, line + 4 * static_cast<size_t>(x0), 4 * static_cast<size_t>(w));
      for (int i = 0; i < w; ++i) out[i] &= 0xFFFFFFu;
      break;
  }
}

const int16_t* FilteredRow(const Blit& b, Scratch::RowCache& c, int row, int lanes, size_t size, int keep, int* slot) {
  if ((*slot = CachedSlot(c, row)) >= 0) return c.rows[*slot].data();
  const int i = FreeSlot(c, keep);
  int16_t* h = Sized(c.rows[i], size);
  FilterRow(b, row, lanes, h);
  c.key[i] = row;
  *slot = i;
  return h;
}

#if QM_CPU_SSE2
const int16_t* FilteredRowWithMask(const Blit& bc, const Blit& bm, int row, size_t size, int keep, int* slot) {
  Scratch& s = t_scratch;
  Scratch::RowCache& c = s.cache[1];
  if ((*slot = CachedSlot(c, row)) >= 0) return c.rows[*slot].data();
  const int i = FreeSlot(c, keep);
  int16_t* h = Sized(c.rows[i], size);
  const AxisMap& mx = bc.mx;
  const int w = mx.srcMax - mx.srcMin + 1;
  uint32_t* col = Sized(s.colours, static_cast<size_t>(w) + 1);
  ConvertRow(bc.src, bc.src.Line(row - bc.oy), mx.srcMin - bc.ox, w, col);
  if (bm.src.BitCount() == 1) {
    OrMaskBits(bm.src.Line(row - bm.oy), mx.srcMin - bm.ox, w, bm.src.ColorTable()[0] & 0xFF,
               bm.src.ColorTable()[1] & 0xFF, col);
  } else {
    uint32_t* grey = Sized(s.greys, static_cast<size_t>(w));
    ConvertRow(bm.src, bm.src.Line(row - bm.oy), mx.srcMin - bm.ox, w, grey);
    for (int j = 0; j < w; ++j) col[j] |= grey[j] << 24;
  }
  col[w] = 0;
  int16_t* pairs = Sized(s.wide, 8 * static_cast<size_t>(w) + 8);
  PairRow(col, w, pairs);
  FilterPairs(mx, pairs, h, kHBiasedRound);
  c.key[i] = row;
  *slot = i;
  return h;
}
#endif

void CombineRows(const int16_t* h0, const int16_t* h1, int32_t w0, int32_t w1, int lanes, int from, int n,
                 uint32_t* out) {
  for (int k = from; k < n; ++k) {
    if (lanes == 1) {
      out[k] = Grey((w0 * h0[k] + w1 * h1[k] + kVRound) >> kVShift);
      continue;
    }
    uint32_t c = 0;
    for (int ch = 0; ch < 3; ++ch) {
      c |= static_cast<uint32_t>((w0 * h0[4 * k + ch] + w1 * h1[4 * k + ch] + kVRound) >> kVShift) << (8 * ch);
    }
    out[k] = c;
  }
}

void StoreRow(RasterOp op, int dbits, uint8_t* dline, const uint32_t* out, int from, int n) {
  for (int k = from; k < n; ++k) WriteRaw(dline, dbits, k, ApplyOp(op, ReadRaw(dline, dbits, k), out[k]));
}

void RowColours(const Blit& b, Scratch::RowCache& c, int yk, int lanes, size_t size, uint32_t* out) {
  const int n = b.mx.count;
  const uint32_t t0 = b.my.start[yk], t1 = b.my.start[yk + 1];
  if (t1 - t0 <= 2) {
    int slot0, slot1;
    const int16_t* h0 = FilteredRow(b, c, b.my.tapSrc[t0], lanes, size, -1, &slot0);
    const int16_t* h1 = t1 - t0 == 2 ? FilteredRow(b, c, b.my.tapSrc[t0 + 1], lanes, size, slot0, &slot1) : h0;
    const int32_t w1 = t1 - t0 == 2 ? static_cast<int32_t>(b.my.tapWeight[t0 + 1]) : 0;
    CombineRows(h0, h1, static_cast<int32_t>(b.my.tapWeight[t0]), w1, lanes, 0, n, out);
    return;
  }
  const size_t m = static_cast<size_t>(lanes) * static_cast<size_t>(n);
  int32_t* acc = Sized(t_scratch.acc, m);
  std::fill(acc, acc + m, 0);
  for (uint32_t t = t0; t < t1; ++t) {
    int slot;
    const int16_t* h = FilteredRow(b, c, b.my.tapSrc[t], lanes, size, -1, &slot);
    const int32_t wy = static_cast<int32_t>(b.my.tapWeight[t]);
    for (size_t i = 0; i < m; ++i) acc[i] += wy * h[i];
  }
  for (int k = 0; k < n; ++k) {
    if (lanes == 1) {
      out[k] = Grey((acc[k] + kVRound) >> kVShift);
      continue;
    }
    uint32_t v = 0;
    for (int ch = 0; ch < 3; ++ch) v |= static_cast<uint32_t>((acc[4 * k + ch] + kVRound) >> kVShift) << (8 * ch);
    out[k] = v;
  }
}

}  // namespace qm::render::raster
