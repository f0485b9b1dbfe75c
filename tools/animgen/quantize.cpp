/*
 * Converts a float canvas into a 256-entry palette and one index per pixel. Pixels are counted
 * into a 32x32x32 histogram whose bins hold summed 0..255 channel values; median cut splits the
 * set of non-empty bins into at most 255 boxes, and the box means become entries 1 onward. Three
 * k-means passes over the bin means then move those entries, the palette is rounded to bytes, and
 * the frame is dithered with serpentine Floyd-Steinberg through a cached nearest-colour lookup.
 * Entry 0 is zero, black, and never moves, and pixels that are exactly black take it directly.
 */
#include "quantize.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace animgen {

namespace {

// 5 bits a channel give 32 levels, so 32 * 32 * 32 = 32768 bins.
constexpr int kBits = 5;
constexpr int kSide = 1 << kBits;
constexpr int kBins = kSide * kSide * kSide;

struct Bin {
  // Pixel count and the sums of their 0..255 channels; a bin's mean colour is each sum divided by
  // count.
  double count = 0, r = 0, g = 0, b = 0;
};

struct Box {
  std::vector<int> bins;  // indices of non-empty histogram bins
  double sse = 0;         // weighted squared error around the mean
};

// Weights every bin by its pixel count and writes the box mean into mean; a box with no pixels
// gets mean 0 and sse 0.
void measure(Box& box, const std::vector<Bin>& hist, std::array<double, 3>& mean) {
  double n = 0, s[3] = {0, 0, 0}, q = 0;
  for (int i : box.bins) {
    const Bin& h = hist[i];
    n += h.count;
    s[0] += h.r;
    s[1] += h.g;
    s[2] += h.b;
  }
  for (int c = 0; c < 3; ++c) mean[c] = n > 0 ? s[c] / n : 0;
  for (int i : box.bins) {
    const Bin& h = hist[i];
    // Each bin counts as its mean point, so spread inside a bin adds no error.
    const double dr = h.r / h.count - mean[0], dg = h.g / h.count - mean[1], db = h.b / h.count - mean[2];
    q += h.count * (dr * dr + dg * dg + db * db);
  }
  box.sse = q;
}

// Splits along the channel of widest weighted spread at the weighted median.
bool split(Box& box, const std::vector<Bin>& hist, Box& other) {
  // A single bin cannot be divided, so such a box stays whole.
  if (box.bins.size() < 2) return false;
  std::array<double, 3> mean{};
  measure(box, hist, mean);
  double var[3] = {0, 0, 0};
  for (int i : box.bins) {
    const Bin& h = hist[i];
    const double v[3] = {h.r / h.count, h.g / h.count, h.b / h.count};
    for (int c = 0; c < 3; ++c) var[c] += h.count * (v[c] - mean[c]) * (v[c] - mean[c]);
  }
  // max_element takes the first of equal variances, so ties go to red, then green.
  const int axis = static_cast<int>(std::max_element(var, var + 3) - var);
  auto key = [&](int i) {
    const Bin& h = hist[i];
    return (axis == 0 ? h.r : axis == 1 ? h.g : h.b) / h.count;
  };
  // Equal keys fall back to bin index, so the order, and with it the palette, is the same on every
  // run.
  std::sort(box.bins.begin(), box.bins.end(), [&](int a, int b) {
    const double ka = key(a), kb = key(b);
    return ka != kb ? ka < kb : a < b;
  });
  double total = 0;
  for (int i : box.bins) total += hist[i].count;
  double acc = 0;
  // cut stops at the first prefix reaching half the pixels; e.g. counts 1, 1, 10: total 12, the
  // prefixes 1 and 2 stay below 6, the loop ends at cut = 3, and the clamp brings it to 2, so the
  // large bin goes alone into other.
  std::size_t cut = 1;
  for (; cut < box.bins.size(); ++cut) {
    acc += hist[box.bins[cut - 1]].count;
    if (acc >= total / 2) break;
  }
  // Keeps both halves non-empty.
  cut = std::clamp<std::size_t>(cut, 1, box.bins.size() - 1);
  other.bins.assign(box.bins.begin() + static_cast<std::ptrdiff_t>(cut), box.bins.end());
  box.bins.resize(cut);
  // Both boxes are re-measured so their sse reflects the new split; mean is only scratch here.
  measure(box, hist, mean);
  measure(other, hist, mean);
  return true;
}

// Squared distance weighted 0.30, 0.59, 0.11, so green differences count most. The strict
// comparison gives ties to the lowest index, so unused entries that copy entry 0 never win over
// it.
int nearest(const std::array<std::array<float, 3>, 256>& pal, float r, float g, float b) {
  int best = 0;
  float bestD = 1e30f;
  for (int k = 0; k < 256; ++k) {
    const float dr = r - pal[k][0], dg = g - pal[k][1], db = b - pal[k][2];
    const float d = 0.30f * dr * dr + 0.59f * dg * dg + 0.11f * db * db;
    if (d < bestD) {
      bestD = d;
      best = k;
    }
  }
  return best;
}

}  // namespace

