// Raster layer: surfaces, colour tables, fills and blits.
//
// Every blit runs in three steps:
//   1. clip: each axis is turned into an AxisMap that lists, for every
//      destination pixel that is inside the destination surface and whose
//      source pixel is inside the source surface, the source pixels it reads
//      ("taps") and their weights;
//   2. choose a loop: a fast path when one fits, else the reference loop;
//   3. the loop reads taps, converts colours and applies the raster op.
// Memory: the AxisMaps are cached per thread (a paint of a given size asks
// for the same ones every time) and the fast paths' row buffers are per-thread
// vectors that only grow, so a repeated paint allocates nothing. Only a blit
// whose source is its own destination allocates: a copy of the source
// rectangle. Tables cover at most kWindow destination pixels per axis at a
// time, which bounds them on huge surfaces.
#include "render/raster.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "render/raster_fast.h"
#include "render/raster_shrink.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qm::render {

namespace {

std::atomic<bool> g_fastPaths{true};

// Weights per axis sum to exactly 1 << kWeightBits. A filtered channel is
// computed in two rounded stages, so that every intermediate fits 16 bits:
//   H = (sum over x taps of wx * channel + kHRound) >> kHShift   (<= 32640)
//   C = (sum over y taps of wy * H + kVRound) >> kVShift          (<= 255)
// One tap of full weight gives back the channel exactly.
constexpr int kWeightBits = 12;
constexpr uint32_t kWeightOne = 1u << kWeightBits;
constexpr int kHShift = 5;
constexpr int32_t kHRound = 1 << (kHShift - 1);
constexpr int kVShift = 2 * kWeightBits - kHShift;
constexpr int32_t kVRound = 1 << (kVShift - 1);
// The vertical weights of a row sum to kWeightOne, so adding kVBias to both
// filtered rows adds exactly kVRound to the vertical sum: rows made with
// kHBiasedRound carry the vertical rounding in them (and still fit 16 bits).
constexpr int32_t kVBias = kVRound >> kWeightBits;
constexpr int32_t kHBiasedRound = kHRound + (kVBias << kHShift);

bool IsPalette(int bits) { return bits == 1 || bits == 8; }

uint32_t ApplyOp(RasterOp op, uint32_t dst, uint32_t src) {
  switch (op) {
    case RasterOp::Copy:
      return src;
    case RasterOp::And:
      return dst & src;
    case RasterOp::Or:
      return dst | src;
  }
  return dst;
}

// 1-bit rows keep the leftmost pixel in the high bit of each byte.
uint32_t ReadRaw(const uint8_t* line, int bits, int64_t x) {
  switch (bits) {
    case 1:
      return (line[x >> 3] >> (7 - (x & 7))) & 1u;
    case 8:
      return line[x];
    case 24: {
      const uint8_t* p = line + 3 * x;
      return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
    }
    default: {
      const uint8_t* p = line + 4 * x;
      return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
    }
  }
}

void WriteRaw(uint8_t* line, int bits, int64_t x, uint32_t v) {
  switch (bits) {
    case 1: {
      const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
      if (v & 1u) {
        line[x >> 3] |= bit;
      } else {
        line[x >> 3] &= static_cast<uint8_t>(~bit);
      }
      break;
    }
    case 8:
      line[x] = static_cast<uint8_t>(v);
      break;
    case 24: {
      uint8_t* p = line + 3 * x;
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      break;
    }
    default: {
      // B, G, R, 0: the reserved byte stays 0 whatever the op.
      uint8_t* p = line + 4 * x;
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      p[3] = 0;
      break;
    }
  }
}

int NearestInTable(const uint32_t* table, int size, uint32_t rgb) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  int best = 0;
  int bestDist = INT_MAX;
  for (int i = 0; i < size; ++i) {
    const int dr = r - static_cast<int>((table[i] >> 16) & 0xFF);
    const int dg = g - static_cast<int>((table[i] >> 8) & 0xFF);
    const int db = b - static_cast<int>(table[i] & 0xFF);
    const int dist = dr * dr + dg * dg + db * db;
    if (dist < bestDist) {  // strict: a tie keeps the lower index
      bestDist = dist;
      best = i;
    }
  }
  return best;
}

int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// ---------------------------------------------------------------------------
// One axis of a blit, clipped.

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

