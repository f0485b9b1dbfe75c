// Filtered fast paths onto true-colour targets: one source, and the masked
// paint of a composition (mask ANDed, colours ORed) in one pass.
#include <cstring>

#include "render/cpu_features.h"
#include "render/raster_filter.h"
#include "render/raster_kernels.h"
#include "render/raster_pixels.h"

#if QM_CPU_SSE2
#include <emmintrin.h>
#endif

namespace qm::render::raster {

namespace {

// Vertical stage and store in one pass; returns how many leading pixels it
// did (the rest goes through CombineRows and StoreRow).
template <RasterOp Op>
int CombineStore32(const int16_t* h0, const int16_t* h1, int32_t w0, int32_t w1, int lanes, int n, uint8_t* dline) {
  // k counts the pixels already written; without SSE2 it stays 0, and the whole row falls to the
  // scalar CombineRows and StoreRow.
  int k = 0;
#if QM_CPU_SSE2
  // Puts w0 in the low and w1 in the high 16 bits of every 32-bit lane, so madd on rows
  // interleaved as h0,h1 pairs gives w0*h0 + w1*h1 per channel; both weights act as 16-bit values.
  const __m128i wt = _mm_set1_epi32(static_cast<uint16_t>(w0) | (w1 << 16));
  const __m128i round = _mm_set1_epi32(kVRound), mask = _mm_set1_epi32(0xFFFFFF);
  auto eight = [&](int at) {  // 8 int16 lanes from each row -> 8 int16 results
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h0 + at));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h1 + at));
    // The same sum, rounding and shift as CombineRows, followed by narrowing to int16 with signed
    // saturation.
    const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, c), wt), round), kVShift);
    const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, c), wt), round), kVShift);
    return _mm_packs_epi32(lo, hi);
  };
  // Copy writes v as it is. And keeps only the target bits set in v. Or clears the target's top
  // byte first. Since v's top byte is always 0, each op leaves the reserved byte 0.
  auto put = [&](int at, __m128i v) {  // four pixels, reserved bytes 0
    __m128i* p = reinterpret_cast<__m128i*>(dline + 4 * static_cast<size_t>(at));
    if constexpr (Op == RasterOp::And) v = _mm_and_si128(_mm_loadu_si128(p), v);
    if constexpr (Op == RasterOp::Or) v = _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), mask), v);
    _mm_storeu_si128(p, v);
  };
  // With four lanes, two calls of eight cover four pixels (B, G, R and unused each). packus clamps
  // each channel to 0..255 and the mask zeroes the unused byte. Example: lanes 4 and n = 10 does
  // pixels 0..7 here and leaves 8 and 9.
  if (lanes == 4) {
    for (; k + 4 <= n; k += 4) put(k, _mm_and_si128(_mm_packus_epi16(eight(4 * k), eight(4 * k + 8)), mask));
  } else {
    // A grey row goes eight pixels per round. Greys g0..g7 are clamped to bytes and doubled to g0
    // g0 g1 g1 ...; doubling again makes each pixel g g g g, which is masked to 0x00gggggg.
    for (; k + 8 <= n; k += 8) {
      const __m128i g = _mm_packus_epi16(eight(k), _mm_setzero_si128());
      const __m128i gg = _mm_unpacklo_epi8(g, g);
      put(k, _mm_and_si128(_mm_unpacklo_epi16(gg, gg), mask));
      put(k + 4, _mm_and_si128(_mm_unpackhi_epi16(gg, gg), mask));
    }
  }
#else
  (void)h0, (void)h1, (void)w0, (void)w1, (void)lanes, (void)n, (void)dline;
#endif
  return k;
}

// Picks the instantiation for op at run time, so the op test sits outside the pixel loop; any
// other op returns 0 and leaves the whole row to StoreRow.
int CombineStore32(RasterOp op, const int16_t* h0, const int16_t* h1, int32_t w0, int32_t w1, int lanes, int n,
                   uint8_t* dline) {
  switch (op) {
    case RasterOp::Copy:
      return CombineStore32<RasterOp::Copy>(h0, h1, w0, w1, lanes, n, dline);
    case RasterOp::And:
      return CombineStore32<RasterOp::And>(h0, h1, w0, w1, lanes, n, dline);
    case RasterOp::Or:
      return CombineStore32<RasterOp::Or>(h0, h1, w0, w1, lanes, n, dline);
  }
  return 0;
}

