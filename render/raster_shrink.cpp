// Shrinking filter stretch. The reference loop computes, per channel,
//   H = (sum of wx * channel + 16) >> 5, then C = (sum of wy * H + 2^18) >> 19,
// with weights summing to 4096 per axis. This does the same sums in the same
// integer widths, only grouped differently: each destination pixel's
// horizontal taps become one window of T consecutive source pixels (T even,
// zero weights where the box has no tap), filtered two pixels per multiply-add;
// every needed source row is filtered once and kept while destination rows
// still read it; the vertical taps of a row are summed two rows at a time.
#include "render/raster_shrink.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <vector>

#include "render/cpu_features.h"
#include "render/raster_filter.h"
#include "render/raster_kernels.h"
#include "render/raster_pixels.h"

#if QM_CPU_SSE2
#include <immintrin.h>
#endif

namespace qm::render {

namespace {
std::atomic<bool> g_shrinkPath{true};
std::atomic<bool> g_wideRegisters{true};
}  // namespace

void SetShrinkFastPath(bool enabled) { g_shrinkPath.store(enabled); }
bool ShrinkFastPath() { return g_shrinkPath.load(); }
void SetShrinkWideRegisters(bool enabled) { g_wideRegisters.store(enabled); }

#if QM_CPU_SSE2
namespace {

using raster::kHRound;
using raster::kHShift;
using raster::kVRound;
using raster::kVShift;

// One axis of a clipped blit, as its axis map describes it: destination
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
  // read at the same coordinates as src.
  const Surface* mask;
  int ox, oy;  // src (and mask) are read at (x - ox, y - oy)
  ShrinkAxis x, y;
  RasterOp op;
};

ShrinkAxis View(const raster::AxisMap& m) {
  return {m.first, m.count, m.srcMin, m.srcMax, m.maxTaps, m.start.data(), m.tapSrc.data(), m.tapWeight.data()};
}
// Widest horizontal window and tallest vertical one taken; beyond them (a
// shrink of more than about 250:1) the general loop runs.
constexpr int kMaxWindow = 256;
constexpr int kMaxRows = 4096;

// The top bytes of eight pixels for each byte of a 1-bit mask row.
struct MaskBytes {
  alignas(16) uint32_t px[256][8];
};

struct Buffers {
  std::vector<int32_t> base;    // per destination pixel: first source offset of its window
  std::vector<int32_t> packed;  // per pixel, per pair of window pixels: w0 | w1 << 16
  std::vector<uint32_t> colours;
  std::vector<int16_t> rows;  // ring of horizontally filtered rows
  std::vector<int> rowKey;
  std::vector<uint32_t> out;
  std::vector<const int16_t*> tapRows;
  std::vector<int32_t> tapWeights;
  std::vector<int32_t> wide;  // weights of two pixels side by side, for the wide filter
  MaskBytes maskBytes;
};

thread_local Buffers t_buf;

template <typename T>
T* Sized(std::vector<T>& v, size_t n) {
  if (v.size() < n) v.resize(n);
  return v.data();
}

void MakeMaskBytes(const Surface& m, MaskBytes& t) {
  const uint32_t g[2] = {(m.ColorTable()[0] & 0xFF) << 24, (m.ColorTable()[1] & 0xFF) << 24};
  for (int byte = 0; byte < 256; ++byte)
    for (int bit = 0; bit < 8; ++bit) t.px[byte][bit] = g[(byte >> (7 - bit)) & 1];
}

// A grey mask's values (its table's blue) into the top byte of each colour.
void OrGrey(const Surface& m, const MaskBytes& bytes, const uint8_t* line, int x0, int w, uint32_t* out) {
  const uint32_t* table = m.ColorTable();
  if (m.BitCount() == 1) {
    auto at = [&](int i) { return bytes.px[0xFF * ((line[(x0 + i) >> 3] >> (7 - ((x0 + i) & 7))) & 1)][0]; };
    int i = 0;
    for (; i < w && ((x0 + i) & 7) != 0; ++i) out[i] |= at(i);
    for (; i + 8 <= w; i += 8) {
      const uint32_t* g = bytes.px[line[(x0 + i) >> 3]];
      __m128i* o = reinterpret_cast<__m128i*>(out + i);
      _mm_storeu_si128(o, _mm_or_si128(_mm_loadu_si128(o), _mm_load_si128(reinterpret_cast<const __m128i*>(g))));
      _mm_storeu_si128(o + 1,
                       _mm_or_si128(_mm_loadu_si128(o + 1), _mm_load_si128(reinterpret_cast<const __m128i*>(g + 4))));
    }
    for (; i < w; ++i) out[i] |= at(i);
    return;
  }
  for (int i = 0; i < w; ++i) out[i] |= (table[line[x0 + i]] & 0xFF) << 24;
}

// Two neighbouring colours as B0 B1 G0 G1 R0 R1 X0 X1, the order the
// multiply-add pairs them with two weights.
inline __m128i PairAt(const uint32_t* p) {
  const __m128i zero = _mm_setzero_si128();
  __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  return _mm_unpacklo_epi16(v, _mm_unpackhi_epi64(v, v));
}

// Horizontal stage of one colour row: four 16-bit channels per destination
// pixel. P pairs per window (0: read from `pairs`).
template <int P>
void FilterRow(const uint32_t* col, const int32_t* base, const int32_t* packed, int pairs, int n, int16_t* h) {
  const int np = P > 0 ? P : pairs;
  const __m128i round = _mm_set1_epi32(kHRound);
  auto one = [&](int k) {
    const uint32_t* p = col + base[k];
    const int32_t* w = packed + static_cast<size_t>(k) * static_cast<size_t>(np);
    __m128i acc = _mm_madd_epi16(PairAt(p), _mm_set1_epi32(w[0]));
    for (int q = 1; q < np; ++q) acc = _mm_add_epi32(acc, _mm_madd_epi16(PairAt(p + 2 * q), _mm_set1_epi32(w[q])));
    return _mm_srai_epi32(_mm_add_epi32(acc, round), kHShift);
  };
  int k = 0;
  for (; k + 2 <= n; k += 2)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4 * k), _mm_packs_epi32(one(k), one(k + 1)));
  if (k < n) _mm_storel_epi64(reinterpret_cast<__m128i*>(h + 4 * k), _mm_packs_epi32(one(k), _mm_setzero_si128()));
}