// Destination pixel i (0..|extent|-1, counted from pos in the direction of
// extent) has the nearest source pixel j = floor((i + 1/2) * |srcExtent| /
// |extent|), counted from srcPos in the direction of srcExtent. A destination
// pixel is written exactly when that pixel lies inside the source surface, in
// either mode, so Nearest and Halftone touch the same pixels.
//
// Halftone taps, per axis: enlarging (or equal), linear interpolation around
// u = (i + 1/2) * |srcExtent| / |extent| - 1/2; shrinking, the overlap of
// destination pixel i's span [i, i + 1) * |srcExtent| / |extent| with each
// source pixel (a box filter). Taps outside the source rectangle or surface
// are dropped and the rest renormalised, so edges repeat the edge pixel.
void BuildAxis(AxisMap& m, const AxisKey& k) {
  m.key = k;
  m.used = true;
  m.first = 0;
  m.count = 0;
  m.srcMin = INT_MAX;
  m.srcMax = -1;
  m.maxTaps = 0;
  m.start.clear();
  m.tapSrc.clear();
  m.tapWeight.clear();
  m.start.push_back(0);
  if (k.extent == 0 || k.srcExtent == 0 || k.winLo > k.winHi || k.srcSize < 1) return;

  const int64_t ad = Abs64(k.extent), as = Abs64(k.srcExtent);
  const int64_t ddir = k.extent > 0 ? 1 : -1, sdir = k.srcExtent > 0 ? 1 : -1;
  int64_t lo = k.extent > 0 ? k.pos : k.pos + k.extent + 1;
  int64_t hi = lo + ad - 1;
  lo = std::max<int64_t>(lo, k.winLo);
  hi = std::min<int64_t>(hi, k.winHi);
  const int64_t rectLo = k.srcExtent > 0 ? k.srcPos : k.srcPos + k.srcExtent + 1;
  const int64_t aLo = std::max<int64_t>(rectLo, 0);
  const int64_t aHi = std::min<int64_t>(rectLo + as - 1, k.srcSize - 1);
  if (lo > hi || aLo > aHi) return;

  auto indexOf = [&](int64_t d) { return ddir > 0 ? d - k.pos : k.pos - d; };
  auto nearestOf = [&](int64_t d) {
    const int64_t i = indexOf(d);
    return k.srcPos + sdir * (((2 * i + 1) * as) / (2 * ad));
  };
  // nearestOf is monotonic in d, so the valid destination span is one
  // interval; find it by bisection rather than by walking a huge range.
  const bool rising = ddir == sdir;
  auto firstAtLeast = [&](auto pred) {  // first d in [lo, hi + 1) with pred true
    int64_t a = lo, b = hi + 1;
    while (a < b) {
      const int64_t mid = a + (b - a) / 2;
      if (pred(mid)) {
        b = mid;
      } else {
        a = mid + 1;
      }
    }
    return a;
  };
  int64_t vLo, vHi;
  if (rising) {
    vLo = firstAtLeast([&](int64_t d) { return nearestOf(d) >= aLo; });
    vHi = firstAtLeast([&](int64_t d) { return nearestOf(d) > aHi; }) - 1;
  } else {
    vLo = firstAtLeast([&](int64_t d) { return nearestOf(d) <= aHi; });
    vHi = firstAtLeast([&](int64_t d) { return nearestOf(d) < aLo; }) - 1;
  }
  if (vLo > vHi) return;

  m.first = static_cast<int>(vLo);
  m.count = static_cast<int>(vHi - vLo + 1);
  m.start.reserve(static_cast<size_t>(m.count) + 1);

  // Source offsets j that stay inside the source rectangle and surface.
  const int64_t jLo = sdir > 0 ? aLo - k.srcPos : k.srcPos - aHi;
  const int64_t jHi = sdir > 0 ? aHi - k.srcPos : k.srcPos - aLo;

  int64_t rawJ[2];
  uint64_t rawW[2];
  auto emit = [&](int64_t j, uint32_t w) {
    const int s = static_cast<int>(k.srcPos + sdir * j);
    m.tapSrc.push_back(s);
    m.tapWeight.push_back(w);
    m.srcMin = std::min(m.srcMin, s);
    m.srcMax = std::max(m.srcMax, s);
  };

  for (int64_t d = vLo; d <= vHi; ++d) {
    const int64_t i = indexOf(d);
    const size_t before = m.tapSrc.size();
    if (!k.filter) {
      emit(((2 * i + 1) * as) / (2 * ad), kWeightOne);
    } else if (ad >= as) {
      const int64_t num = (2 * i + 1) * as - ad, den = 2 * ad;
      const int64_t j0 = FloorDiv(num, den);
      const uint64_t frac = static_cast<uint64_t>(num - j0 * den);
      const uint64_t w1 = (frac * 2 * kWeightOne + static_cast<uint64_t>(den)) / (2 * static_cast<uint64_t>(den));
      int n = 0;
      uint64_t total = 0;
      if (j0 >= jLo && j0 <= jHi && w1 < kWeightOne) {
        rawJ[n] = j0;
        rawW[n++] = kWeightOne - w1;
        total += kWeightOne - w1;
      }
      if (j0 + 1 >= jLo && j0 + 1 <= jHi && w1 > 0) {
        rawJ[n] = j0 + 1;
        rawW[n++] = w1;
        total += w1;
      }
      uint64_t cum = 0, prev = 0;
      for (int t = 0; t < n; ++t) {
        cum += rawW[t];
        const uint64_t now = (cum * kWeightOne + total / 2) / total;
        if (now > prev) emit(rawJ[t], static_cast<uint32_t>(now - prev));
        prev = now;
      }
    } else {
      const int64_t spanLo = i * as, spanHi = (i + 1) * as;  // in 1/ad source pixels
      const int64_t jFirst = std::max(spanLo / ad, jLo);
      const int64_t jLast = std::min((spanHi - 1) / ad, jHi);
      uint64_t total = 0;
      for (int64_t j = jFirst; j <= jLast; ++j) {
        total += static_cast<uint64_t>(std::min((j + 1) * ad, spanHi) - std::max(j * ad, spanLo));
      }
      uint64_t cum = 0, prev = 0;
      for (int64_t j = jFirst; j <= jLast; ++j) {
        cum += static_cast<uint64_t>(std::min((j + 1) * ad, spanHi) - std::max(j * ad, spanLo));
        const uint64_t now = (cum * kWeightOne + total / 2) / total;
        if (now > prev) emit(j, static_cast<uint32_t>(now - prev));
        prev = now;
      }
    }
    m.maxTaps = std::max(m.maxTaps, static_cast<int>(m.tapSrc.size() - before));
    m.start.push_back(static_cast<uint32_t>(m.tapSrc.size()));
  }

  for (int t = 0; t < 2; ++t) {
    m.pairOff[t].clear();
    m.pairWeight[t].clear();
  }
  m.pairPacked.clear();
  m.adjacent = false;
  if (m.maxTaps > 2) return;
  for (int t = 0; t < 2; ++t) {
    m.pairOff[t].resize(static_cast<size_t>(m.count));
    m.pairWeight[t].resize(static_cast<size_t>(m.count));
  }
  m.pairPacked.resize(static_cast<size_t>(m.count));
  m.adjacent = true;
  for (int i = 0; i < m.count; ++i) {
    const uint32_t a = m.start[i];
    int32_t o0 = m.tapSrc[a] - m.srcMin, o1 = o0 + 1;
    uint32_t w0 = m.tapWeight[a], w1 = 0;
    if (m.start[i + 1] - a == 2) {
      o1 = m.tapSrc[a + 1] - m.srcMin;
      w1 = m.tapWeight[a + 1];
      if (o1 < o0) {
        std::swap(o0, o1);
        std::swap(w0, w1);
      }
    }
    m.pairOff[0][i] = o0;
    m.pairOff[1][i] = o1;
    m.pairWeight[0][i] = static_cast<int16_t>(w0);
    m.pairWeight[1][i] = static_cast<int16_t>(w1);
    m.pairPacked[i] = static_cast<int32_t>(w0 | (w1 << 16));
    m.adjacent = m.adjacent && o1 == o0 + 1;
  }
}