// Mask AND then colours OR onto a 32-bit row in one pass, for destination
// pixels [0, n) with both sources' vertical taps h0/h1 weighted w0/w1;
// returns how many leading pixels it did. Equal to the two blits one after
// the other, because each destination pixel depends only on itself.
int CombineMasked32(const int16_t* m0, const int16_t* m1, int maskLanes, const int16_t* c0, const int16_t* c1,
                    int colourLanes, int32_t w0, int32_t w1, int n, uint8_t* dline) {
  // Works in blocks of eight pixels whatever the lanes, so for n = 13 it does 0..7 and returns 8.
  int k = 0;
#if QM_CPU_SSE2
  const __m128i wt = _mm_set1_epi32(static_cast<uint16_t>(w0) | (w1 << 16));
  const __m128i round = _mm_set1_epi32(kVRound), mask = _mm_set1_epi32(0xFFFFFF);
  auto eight = [&](const int16_t* h0, const int16_t* h1, int at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h0 + at));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h1 + at));
    const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, c), wt), round), kVShift);
    const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, c), wt), round), kVShift);
    return _mm_packs_epi32(lo, hi);
  };
  // Eight pixels of one source as two vectors of four 0x00RRGGBB.
  auto pixels = [&](const int16_t* h0, const int16_t* h1, int lanes, int at, __m128i* lo, __m128i* hi) {
    // For eight pixels, four-lane rows read 32 int16 starting at 4 * at, while one-lane rows read
    // eight starting at at.
    if (lanes == 4) {
      *lo = _mm_and_si128(_mm_packus_epi16(eight(h0, h1, 4 * at), eight(h0, h1, 4 * at + 8)), mask);
      *hi = _mm_and_si128(_mm_packus_epi16(eight(h0, h1, 4 * at + 16), eight(h0, h1, 4 * at + 24)), mask);
      return;
    }
    const __m128i g = _mm_packus_epi16(eight(h0, h1, at), _mm_setzero_si128());
    const __m128i gg = _mm_unpacklo_epi8(g, g);
    *lo = _mm_and_si128(_mm_unpacklo_epi16(gg, gg), mask);
    *hi = _mm_and_si128(_mm_unpackhi_epi16(gg, gg), mask);
  };
  for (; k + 8 <= n; k += 8) {
    __m128i mlo, mhi, clo, chi;
    pixels(m0, m1, maskLanes, k, &mlo, &mhi);
    pixels(c0, c1, colourLanes, k, &clo, &chi);
    // Each block gets the mask's AND and then the colour's OR before it is stored, the order the
    // two separate blits would apply.
    __m128i* p = reinterpret_cast<__m128i*>(dline + 4 * static_cast<size_t>(k));
    _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), mlo), clo));
    _mm_storeu_si128(p + 1, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p + 1), mhi), chi));
  }
#else
  (void)m0, (void)m1, (void)maskLanes, (void)c0, (void)c1, (void)colourLanes, (void)w0, (void)w1, (void)n, (void)dline;
#endif
  return k;
}

#if QM_CPU_SSE2
// Vertical stage and store for rows made by FilteredRowWithMask (biased, so
// no rounding term here): per pixel the mask grey M (fourth channel) ANDed as
// M M M, then the colours ORed. Does every pixel.
void CombineWithMask32(const int16_t* h0, const int16_t* h1, int32_t w0, int32_t w1, int n, uint8_t* dline) {
  // There is no rounding term on the madd sums, because FilteredRowWithMask made these rows with
  // kHBiasedRound.
  const __m128i wt = _mm_set1_epi32(static_cast<uint16_t>(w0) | (w1 << 16));
  const __m128i rgb = _mm_set1_epi32(0xFFFFFF);
  auto eight = [&](int at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h0 + at));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h1 + at));
    const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, c), wt), kVShift);
    const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, c), wt), kVShift);
    return _mm_packs_epi32(lo, hi);
  };
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m128i v = _mm_packus_epi16(eight(4 * k), eight(4 * k + 8));  // B G R M per pixel
    // Shifting each 32-bit pixel right by 24 brings M to its low byte. Copied into bytes 0, 1 and
    // 2, it forms the AND mask, whose zero top byte also clears the target's reserved byte.
    const __m128i m = _mm_srli_epi32(v, 24);
    const __m128i mmm = _mm_or_si128(_mm_or_si128(m, _mm_slli_epi32(m, 8)), _mm_slli_epi32(m, 16));
    __m128i* p = reinterpret_cast<__m128i*>(dline + 4 * static_cast<size_t>(k));
    // v & rgb drops M and leaves the filtered colours for the OR.
    _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), mmm), _mm_and_si128(v, rgb)));
  }
  // Pixels past the last whole group of four are done one at a time, with the same weights and
  // shift as the vector loop.
  for (; k < n; ++k) {
    auto channel = [&](int ch) {
      return static_cast<uint32_t>((w0 * h0[4 * k + ch] + w1 * h1[4 * k + ch]) >> kVShift);
    };
    uint8_t* p = dline + 4 * static_cast<size_t>(k);
    uint32_t d;
    std::memcpy(&d, p, 4);
    // The final & 0xFFFFFF keeps the reserved byte 0, as the vector loop does.
    d = ((d & Grey(static_cast<int32_t>(channel(3)))) | channel(0) | channel(1) << 8 | channel(2) << 16) & 0xFFFFFFu;
    std::memcpy(p, &d, 4);
  }
}
#endif