// Vertical stage: rows[t] weighted by w[t] for t < taps, rounded, into
// colours (0x00RRGGBB, or the mask grey in the top byte); pixels [0, n),
// the buffers padded to a multiple of eight pixels.
void CombineRows(const int16_t* const* rows, const int32_t* w, int taps, int n, uint32_t* out) {
  const __m128i round = _mm_set1_epi32(kVRound), zero = _mm_setzero_si128();
  for (int k = 0; k < n; k += 4) {
    const size_t at = 4 * static_cast<size_t>(k);
    __m128i acc[4] = {zero, zero, zero, zero};
    for (int t = 0; t < taps; t += 2) {
      const int16_t* a = rows[t];
      const int16_t* b = t + 1 < taps ? rows[t + 1] : a;
      const __m128i wt = _mm_set1_epi32(static_cast<uint16_t>(w[t]) | (t + 1 < taps ? w[t + 1] << 16 : 0));
      for (int half = 0; half < 2; ++half) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at + 8 * half));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at + 8 * half));
        acc[2 * half] = _mm_add_epi32(acc[2 * half], _mm_madd_epi16(_mm_unpacklo_epi16(va, vb), wt));
        acc[2 * half + 1] = _mm_add_epi32(acc[2 * half + 1], _mm_madd_epi16(_mm_unpackhi_epi16(va, vb), wt));
      }
    }
    for (auto& a : acc) a = _mm_srai_epi32(_mm_add_epi32(a, round), kVShift);
    const __m128i px = _mm_packus_epi16(_mm_packs_epi32(acc[0], acc[1]), _mm_packs_epi32(acc[2], acc[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), px);
  }
}

#if QM_CPU_DISPATCH
// The same stages with 256-bit registers, where the processor has them.

// Per pair of destination pixels and per window pair: the first pixel's
// weights four times, then the second's.
void WideWeights(const int32_t* packed, int n, int pairs, int32_t* wide) {
  for (int k = 0; k < n; k += 2) {
    for (int q = 0; q < pairs; ++q) {
      int32_t* to = wide + 8 * (static_cast<size_t>(k / 2) * pairs + q);
      const int32_t a = packed[static_cast<size_t>(k) * pairs + q];
      const int32_t b = k + 1 < n ? packed[static_cast<size_t>(k + 1) * pairs + q] : 0;
      for (int i = 0; i < 4; ++i) {
        to[i] = a;
        to[4 + i] = b;
      }
    }
  }
}