// A few recently used axis maps per thread: a paint asks for the same two
// (x and y) for its mask blit and its colour blit, frame after frame.
struct AxisCache {
  static constexpr int kSlots = 6;
  AxisMap slots[kSlots];
  uint64_t clock = 0;

  const AxisMap& Get(const AxisKey& key) {
    ++clock;
    AxisMap* victim = &slots[0];
    for (AxisMap& s : slots) {
      if (s.used && s.key == key) {
        s.lastUse = clock;
        return s;
      }
      if (!s.used || (victim->used && s.lastUse < victim->lastUse)) victim = &s;
    }
    BuildAxis(*victim, key);
    victim->lastUse = clock;
    return *victim;
  }
};

thread_local AxisCache t_axes;

// ---------------------------------------------------------------------------
// Blit loops.

struct Blit {
  Surface& dst;
  const Surface& src;
  int ox, oy;  // source coordinates are read at (x - ox, y - oy)
  const AxisMap& mx;
  const AxisMap& my;
  RasterOp op;
  bool indexMode;  // equal-depth palette surfaces: indices, not colours
};

uint32_t ColorOf(const Surface& s, const uint8_t* line, int64_t x) {
  const uint32_t raw = ReadRaw(line, s.BitCount(), x);
  return IsPalette(s.BitCount()) ? s.ColorTable()[raw] : raw;
}

void ReferenceBlit(const Blit& b) {
  const int sbits = b.src.BitCount(), dbits = b.dst.BitCount();
  const bool dstPalette = IsPalette(dbits);
  const uint32_t indexMask = dbits == 1 ? 1u : 0xFFu;
  uint32_t memoColor = 0;
  int memoIndex = b.dst.NearestIndex(0);
  for (int yk = 0; yk < b.my.count; ++yk) {
    uint8_t* dline = b.dst.Line(b.my.first + yk);
    for (int xk = 0; xk < b.mx.count; ++xk) {
      const int64_t dx = b.mx.first + xk;
      const uint32_t old = ReadRaw(dline, dbits, dx);
      if (b.indexMode) {
        const uint8_t* sline = b.src.Line(b.my.tapSrc[b.my.start[yk]] - b.oy);
        const uint32_t v = ReadRaw(sline, sbits, b.mx.tapSrc[b.mx.start[xk]] - b.ox);
        WriteRaw(dline, dbits, dx, ApplyOp(b.op, old, v) & indexMask);
        continue;
      }
      int32_t acc[3] = {0, 0, 0};
      for (uint32_t ty = b.my.start[yk]; ty < b.my.start[yk + 1]; ++ty) {
        const uint8_t* sline = b.src.Line(b.my.tapSrc[ty] - b.oy);
        int32_t h[3] = {0, 0, 0};
        for (uint32_t tx = b.mx.start[xk]; tx < b.mx.start[xk + 1]; ++tx) {
          const uint32_t c = ColorOf(b.src, sline, b.mx.tapSrc[tx] - b.ox);
          const int32_t wx = static_cast<int32_t>(b.mx.tapWeight[tx]);
          for (int ch = 0; ch < 3; ++ch) h[ch] += wx * static_cast<int32_t>((c >> (8 * ch)) & 0xFF);
        }
        const int32_t wy = static_cast<int32_t>(b.my.tapWeight[ty]);
        for (int ch = 0; ch < 3; ++ch) acc[ch] += wy * ((h[ch] + kHRound) >> kHShift);
      }
      uint32_t c = 0;
      for (int ch = 0; ch < 3; ++ch) c |= static_cast<uint32_t>((acc[ch] + kVRound) >> kVShift) << (8 * ch);
      if (dstPalette) {
        if (c != memoColor) {
          memoColor = c;
          memoIndex = b.dst.NearestIndex(c);
        }
        WriteRaw(dline, dbits, dx, ApplyOp(b.op, old, static_cast<uint32_t>(memoIndex)) & indexMask);
      } else {
        WriteRaw(dline, dbits, dx, ApplyOp(b.op, old, c));
      }
    }
  }
}

bool FastBlit(const Blit& b);
void FastMaskedBlit(const Blit& bm, const Blit& bc);

ShrinkAxis ShrinkView(const AxisMap& m) {
  return {m.first, m.count, m.srcMin, m.srcMax, m.maxTaps, m.start.data(), m.tapSrc.data(), m.tapWeight.data()};
}

// The part [lo, hi] of a surface axis of `size` pixels that a rectangle
// (pos, extent) covers, extent negative meaning pos is its far end.
bool Span(int64_t pos, int64_t extent, int64_t size, int64_t* lo, int64_t* hi) {
  const int64_t a = extent > 0 ? pos : pos + extent + 1;
  *lo = std::max<int64_t>(a, 0);
  *hi = std::min<int64_t>(a + Abs64(extent) - 1, size - 1);
  return *lo <= *hi;
}

// Tables are built for at most this many destination pixels per axis at a
// time, so that a huge surface does not need huge tables.
constexpr int64_t kWindow = int64_t{1} << 20;