// A destination row's vertical taps when there are at most two (a lone tap
// repeats its row with weight 0).
struct RowTaps {
  // Source rows of the first and second tap, then their weights.
  int r0, r1;
  int32_t w0, w1;
};

// Reads the taps of destination row yk from my.start[yk] up to my.start[yk + 1] and looks at only
// the first two. Example: start[yk] = 6 and start[yk + 1] = 7 give one tap, so r1 = r0 = tapSrc[6]
// and w1 = 0.
RowTaps TwoRowTaps(const AxisMap& my, int yk) {
  const uint32_t t0 = my.start[yk], taps = my.start[yk + 1] - t0;
  const int r0 = my.tapSrc[t0];
  return RowTaps{r0, taps == 2 ? my.tapSrc[t0 + 1] : r0, static_cast<int32_t>(my.tapWeight[t0]),
                 taps == 2 ? static_cast<int32_t>(my.tapWeight[t0 + 1]) : 0};
}

}  // namespace

// Works row by row. Two-tap rows on a 32-bit target go through the fused CombineStore32 and finish
// their tail with CombineRows and StoreRow. Rows with more taps, or on another depth, go through
// RowColours and StoreRow for the whole row.
void FilteredColourPath(const BlitJob& job) {
  const Blit& b = job.colour;
  const int dbits = b.dst.BitCount();
  Scratch& s = ThreadScratch();
  Scratch::RowCache& cache = s.cache[0];
  const int n = b.mx.count;
  // A grey table keeps one 16-bit channel per pixel instead of four.
  const int lanes = GreyTable(b.src) ? 1 : 4;
  // Padded so that the vector loops may read a whole block past the end.
  const size_t size = static_cast<size_t>(lanes) * static_cast<size_t>(n) + 16;
  // The cache knows rows only by source row number, so rows left on this thread by an earlier blit
  // must be forgotten first.
  cache.Reset();
  uint32_t* out = Sized(s.out, static_cast<size_t>(n) + 8);
  // Byte offset of the first destination pixel: mx.first = 10 on a 24-bit target gives 30.
  const size_t dOffset = static_cast<size_t>(b.mx.first) * static_cast<size_t>(dbits / 8);
  for (int yk = 0; yk < b.my.count; ++yk) {
    const uint32_t taps = b.my.start[yk + 1] - b.my.start[yk];
    uint8_t* dline = b.dst.Line(b.my.first + yk) + dOffset;
    if (taps <= 2 && dbits == 32) {
      const RowTaps t = TwoRowTaps(b.my, yk);
      int slot0, slot1;
      // Passing slot0 as keep stops the second row from being filtered into the slot h0 points at,
      // which would overwrite h0 before it is read.
      const int16_t* h0 = FilteredRow(b, cache, t.r0, lanes, size, -1, &slot0);
      // A lone tap reuses h0; with w1 = 0, its second operand adds nothing.
      const int16_t* h1 = taps == 2 ? FilteredRow(b, cache, t.r1, lanes, size, slot0, &slot1) : h0;
      const int done = CombineStore32(b.op, h0, h1, t.w0, t.w1, lanes, n, dline);
      CombineRows(h0, h1, t.w0, t.w1, lanes, done, n, out);
      StoreRow(b.op, dbits, dline, out, done, n);
      continue;
    }
    RowColours(b, cache, yk, lanes, size, out);
    StoreRow(b.op, dbits, dline, out, 0, n);
  }
}

void MaskedTwoBlitsPath(const BlitJob& job) {
  // The mask goes first, so its AND reaches each target pixel before the colour's OR.
  RunJob(BlitJob{*job.mask}, true);
  RunJob(BlitJob{job.colour}, true);
}

// Allows MaskedSharedFilterPath only with SSE2, a mask x map with adjacent taps, a grey-table
// mask, and a colour source without a grey table, whose four lanes leave the fourth free for the
// mask grey.
bool MaskedSharedFilterFits(const BlitJob& job) {
#if QM_CPU_SSE2
  const Blit& bm = *job.mask;
  return bm.mx.adjacent && GreyTable(bm.src) && !GreyTable(job.colour.src);
#else
  (void)job;
  return false;
#endif
}

