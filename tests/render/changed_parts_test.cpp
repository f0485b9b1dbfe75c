// What changes between two kept pictures, as parts: every pixel that can
// change is in one, the parts do not overlap, their box is the exact box
// of the change, and rows and columns far from any change are left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "render/present_cache.h"

namespace qm::render {
namespace {

// A recorded 32-bit picture at `rect`, all of its pixels `fill`.
Presented Picture(PresentRect rect, uint32_t fill, bool withKeep = false) {
  // The picture is recorded at 32 bits, so each row below holds rect.w four-byte pixels. A failed
  // StartRecording is reported, but the picture is still returned to the caller.
  Presented p;
  EXPECT_TRUE(StartRecording(p, rect, 32, withKeep));
  for (int y = 0; y < rect.h; ++y) {
    // Each row is reached through Line(y) rather than by offsets from one base pointer, so neither
    // row padding nor the surface's row order matters.
    auto* row = reinterpret_cast<uint32_t*>(p.put->Line(y));
    for (int x = 0; x < rect.w; ++x) row[x] = fill;
  }
  return p;
}

// Writes one 32-bit pixel with no bounds check, so callers pass coordinates inside the picture, in
// the picture's own frame.
void Set(Surface& s, int x, int y, uint32_t v) { reinterpret_cast<uint32_t*>(s.Line(y))[x] = v; }

// Checks the rules every answer keeps, against the pixels themselves.
std::string Broken(const Presented& a, const Presented& b, const std::vector<PresentRect>& parts) {
  // Starts as the default rectangle and grows by Unite over each differing pixel, ending as the
  // exact bounding box of the change.
  PresentRect box;
  for (int y = 0; y < a.rect.h; ++y)
    for (int x = 0; x < a.rect.w; ++x) {
      // A pixel differs if its four bytes differ in the put surface, or if they differ in the keep
      // surface. The keep surface is checked only when `a` has one, so both pictures are expected
      // to agree on having a keep surface.
      const bool differs = std::memcmp(a.put->Line(y) + 4 * x, b.put->Line(y) + 4 * x, 4) != 0 ||
                           (a.keep && std::memcmp(a.keep->Line(y) + 4 * x, b.keep->Line(y) + 4 * x, 4) != 0);
      if (!differs) continue;
      // Moves the pixel into target coordinates. For rect (10,20,...) the pixel (5,3) becomes
      // (15,23).
      const PresentRect at{a.rect.x + x, a.rect.y + y, 1, 1};
      box = Unite(box, at);
      bool inside = false;
      // The pixel counts as covered if any part overlaps its 1x1 box.
      for (const PresentRect& p : parts) inside = inside || !Intersect(p, at).Empty();
      if (!inside) return "pixel " + std::to_string(at.x) + "," + std::to_string(at.y) + " changes outside the parts";
    }
  // Each pair is checked once, so no two parts may share a single pixel.
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].Empty()) return "an empty part";
    for (size_t j = i + 1; j < parts.size(); ++j)
      if (!Intersect(parts[i], parts[j]).Empty()) return "parts overlap";
  }
  // Both the union of the parts and Difference must equal the changed pixels' box exactly, not
  // merely contain it.
  if (Bounds(parts) != box) return "the parts' box is not the change's box";
  if (Difference(a, b) != box) return "Difference is not the change's box";
  // An empty string means every rule held, which is what the tests compare against.
  return {};
}