// With a mask (same size as src, neither of them dst, dst 32-bit, fast paths
// on): the mask ANDed and src ORed, in one pass.
void RunBlit(Surface& dst, int64_t x, int64_t y, int64_t cx, int64_t cy, const Surface& src, int64_t sx, int64_t sy,
             int64_t sw, int64_t sh, RasterOp op, StretchMode mode, const Surface* mask = nullptr) {
  if (cx == 0 || cy == 0 || sw == 0 || sh == 0) return;
  int64_t dxLo, dxHi, dyLo, dyHi, sxLo, sxHi, syLo, syHi;
  if (!Span(x, cx, dst.Width(), &dxLo, &dxHi) || !Span(y, cy, dst.Height(), &dyLo, &dyHi) ||
      !Span(sx, sw, src.Width(), &sxLo, &sxHi) || !Span(sy, sh, src.Height(), &syLo, &syHi)) {
    return;
  }
  const bool indexMode = IsPalette(src.BitCount()) && src.BitCount() == dst.BitCount();
  // Indices cannot be averaged: equal-depth palette blits always sample.
  const bool filter = mode == StretchMode::Halftone && !indexMode;
  try {
    const Surface* from = &src;
    int ox = 0, oy = 0;
    std::unique_ptr<Surface> copy;
    if (&src == &dst) {
      // Source and destination share pixels: read from a copy of the
      // source rectangle, as if it had been copied first.
      const int w = static_cast<int>(sxHi - sxLo + 1), h = static_cast<int>(syHi - syLo + 1);
      copy = Surface::Create(w, h, src.BitCount());
      if (!copy) return;
      copy->SetColorTable(0, src.ColorTableSize(), src.ColorTable());
      for (int row = 0; row < h; ++row) {
        const uint8_t* in = src.Line(static_cast<int>(syLo) + row);
        uint8_t* to = copy->Line(row);
        if (src.BitCount() == 1) {
          for (int col = 0; col < w; ++col) WriteRaw(to, 1, col, ReadRaw(in, 1, sxLo + col));
        } else {
          const size_t bpp = static_cast<size_t>(src.BitCount() / 8);
          std::memcpy(to, in + bpp * static_cast<size_t>(sxLo), bpp * static_cast<size_t>(w));
        }
      }
      from = copy.get();
      ox = static_cast<int>(sxLo);
      oy = static_cast<int>(syLo);
    }
    const bool fast = g_fastPaths.load(std::memory_order_relaxed);
    for (int64_t wy = dyLo; wy <= dyHi; wy += kWindow) {
      const AxisKey ky{y, cy, wy, std::min(wy + kWindow - 1, dyHi), sy, sh, src.Height(), filter};
      for (int64_t wx = dxLo; wx <= dxHi; wx += kWindow) {
        const AxisKey kx{x, cx, wx, std::min(wx + kWindow - 1, dxHi), sx, sw, src.Width(), filter};
        // y first: the second lookup never evicts the map just used.
        const AxisMap& my = t_axes.Get(ky);
        const AxisMap& mx = t_axes.Get(kx);
        if (mx.count == 0 || my.count == 0) continue;
        const Blit b{dst, *from, ox, oy, mx, my, op, indexMode};
        if (mask) {
          FastMaskedBlit(Blit{dst, *mask, 0, 0, mx, my, RasterOp::And, false}, b);
        } else if (!fast || !FastBlit(b)) {
          ReferenceBlit(b);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    // Not enough memory for the tables or the copy: the blit is refused and
    // its target keeps what it had drawn so far.
  }
}

// ---------------------------------------------------------------------------
// Fast paths. Each returns false when it does not apply; all compute exactly
// what ReferenceBlit computes.
//
// Filtering to a true-colour target runs separably: each source row that is
// needed is converted to colours and filtered horizontally once (into 16-bit
// channels, 4 per pixel: B, G, R and an unused lane), and every destination
// row combines one or two such rows. A source whose colours are all grey (the
// black and white mask) keeps one channel instead of four. Buffers live per
// thread and only grow, so a repeated paint does not allocate.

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
  std::vector<int> columns;   // source columns of a one-to-one blit
};

thread_local Scratch t_scratch;

template <typename T>
T* Sized(std::vector<T>& v, size_t n) {
  if (v.size() < n) v.resize(n);
  return v.data();
}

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

#if defined(__SSE2__)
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
#endif

// Horizontal stage for one source row into `h` (lanes channels per pixel).
void FilterRow(const Blit& b, int srcRow, int lanes, int16_t* h) {
  Scratch& s = t_scratch;
  const AxisMap& mx = b.mx;
  const int w = mx.srcMax - mx.srcMin + 1;
#if defined(__SSE2__)
  if (lanes == 1 && b.src.BitCount() == 1 && mx.maxTaps <= 2 && mx.adjacent) {
    int16_t* wide = Sized(s.wide, static_cast<size_t>(w) + 9);
    const uint32_t* table = b.src.ColorTable();
    WidenBitsGrey(b.src.Line(srcRow - b.oy), mx.srcMin - b.ox, w, static_cast<int16_t>(table[0] & 0xFF),
                  static_cast<int16_t>(table[1] & 0xFF), wide);
    wide[w] = 0;
    return FilterAdjacent(mx, wide, lanes, h);
  }
#endif
  uint32_t* col = Sized(s.colours, static_cast<size_t>(w) + 1);
  ConvertRow(b.src, b.src.Line(srcRow - b.oy), mx.srcMin - b.ox, w, col);
  col[w] = 0;  // right neighbour of the last pixel, read with weight 0
  const int n = mx.count;
  if (mx.maxTaps <= 2) {
#if defined(__SSE2__)
    if (mx.adjacent && lanes == 4) {
      int16_t* pairs = Sized(s.wide, 8 * static_cast<size_t>(w) + 8);
      PairRow(col, w, pairs);
      return FilterPairs(mx, pairs, h);
    }
    if (mx.adjacent) {
      int16_t* wide = Sized(s.wide, static_cast<size_t>(lanes) * static_cast<size_t>(w + 1) + 8);
      WidenRow(col, w + 1, lanes, wide);
      return FilterAdjacent(mx, wide, lanes, h);
    }
#endif
    const int32_t* o0 = mx.pairOff[0].data();
    const int32_t* o1 = mx.pairOff[1].data();
    const int16_t* w0 = mx.pairWeight[0].data();
    const int16_t* w1 = mx.pairWeight[1].data();
    for (int k = 0; k < n; ++k) {
      for (int ch = 0; ch < lanes; ++ch) {
        const int32_t a = w0[k] * static_cast<int32_t>((col[o0[k]] >> (8 * ch)) & 0xFF) +
                          w1[k] * static_cast<int32_t>((col[o1[k]] >> (8 * ch)) & 0xFF);
        h[lanes * k + ch] = static_cast<int16_t>((a + kHRound) >> kHShift);
      }
    }
    return;
  }
  for (int k = 0; k < n; ++k) {
    int32_t a[4] = {0, 0, 0, 0};
    for (uint32_t t = mx.start[k]; t < mx.start[k + 1]; ++t) {
      const uint32_t c = col[mx.tapSrc[t] - mx.srcMin];
      const int32_t wt = static_cast<int32_t>(mx.tapWeight[t]);
      for (int ch = 0; ch < lanes; ++ch) a[ch] += wt * static_cast<int32_t>((c >> (8 * ch)) & 0xFF);
    }
    for (int ch = 0; ch < lanes; ++ch) h[lanes * k + ch] = static_cast<int16_t>((a[ch] + kHRound) >> kHShift);
  }
}

// The filtered row for source row `row`, kept in one of two slots; `keep` is
// a slot that must not be replaced (-1 for none).
const int16_t* FilteredRow(const Blit& b, Scratch::RowCache& c, int row, int lanes, size_t size, int keep, int* slot) {
  for (int i = 0; i < 2; ++i) {
    if (c.key[i] == row) {
      *slot = i;
      return c.rows[i].data();
    }
  }
  const int i = keep == 0 ? 1 : keep == 1 ? 0 : (c.key[0] == -1 ? 0 : 1);
  int16_t* h = Sized(c.rows[i], size);
  FilterRow(b, row, lanes, h);
  c.key[i] = row;
  *slot = i;
  return h;
}

uint32_t Grey(int32_t v) { return static_cast<uint32_t>(v) * 0x010101u; }

// Vertical stage with two taps (a lone tap has w1 = 0), for destination
// pixels [from, n), into `out` colours.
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

// Vertical stage and store in one pass; returns how many leading pixels it
// did (the rest goes through CombineRows and StoreRow).
template <RasterOp Op>
int CombineStore32(const int16_t* h0, const int16_t* h1, int32_t w0, int32_t w1, int lanes, int n, uint8_t* dline) {
  int k = 0;
#if defined(__SSE2__)
  const __m128i wt = _mm_set1_epi32(static_cast<uint16_t>(w0) | (w1 << 16));
  const __m128i round = _mm_set1_epi32(kVRound), mask = _mm_set1_epi32(0xFFFFFF);
  auto eight = [&](int at) {  // 8 int16 lanes from each row -> 8 int16 results
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h0 + at));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h1 + at));
    const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, c), wt), round), kVShift);
    const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, c), wt), round), kVShift);
    return _mm_packs_epi32(lo, hi);
  };
  auto put = [&](int at, __m128i v) {  // four pixels, reserved bytes 0
    __m128i* p = reinterpret_cast<__m128i*>(dline + 4 * static_cast<size_t>(at));
    if constexpr (Op == RasterOp::And) v = _mm_and_si128(_mm_loadu_si128(p), v);
    if constexpr (Op == RasterOp::Or) v = _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), mask), v);
    _mm_storeu_si128(p, v);
  };
  if (lanes == 4) {
    for (; k + 4 <= n; k += 4) put(k, _mm_and_si128(_mm_packus_epi16(eight(4 * k), eight(4 * k + 8)), mask));
  } else {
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

// Destination row yk of a blit whose rows have any number of vertical taps,
// as colours into `out`.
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

// Any colour source onto a 24- or 32-bit target.
bool FastColourBlit(const Blit& b) {
  const int dbits = b.dst.BitCount();
  if (b.indexMode || (dbits != 24 && dbits != 32)) return false;
  if (ShrinkBlit({b.dst, b.src, nullptr, b.ox, b.oy, ShrinkView(b.mx), ShrinkView(b.my), b.op})) return true;
  Scratch& s = t_scratch;
  Scratch::RowCache& cache = s.cache[0];
  const int n = b.mx.count;
  const int lanes = GreyTable(b.src) ? 1 : 4;
  // Padded so that the vector loops may read a whole block past the end.
  const size_t size = static_cast<size_t>(lanes) * static_cast<size_t>(n) + 16;
  cache.Reset();
  uint32_t* out = Sized(s.out, static_cast<size_t>(n) + 8);
  const size_t dOffset = static_cast<size_t>(b.mx.first) * static_cast<size_t>(dbits / 8);
  for (int yk = 0; yk < b.my.count; ++yk) {
    const uint32_t t0 = b.my.start[yk], taps = b.my.start[yk + 1] - t0;
    uint8_t* dline = b.dst.Line(b.my.first + yk) + dOffset;
    if (taps <= 2 && dbits == 32) {
      int slot0, slot1;
      const int16_t* h0 = FilteredRow(b, cache, b.my.tapSrc[t0], lanes, size, -1, &slot0);
      const int16_t* h1 = taps == 2 ? FilteredRow(b, cache, b.my.tapSrc[t0 + 1], lanes, size, slot0, &slot1) : h0;
      const int32_t w0 = static_cast<int32_t>(b.my.tapWeight[t0]);
      const int32_t w1 = taps == 2 ? static_cast<int32_t>(b.my.tapWeight[t0 + 1]) : 0;
      int done = 0;
      switch (b.op) {
        case RasterOp::Copy:
          done = CombineStore32<RasterOp::Copy>(h0, h1, w0, w1, lanes, n, dline);
          break;
        case RasterOp::And:
          done = CombineStore32<RasterOp::And>(h0, h1, w0, w1, lanes, n, dline);
          break;
        case RasterOp::Or:
          done = CombineStore32<RasterOp::Or>(h0, h1, w0, w1, lanes, n, dline);
          break;
      }
      CombineRows(h0, h1, w0, w1, lanes, done, n, out);
      StoreRow(b.op, dbits, dline, out, done, n);
      continue;
    }
    RowColours(b, cache, yk, lanes, size, out);
    StoreRow(b.op, dbits, dline, out, 0, n);
  }
  return true;
}

// Mask AND then colours OR onto a 32-bit row in one pass, for destination
// pixels [0, n) with both sources' vertical taps h0/h1 weighted w0/w1;
// returns how many leading pixels it did. Equal to the two blits one after
// the other, because each destination pixel depends only on itself.
int CombineMasked32(const int16_t* m0, const int16_t* m1, int maskLanes, const int16_t* c0, const int16_t* c1,
                    int colourLanes, int32_t w0, int32_t w1, int n, uint8_t* dline) {
  int k = 0;
#if defined(__SSE2__)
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
    __m128i* p = reinterpret_cast<__m128i*>(dline + 4 * static_cast<size_t>(k));
    _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), mlo), clo));
    _mm_storeu_si128(p + 1, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p + 1), mhi), chi));
  }