// The same for a 1-bit mask with 256-bit registers: eight pixels per mask byte
// in one step.
QM_CPU_TARGET("avx2") void OrGreyBitsAvx2(const MaskBytes& bytes, const uint8_t* line, int x0, int w, uint32_t* out) {
  int i = 0;
  for (; i < w && ((x0 + i) & 7) != 0; ++i)
    out[i] |= bytes.px[0xFF * ((line[(x0 + i) >> 3] >> (7 - ((x0 + i) & 7))) & 1)][0];
  for (; i + 8 <= w; i += 8) {
    __m256i* o = reinterpret_cast<__m256i*>(out + i);
    const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes.px[line[(x0 + i) >> 3]]));
    _mm256_storeu_si256(o, _mm256_or_si256(_mm256_loadu_si256(o), g));
  }
  for (; i < w; ++i) out[i] |= bytes.px[0xFF * ((line[(x0 + i) >> 3] >> (7 - ((x0 + i) & 7))) & 1)][0];
}

QM_CPU_TARGET("avx2") void ColoursAvx2(const Surface& s, const uint8_t* line, int x0, int w, uint32_t* out) {
  int i = 0;
  if (s.BitCount() == 8) {
    const uint8_t* p = line + x0;
    const int* table = reinterpret_cast<const int*>(s.ColorTable());
    for (; i + 8 <= w; i += 8) {
      const __m256i idx = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_i32gather_epi32(table, idx, 4));
    }
    for (; i < w; ++i) out[i] = s.ColorTable()[p[i]];
    return;
  }
  if (s.BitCount() == 24) {
    const uint8_t* p = line + 3 * static_cast<size_t>(x0);
    const __m128i shuffle = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i shuffle8 = _mm256_broadcastsi128_si256(shuffle);
    // 16 bytes read for 12 used: stop while 16 bytes remain in the row.
    for (; i + 10 <= w; i += 8) {
      const uint8_t* q = p + 3 * static_cast<size_t>(i);
      const __m256i v =
          _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q))),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 12)), 1);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_shuffle_epi8(v, shuffle8));
    }
    for (; i + 6 <= w; i += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * static_cast<size_t>(i)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(v, shuffle));
    }
    if (i < w) raster::ConvertRow(s, line, x0 + i, w - i, out + i);
    return;
  }
  raster::ConvertRow(s, line, x0, w, out);
}

// Two destination pixels per register: both pixels' windows loaded side by
// side, widened and paired with one shuffle.
template <int P>
QM_CPU_TARGET("avx2")
void FilterRowAvx2(const uint32_t* col, const int32_t* base, const int32_t* wide, int runtimePairs, int n, int16_t* h) {
  const int pairs = P > 0 ? P : runtimePairs;
  const __m256i shuffle = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1, 0, -1, 4, -1, 1, -1,
                                           5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
  const __m256i round = _mm256_set1_epi32(kHRound);
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    __m256i acc[2];
    for (int half = 0; half < 2; ++half) {
      const int kk = k + 2 * half;
      const uint32_t* pa = col + base[kk];
      const uint32_t* pb = col + base[kk + 1];
      const int32_t* wt = wide + 8 * (static_cast<size_t>(kk / 2) * pairs);
      __m256i a = _mm256_setzero_si256();
      for (int q = 0; q < pairs; ++q) {
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pa + 2 * q))),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pb + 2 * q)), 1);
        const __m256i wq = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wt + 8 * q));
        a = _mm256_add_epi32(a, _mm256_madd_epi16(_mm256_shuffle_epi8(v, shuffle), wq));
      }
      acc[half] = _mm256_srai_epi32(_mm256_add_epi32(a, round), kHShift);
    }
    // Lanes hold (k, k + 1) and (k + 2, k + 3); the pack interleaves them.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(acc[0], acc[1]), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(h + 4 * static_cast<size_t>(k)), packed);
  }
  for (; k < n; ++k) {
    const uint32_t* p = col + base[k];
    const int32_t* wt = wide + 8 * (static_cast<size_t>(k / 2) * pairs) + 4 * (k & 1);
    __m128i a = _mm_setzero_si128();
    for (int q = 0; q < pairs; ++q) {
      const __m128i v = _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2 * q)),
                                         _mm256_castsi256_si128(shuffle));
      a = _mm_add_epi32(a, _mm_madd_epi16(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(wt + 8 * q))));
    }
    a = _mm_srai_epi32(_mm_add_epi32(a, _mm_set1_epi32(kHRound)), kHShift);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(h + 4 * static_cast<size_t>(k)), _mm_packs_epi32(a, a));
  }
}