TEST(ChangedParts, SplitsByBandAndByDistance) {
  const PresentRect rect{10, 20, 300, 40};
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> changed;  // pixels within the picture
    std::vector<PresentRect> want;             // in target coordinates
  };
  // In "one band, near", pixels (5,3) and (40,9) give one part of width 40-5+1=36 and height
  // 9-3+1=7, offset by (10,20). The same rows with x 5 and 250 stay as two 1x1 parts, and rows 3
  // and 20 are cut apart even at nearby columns.
  const std::vector<Case> cases = {
      {"nothing", {}, {}},
      {"one pixel", {{5, 3}}, {{15, 23, 1, 1}}},
      {"one band, near: one part", {{5, 3}, {40, 9}}, {{15, 23, 36, 7}}},
      {"one band, far apart: two", {{5, 3}, {250, 9}}, {{15, 23, 1, 1}, {260, 29, 1, 1}}},
      {"two bands: cut to their rows", {{5, 3}, {6, 20}}, {{15, 23, 1, 1}, {16, 40, 1, 1}}},
      {"a column through three bands", {{100, 0}, {100, 39}}, {{110, 20, 1, 1}, {110, 59, 1, 1}}},
  };
  for (const Case& c : cases) {
    // Both pictures start with the same fill, so only the listed pixels of b differ.
    const Presented a = Picture(rect, 0xFF102030u);
    Presented b = Picture(rect, 0xFF102030u);
    for (auto [x, y] : c.changed) Set(*b.put, x, y, 0xFF405060u);
    const std::vector<PresentRect> parts = ChangedParts(a, b);
    // The rule check runs first, so a broken rule is reported with its reason before the exact
    // list is compared.
    EXPECT_EQ(Broken(a, b, parts), "") << c.name;
    EXPECT_EQ(parts, c.want) << c.name;
  }
}

TEST(ChangedParts, PicturesThatCannotBeComparedAreOneBox) {
  // Pictures at different places cannot be compared pixel by pixel. (0,0,20,10) and (5,5,20,10)
  // join into the single box (0,0,25,15).
  const Presented a = Picture({0, 0, 20, 10}, 1);
  const Presented moved = Picture({5, 5, 20, 10}, 1);
  // Identical pixels, but only this one has a keep surface, so the whole rect counts as changed.
  const Presented kept = Picture({0, 0, 20, 10}, 1, /*withKeep=*/true);
  EXPECT_EQ(ChangedParts(a, moved), (std::vector<PresentRect>{{0, 0, 25, 15}}));
  EXPECT_EQ(ChangedParts(a, kept), (std::vector<PresentRect>{{0, 0, 20, 10}}));
  // Two empty pictures give no parts at all.
  EXPECT_TRUE(ChangedParts(Presented{}, Presented{}).empty());
}

TEST(ChangedParts, AChangeOnlyInWhatIsKeptCounts) {
  const Presented a = Picture({0, 0, 40, 20}, 7, true);
  Presented b = Picture({0, 0, 40, 20}, 7, true);
  // Only the keep surface changes at (30,18); the put pixels stay equal.
  Set(*b.keep, 30, 18, 0);
  EXPECT_EQ(ChangedParts(a, b), (std::vector<PresentRect>{{30, 18, 1, 1}}));
}

TEST(ChangedParts, HoldsEveryChangeOfRandomPictures) {
  // The fixed seed makes every round repeat exactly on each run.
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    // Widths run from 1 to 300, heights from 1 to 70, and origins from 0 to 8.
    const int w = 1 + static_cast<int>(rng() % 300);
    const int h = 1 + static_cast<int>(rng() % 70);
    const PresentRect rect{static_cast<int>(rng() % 9), static_cast<int>(rng() % 9), w, h};
    const Presented a = Picture(rect, 0xFF000000u);
    Presented b = Picture(rect, 0xFF000000u);
    // Blobs and scattered pixels, a byte at a time (a change in one
    // channel is a change).
    const int blobs = static_cast<int>(rng() % 4);
    // Each blob covers up to 30x12 pixels, clipped to the picture. About two of every three pixels
    // in it get one random channel byte XORed with 0x11.
    for (int k = 0; k < blobs; ++k) {
      const int x0 = static_cast<int>(rng() % static_cast<unsigned>(w));
      const int y0 = static_cast<int>(rng() % static_cast<unsigned>(h));
      for (int y = y0; y < std::min(h, y0 + 12); ++y)
        for (int x = x0; x < std::min(w, x0 + 30); ++x)
          if (rng() % 3 != 0) b.put->Line(y)[4 * x + rng() % 4] ^= 0x11;
    }
    // Zero to five single-bit flips land on a random row. The byte index is below 4*w, so the
    // flips stay in pixel data and never touch row padding.
    for (int k = static_cast<int>(rng() % 6); k > 0; --k)
      b.put->Line(static_cast<int>(rng() % static_cast<unsigned>(h)))[rng() % static_cast<unsigned>(4 * w)] ^= 1;
    EXPECT_EQ(Broken(a, b, ChangedParts(a, b)), "") << "round " << round;
  }
}

}  // namespace
}  // namespace qm::render
