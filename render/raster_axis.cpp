// Axis maps: clipping, mirroring and the scale steps of one axis of a blit.
//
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
#include "render/raster_axis.h"

#include <algorithm>
#include <climits>

#include "render/raster_pixels.h"

namespace qm::render::raster {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// One axis in absolute terms: sizes, directions (mirroring), and the
// destination and source ranges left after clipping.
struct AxisGeometry {
  int64_t ad = 0, as = 0;      // |extent|, |srcExtent|
  int64_t ddir = 1, sdir = 1;  // -1 where the axis is mirrored
  int64_t lo = 0, hi = -1;     // destination pixels inside the window
  int64_t aLo = 0, aHi = -1;   // source pixels inside rectangle and surface
  int64_t jLo = 0, jHi = -1;   // the same as offsets from srcPos

  int64_t IndexOf(const AxisKey& k, int64_t d) const { return ddir > 0 ? d - k.pos : k.pos - d; }
  int64_t NearestOf(const AxisKey& k, int64_t d) const {
    return k.srcPos + sdir * (((2 * IndexOf(k, d) + 1) * as) / (2 * ad));
  }
};

void ResetAxis(AxisMap& m, const AxisKey& k) {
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
}

// Clip: the destination rectangle against the window, the source rectangle
// against the source surface. False when nothing is left.
bool ClipAxis(const AxisKey& k, AxisGeometry* g) {
  if (k.extent == 0 || k.srcExtent == 0 || k.winLo > k.winHi || k.srcSize < 1) return false;
  g->ad = Abs64(k.extent);
  g->as = Abs64(k.srcExtent);
  g->ddir = k.extent > 0 ? 1 : -1;
  g->sdir = k.srcExtent > 0 ? 1 : -1;
  const int64_t lo = k.extent > 0 ? k.pos : k.pos + k.extent + 1;
  g->lo = std::max<int64_t>(lo, k.winLo);
  g->hi = std::min<int64_t>(lo + g->ad - 1, k.winHi);
  const int64_t rectLo = k.srcExtent > 0 ? k.srcPos : k.srcPos + k.srcExtent + 1;
  g->aLo = std::max<int64_t>(rectLo, 0);
  g->aHi = std::min<int64_t>(rectLo + g->as - 1, k.srcSize - 1);
  g->jLo = g->sdir > 0 ? g->aLo - k.srcPos : k.srcPos - g->aHi;
  g->jHi = g->sdir > 0 ? g->aHi - k.srcPos : k.srcPos - g->aLo;
  return g->lo <= g->hi && g->aLo <= g->aHi;
}

// The destination pixels whose nearest source pixel is inside: one interval,
// since the nearest pixel is monotonic in d; found by bisection rather than
// by walking a huge range. False when empty.
bool WrittenSpan(const AxisKey& k, const AxisGeometry& g, int64_t* vLo, int64_t* vHi) {
  auto firstAtLeast = [&](auto pred) {  // first d in [lo, hi + 1) with pred true
    int64_t a = g.lo, b = g.hi + 1;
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
  if (g.ddir == g.sdir) {
    *vLo = firstAtLeast([&](int64_t d) { return g.NearestOf(k, d) >= g.aLo; });
    *vHi = firstAtLeast([&](int64_t d) { return g.NearestOf(k, d) > g.aHi; }) - 1;
  } else {
    *vLo = firstAtLeast([&](int64_t d) { return g.NearestOf(k, d) <= g.aHi; });
    *vHi = firstAtLeast([&](int64_t d) { return g.NearestOf(k, d) < g.aLo; }) - 1;
  }
  return *vLo <= *vHi;
}

// Appends the taps of one destination pixel to a map.
class TapWriter {
 public:
  TapWriter(AxisMap& m, const AxisKey& k, const AxisGeometry& g) : m_(m), k_(k), g_(g) {}

  void Emit(int64_t j, uint32_t w) {
    const int s = static_cast<int>(k_.srcPos + g_.sdir * j);
    m_.tapSrc.push_back(s);
    m_.tapWeight.push_back(w);
    m_.srcMin = std::min(m_.srcMin, s);
    m_.srcMax = std::max(m_.srcMax, s);
  }

  // Raw weights scaled so that they sum to exactly kWeightOne; a tap whose
  // share rounds to nothing is dropped.
  template <typename WeightOf>
  void EmitNormalised(int64_t jFirst, int64_t jLast, uint64_t total, WeightOf weightOf) {
    uint64_t cum = 0, prev = 0;
    for (int64_t j = jFirst; j <= jLast; ++j) {
      cum += weightOf(j);
      const uint64_t now = (cum * kWeightOne + total / 2) / total;
      if (now > prev) Emit(j, static_cast<uint32_t>(now - prev));
      prev = now;
    }
  }

 private:
  AxisMap& m_;
  const AxisKey& k_;
  const AxisGeometry& g_;
};

// Scale step, Nearest: the one source pixel under the destination pixel's centre.
void NearestTap(TapWriter& out, const AxisGeometry& g, int64_t i) {
  out.Emit(((2 * i + 1) * g.as) / (2 * g.ad), kWeightOne);
}

// Scale step, Halftone enlarging (or equal): the two source pixels around
// the centre, weighted linearly.
void InterpolationTaps(TapWriter& out, const AxisGeometry& g, int64_t i) {
  const int64_t num = (2 * i + 1) * g.as - g.ad, den = 2 * g.ad;
  const int64_t j0 = FloorDiv(num, den);
  const uint64_t frac = static_cast<uint64_t>(num - j0 * den);
  const uint64_t w1 = (frac * 2 * kWeightOne + static_cast<uint64_t>(den)) / (2 * static_cast<uint64_t>(den));
  const bool take0 = j0 >= g.jLo && j0 <= g.jHi && w1 < kWeightOne;
  const bool take1 = j0 + 1 >= g.jLo && j0 + 1 <= g.jHi && w1 > 0;
  const uint64_t raw0 = take0 ? kWeightOne - w1 : 0, raw1 = take1 ? w1 : 0;
  const uint64_t total = raw0 + raw1;
  if (total == 0) return;
  // A tap not taken has raw weight 0 and so emits nothing.
  out.EmitNormalised(j0, j0 + 1, total, [&](int64_t j) { return j == j0 ? raw0 : raw1; });
}

// Scale step, Halftone shrinking: every source pixel the destination pixel's
// span overlaps, weighted by the overlap (a box filter).
void BoxTaps(TapWriter& out, const AxisGeometry& g, int64_t i) {
  const int64_t spanLo = i * g.as, spanHi = (i + 1) * g.as;  // in 1/ad source pixels
  const int64_t jFirst = std::max(spanLo / g.ad, g.jLo);
  const int64_t jLast = std::min((spanHi - 1) / g.ad, g.jHi);
  auto overlap = [&](int64_t j) {
    return static_cast<uint64_t>(std::min((j + 1) * g.ad, spanHi) - std::max(j * g.ad, spanLo));
  };
  uint64_t total = 0;
  for (int64_t j = jFirst; j <= jLast; ++j) total += overlap(j);
  if (total == 0) return;
  out.EmitNormalised(jFirst, jLast, total, overlap);
}

// The two-tap form of a map (see AxisMap::pairOff); left empty when some
// pixel has more taps.
void BuildPairs(AxisMap& m) {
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

}  // namespace

void BuildAxis(AxisMap& m, const AxisKey& k) {
  ResetAxis(m, k);
  AxisGeometry g;
  int64_t vLo = 0, vHi = -1;
  if (!ClipAxis(k, &g) || !WrittenSpan(k, g, &vLo, &vHi)) return;

  m.first = static_cast<int>(vLo);
  m.count = static_cast<int>(vHi - vLo + 1);
  m.start.reserve(static_cast<size_t>(m.count) + 1);
  TapWriter out(m, k, g);
  for (int64_t d = vLo; d <= vHi; ++d) {
    const int64_t i = g.IndexOf(k, d);
    const size_t before = m.tapSrc.size();
    if (!k.filter) {
      NearestTap(out, g, i);
    } else if (g.ad >= g.as) {
      InterpolationTaps(out, g, i);
    } else {
      BoxTaps(out, g, i);
    }
    m.maxTaps = std::max(m.maxTaps, static_cast<int>(m.tapSrc.size() - before));
    m.start.push_back(static_cast<uint32_t>(m.tapSrc.size()));
  }
  BuildPairs(m);
}

namespace {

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

}  // namespace

const AxisMap& AxisFor(const AxisKey& k) { return t_axes.Get(k); }

bool Span(int64_t pos, int64_t extent, int64_t size, int64_t* lo, int64_t* hi) {
  const int64_t a = extent > 0 ? pos : pos + extent + 1;
  *lo = std::max<int64_t>(a, 0);
  *hi = std::min<int64_t>(a + Abs64(extent) - 1, size - 1);
  return *lo <= *hi;
}

}  // namespace qm::render::raster