QM_CPU_TARGET("avx2")
void CombineRowsAvx2(const int16_t* const* rows, const int32_t* w, int taps, int n, uint32_t* out) {
  const __m256i round = _mm256_set1_epi32(kVRound);
  for (int k = 0; k < n; k += 8) {
    const size_t at = 4 * static_cast<size_t>(k);
    __m256i acc[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    for (int t = 0; t < taps; t += 2) {
      const int16_t* a = rows[t];
      const int16_t* b = t + 1 < taps ? rows[t + 1] : a;
      const __m256i wt = _mm256_set1_epi32(static_cast<uint16_t>(w[t]) | (t + 1 < taps ? w[t + 1] << 16 : 0));
      for (int half = 0; half < 2; ++half) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + at + 16 * half));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + at + 16 * half));
        acc[2 * half] = _mm256_add_epi32(acc[2 * half], _mm256_madd_epi16(_mm256_unpacklo_epi16(va, vb), wt));
        acc[2 * half + 1] = _mm256_add_epi32(acc[2 * half + 1], _mm256_madd_epi16(_mm256_unpackhi_epi16(va, vb), wt));
      }
    }
    for (auto& a : acc) a = _mm256_srai_epi32(_mm256_add_epi32(a, round), kVShift);
    const __m256i px = _mm256_packus_epi16(_mm256_packs_epi32(acc[0], acc[1]), _mm256_packs_epi32(acc[2], acc[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_permute4x64_epi64(px, 0xD8));
  }
}

#endif  // QM_CPU_DISPATCH

uint32_t Spread(uint32_t m) { return m | m << 8 | m << 16; }

// The colours of one destination row onto its line: the raster op, or with
// a mask grey in the top byte, the mask ANDed and the colours ORed. The
// reserved byte of a 32-bit pixel ends 0, as every blit leaves it.
void Store(uint8_t* line, int bits, const uint32_t* out, int n, RasterOp op, bool masked) {
  if (bits == 24) {
    for (int k = 0; k < n; ++k) {
      uint8_t* p = line + 3 * static_cast<size_t>(k);
      const uint32_t old = p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
      const uint32_t c = out[k] & 0xFFFFFFu;
      uint32_t v;
      if (masked) {
        v = (old & Spread(out[k] >> 24)) | c;
      } else {
        v = op == RasterOp::Copy ? c : op == RasterOp::And ? old & c : old | c;
      }
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
    }
    return;
  }
  const __m128i rgb = _mm_set1_epi32(0xFFFFFF);
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(line + 4 * static_cast<size_t>(k));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + k));
    __m128i r;
    if (masked) {
      const __m128i m = _mm_srli_epi32(v, 24);
      const __m128i mmm = _mm_or_si128(_mm_or_si128(m, _mm_slli_epi32(m, 8)), _mm_slli_epi32(m, 16));
      r = _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), mmm), _mm_and_si128(v, rgb));
    } else if (op == RasterOp::Copy) {
      r = v;
    } else if (op == RasterOp::And) {
      r = _mm_and_si128(_mm_loadu_si128(p), v);
    } else {
      r = _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), rgb), v);
    }
    _mm_storeu_si128(p, r);
  }
  for (; k < n; ++k) {
    uint8_t* p = line + 4 * static_cast<size_t>(k);
    uint32_t old;
    std::memcpy(&old, p, 4);
    const uint32_t c = out[k] & 0xFFFFFFu;
    uint32_t v;
    if (masked) {
      v = (old & Spread(out[k] >> 24)) | c;
    } else {
      v = op == RasterOp::Copy ? c : op == RasterOp::And ? old & c : old | c;
    }
    v &= 0xFFFFFFu;
    std::memcpy(p, &v, 4);
  }
}

// The widest run of source pixels one destination pixel of an axis reads.
int WindowOf(const ShrinkAxis& a) {
  int widest = 0;
  for (int k = 0; k < a.count; ++k) {
    int lo = INT_MAX, hi = INT_MIN;
    for (uint32_t t = a.start[k]; t < a.start[k + 1]; ++t) {
      lo = std::min(lo, a.tapSrc[t]);
      hi = std::max(hi, a.tapSrc[t]);
    }
    if (lo <= hi) widest = std::max(widest, hi - lo + 1);
  }
  return widest;
}