#else
  (void)m0, (void)m1, (void)maskLanes, (void)c0, (void)c1, (void)colourLanes, (void)w0, (void)w1, (void)n, (void)dline;
#endif
  return k;
}

// The fused paint of a mask (AND) and its colours (OR) onto a 32-bit target;
// both blits share their axis maps.
bool FastNearestBlit(const Blit& b);

#if defined(__SSE2__)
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

// A colour row with a grey mask row in its unused fourth channel, filtered
// horizontally: B, G, R of the colours and the mask's grey M per pixel. Both
// use the same taps and weights, so each channel is what its own blit gets.
const int16_t* FilteredRowWithMask(const Blit& bc, const Blit& bm, int row, size_t size, int keep, int* slot) {
  Scratch& s = t_scratch;
  Scratch::RowCache& c = s.cache[1];
  for (int i = 0; i < 2; ++i) {
    if (c.key[i] == row) {
      *slot = i;
      return c.rows[i].data();
    }
  }
  const int i = keep == 0 ? 1 : keep == 1 ? 0 : (c.key[0] == -1 ? 0 : 1);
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

// Vertical stage and store for rows made by FilteredRowWithMask (biased, so
// no rounding term here): per pixel the mask grey M (fourth channel) ANDed as
// M M M, then the colours ORed. Does every pixel.
void CombineWithMask32(const int16_t* h0, const int16_t* h1, int32_t w0, int32_t w1, int n, uint8_t* dline) {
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
    const __m128i m = _mm_srli_epi32(v, 24);
    const __m128i mmm = _mm_or_si128(_mm_or_si128(m, _mm_slli_epi32(m, 8)), _mm_slli_epi32(m, 16));
    __m128i* p = reinterpret_cast<__m128i*>(dline + 4 * static_cast<size_t>(k));
    _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), mmm), _mm_and_si128(v, rgb)));
  }
  for (; k < n; ++k) {
    auto channel = [&](int ch) {
      return static_cast<uint32_t>((w0 * h0[4 * k + ch] + w1 * h1[4 * k + ch]) >> kVShift);
    };
    uint8_t* p = dline + 4 * static_cast<size_t>(k);
    uint32_t d;
    std::memcpy(&d, p, 4);
    d = ((d & Grey(static_cast<int32_t>(channel(3)))) | channel(0) | channel(1) << 8 | channel(2) << 16) & 0xFFFFFFu;
    std::memcpy(p, &d, 4);
  }
}
#endif