// Filters colours and mask together, one FilteredRowWithMask per source row; CombineWithMask32
// then does each destination row in full. Without SSE2 it falls back to MaskedFilteredPath.
void MaskedSharedFilterPath(const BlitJob& job) {
#if QM_CPU_SSE2
  const Blit &bm = *job.mask, &bc = job.colour;
  const int n = bm.mx.count;
  const size_t dOffset = static_cast<size_t>(bm.mx.first) * 4;
  // FilteredRowWithMask keeps its rows in cache[1], which may still hold rows of an earlier blit
  // keyed only by row number.
  ThreadScratch().cache[1].Reset();
  const size_t size = 4 * static_cast<size_t>(n) + 32;
  for (int yk = 0; yk < bm.my.count; ++yk) {
    uint8_t* dline = bm.dst.Line(bm.my.first + yk) + dOffset;
    const RowTaps t = TwoRowTaps(bm.my, yk);
    int slot0, slot1;
    const int16_t* h0 = FilteredRowWithMask(bc, bm, t.r0, size, -1, &slot0);
    // Always fetched: with one tap r1 equals r0, so the cache hands back the same slot and no row
    // is filtered twice.
    const int16_t* h1 = FilteredRowWithMask(bc, bm, t.r1, size, slot0, &slot1);
    CombineWithMask32(h0, h1, t.w0, t.w1, n, dline);
  }
#else
  MaskedFilteredPath(job);
#endif
}

// Mask rows live in cache[0] and colour rows in cache[1], so one source never evicts the other's
// rows. Rows of at most two taps start with CombineMasked32, and CombineRows finishes them; rows
// with more taps use RowColours for both sources.
void MaskedFilteredPath(const BlitJob& job) {
  const Blit &bm = *job.mask, &bc = job.colour;
  Scratch& s = ThreadScratch();
  const int n = bm.mx.count;
  const int maskLanes = GreyTable(bm.src) ? 1 : 4, colourLanes = GreyTable(bc.src) ? 1 : 4;
  const size_t maskSize = static_cast<size_t>(maskLanes) * static_cast<size_t>(n) + 32;
  const size_t colourSize = static_cast<size_t>(colourLanes) * static_cast<size_t>(n) + 32;
  s.cache[0].Reset();
  s.cache[1].Reset();
  // One buffer holds both results: mask colours from 0 and colour colours from n + 8.
  uint32_t* outMask = Sized(s.out, 2 * (static_cast<size_t>(n) + 8));
  uint32_t* outColour = outMask + n + 8;
  // Four bytes per pixel: the target is taken as 32-bit.
  const size_t dOffset = static_cast<size_t>(bm.mx.first) * 4;
  for (int yk = 0; yk < bm.my.count; ++yk) {
    const uint32_t taps = bm.my.start[yk + 1] - bm.my.start[yk];
    uint8_t* dline = bm.dst.Line(bm.my.first + yk) + dOffset;
    // Stays 0 for rows of more than two taps, so the stores below cover the whole row.
    int done = 0;
    if (taps <= 2) {
      const RowTaps t = TwoRowTaps(bm.my, yk);
      int slot0, slot1;
      const int16_t* m0 = FilteredRow(bm, s.cache[0], t.r0, maskLanes, maskSize, -1, &slot0);
      const int16_t* m1 = FilteredRow(bm, s.cache[0], t.r1, maskLanes, maskSize, slot0, &slot1);
      // Colour rows use the mask's vertical taps, the same rows and weights as the mask.
      const int16_t* c0 = FilteredRow(bc, s.cache[1], t.r0, colourLanes, colourSize, -1, &slot0);
      const int16_t* c1 = FilteredRow(bc, s.cache[1], t.r1, colourLanes, colourSize, slot0, &slot1);
      done = CombineMasked32(m0, m1, maskLanes, c0, c1, colourLanes, t.w0, t.w1, n, dline);
      CombineRows(m0, m1, t.w0, t.w1, maskLanes, done, n, outMask);
      CombineRows(c0, c1, t.w0, t.w1, colourLanes, done, n, outColour);
    } else {
      RowColours(bm, s.cache[0], yk, maskLanes, maskSize, outMask);
      RowColours(bc, s.cache[1], yk, colourLanes, colourSize, outColour);
    }
    // Both stores cover only [done, n), since CombineMasked32 already wrote the first done pixels;
    // the AND runs over the tail before the OR.
    StoreRow(RasterOp::And, 32, dline, outMask, done, n);
    StoreRow(RasterOp::Or, 32, dline, outColour, done, n);
  }
}

}  // namespace qm::render::raster