bool Run(const ShrinkJob& j, bool masked, int window, int rowsSpan) {
  Buffers& b = t_buf;
  const ShrinkAxis& ax = j.x;
  const ShrinkAxis& ay = j.y;
  const int n = ax.count;
  const int pairs = (window + 1) / 2;
  const int w = ax.srcMax - ax.srcMin + 1;

  // Windows: each pixel's taps at their place in a run of 2 * pairs pixels.
  int32_t* base = Sized(b.base, static_cast<size_t>(n));
  int32_t* packed = Sized(b.packed, static_cast<size_t>(n) * static_cast<size_t>(pairs));
  std::vector<int32_t> weights(2 * static_cast<size_t>(pairs));
  for (int k = 0; k < n; ++k) {
    int lo = INT_MAX;
    for (uint32_t t = ax.start[k]; t < ax.start[k + 1]; ++t) lo = std::min(lo, ax.tapSrc[t]);
    std::fill(weights.begin(), weights.end(), 0);
    for (uint32_t t = ax.start[k]; t < ax.start[k + 1]; ++t)
      weights[static_cast<size_t>(ax.tapSrc[t] - lo)] += static_cast<int32_t>(ax.tapWeight[t]);
    base[k] = lo == INT_MAX ? 0 : lo - ax.srcMin;
    for (int q = 0; q < pairs; ++q)
      packed[static_cast<size_t>(k) * pairs + q] =
          static_cast<int32_t>(static_cast<uint32_t>(weights[2 * q]) | static_cast<uint32_t>(weights[2 * q + 1]) << 16);
  }

  // Rows of filtered channels, padded so the vertical stage may run past n.
  const int ring = rowsSpan + 1;
  const size_t rowSize = 4 * static_cast<size_t>(n) + 32;
  int16_t* rows = Sized(b.rows, rowSize * static_cast<size_t>(ring));
  int* key = Sized(b.rowKey, static_cast<size_t>(ring));
  std::fill(key, key + ring, INT_MIN);
  uint32_t* col = Sized(b.colours, static_cast<size_t>(w) + 2 * static_cast<size_t>(pairs) + 4);
  std::fill(col + w, col + w + 2 * pairs + 4, 0u);
  uint32_t* out = Sized(b.out, static_cast<size_t>(n) + 8);
  const int16_t** tapRows = Sized(b.tapRows, static_cast<size_t>(ay.maxTaps) + 1);
  int32_t* tapWeights = Sized(b.tapWeights, static_cast<size_t>(ay.maxTaps) + 1);
  const size_t dOffset = static_cast<size_t>(ax.first) * static_cast<size_t>(j.dst.BitCount() / 8);
  if (masked && j.mask->BitCount() == 1) MakeMaskBytes(*j.mask, b.maskBytes);

  // Horizontal stage of source row srcRow into h.
  auto narrowRow = [&](int srcRow, int16_t* h) {
    raster::ConvertRow(j.src, j.src.Line(srcRow - j.oy), ax.srcMin - j.ox, w, col);
    if (masked) OrGrey(*j.mask, b.maskBytes, j.mask->Line(srcRow - j.oy), ax.srcMin - j.ox, w, col);
    switch (pairs) {
      case 1:
        FilterRow<1>(col, base, packed, pairs, n, h);
        break;
      case 2:
        FilterRow<2>(col, base, packed, pairs, n, h);
        break;
      case 3:
        FilterRow<3>(col, base, packed, pairs, n, h);
        break;
      case 4:
        FilterRow<4>(col, base, packed, pairs, n, h);
        break;
      default:
        FilterRow<0>(col, base, packed, pairs, n, h);
        break;
    }
  };
#if QM_CPU_DISPATCH
  const bool wide = cpu::HasAvx2() && g_wideRegisters.load(std::memory_order_relaxed);
  if (wide)
    WideWeights(packed, n, pairs, Sized(b.wide, 8 * static_cast<size_t>(pairs) * (static_cast<size_t>(n) / 2 + 1)));
  // The same with 256-bit registers.
  auto wideRow = [&](int srcRow, int16_t* h) {
    ColoursAvx2(j.src, j.src.Line(srcRow - j.oy), ax.srcMin - j.ox, w, col);
    if (masked && j.mask->BitCount() == 1) {
      OrGreyBitsAvx2(b.maskBytes, j.mask->Line(srcRow - j.oy), ax.srcMin - j.ox, w, col);
    } else if (masked) {
      OrGrey(*j.mask, b.maskBytes, j.mask->Line(srcRow - j.oy), ax.srcMin - j.ox, w, col);
    }
    switch (pairs) {
      case 1:
        FilterRowAvx2<1>(col, base, b.wide.data(), pairs, n, h);
        break;
      case 2:
        FilterRowAvx2<2>(col, base, b.wide.data(), pairs, n, h);
        break;
      case 3:
        FilterRowAvx2<3>(col, base, b.wide.data(), pairs, n, h);
        break;
      default:
        FilterRowAvx2<0>(col, base, b.wide.data(), pairs, n, h);
        break;
    }
  };
#endif

  auto filtered = [&](int srcRow) {
    const int slot = ((srcRow % ring) + ring) % ring;
    int16_t* h = rows + rowSize * static_cast<size_t>(slot);
    if (key[slot] == srcRow) return static_cast<const int16_t*>(h);
#if QM_CPU_DISPATCH
    if (wide) {
      wideRow(srcRow, h);
    } else {
      narrowRow(srcRow, h);
    }
#else
    narrowRow(srcRow, h);
#endif
    std::memset(h + 4 * static_cast<size_t>(n), 0, 32 * sizeof(int16_t));
    key[slot] = srcRow;
    return static_cast<const int16_t*>(h);
  };

  for (int yk = 0; yk < ay.count; ++yk) {
    int taps = 0;
    for (uint32_t t = ay.start[yk]; t < ay.start[yk + 1]; ++t, ++taps) {
      tapRows[taps] = filtered(ay.tapSrc[t]);
      tapWeights[taps] = static_cast<int32_t>(ay.tapWeight[t]);
    }
#if QM_CPU_DISPATCH
    if (wide) {
      CombineRowsAvx2(tapRows, tapWeights, taps, n, out);
    } else {
      CombineRows(tapRows, tapWeights, taps, n, out);
    }
#else
    CombineRows(tapRows, tapWeights, taps, n, out);
#endif
    Store(j.dst.Line(ay.first + yk) + dOffset, j.dst.BitCount(), out, n, j.op, masked);
  }
  return true;
}