void FastMaskedBlit(const Blit& bm, const Blit& bc) {
  if (bm.mx.maxTaps == 1 && bm.my.maxTaps == 1 && FastNearestBlit(bm) && FastNearestBlit(bc)) return;
  if (ShrinkBlit({bc.dst, bc.src, &bm.src, bc.ox, bc.oy, ShrinkView(bm.mx), ShrinkView(bm.my), RasterOp::Or})) return;
  Scratch& s = t_scratch;
  const int n = bm.mx.count;
  const int maskLanes = GreyTable(bm.src) ? 1 : 4, colourLanes = GreyTable(bc.src) ? 1 : 4;
  const size_t maskSize = static_cast<size_t>(maskLanes) * static_cast<size_t>(n) + 32;
  const size_t colourSize = static_cast<size_t>(colourLanes) * static_cast<size_t>(n) + 32;
  s.cache[0].Reset();
  s.cache[1].Reset();
  uint32_t* outMask = Sized(s.out, 2 * (static_cast<size_t>(n) + 8));
  uint32_t* outColour = outMask + n + 8;
  const size_t dOffset = static_cast<size_t>(bm.mx.first) * 4;
#if defined(__SSE2__)
  if (maskLanes == 1 && colourLanes == 4 && bm.mx.maxTaps <= 2 && bm.mx.adjacent && bm.my.maxTaps <= 2) {
    // Mask and colours through one filter (the enlarging paint).
    const size_t size = 4 * static_cast<size_t>(n) + 32;
    for (int yk = 0; yk < bm.my.count; ++yk) {
      const uint32_t t0 = bm.my.start[yk], taps = bm.my.start[yk + 1] - t0;
      uint8_t* dline = bm.dst.Line(bm.my.first + yk) + dOffset;
      const int r0 = bm.my.tapSrc[t0], r1 = taps == 2 ? bm.my.tapSrc[t0 + 1] : r0;
      int slot0, slot1;
      const int16_t* h0 = FilteredRowWithMask(bc, bm, r0, size, -1, &slot0);
      const int16_t* h1 = FilteredRowWithMask(bc, bm, r1, size, slot0, &slot1);
      const int32_t w0 = static_cast<int32_t>(bm.my.tapWeight[t0]);
      const int32_t w1 = taps == 2 ? static_cast<int32_t>(bm.my.tapWeight[t0 + 1]) : 0;
      CombineWithMask32(h0, h1, w0, w1, n, dline);
    }
    return;
  }
#endif
  for (int yk = 0; yk < bm.my.count; ++yk) {
    const uint32_t t0 = bm.my.start[yk], taps = bm.my.start[yk + 1] - t0;
    uint8_t* dline = bm.dst.Line(bm.my.first + yk) + dOffset;
    int done = 0;
    if (taps <= 2) {
      const int r0 = bm.my.tapSrc[t0], r1 = taps == 2 ? bm.my.tapSrc[t0 + 1] : r0;
      int slot0, slot1;
      const int16_t* m0 = FilteredRow(bm, s.cache[0], r0, maskLanes, maskSize, -1, &slot0);
      const int16_t* m1 = FilteredRow(bm, s.cache[0], r1, maskLanes, maskSize, slot0, &slot1);
      const int16_t* c0 = FilteredRow(bc, s.cache[1], r0, colourLanes, colourSize, -1, &slot0);
      const int16_t* c1 = FilteredRow(bc, s.cache[1], r1, colourLanes, colourSize, slot0, &slot1);
      const int32_t w0 = static_cast<int32_t>(bm.my.tapWeight[t0]);
      const int32_t w1 = taps == 2 ? static_cast<int32_t>(bm.my.tapWeight[t0 + 1]) : 0;
      done = CombineMasked32(m0, m1, maskLanes, c0, c1, colourLanes, w0, w1, n, dline);
      CombineRows(m0, m1, w0, w1, maskLanes, done, n, outMask);
      CombineRows(c0, c1, w0, w1, colourLanes, done, n, outColour);
    } else {
      RowColours(bm, s.cache[0], yk, maskLanes, maskSize, outMask);
      RowColours(bc, s.cache[1], yk, colourLanes, colourSize, outColour);
    }
    StoreRow(RasterOp::And, 32, dline, outMask, done, n);
    StoreRow(RasterOp::Or, 32, dline, outColour, done, n);
  }
}