IndexedImage quantize(const Canvas& canvas, const QuantizeOptions& options) {
  const int w = canvas.width(), h = canvas.height();
  std::vector<Bin> hist(kBins);
  // Each channel is clamped to 0..1 and scaled to 0..31; a value of 1.0 would give 32, which min
  // caps. Red takes the high bits, blue the low.
  auto binOf = [](float r, float g, float b) {
    auto q = [](float v) { return std::min(kSide - 1, static_cast<int>(clamp01(v) * kSide)); };
    return (q(r) << (2 * kBits)) | (q(g) << kBits) | q(b);
  };
  for (const Rgb& p : canvas.pixels()) {
    Bin& bin = hist[binOf(p.r, p.g, p.b)];
    bin.count += 1;
    // Sums use the clamped colour, so overbright paint counts as its clamped value.
    bin.r += clamp01(p.r) * 255.0;
    bin.g += clamp01(p.g) * 255.0;
    bin.b += clamp01(p.b) * 255.0;
  }

  std::vector<Box> boxes(1);
  for (int i = 0; i < kBins; ++i)
    if (hist[i].count > 0) boxes[0].bins.push_back(i);
  std::array<double, 3> mean{};
  measure(boxes[0], hist, mean);
  // Entry 0 is reserved for black, so 255 boxes at most.
  while (boxes.size() < 255) {
    // boxes.size() marks that no box was picked. Only boxes with more than one bin and positive
    // error qualify, and the largest error wins.
    std::size_t pick = boxes.size();
    double worst = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i)
      if (boxes[i].bins.size() > 1 && boxes[i].sse > worst) {
        worst = boxes[i].sse;
        pick = i;
      }
    // Stops early when no box qualifies, leaving fewer than 255 boxes and entries.
    if (pick == boxes.size()) break;
    Box other;
    if (!split(boxes[pick], hist, other)) break;
    boxes.push_back(std::move(other));
  }

  std::array<std::array<float, 3>, 256> pal{};
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    // Recomputes each final box's mean; boxes fill entries 1 onward.
    measure(boxes[i], hist, mean);
    pal[i + 1] = {static_cast<float>(mean[0]), static_cast<float>(mean[1]), static_cast<float>(mean[2])};
  }
  const int used = static_cast<int>(boxes.size()) + 1;
  // pal[0] is zero-initialised black, and unused entries copy it.
  for (int k = used; k < 256; ++k) pal[k] = pal[0];

  // A few k-means passes over the histogram bins (entry 0 stays black).
  for (int pass = 0; pass < 3; ++pass) {
    // Per entry: pixel count, then the red, green and blue sums of the bins assigned to it.
    std::vector<std::array<double, 4>> acc(256, {0, 0, 0, 0});
    for (int i = 0; i < kBins; ++i) {
      const Bin& bin = hist[i];
      if (bin.count == 0) continue;
      // Works on bin means weighted by their counts, at most 32768 points, not on every pixel.
      const int k = nearest(pal, static_cast<float>(bin.r / bin.count), static_cast<float>(bin.g / bin.count),
                            static_cast<float>(bin.b / bin.count));
      acc[k][0] += bin.count;
      acc[k][1] += bin.r;
      acc[k][2] += bin.g;
      acc[k][3] += bin.b;
    }
    // Entry 0 is never updated, and an entry that drew no bins keeps its colour.
    for (int k = 1; k < used; ++k)
      if (acc[k][0] > 0)
        pal[k] = {static_cast<float>(acc[k][1] / acc[k][0]), static_cast<float>(acc[k][2] / acc[k][0]),
                  static_cast<float>(acc[k][3] / acc[k][0])};
  }

  IndexedImage out;
  out.width = w;
  out.height = h;
  out.indices.assign(static_cast<std::size_t>(w) * h, 0);
  for (int k = 0; k < 256; ++k)
    for (int c = 0; c < 3; ++c)
      out.palette[k][c] = static_cast<std::uint8_t>(std::lround(std::clamp(pal[k][c], 0.0f, 255.0f)));
  // Match against the colours actually written.
  for (int k = 0; k < 256; ++k)
    for (int c = 0; c < 3; ++c) pal[k][c] = out.palette[k][c];

  // Nearest-colour cache on a 6-bit grid; a cell maps to the entry nearest its centre.
  std::vector<std::int16_t> cache(1 << 18, -1);
  // The key is the top 6 bits of each 0..255 channel, 2^18 cells, and -1 marks a cell not yet
  // computed. A cell's answer is the entry nearest its centre, index * 4 + 2; e.g. red 130 gives
  // 130 >> 2 = 32 and a centre of 32 * 4 + 2 = 130.
  auto lookup = [&](float r, float g, float b) {
    auto q = [](float v) { return std::clamp(static_cast<int>(v) >> 2, 0, 63); };
    const int key = (q(r) << 12) | (q(g) << 6) | q(b);
    if (cache[key] < 0)
      cache[key] = static_cast<std::int16_t>(nearest(pal, static_cast<float>((key >> 12) * 4 + 2),
                                                     static_cast<float>(((key >> 6) & 63) * 4 + 2),
                                                     static_cast<float>((key & 63) * 4 + 2)));
    return cache[key];
  };

  // Floyd-Steinberg, serpentine, on a float copy of the frame.
  std::vector<std::array<float, 3>> err0(static_cast<std::size_t>(w) + 2), err1(static_cast<std::size_t>(w) + 2);
  const float k = options.ditherStrength;
  for (int y = 0; y < h; ++y) {
    // err1 collects error for the next row and must start empty each row.
    std::fill(err1.begin(), err1.end(), std::array<float, 3>{0, 0, 0});
    // Even rows run left to right, odd rows right to left, so carried error does not drift toward
    // one side.
    const bool ltr = (y % 2) == 0;
    for (int i = 0; i < w; ++i) {
      const int x = ltr ? i : w - 1 - i;
      const Rgb& p = canvas.at(x, y);
      const float src[3] = {clamp01(p.r) * 255.0f, clamp01(p.g) * 255.0f, clamp01(p.b) * 255.0f};
      float want[3];
      for (int c = 0; c < 3; ++c) want[c] = std::clamp(src[c] + err0[static_cast<std::size_t>(x) + 1][c], 0.0f, 255.0f);
      // Exact black stays black: no error leaks into the background.
      const int idx = (src[0] == 0 && src[1] == 0 && src[2] == 0) ? 0 : lookup(want[0], want[1], want[2]);
      out.indices[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(idx);
      // Black pixels spread nothing, so any error that reached them is dropped.
      if (idx == 0 && src[0] == 0 && src[1] == 0 && src[2] == 0) continue;
      const int dir = ltr ? 1 : -1;
      for (int c = 0; c < 3; ++c) {
        // Scaled by ditherStrength, so 0 spreads nothing; the weights 7, 3, 5, 1 sixteenths sum to
        // one.
        const float e = (want[c] - pal[idx][c]) * k;
        err0[static_cast<std::size_t>(x + dir) + 1][c] += e * 7 / 16;
        err1[static_cast<std::size_t>(x - dir) + 1][c] += e * 3 / 16;
        err1[static_cast<std::size_t>(x) + 1][c] += e * 5 / 16;
        err1[static_cast<std::size_t>(x + dir) + 1][c] += e * 1 / 16;
      }
    }
    // The next row's error becomes current; the old current row is cleared at the top of the next
    // pass.
    std::swap(err0, err1);
  }
  return out;
}

}  // namespace animgen