// The window and ring sizes a shrink needs; false when it is not one this
// loop takes (no axis shrinks by more than 2:1, or a window too wide).
bool Measure(const ShrinkJob& j, int* window, int* rowsSpan) {
  const int dbits = j.dst.BitCount();
  if (dbits != 24 && dbits != 32) return false;
  if (j.x.maxTaps <= 2 && j.y.maxTaps <= 2) return false;
  if (j.x.count < 1 || j.y.count < 1 || j.x.srcMax < j.x.srcMin) return false;
  *window = WindowOf(j.x);
  *rowsSpan = WindowOf(j.y);
  if (*window < 1 || *window > kMaxWindow || *rowsSpan < 1 || *rowsSpan > kMaxRows) return false;
  // Rows stay in the ring while later destination rows still read them: the
  // taps of consecutive rows overlap by at most one window.
  *rowsSpan = std::max(*rowsSpan, j.y.maxTaps);
  return true;
}

ShrinkJob JobOf(const raster::BlitJob& job) {
  const raster::Blit& c = job.colour;
  // A masked paint's two blits share their axis maps.
  const raster::Blit& axes = job.mask ? *job.mask : c;
  return {c.dst, c.src, job.mask ? &job.mask->src : nullptr, c.ox, c.oy, View(axes.mx), View(axes.my), c.op};
}

}  // namespace

namespace raster {

bool ShrinkFits(const BlitJob& job) {
  int window, rows;
  return g_shrinkPath.load(std::memory_order_relaxed) && Measure(JobOf(job), &window, &rows);
}

void ShrinkPath(const BlitJob& job) {
  const ShrinkJob j = JobOf(job);
  int window, rows;
  if (!Measure(j, &window, &rows)) return;
  if (!j.mask) {
    Run(j, false, window, rows);
  } else if (GreyTable(*j.mask)) {
    Run(j, true, window, rows);
  } else {
    // A mask with colours of its own: two blits, as the reference does them.
    Run(ShrinkJob{j.dst, *j.mask, nullptr, j.ox, j.oy, j.x, j.y, RasterOp::And}, false, window, rows);
    Run(ShrinkJob{j.dst, j.src, nullptr, j.ox, j.oy, j.x, j.y, RasterOp::Or}, false, window, rows);
  }
}

}  // namespace raster

#else

namespace raster {
bool ShrinkFits(const BlitJob&) { return false; }
void ShrinkPath(const BlitJob&) {}
}  // namespace raster

#endif

}  // namespace qm::render