// One source pixel per destination pixel (block copies, Nearest stretches,
// and Halftone at equal size): each raw source value goes through a table
// made once per blit (palette sources) instead of a per-pixel conversion.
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

// Indices onto a 24-bit row, four pixels (three whole words) at a time;
// returns how many leading pixels it did.
// Consecutive: xs[k] = xs[0] + k, so the source is read straight along.
template <RasterOp Op, bool Consecutive>
int IndexRowTo24(const uint8_t* sl, const int* xs, int n, const uint32_t* lut, uint8_t* dl) {
  int k = 0;
  const uint8_t* run = sl + xs[0];
  auto at = [&](int j) { return Consecutive ? run[j] : sl[xs[j]]; };
  for (; k + 4 <= n; k += 4, dl += 12) {
    const uint32_t v0 = lut[at(k)], v1 = lut[at(k + 1)], v2 = lut[at(k + 2)], v3 = lut[at(k + 3)];
    uint32_t w[3] = {v0 | v1 << 24, v1 >> 8 | v2 << 16, v2 >> 16 | v3 << 8};
    if constexpr (Op != RasterOp::Copy) {
      uint32_t old[3];
      std::memcpy(old, dl, 12);
      for (int i = 0; i < 3; ++i) w[i] = OpWord<Op>(old[i], w[i]);
    }
    std::memcpy(dl, w, 12);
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
  constexpr bool kIndexKernel = SB == 8 && (DB == 24 || DB == 1);
  const int* cols = nullptr;
  bool consecutive = true;
  if constexpr (kIndexKernel) {
    // Source columns relative to the line start, once per blit.
    int* c = Sized(t_scratch.columns, static_cast<size_t>(n));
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
    if constexpr (kIndexKernel && DB == 24) {
      uint8_t* at = dl + 3 * static_cast<size_t>(d0);
      hi = consecutive ? IndexRowTo24<Op, true>(sl, cols, n, lut, at) : IndexRowTo24<Op, false>(sl, cols, n, lut, at);
    }
    if constexpr (kIndexKernel && DB == 1) {
      hi = consecutive ? IndexRowTo1<Op, true>(sl, cols, n, lut, dl, d0, &lo)
                       : IndexRowTo1<Op, false>(sl, cols, n, lut, dl, d0, &lo);
    }
    for (int k = 0; k < lo; ++k) pixel(sl, dl, k);
    for (int k = hi; k < n; ++k) pixel(sl, dl, k);
  }
}

template <int SB, int DB>
void NearestRowsOp(const Blit& b, const uint32_t* lut) {
  switch (b.op) {
    case RasterOp::Copy:
      return NearestRows<SB, DB, RasterOp::Copy>(b, lut);
    case RasterOp::And:
      return NearestRows<SB, DB, RasterOp::And>(b, lut);
    case RasterOp::Or:
      return NearestRows<SB, DB, RasterOp::Or>(b, lut);
  }
}

template <int SB>
void NearestRowsTo(const Blit& b, const uint32_t* lut) {
  switch (b.dst.BitCount()) {
    case 1:
      return NearestRowsOp<SB, 1>(b, lut);
    case 8:
      return NearestRowsOp<SB, 8>(b, lut);
    case 24:
      return NearestRowsOp<SB, 24>(b, lut);
    default:
      return NearestRowsOp<SB, 32>(b, lut);
  }
}

bool FastNearestBlit(const Blit& b) {
  if (b.mx.maxTaps != 1 || b.my.maxTaps != 1) return false;
  const int sbits = b.src.BitCount();
  const bool dstPalette = IsPalette(b.dst.BitCount());
  // Colours onto a palette need a search per colour: left to the reference.
  if (!IsPalette(sbits) && dstPalette) return false;
  uint32_t lut[256];
  for (int i = 0; i < b.src.ColorTableSize(); ++i) {
    const uint32_t c = b.src.ColorTable()[i];
    lut[i] = b.indexMode ? static_cast<uint32_t>(i) : dstPalette ? static_cast<uint32_t>(b.dst.NearestIndex(c)) : c;
  }
  switch (sbits) {
    case 1:
      NearestRowsTo<1>(b, lut);
      break;
    case 8:
      NearestRowsTo<8>(b, lut);
      break;
    case 24:
      NearestRowsTo<24>(b, lut);
      break;
    default:
      NearestRowsTo<32>(b, lut);
      break;
  }
  return true;
}

bool FastBlit(const Blit& b) { return FastNearestBlit(b) || FastColourBlit(b); }

}  // namespace

void SetRasterFastPaths(bool enabled) { g_fastPaths.store(enabled); }
bool RasterFastPaths() { return g_fastPaths.load(); }

size_t BytesPerRow(int bitCount, int width) {
  if (bitCount <= 0 || width <= 0) return 0;
  const uint64_t bitsPerRow = static_cast<uint64_t>(width) * static_cast<uint64_t>(bitCount) + 31u;
  const uint64_t bytes = bitsPerRow / 32u * 4u;
  if (bytes > SIZE_MAX) return 0;
  return static_cast<size_t>(bytes);
}

std::unique_ptr<Surface> Surface::Create(int width, int height, int bitCount, bool topDown) {
  if (width < 1 || height < 1) return nullptr;
  if (bitCount != 1 && bitCount != 8 && bitCount != 24 && bitCount != 32) return nullptr;
  const size_t stride = BytesPerRow(bitCount, width);
  if (stride == 0) return nullptr;
  if (stride > kMaxSurfaceBytes / static_cast<size_t>(height)) return nullptr;
  const size_t size = stride * static_cast<size_t>(height);
  std::unique_ptr<Surface> s(new (std::nothrow) Surface());
  if (!s) return nullptr;
  s->bits_ = new (std::nothrow) uint8_t[size]();
  if (!s->bits_) return nullptr;
  s->width_ = width;
  s->height_ = height;
  s->bitCount_ = bitCount;
  s->topDown_ = topDown;
  s->stride_ = stride;
  s->tableSize_ = IsPalette(bitCount) ? (1 << bitCount) : 0;
  return s;
}

Surface::~Surface() { delete[] bits_; }

uint8_t* Surface::Line(int y) { return bits_ + static_cast<size_t>(topDown_ ? y : height_ - 1 - y) * stride_; }

const uint8_t* Surface::Line(int y) const {
  return bits_ + static_cast<size_t>(topDown_ ? y : height_ - 1 - y) * stride_;
}

int Surface::SetColorTable(int first, int count, const uint32_t* colors) {
  if (!colors || first < 0 || count <= 0 || first >= tableSize_) return 0;
  const int n = std::min(count, tableSize_ - first);
  // The reserved byte is dropped so that table colours combine like pixels.
  for (int i = 0; i < n; ++i) table_[first + i] = colors[i] & 0xFFFFFFu;
  return n;
}

uint32_t Surface::PixelValue(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return ReadRaw(Line(y), bitCount_, x);
}

uint32_t Surface::PixelColor(int x, int y) const {
  const uint32_t raw = PixelValue(x, y);
  return IsPalette(bitCount_) ? table_[raw] : raw;
}

void Surface::SetPixelValue(int x, int y, uint32_t value) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const uint32_t v = bitCount_ == 1 ? (value & 1u) : bitCount_ == 8 ? (value & 0xFFu) : (value & 0xFFFFFFu);
  WriteRaw(Line(y), bitCount_, x, v);
}

int Surface::NearestIndex(uint32_t rgb) const {
  if (tableSize_ == 0) return 0;
  return NearestInTable(table_, tableSize_, rgb);
}

void FillRect(Surface& dst, int left, int top, int right, int bottom, uint32_t rgb) {
  const int64_t x0 = std::max<int64_t>(left, 0), x1 = std::min<int64_t>(right, dst.Width());
  const int64_t y0 = std::max<int64_t>(top, 0), y1 = std::min<int64_t>(bottom, dst.Height());
  if (x0 >= x1 || y0 >= y1) return;
  const int bits = dst.BitCount();
  const uint32_t v = IsPalette(bits) ? static_cast<uint32_t>(dst.NearestIndex(rgb)) : (rgb & 0xFFFFFFu);
  for (int64_t y = y0; y < y1; ++y) {
    uint8_t* line = dst.Line(static_cast<int>(y));
    if (bits == 8) {
      std::memset(line + x0, static_cast<int>(v), static_cast<size_t>(x1 - x0));
    } else if (bits == 32) {
      const uint32_t px = v;  // little-endian B, G, R, 0
      for (int64_t x = x0; x < x1; ++x) std::memcpy(line + 4 * x, &px, 4);
    } else {
      for (int64_t x = x0; x < x1; ++x) WriteRaw(line, bits, x, v);
    }
  }
}

void BitBlt(Surface& dst, int x, int y, int cx, int cy, const Surface& src, int sx, int sy, RasterOp op) {
  // A block copy has no mirror; an empty or negative block draws nothing.
  if (cx < 1 || cy < 1) return;
  RunBlit(dst, x, y, cx, cy, src, sx, sy, cx, cy, op, StretchMode::Nearest);
}

void StretchBlt(Surface& dst, int x, int y, int cx, int cy, const Surface& src, int sx, int sy, int sw, int sh,
                RasterOp op, StretchMode mode) {
  RunBlit(dst, x, y, cx, cy, src, sx, sy, sw, sh, op, mode);
}

void StretchBltMasked(Surface& dst, int x, int y, int cx, int cy, const Surface& colour, const Surface& mask, int sx,
                      int sy, int sw, int sh, StretchMode mode) {
  const bool fused = g_fastPaths.load(std::memory_order_relaxed) && dst.BitCount() == 32 && &colour != &dst &&
                     &mask != &dst && colour.Width() == mask.Width() && colour.Height() == mask.Height();
  if (!fused) {
    RunBlit(dst, x, y, cx, cy, mask, sx, sy, sw, sh, RasterOp::And, mode);
    RunBlit(dst, x, y, cx, cy, colour, sx, sy, sw, sh, RasterOp::Or, mode);
    return;
  }
  RunBlit(dst, x, y, cx, cy, colour, sx, sy, sw, sh, RasterOp::Or, mode, &mask);
}

}  // namespace qm::render
