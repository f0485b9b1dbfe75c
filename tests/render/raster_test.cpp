// Raster layer: surface layout, colour tables, fills, and copy/stretch blits
// checked against a plain per-pixel model, on tiny surfaces built here.
#include "render/raster.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "render/raster_fast.h"
#include "render/raster_shrink.h"

namespace qm::render {
namespace {

// ---------------------------------------------------------------------------
// Helpers and the model.

std::unique_ptr<Surface> Make(int w, int h, int bits, bool topDown = false) {
  // Create returns null for sizes it refuses. The expectation names the refused size, and the
  // pointer is handed back unchanged.
  auto s = Surface::Create(w, h, bits, topDown);
  EXPECT_NE(s, nullptr) << w << "x" << h << "x" << bits;
  return s;
}

// Copies the table and the raw bytes, row padding included, so a Snapshot of the clone equals one
// of `s`. This relies on Create giving the same SizeBytes for the same width, height, depth and
// row order.
std::unique_ptr<Surface> Clone(const Surface& s) {
  auto c = Surface::Create(s.Width(), s.Height(), s.BitCount(), s.TopDown());
  c->SetColorTable(0, s.ColorTableSize(), s.ColorTable());
  std::memcpy(c->Bits(), s.Bits(), s.SizeBytes());
  return c;
}

// Fills every pixel (and the table of a palette surface) from a seeded generator.
void Randomise(Surface& s, uint32_t seed) {
  // The same seed always yields the same pixels and table, so a failing case can be rebuilt.
  std::mt19937 rng(seed);
  // The table length follows the depth: 2 at 1 bit, 256 at 8 bits, and none at 24 or 32 bits,
  // where this step is skipped.
  std::vector<uint32_t> table(static_cast<size_t>(s.ColorTableSize()));
  // Table entries get a random 24-bit colour with the top byte clear.
  for (auto& c : table) c = rng() & 0xFFFFFFu;
  if (!table.empty()) s.SetColorTable(0, static_cast<int>(table.size()), table.data());
  for (int y = 0; y < s.Height(); ++y) {
    // Raw 32-bit generator output is passed in, so how a value is cut down to the depth is left to
    // SetPixelValue.
    for (int x = 0; x < s.Width(); ++x) s.SetPixelValue(x, y, rng());
  }
}

// Sets the reserved byte of every 32-bit pixel, as painting through a wrapping
// RGB32 image does; blits must leave it 0 in the pixels they write.
void DirtyReservedBytes(Surface& s) {
  // Only 32-bit pixels have a fourth byte.
  if (s.BitCount() != 32) return;
  for (int y = 0; y < s.Height(); ++y) {
    for (int x = 0; x < s.Width(); ++x) s.Line(y)[4 * x + 3] = 0xFF;
  }
}

// A snapshot of every byte (row padding included) and the table.
struct Snapshot {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> table;
  // Copies the whole buffer from Bits() and the table from ColorTable(). The defaulted == then
  // compares both byte for byte.
  explicit Snapshot(const Surface& s)
      : bytes(s.Bits(), s.Bits() + s.SizeBytes()), table(s.ColorTable(), s.ColorTable() + s.ColorTableSize()) {}
  bool operator==(const Snapshot&) const = default;
};

// Applies the op to raw pixel values: indices for palette targets, 0xRRGGBB for direct ones. Copy
// takes the source, while And and Or combine bitwise.
uint32_t ModelOp(RasterOp op, uint32_t d, uint32_t s) {
  return op == RasterOp::Copy ? s : op == RasterOp::And ? (d & s) : (d | s);
}

// Squared distance over the three 8-bit channels. The strict < keeps the lowest index on ties, and
// an empty table gives 0.
int ModelNearest(const Surface& s, uint32_t rgb) {
  int best = 0;
  long bestDist = LONG_MAX;
  for (int i = 0; i < s.ColorTableSize(); ++i) {
    const uint32_t t = s.ColorTable()[i];
    long dist = 0;
    for (int shift : {0, 8, 16}) {
      const long d = static_cast<long>((rgb >> shift) & 0xFF) - static_cast<long>((t >> shift) & 0xFF);
      dist += d * d;
    }
    if (dist < bestDist) {
      bestDist = dist;
      best = i;
    }
  }
  return best;
}

// Destination origin and extent (x, y, cx, cy), then source origin and extent (sx, sy, sw, sh). A
// negative extent walks leftward or upward.
struct Rect8 {
  int x, y, cx, cy, sx, sy, sw, sh;
};

std::string Describe(const Rect8& r) {
  return "dst(" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.cx) + "," +
         std::to_string(r.cy) + ") src(" + std::to_string(r.sx) + "," + std::to_string(r.sy) + "," +
         std::to_string(r.sw) + "," + std::to_string(r.sh) + ")";
}

// Source coordinate for destination coordinate d on one axis, or false.
// Walks from pos in the direction of ext; the i-th destination pixel takes
// source pixel floor((i + 1/2) * |sext| / |ext|) from spos in the direction of sext.
bool ModelAxis(int64_t d, int64_t pos, int64_t ext, int64_t spos, int64_t sext, int64_t ssize, int64_t* s) {
  // `i` is the step from pos along ext. For pos 7 and ext -5, d=7 gives i=0 and d=3 gives i=4,
  // while d=2 gives i=5 and falls outside.
  if (ext == 0 || sext == 0) return false;
  const int64_t i = ext > 0 ? d - pos : pos - d;
  const int64_t ad = ext > 0 ? ext : -ext, as = sext > 0 ? sext : -sext;
  if (i < 0 || i >= ad) return false;
  // With |sext|=4 and |ext|=2, i=1 gives floor(1.5*4/2)=3. The work is done in int64 and long
  // double, so INT_MAX-sized extents do not overflow and the half is kept.
  const long double j = std::floor((static_cast<long double>(i) + 0.5L) * as / ad);
  *s = spos + (sext > 0 ? 1 : -1) * static_cast<int64_t>(j);
  // A source coordinate outside the source leaves that destination pixel untouched in the model.
  return *s >= 0 && *s < ssize;
}

// Nearest-pixel stretch, pixel by pixel over the whole destination surface,
// reading from `src` as it was before the blit.
void ModelStretch(Surface& dst, const Surface& src, const Rect8& r, RasterOp op) {
  // Same-depth palette blits move indices as they are. Every other pair goes through the source
  // colour, matched to the target table if the target has one, or written as RGB.
  const bool sameDepthPalette = src.BitCount() == dst.BitCount() && src.ColorTableSize() > 0;
  for (int dy = 0; dy < dst.Height(); ++dy) {
    for (int dx = 0; dx < dst.Width(); ++dx) {
      int64_t sx, sy;
      if (!ModelAxis(dx, r.x, r.cx, r.sx, r.sw, src.Width(), &sx)) continue;
      if (!ModelAxis(dy, r.y, r.cy, r.sy, r.sh, src.Height(), &sy)) continue;
      uint32_t v;
      if (sameDepthPalette) {
        v = src.PixelValue(static_cast<int>(sx), static_cast<int>(sy));
      } else {
        const uint32_t c = src.PixelColor(static_cast<int>(sx), static_cast<int>(sy));
        v = dst.ColorTableSize() > 0 ? static_cast<uint32_t>(ModelNearest(dst, c)) : c;
      }
      // The op reads the destination's current value, so And and Or depend on what was there
      // before the blit.
      dst.SetPixelValue(dx, dy, ModelOp(op, dst.PixelValue(dx, dy), v));
    }
  }
}

// Sets the fast-path switch for one scope and restores the old value in the destructor, which also
// runs when an ASSERT leaves the test early.
class FastPathSwitch {
 public:
  explicit FastPathSwitch(bool on) : old_(RasterFastPaths()) { SetRasterFastPaths(on); }
  ~FastPathSwitch() { SetRasterFastPaths(old_); }

 private:
  bool old_;
};

// The same 8-bit level in all three channels, so Grey(128) is 0x808080.
uint32_t Grey(uint32_t v) { return v << 16 | v << 8 | v; }

const RasterOp kOps[] = {RasterOp::Copy, RasterOp::And, RasterOp::Or};

const char* OpName(RasterOp op) { return op == RasterOp::Copy ? "Copy" : op == RasterOp::And ? "And" : "Or"; }

// ---------------------------------------------------------------------------
// Surfaces.

TEST(RasterSurface, BytesPerRowPadsToFourBytes) {
  // The rule behind the rows: bits times width is rounded up to a multiple of 32 bits, then given
  // in bytes.
  struct Row {
    int bits, width;
    size_t expected;
  };
  // For 24 bits and width 5, 120 bits round up to 128, giving 16 bytes. For 8 bits and width 3549,
  // 28392 bits round up to 28416, giving 3552. Zero or negative widths and zero bits give 0, and
  // the INT_MAX row is worked in int64 so the expected value does not overflow int.
  const Row rows[] = {
      {1, 1, 4},     {1, 32, 4},
      {1, 33, 8},    {8, 3, 4},
      {8, 4, 4},     {8, 5, 8},
      {8, 507, 508}, {8, 3549, 3552},
      {24, 1, 4},    {24, 507, 1524},
      {24, 5, 16},   {32, 3, 12},
      {8, 0, 0},     {8, -4, 0},
      {0, 4, 0},     {24, INT_MAX, static_cast<size_t>((int64_t{INT_MAX} * 24 + 31) / 32 * 4)},
  };
  for (const Row& r : rows) EXPECT_EQ(BytesPerRow(r.bits, r.width), r.expected) << r.bits << " bits x " << r.width;
}

TEST(RasterSurface, CreateRefusesBadAndHugeSizes) {
  struct Row {
    int w, h, bits;
  };
  // Rows refused here: non-positive sizes, depths other than 1, 8, 24 and 32, and sizes whose
  // bytes are far too many. For example, 65536x8193 at 8 bits is 536,936,448 bytes and 8192x16385
  // at 32 bits is 536,903,680.
  const Row rows[] = {
      {0, 1, 8},        {1, 0, 8},        {-1, 5, 8},        {5, -1, 24},     {INT_MIN, 1, 1},
      {4, 4, 0},        {4, 4, 4},        {4, 4, 16},        {4, 4, 33},      {INT_MAX, INT_MAX, 32},
      {INT_MAX, 1, 32}, {65536, 8193, 8}, {8192, 16385, 32}, {1, INT_MAX, 8}, {INT_MAX, 3, 1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Surface::Create(r.w, r.h, r.bits), nullptr) << r.w << "x" << r.h << "x" << r.bits;
  }
}

TEST(RasterSurface, CreateGivesZeroedPixelsAndBlackTable) {
  struct Row {
    int w, h, bits, tableSize;
  };
  // Table sizes follow the depth. The 507x511 row is the size the paint tests use later.
  const Row rows[] = {{3, 2, 1, 2}, {5, 3, 8, 256}, {3, 3, 24, 0}, {2, 5, 32, 0}, {507, 511, 24, 0}};
  for (const Row& r : rows) {
    auto s = Make(r.w, r.h, r.bits);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Width(), r.w);
    EXPECT_EQ(s->Height(), r.h);
    EXPECT_EQ(s->BitCount(), r.bits);
    EXPECT_EQ(s->Stride(), BytesPerRow(r.bits, r.w));
    EXPECT_EQ(s->SizeBytes(), BytesPerRow(r.bits, r.w) * static_cast<size_t>(r.h));
    EXPECT_EQ(s->ColorTableSize(), r.tableSize);
    // Every byte, row padding included, must start at zero.
    for (size_t i = 0; i < s->SizeBytes(); ++i) ASSERT_EQ(s->Bits()[i], 0) << "byte " << i;
    for (int i = 0; i < s->ColorTableSize(); ++i) EXPECT_EQ(s->ColorTable()[i], 0u);
  }
}

TEST(RasterSurface, PixelLayoutInMemory) {
  // 24-bit, bottom-up: picture line 0 is the last memory row; pixels B, G, R.
  auto s24 = Make(2, 3, 24);
  s24->SetPixelValue(1, 0, 0x112233);
  const uint8_t* row = s24->Bits() + 2 * s24->Stride();
  EXPECT_EQ(row[3], 0x33);
  EXPECT_EQ(row[4], 0x22);
  EXPECT_EQ(row[5], 0x11);
  EXPECT_EQ(s24->Line(0), row);
  EXPECT_EQ(s24->PixelValue(1, 0), 0x112233u);

  // 32-bit top-down: line 0 first; B, G, R, 0, i.e. 0x00RRGGBB little-endian.
  auto s32 = Make(2, 2, 32, true);
  // The top byte of the value is dropped on write, so the read gives back 0xAABBCC.
  s32->SetPixelValue(1, 0, 0xFFAABBCC);
  const uint8_t* p = s32->Bits() + 4;
  EXPECT_EQ(p[0], 0xCC);
  EXPECT_EQ(p[1], 0xBB);
  EXPECT_EQ(p[2], 0xAA);
  EXPECT_EQ(p[3], 0x00);
  EXPECT_EQ(s32->PixelValue(1, 0), 0xAABBCCu);

  // 1-bit: the leftmost pixel is the high bit.
  auto s1 = Make(10, 2, 1);
  s1->SetPixelValue(0, 1, 1);
  s1->SetPixelValue(9, 1, 1);
  EXPECT_EQ(s1->Bits()[0], 0x80);
  EXPECT_EQ(s1->Bits()[1], 0x40);
  EXPECT_EQ(s1->PixelValue(9, 1), 1u);
  EXPECT_EQ(s1->PixelValue(8, 1), 0u);

  // Outside the surface: reads give 0, writes change nothing.
  const Snapshot before(*s24);
  for (auto [x, y] : {std::pair{-1, 0}, {2, 0}, {0, -1}, {0, 3}, {INT_MIN, INT_MAX}}) {
    s24->SetPixelValue(x, y, 0xFFFFFF);
    EXPECT_EQ(s24->PixelValue(x, y), 0u);
    EXPECT_EQ(s24->PixelColor(x, y), 0u);
  }
  EXPECT_TRUE(Snapshot(*s24) == before);
}

TEST(RasterSurface, SetColorTableSetsOnlyExistingEntries) {
  struct Row {
    int bits, first, count, expected;
  };
  // An 8-bit table has entries 0 to 255, so first 250 with count 10 sets only 6. A 1-bit table
  // starting at 1 sets one entry. A first index out of range or a count of 0 or less sets none,
  // and 24-bit and 32-bit surfaces have no table.
  const Row rows[] = {
      {8, 0, 256, 256}, {8, 250, 10, 6}, {8, 10, 3, 3}, {8, 256, 1, 0}, {8, -1, 4, 0}, {8, 0, 0, 0},
      {8, 0, -3, 0},    {1, 0, 2, 2},    {1, 1, 5, 1},  {1, 2, 1, 0},   {24, 0, 4, 0}, {32, 0, 4, 0},
  };
  std::vector<uint32_t> colors(300);
  // Every colour carries 0xAB in the top byte, to show that byte is dropped.
  for (size_t i = 0; i < colors.size(); ++i) colors[i] = 0xAB000000u | static_cast<uint32_t>(i * 0x010203u);
  for (const Row& r : rows) {
    auto s = Make(2, 2, r.bits);
    EXPECT_EQ(s->SetColorTable(r.first, r.count, colors.data()), r.expected) << r.bits << " " << r.first;
    for (int i = 0; i < s->ColorTableSize(); ++i) {
      // Only the entries in [first, first+expected) may change; the rest stay black from Create.
      const bool set = i >= r.first && i < r.first + r.expected;
      // The reserved top byte is not kept.
      EXPECT_EQ(s->ColorTable()[i], set ? (colors[static_cast<size_t>(i - r.first)] & 0xFFFFFFu) : 0u) << i;
    }
  }
  auto s = Make(2, 2, 8);
  // A null colour array sets nothing.
  EXPECT_EQ(s->SetColorTable(0, 4, nullptr), 0);
}

TEST(RasterSurface, NearestIndexUsesSquaredDistanceAndLowerIndexOnTies) {
  auto s = Make(1, 1, 8);
  // Entries 5 and 6 hold the same grey, so any colour nearest that grey exercises the tie rule.
  const uint32_t table[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0x808080};
  s->SetColorTable(0, 7, table);
  struct Row {
    uint32_t rgb;
    int expected;
  };
  const Row rows[] = {
      {0x000000, 0}, {0x101010, 0},         {0xF0F0F0, 1}, {0xE00010, 2},
      {0x10E010, 3}, {0x0000C0, 4},         {0x7F7F7F, 5},  // 5 and 6 are equal: the lower wins
      {0x808080, 5}, {0x000000u | 0x40, 0},                 // (0,0,64): 64^2 from black, beats blue (191^2)
  };
  for (const Row& r : rows) EXPECT_EQ(s->NearestIndex(r.rgb), r.expected) << std::hex << r.rgb;
  // Ties on a two-entry table pick entry 0: mid-grey between black and white
  // is at distance 3 * 127.5^2 from both only for .5 values, so use red/blue.
  auto m = Make(1, 1, 1);
  // For (128,0,128), red is 127^2+128^2 away and blue is 128^2+127^2 away, an exact tie that goes
  // to index 0. For (127,0,128) red is 2*128^2 away and blue 2*127^2, so blue wins.
  const uint32_t rb[] = {0xFF0000, 0x0000FF};
  m->SetColorTable(0, 2, rb);
  EXPECT_EQ(m->NearestIndex(0x800080), 0);  // (128,0,128): equal distance
  EXPECT_EQ(m->NearestIndex(0x7F0080), 1);
  EXPECT_EQ(m->NearestIndex(0x80007F), 0);
}

// ---------------------------------------------------------------------------
// Fills.

TEST(RasterFill, ClipsToSurface) {
  struct Row {
    int l, t, r, b;
  };
  // Rects are half-open [l,r) by [t,b). The rows with r equal to l, with l greater than r,
  // starting at the right edge 6, near INT_MAX, or ending at x 0 fill nothing. The rows with
  // INT_MIN and INT_MAX bounds must clip without wrapping.
  const Row rows[] = {
      {1, 1, 3, 4},
      {-5, -5, 2, 2},
      {4, 4, 100, 100},
      {0, 0, 6, 5},
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
      {3, 3, 3, 5},
      {4, 1, 2, 3},
      {6, 0, 9, 5},
      {INT_MAX - 1, 0, INT_MAX, 5},
      {-3, 2, 0, 4},
  };
  for (int bits : {1, 8, 24, 32}) {
    for (const Row& r : rows) {
      auto s = Make(6, 5, bits);
      Randomise(*s, 7);
      // The fill colour 0x10F020 is 16^2+15^2+32^2=1505 from green. That is nearer than from black
      // or magenta, so 1-bit surfaces take index 1 and 8-bit ones take entry 41.
      const uint32_t table[] = {0x000000, 0x00FF00};
      if (bits == 1) s->SetColorTable(0, 2, table);
      if (bits == 8) {
        // Only entries 40 and 41 stop being magenta, which makes 41 the one near match in the 256
        // entries.
        const std::vector<uint32_t> magenta(256, 0xFF00FF);
        s->SetColorTable(0, 256, magenta.data());
        s->SetColorTable(40, 2, table);  // entry 41 is the green one
      }
      auto expect = Clone(*s);
      const uint32_t rgb = 0x10F020;
      // Direct-colour surfaces store the RGB as given; palette surfaces store the matched index.
      const uint32_t v = bits == 1 ? 1u : bits == 8 ? 41u : rgb;
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
          if (x >= r.l && x < r.r && y >= r.t && y < r.b) expect->SetPixelValue(x, y, v);
        }
      }
      FillRect(*s, r.l, r.t, r.r, r.b, rgb);
      EXPECT_TRUE(Snapshot(*s) == Snapshot(*expect))
          << bits << " bits, rect " << r.l << "," << r.t << "," << r.r << "," << r.b;
    }
  }
}

// ---------------------------------------------------------------------------
// Blits against the model.

struct DepthPair {
  int src, dst;
};
// The pairs the control uses, and a few more.
const DepthPair kPairs[] = {{8, 32},  {8, 24},  {24, 32}, {1, 32}, {8, 1}, {1, 1},  {8, 8},
                            {24, 24}, {32, 32}, {32, 24}, {24, 1}, {1, 8}, {24, 8}, {1, 24}};

// A small two-colour table for 1-bit targets, so conversions go both ways.
void SetTwoColourTable(Surface& s) {
  // Only 1-bit surfaces get this dark and light pair in place of the random table, so their colour
  // matches go both ways.
  const uint32_t t[] = {0x202020, 0xE0E0C0};
  if (s.BitCount() == 1) s.SetColorTable(0, 2, t);
}

class RasterBlitPairs : public ::testing::TestWithParam<DepthPair> {};

TEST_P(RasterBlitPairs, EveryOpMatchesModel) {
  const DepthPair p = GetParam();
  // The cases cover an exact copy, offsets, clipping on the target and the source, 2x enlarging,
  // shrinking, a negative destination width or height, a source read backwards, both at once, and
  // a box past the 5x5 source edges.
  const Rect8 cases[] = {
      {0, 0, 4, 4, 0, 0, 4, 4},   {1, 2, 3, 2, 2, 1, 3, 2},     {-2, -1, 5, 6, 1, 0, 5, 6}, {3, 3, 8, 8, -2, -3, 8, 8},
      {0, 0, 8, 6, 0, 0, 4, 3},   {0, 0, 3, 2, 0, 0, 6, 5},     {7, 0, -5, 4, 0, 0, 5, 4},  {0, 5, 4, -6, 0, 0, 4, 6},
      {0, 0, 5, 5, 5, 4, -5, -5}, {6, 5, -7, -6, 4, 4, -5, -5}, {1, 1, 5, 3, 3, 0, 2, 5},   {0, 0, 7, 6, 0, 0, 7, 6},
  };
  for (bool fast : {false, true}) {
    FastPathSwitch sw(fast);
    for (RasterOp op : kOps) {
      for (const Rect8& r : cases) {
        auto src = Make(5, 5, p.src);
        // 32-bit targets are top-down and the rest bottom-up, so both row orders meet the model.
        auto dst = Make(7, 6, p.dst, p.dst == 32);
        // The seeds follow the case, so source and target contents vary from case to case.
        Randomise(*src, 11 + static_cast<uint32_t>(r.x));
        Randomise(*dst, 23 + static_cast<uint32_t>(r.cy));
        SetTwoColourTable(*src);
        SetTwoColourTable(*dst);
        auto expect = Clone(*dst);
        ModelStretch(*expect, *src, r, op);
        // BitBlt is only called for equal, positive sizes. Every other case goes through
        // StretchBlt, so both entry points are checked against the same model.
        if (r.cx == r.sw && r.cy == r.sh && r.cx > 0 && r.cy > 0) {
          BitBlt(*dst, r.x, r.y, r.cx, r.cy, *src, r.sx, r.sy, op);
        } else {
          StretchBlt(*dst, r.x, r.y, r.cx, r.cy, *src, r.sx, r.sy, r.sw, r.sh, op);
        }
        EXPECT_TRUE(Snapshot(*dst) == Snapshot(*expect))
            << p.src << "->" << p.dst << " " << OpName(op) << " " << Describe(r) << (fast ? " fast" : " reference");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, RasterBlitPairs, ::testing::ValuesIn(kPairs), [](const auto& info) {
  return std::to_string(info.param.src) + "to" + std::to_string(info.param.dst);
});

TEST(RasterBlit, OpsOnKnownColours) {
  // One pixel of each op on the depth pairs of the control, worked by hand.
  struct Row {
    int srcBits, dstBits;
    RasterOp op;
    uint32_t srcValue, dstValue, expected;
  };
  // 8-bit source table: index 3 -> 0x00F0F0, index 7 -> 0xFFFFFF.
  // 1-bit tables: 0 -> black, 1 -> white.
  const Row rows[] = {
      {8, 32, RasterOp::Copy, 3, 0x123456, 0x00F0F0},
      {8, 32, RasterOp::And, 3, 0x123456, 0x003050},
      {8, 32, RasterOp::Or, 3, 0x123456, 0x12F4F6},
      {8, 24, RasterOp::Or, 7, 0x123456, 0xFFFFFF},
      {24, 32, RasterOp::And, 0x0F0F0F, 0x123456, 0x020406},
      {1, 32, RasterOp::And, 0, 0x123456, 0x000000},
      {1, 32, RasterOp::And, 1, 0x123456, 0x123456},
      {8, 1, RasterOp::Copy, 7, 0, 1},
      {8, 1, RasterOp::And, 3, 1, 1},
      {8, 1, RasterOp::And, 0, 1, 0},
      {1, 1, RasterOp::Or, 1, 0, 1},
      {1, 1, RasterOp::And, 0, 1, 0},
      {8, 8, RasterOp::Or, 3, 0x50, 0x53},
      {8, 8, RasterOp::And, 7, 0x56, 0x06},
  };
  // Worked by hand: 0x00F0F0 AND 0x123456 is 0x003050, and OR is 0x12F4F6. For 8 to 1 bit, index
  // 3's colour is 2*240^2 from black but 255^2+2*15^2 from white, so it maps to 1. 8-bit to 8-bit
  // ops act on indices: 3|0x50 is 0x53 and 7&0x56 is 6.
  const uint32_t bw[] = {0x000000, 0xFFFFFF};
  for (const Row& r : rows) {
    auto src = Make(1, 1, r.srcBits);
    auto dst = Make(1, 1, r.dstBits);
    if (r.srcBits == 1) src->SetColorTable(0, 2, bw);
    if (r.dstBits == 1) dst->SetColorTable(0, 2, bw);
    // Only entries 3 and 7 are set; every other source entry stays black from Create.
    if (r.srcBits == 8) {
      const uint32_t t3 = 0x00F0F0, t7 = 0xFFFFFF;
      src->SetColorTable(3, 1, &t3);
      src->SetColorTable(7, 1, &t7);
    }
    src->SetPixelValue(0, 0, r.srcValue);
    dst->SetPixelValue(0, 0, r.dstValue);
    BitBlt(*dst, 0, 0, 1, 1, *src, 0, 0, r.op);
    EXPECT_EQ(dst->PixelValue(0, 0), r.expected) << r.srcBits << "->" << r.dstBits << " " << OpName(r.op);
  }
}

TEST(RasterBlit, EightToOneTakesTheNearerColour) {
  struct Row {
    uint32_t colour;
    uint32_t expected;  // index into {red, blue}
  };
  // Against red and blue, 0xC00040 is nearer red and 0x4000C0 nearer blue. Black, white and
  // (128,0,128) are equally far from both and take index 0.
  const Row rows[] = {{0xFF0000, 0}, {0x0000FF, 1}, {0xC00040, 0}, {0x4000C0, 1},
                      {0x800080, 0}, {0x000000, 0}, {0x7F0080, 1}, {0xFFFFFF, 0}};
  auto src = Make(8, 1, 8);
  for (int i = 0; i < 8; ++i) {
    // Each source pixel i has its own table entry i holding the colour of row i.
    src->SetColorTable(i, 1, &rows[i].colour);
    src->SetPixelValue(i, 0, static_cast<uint32_t>(i));
  }
  for (bool fast : {false, true}) {
    FastPathSwitch sw(fast);
    auto dst = Make(8, 1, 1);
    const uint32_t rb[] = {0xFF0000, 0x0000FF};
    dst->SetColorTable(0, 2, rb);
    BitBlt(*dst, 0, 0, 8, 1, *src, 0, 0, RasterOp::Copy);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(dst->PixelValue(i, 0), rows[i].expected) << std::hex << rows[i].colour;
  }
}

TEST(RasterBlit, ClippingWithHugeAndNegativeValues) {
  const int big = INT_MAX, small = INT_MIN;
  // Positions and extents at INT_MAX and INT_MIN, alone and together, and boxes one pixel off
  // those ends. Each must clip to what the int64 model maps, without wrapping.
  const Rect8 cases[] = {
      {big, 0, 3, 3, 0, 0, 3, 3},
      {small, 0, 3, 3, 0, 0, 3, 3},
      {0, 0, 3, 3, big, 0, 3, 3},
      {0, 0, 3, 3, small, small, 3, 3},
      {0, 0, big, big, 0, 0, big, big},
      {0, 0, big, 4, 0, 0, 4, 4},
      {0, 0, 4, big, 0, 0, 4, 2},
      {small, small, big, big, 0, 0, 3, 3},
      {3, 3, small, small, 0, 0, 4, 4},
      {2, 2, 4, 4, 3, 3, small, small},
      {0, 0, 6, 6, big, big, small, small},
      {-1, -1, big, big, -2, -2, big, big},
      {big, big, big, big, big, big, big, big},
      {small, small, small, small, small, small, small, small},
      {5, 0, small, 3, 0, 0, 2, 3},
      {0, 0, 6, 5, big - 2, 0, small, 5},
      {-3, 0, 9, 5, 1, 0, 3, 5},
      {big - 1, 0, 2, 1, 0, 0, 2, 1},
      {0, 0, 2, 2, small + 1, 0, small, 2},
  };
  for (bool fast : {false, true}) {
    FastPathSwitch sw(fast);
    for (StretchMode mode : {StretchMode::Nearest, StretchMode::Halftone}) {
      for (const Rect8& r : cases) {
        for (DepthPair p : {DepthPair{8, 8}, DepthPair{24, 32}, DepthPair{8, 1}}) {
          auto src = Make(5, 4, p.src);
          auto dst = Make(6, 5, p.dst);
          Randomise(*src, 5);
          Randomise(*dst, 9);
          SetTwoColourTable(*dst);
          auto expect = Clone(*dst);
          ModelStretch(*expect, *src, r, RasterOp::Copy);
          const Snapshot before(*dst);
          StretchBlt(*dst, r.x, r.y, r.cx, r.cy, *src, r.sx, r.sy, r.sw, r.sh, RasterOp::Copy, mode);
          // Nearest mode, and Halftone at equal depths, must match the model exactly. For 24 to 32
          // and 8 to 1 in Halftone only the unmapped pixels are checked.
          if (mode == StretchMode::Nearest || p.src == p.dst) {
            EXPECT_TRUE(Snapshot(*dst) == Snapshot(*expect)) << Describe(r) << " " << p.src << "->" << p.dst;
          } else {
            // Filtered colours differ, but the pixels the model leaves alone
            // stay as they were.
            auto old = Make(6, 5, p.dst);
            // Rebuilds the target as it was before the blit from the saved bytes, so PixelValue
            // can read its old pixels.
            old->SetColorTable(0, dst->ColorTableSize(), dst->ColorTable());
            std::memcpy(old->Bits(), before.bytes.data(), before.bytes.size());
            int64_t tx, ty;
            for (int y = 0; y < 5; ++y) {
              for (int x = 0; x < 6; ++x) {
                // The source sizes 5 and 4 here match Make(5, 4) above.
                const bool mapped =
                    ModelAxis(x, r.x, r.cx, r.sx, r.sw, 5, &tx) && ModelAxis(y, r.y, r.cy, r.sy, r.sh, 4, &ty);
                if (!mapped) {
                  EXPECT_EQ(dst->PixelValue(x, y), old->PixelValue(x, y)) << Describe(r) << " at " << x << "," << y;
                }
              }
            }
          }
        }
      }
    }
  }
}

TEST(RasterBlit, WideSurfacesMatchModelAcrossTheWholeRow) {
  // Wider than a million pixels: the blit is worked in parts internally, and
  // the parts must join without a seam.
  const int wide = (1 << 20) + 37;
  // wide is 1,048,613 pixels.
  struct Row {
    int srcBits, dstBits;
    Rect8 r;
  };
  // These run a 1-bit blit past both ends of the row, an 8-bit blit mirrored on both sides
  // starting at x = wide, and an 8-bit to 1-bit blit offset by 7.
  const Row rows[] = {
      {1, 1, {-3, 0, wide + 50, 2, 0, 0, 5, 2}},
      {8, 8, {wide, 0, -wide - 9, 1, 4, 0, -5, 1}},
      {8, 1, {7, 0, wide, 1, 0, 0, 3, 1}},
  };
  for (const Row& row : rows) {
    auto src = Make(5, 2, row.srcBits);
    // The target is as tall as the blit, 2 rows for the first entry and 1 for the others.
    auto dst = Make(wide, row.r.cy, row.dstBits);
    Randomise(*src, 12);
    Randomise(*dst, 13);
    SetTwoColourTable(*dst);
    auto expect = Clone(*dst);
    ModelStretch(*expect, *src, row.r, RasterOp::Copy);
    StretchBlt(*dst, row.r.x, row.r.y, row.r.cx, row.r.cy, *src, row.r.sx, row.r.sy, row.r.sw, row.r.sh,
               RasterOp::Copy);
    EXPECT_TRUE(Snapshot(*dst) == Snapshot(*expect)) << row.srcBits << "->" << row.dstBits << " " << Describe(row.r);
  }
  // Black to white interpolated over the whole row rises smoothly.
  auto ramp = Make(2, 1, 24);
  ramp->SetPixelValue(1, 0, 0xFFFFFF);
  auto out = Make(wide, 1, 24);
  // Two source pixels spread over a million means 255 grey steps across the row. So neighbours
  // differ by at most 1, and each pixel has equal channels.
  StretchBlt(*out, 0, 0, wide, 1, *ramp, 0, 0, 2, 1, RasterOp::Copy, StretchMode::Halftone);
  EXPECT_EQ(out->PixelValue(0, 0), 0u);
  EXPECT_EQ(out->PixelValue(wide - 1, 0), 0xFFFFFFu);
  for (int x = 1; x < wide; ++x) {
    const uint32_t a = out->PixelValue(x - 1, 0) & 0xFF, b = out->PixelValue(x, 0) & 0xFF;
    ASSERT_TRUE(b == a || b == a + 1) << "at " << x;
    ASSERT_EQ(out->PixelValue(x, 0), Grey(b)) << "at " << x;
  }
}

// ---------------------------------------------------------------------------
// Mirroring.

struct MirrorCase {
  const char* name;
  bool flipX, flipY, inPlace;
  int bits;
};

class RasterMirror : public ::testing::TestWithParam<MirrorCase> {};

TEST_P(RasterMirror, NegativeExtentFlipsExactly) {
  const MirrorCase c = GetParam();
  for (bool fast : {false, true}) {
    for (StretchMode mode : {StretchMode::Nearest, StretchMode::Halftone}) {
      FastPathSwitch sw(fast);
      const int w = 5, h = 4;
      auto src = Make(w, h, c.bits);
      Randomise(*src, 3);
      auto orig = Clone(*src);
      auto other = Make(w, h, c.bits);
      other->SetColorTable(0, src->ColorTableSize(), src->ColorTable());
      // When inPlace is set, source and target are the same surface, so every source pixel must be
      // read before any is overwritten.
      Surface& dst = c.inPlace ? *src : *other;
      StretchBlt(dst, 0, 0, w, h, *src, c.flipX ? w - 1 : 0, c.flipY ? h - 1 : 0, c.flipX ? -w : w, c.flipY ? -h : h,
                 RasterOp::Copy, mode);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          EXPECT_EQ(dst.PixelValue(x, y), orig->PixelValue(c.flipX ? w - 1 - x : x, c.flipY ? h - 1 - y : y))
              << c.name << " at " << x << "," << y << (fast ? " fast" : " reference");
        }
      }
      // Mirroring through the destination extent instead gives the same picture.
      auto viaDst = Make(w, h, c.bits);
      viaDst->SetColorTable(0, src->ColorTableSize(), src->ColorTable());
      // Starting at the last target pixel with a negative extent walks the target backwards while
      // the source is read forwards.
      StretchBlt(*viaDst, c.flipX ? w - 1 : 0, c.flipY ? h - 1 : 0, c.flipX ? -w : w, c.flipY ? -h : h, *orig, 0, 0, w,
                 h, RasterOp::Copy, mode);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          EXPECT_EQ(viaDst->PixelValue(x, y), dst.PixelValue(x, y)) << c.name << " via destination";
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Flips, RasterMirror,
    ::testing::Values(MirrorCase{"h8", true, false, false, 8}, MirrorCase{"v8", false, true, false, 8},
                      MirrorCase{"hv8", true, true, false, 8}, MirrorCase{"h8inplace", true, false, true, 8},
                      MirrorCase{"v8inplace", false, true, true, 8}, MirrorCase{"hv8inplace", true, true, true, 8},
                      MirrorCase{"h24inplace", true, false, true, 24}, MirrorCase{"hv1inplace", true, true, true, 1},
                      MirrorCase{"v1inplace", false, true, true, 1}, MirrorCase{"hv32inplace", true, true, true, 32}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RasterMirror, FramesOfAStripFlipInPlaceAndBack) {
  // Three frames side by side in an 8-bit strip (widths 3, 4, 2; height 3 and 2 and 3).
  auto strip = Make(9, 3, 8);
  // The strip starts random, and orig keeps every byte for the round-trip checks below.
  Randomise(*strip, 42);
  const Snapshot orig(*strip);
  struct Frame {
    int column, width, height;
  };
  // Column, width and height of each frame. The middle frame is 2 rows tall, so row 2 of its
  // columns lies outside it.
  const Frame frames[] = {{0, 3, 3}, {3, 4, 2}, {7, 2, 3}};
  auto flipAll = [&](bool lr, bool tb) {
    for (const Frame& f : frames) {
      // Each frame is flipped onto itself: mirrored reads start at its last column or its last
      // row, with a negative extent of the frame's own size.
      StretchBlt(*strip, f.column, 0, f.width, f.height, *strip, lr ? f.column + f.width - 1 : f.column,
                 tb ? f.height - 1 : 0, lr ? -f.width : f.width, tb ? -f.height : f.height, RasterOp::Copy);
    }
  };
  auto copy = Clone(*strip);
  flipAll(true, false);
  for (const Frame& f : frames) {
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < f.width; ++x) {
        // Rows below a frame's height must keep their old pixels.
        const uint32_t want =
            y < f.height ? copy->PixelValue(f.column + f.width - 1 - x, y) : copy->PixelValue(f.column + x, y);
        EXPECT_EQ(strip->PixelValue(f.column + x, y), want) << "frame at " << f.column;
      }
    }
  }
  // A second left-right flip restores every byte.
  flipAll(true, false);
  EXPECT_TRUE(Snapshot(*strip) == orig);
  // Both, then top-bottom, then left-right: each axis is flipped twice in all, so the strip must
  // come back to orig.
  flipAll(true, true);
  flipAll(false, true);
  flipAll(true, false);
  EXPECT_TRUE(Snapshot(*strip) == orig);
}

TEST(RasterBlit, OverlappingSameSurfaceReadsTheSourceFirst) {
  // The cases shift by one pixel right, left, down and up, enlarge a 2x2 onto an overlapping 4x3,
  // and shrink a 3x2 box onto a larger overlapping one.
  const Rect8 cases[] = {
      {1, 0, 4, 3, 0, 0, 4, 3}, {0, 0, 4, 3, 1, 0, 4, 3}, {0, 1, 5, 3, 0, 0, 5, 3},
      {0, 0, 5, 3, 0, 1, 5, 3}, {1, 1, 4, 3, 0, 0, 2, 2}, {0, 0, 6, 4, 1, 1, 3, 2},
  };
  for (bool fast : {false, true}) {
    FastPathSwitch sw(fast);
    for (int bits : {1, 8, 24, 32}) {
      for (const Rect8& r : cases) {
        auto s = Make(6, 4, bits);
        Randomise(*s, 77);
        auto before = Clone(*s);
        auto expect = Clone(*s);
        // The model reads from `before`, so the expected result is that of reading the whole
        // source before writing.
        ModelStretch(*expect, *before, r, RasterOp::Copy);
        StretchBlt(*s, r.x, r.y, r.cx, r.cy, *s, r.sx, r.sy, r.sw, r.sh, RasterOp::Copy);
        EXPECT_TRUE(Snapshot(*s) == Snapshot(*expect)) << bits << " bits " << Describe(r);
      }
    }
  }
}

TEST(RasterStretch, NearestEnlargeDoublesAndShrinkPicksCentres) {
  auto src = Make(4, 2, 24);
  Randomise(*src, 1);
  auto dst = Make(8, 4, 32);
  // For 4 to 8 pixels, x maps to floor((x+0.5)*4/8) = x/2, so each source pixel fills a 2x2 block.
  StretchBlt(*dst, 0, 0, 8, 4, *src, 0, 0, 4, 2, RasterOp::Copy);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst->PixelValue(x, y), src->PixelValue(x / 2, y / 2));
  }
  // 4 -> 2: pixel i takes floor((i + 1/2) * 2) = 2i + 1.
  auto half = Make(2, 1, 24);
  // Only the first source row is used here, because sh is 1.
  StretchBlt(*half, 0, 0, 2, 1, *src, 0, 0, 4, 1, RasterOp::Copy);
  EXPECT_EQ(half->PixelValue(0, 0), src->PixelValue(1, 0));
  EXPECT_EQ(half->PixelValue(1, 0), src->PixelValue(3, 0));
}

// ---------------------------------------------------------------------------
// Halftone.

TEST(RasterHalftone, EqualSizeIsAnExactCopy) {
  for (bool fast : {false, true}) {
    FastPathSwitch sw(fast);
    for (DepthPair p : kPairs) {
      auto src = Make(7, 5, p.src);
      Randomise(*src, 8);
      auto dst = Make(7, 5, p.dst);
      SetTwoColourTable(*dst);
      auto expect = Clone(*dst);
      // Halftone at equal size must equal the nearest-pixel model for every depth pair.
      ModelStretch(*expect, *src, {0, 0, 7, 5, 0, 0, 7, 5}, RasterOp::Copy);
      StretchBlt(*dst, 0, 0, 7, 5, *src, 0, 0, 7, 5, RasterOp::Copy, StretchMode::Halftone);
      EXPECT_TRUE(Snapshot(*dst) == Snapshot(*expect)) << p.src << "->" << p.dst << (fast ? " fast" : "");
    }
  }
}

TEST(RasterHalftone, ShrinkingAveragesBoxes) {
  for (bool fast : {false, true}) {
    FastPathSwitch sw(fast);
    for (int srcBits : {8, 24, 32}) {
      auto src = Make(4, 4, srcBits);
      Randomise(*src, 31);
      auto dst = Make(2, 2, 32);
      StretchBlt(*dst, 0, 0, 2, 2, *src, 0, 0, 4, 4, RasterOp::Copy, StretchMode::Halftone);
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
          uint32_t want = 0;
          for (int shift : {0, 8, 16}) {
            // Each channel is summed over the 2x2 box of source colours, so palette sources are
            // averaged by colour and not by index.
            uint32_t sum = 0;
            for (int dy = 0; dy < 2; ++dy) {
              for (int dx = 0; dx < 2; ++dx) sum += (src->PixelColor(2 * x + dx, 2 * y + dy) >> shift) & 0xFF;
            }
            want |= ((sum + 2) / 4) << shift;  // mean, halves up
          }
          EXPECT_EQ(dst->PixelValue(x, y), want) << srcBits << " bits at " << x << "," << y;
        }
      }
    }
    // Black and white side by side shrink to the mid grey, 127.5 rounded up.
    auto bw = Make(2, 1, 24);
    // The left pixel stays black from Create.
    bw->SetPixelValue(1, 0, 0xFFFFFF);
    auto one = Make(1, 1, 24);
    // (0+255+1)/2 = 128, so the half rounds up as in the box mean above.
    StretchBlt(*one, 0, 0, 1, 1, *bw, 0, 0, 2, 1, RasterOp::Copy, StretchMode::Halftone);
    EXPECT_EQ(one->PixelValue(0, 0), Grey(128));
  }
}

TEST(RasterHalftone, EnlargingInterpolatesBetweenColours) {
  // Two pixels, black and white, stretched to 4 (both directions, and
  // mirrored): destination centres fall at source 0 - 1/4, 1/4, 3/4, 1 + 1/4;
  // outside the source the edge pixel repeats.
  const double weights[] = {0.0, 0.25, 0.75, 1.0};
  for (bool fast : {false, true}) {
    FastPathSwitch sw(fast);
    for (int srcBits : {1, 8, 24}) {
      for (bool vertical : {false, true}) {
        for (bool mirror : {false, true}) {
          // The source is two pixels, either side by side or stacked.
          auto src = Make(vertical ? 1 : 2, vertical ? 2 : 1, srcBits);
          const uint32_t table[] = {0x000000, 0xFFFFFF};
          // The table is set for the palette depths and ignored at 24 bits.
          src->SetColorTable(0, 2, table);
          // Sets the second pixel white: index 1 in a palette, 0xFFFFFF at 24 bits. The first
          // pixel stays black.
          src->SetPixelValue(vertical ? 0 : 1, vertical ? 1 : 0, srcBits == 24 ? 0xFFFFFF : 1);
          auto dst = Make(vertical ? 1 : 4, vertical ? 4 : 1, 32);
          // The fill is clipped to the target and is not grey, so it would show through if a pixel
          // were left unwritten.
          FillRect(*dst, 0, 0, 4, 4, 0x123456);
          // Mirrored, the read starts at the last source pixel with extent -2, so the weights run
          // in reverse.
          const int ext = mirror ? -2 : 2, start = mirror ? 1 : 0;
          if (vertical) {
            StretchBlt(*dst, 0, 0, 1, 4, *src, 0, start, 1, ext, RasterOp::Copy, StretchMode::Halftone);
          } else {
            StretchBlt(*dst, 0, 0, 4, 1, *src, start, 0, ext, 1, RasterOp::Copy, StretchMode::Halftone);
          }
          for (int i = 0; i < 4; ++i) {
            const double w = mirror ? weights[3 - i] : weights[i];
            // 255*0.25 = 63.75 rounds to 64, and 255*0.75 = 191.25 rounds to 191.
            const uint32_t want = Grey(static_cast<uint32_t>(std::lround(255.0 * w)));
            EXPECT_EQ(vertical ? dst->PixelValue(0, i) : dst->PixelValue(i, 0), want)
                << srcBits << " bits, pixel " << i << (vertical ? " vertical" : "") << (mirror ? " mirrored" : "");
          }
        }
      }
    }
  }
}

TEST(RasterHalftone, OneBitTargetTakesNearerOfFilteredColour) {
  // A 4x1 of black, black, white, white shrunk to 2x1 and 1x1 onto a mask.
  auto src = Make(4, 1, 24);
  // Pixels 0 and 1 stay black from Create.
  src->SetPixelValue(2, 0, 0xFFFFFF);
  src->SetPixelValue(3, 0, 0xFFFFFF);
  const uint32_t bw[] = {0x000000, 0xFFFFFF};
  auto two = Make(2, 1, 1);
  two->SetColorTable(0, 2, bw);
  StretchBlt(*two, 0, 0, 2, 1, *src, 0, 0, 4, 1, RasterOp::Copy, StretchMode::Halftone);
  // Shrinking 4 to 2 averages boxes that are each all black or all white, so they map straight to
  // 0 and 1.
  EXPECT_EQ(two->PixelValue(0, 0), 0u);
  EXPECT_EQ(two->PixelValue(1, 0), 1u);
  // 1x1: mid grey 128 is nearer white (127 away) than black (128 away).
  auto one = Make(1, 1, 1);
  one->SetColorTable(0, 2, bw);
  // One box of all four pixels averages to 127.5, which rounds to 128.
  StretchBlt(*one, 0, 0, 1, 1, *src, 0, 0, 4, 1, RasterOp::Copy, StretchMode::Halftone);
  EXPECT_EQ(one->PixelValue(0, 0), 1u);
  // Three black, one white: grey 64, nearer black.
  src->SetPixelValue(2, 0, 0);
  // Only pixel 3 is white now, giving (255+2)/4 = 64, which is 64 from black and 191 from white.
  StretchBlt(*one, 0, 0, 1, 1, *src, 0, 0, 4, 1, RasterOp::Copy, StretchMode::Halftone);
  EXPECT_EQ(one->PixelValue(0, 0), 0u);
}

TEST(RasterHalftone, MaskAndThenColourOrLeavesBackgroundUnderTransparency) {
  // The paint pair: a 1-bit mask (white = transparent) ANDed, then colours
  // (black where transparent) ORed, both stretched 2x with Halftone.
  const uint32_t bw[] = {0x000000, 0xFFFFFF};
  // White mask pixels keep the background through the AND; black ones clear it for the colour.
  auto mask = Make(2, 2, 1);
  mask->SetColorTable(0, 2, bw);
  auto colour = Make(2, 2, 24);
  // Left column transparent, right column opaque red.
  mask->SetPixelValue(0, 0, 1);
  mask->SetPixelValue(0, 1, 1);
  colour->SetPixelValue(1, 0, 0xFF0000);
  colour->SetPixelValue(1, 1, 0xFF0000);
  for (bool fast : {false, true}) {
    FastPathSwitch sw(fast);
    auto target = Make(4, 4, 32, true);
    FillRect(*target, 0, 0, 4, 4, 0x00FF00);
    // Dirty reserved bytes check that the And and the Or both leave byte 3 at 0.
    DirtyReservedBytes(*target);
    StretchBlt(*target, 0, 0, 4, 4, *mask, 0, 0, 2, 2, RasterOp::And, StretchMode::Halftone);
    StretchBlt(*target, 0, 0, 4, 4, *colour, 0, 0, 2, 2, RasterOp::Or, StretchMode::Halftone);
    // Pixel 1 takes a mask of grey 0xBF, so 0x00FF00 AND it gives 0x00BF00, and OR 0x40 red gives
    // 0x40BF00. Pixel 2 has mask grey 0x40 and red 0xBF, giving 0xBF4000.
    for (int y = 0; y < 4; ++y) {
      EXPECT_EQ(target->PixelValue(0, y), 0x00FF00u) << "background stays under the transparent edge";
      EXPECT_EQ(target->PixelValue(3, y), 0xFF0000u) << "opaque edge is the frame colour";
      // In between the two blend: green fades as red grows.
      EXPECT_EQ(target->PixelValue(1, y), 0x40BF00u);
      EXPECT_EQ(target->PixelValue(2, y), 0xBF4000u);
      // Written pixels must leave the reserved byte 0 even though it was set beforehand.
      for (int x = 0; x < 4; ++x) EXPECT_EQ(target->Line(y)[4 * x + 3], 0) << "reserved byte at " << x;
    }
  }
}

// ---------------------------------------------------------------------------
// Fast paths agree with the reference loop.

TEST(RasterFastPaths, AgreeWithReferenceOnRandomBlits) {
  // The fixed seed makes all 600 rounds repeat exactly.
  std::mt19937 rng(2024);
  const DepthPair pairs[] = {{24, 32}, {1, 32}, {8, 32}, {8, 24}, {24, 24}, {32, 32}, {1, 24}, {8, 1}, {24, 1}, {8, 8}};
  for (int round = 0; round < 600; ++round) {
    const DepthPair p = pairs[rng() % std::size(pairs)];
    const int sw = 1 + static_cast<int>(rng() % 29), sh = 1 + static_cast<int>(rng() % 11);
    const int dw = 1 + static_cast<int>(rng() % 17), dh = 1 + static_cast<int>(rng() % 15);
    auto src = Make(sw, sh, p.src);
    auto dst = Make(dw, dh, p.dst, rng() % 2 == 0);
    Randomise(*src, rng());
    Randomise(*dst, rng());
    // Half of the palette sources get grey tables, which take their own path.
    if (src->ColorTableSize() > 0 && rng() % 2 == 0) {
      // Grey tables (a black and white mask among them) take a path of their own.
      std::vector<uint32_t> greys(static_cast<size_t>(src->ColorTableSize()));
      for (auto& g : greys) g = (rng() & 0xFF) * 0x010101u;
      if (src->BitCount() == 1 && rng() % 2 == 0) greys = {0x000000, 0xFFFFFF};
      src->SetColorTable(0, static_cast<int>(greys.size()), greys.data());
    }
    // Draws evenly from the closed range [lo, hi].
    auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1)); };
    // Offsets range past both edges, and extents of either sign run up to well beyond the
    // surfaces, so clipping, mirroring, enlarging and shrinking all occur.
    const Rect8 r{pick(-4, dw), pick(-4, dh), pick(-40, 40), pick(-20, 24),
                  pick(-3, sw), pick(-3, sh), pick(-30, 30), pick(-16, 16)};
    const RasterOp op = kOps[rng() % 3];
    // Three rounds in four use Halftone.
    const StretchMode mode = rng() % 4 == 0 ? StretchMode::Nearest : StretchMode::Halftone;
    if (rng() % 2 == 0) DirtyReservedBytes(*dst);
    // Both runs start from the same bytes. The reference goes onto the clone with fast paths off,
    // the fast run onto dst with them on.
    auto ref = Clone(*dst);
    {
      FastPathSwitch off(false);
      StretchBlt(*ref, r.x, r.y, r.cx, r.cy, *src, r.sx, r.sy, r.sw, r.sh, op, mode);
    }
    {
      FastPathSwitch on(true);
      StretchBlt(*dst, r.x, r.y, r.cx, r.cy, *src, r.sx, r.sy, r.sw, r.sh, op, mode);
    }
    ASSERT_TRUE(Snapshot(*dst) == Snapshot(*ref))
        << "round " << round << " " << p.src << "->" << p.dst << " " << OpName(op) << " " << Describe(r)
        << (mode == StretchMode::Halftone ? " halftone" : " nearest");
  }
}

TEST(RasterFastPaths, RowKernelsAgreeWithReferenceOnCopiesAndMirrors) {
  // One source pixel per target pixel, read straight along (block copies at
  // every width and offset, so every run length and tail meets the word
  // kernels) or mirrored (read backwards), every op.
  std::mt19937 rng(77);
  // The pairs whose row kernels are exercised here.
  const DepthPair pairs[] = {{8, 24}, {8, 32}, {24, 32}, {8, 1}};
  for (const DepthPair& p : pairs) {
    for (int round = 0; round < 150; ++round) {
      const int sw = 1 + static_cast<int>(rng() % 40), sh = 1 + static_cast<int>(rng() % 5);
      const int dw = 1 + static_cast<int>(rng() % 45), dh = 1 + static_cast<int>(rng() % 6);
      auto src = Make(sw, sh, p.src, rng() % 2 == 0);
      auto dst = Make(dw, dh, p.dst, rng() % 2 == 0);
      Randomise(*src, rng());
      Randomise(*dst, rng());
      if (rng() % 2 == 0) DirtyReservedBytes(*dst);
      // Offsets start slightly outside the target and source, so runs get clipped at the start as
      // well as at the end.
      const int x = static_cast<int>(rng() % 9) - 4, y = static_cast<int>(rng() % 5) - 2;
      const int sx = static_cast<int>(rng() % 6) - 2, sy = static_cast<int>(rng() % 3) - 1;
      const int cx = 1 + static_cast<int>(rng() % 44), cy = 1 + static_cast<int>(rng() % 6);
      const bool mirror = rng() % 3 == 0;
      // |sw| equals cx, so each target pixel takes one source pixel. A mirrored read starts at
      // sx+cx-1 and steps back.
      const Rect8 r{x, y, cx, cy, mirror ? sx + cx - 1 : sx, sy, mirror ? -cx : cx, cy};
      const RasterOp op = kOps[rng() % 3];
      auto ref = Clone(*dst);
      {
        FastPathSwitch off(false);
        StretchBlt(*ref, r.x, r.y, r.cx, r.cy, *src, r.sx, r.sy, r.sw, r.sh, op);
      }
      {
        FastPathSwitch on(true);
        StretchBlt(*dst, r.x, r.y, r.cx, r.cy, *src, r.sx, r.sy, r.sw, r.sh, op);
      }
      ASSERT_TRUE(Snapshot(*dst) == Snapshot(*ref))
          << "round " << round << " " << p.src << "->" << p.dst << " " << OpName(op) << " " << Describe(r);
    }
  }
}

TEST(RasterFastPaths, AgreeWithReferenceOnThePaintSizes) {
  // The control's paint: 507x511 composition and mask stretched to 1152x748.
  auto colour = Make(507, 511, 24);
  // The mask keeps its random 2-entry table until the black and white table is set below.
  auto mask = Make(507, 511, 1);
  auto strip = Make(507, 511, 8);
  Randomise(*colour, 1);
  Randomise(*mask, 2);
  Randomise(*strip, 3);
  const uint32_t bw[] = {0x000000, 0xFFFFFF};
  mask->SetColorTable(0, 2, bw);
  struct Step {
    const Surface* src;
    RasterOp op;
  };
  // The paint's steps: mask by AND, colour by OR, then plain copies of the 8-bit strip and the
  // colour.
  const Step steps[] = {{mask.get(), RasterOp::And},
                        {colour.get(), RasterOp::Or},
                        {strip.get(), RasterOp::Copy},
                        {colour.get(), RasterOp::Copy}};
  for (const Step& s : steps) {
    // 1152x748 enlarges the 507x511 source and 300x200 shrinks it, so both filter directions are
    // compared.
    for (auto [w, h] : {std::pair{1152, 748}, {300, 200}}) {
      auto fast = Make(w, h, 32, true);
      Randomise(*fast, 4);
      DirtyReservedBytes(*fast);
      auto ref = Clone(*fast);
      {
        FastPathSwitch off(false);
        StretchBlt(*ref, 0, 0, w, h, *s.src, 0, 0, 507, 511, s.op, StretchMode::Halftone);
      }
      {
        FastPathSwitch on(true);
        StretchBlt(*fast, 0, 0, w, h, *s.src, 0, 0, 507, 511, s.op, StretchMode::Halftone);
      }
      EXPECT_TRUE(Snapshot(*fast) == Snapshot(*ref)) << s.src->BitCount() << " bits " << OpName(s.op) << " " << w;
    }
  }
}

}  // namespace
}  // namespace qm::render

namespace qm::render {
namespace {

// ---------------------------------------------------------------------------
// The fused masked paint equals the mask blit (AND) followed by the colour
// blit (OR), each run by the reference loop.

void TwoPassReference(Surface& dst, const Rect8& r, const Surface& colour, const Surface& mask, StretchMode mode) {
  // Fast paths are off for both blits inside this scope and restored on return.
  FastPathSwitch off(false);
  StretchBlt(dst, r.x, r.y, r.cx, r.cy, mask, r.sx, r.sy, r.sw, r.sh, RasterOp::And, mode);
  StretchBlt(dst, r.x, r.y, r.cx, r.cy, colour, r.sx, r.sy, r.sw, r.sh, RasterOp::Or, mode);
}

TEST(RasterMaskedPaint, AgreesWithTwoReferenceBlitsOnRandomInputs) {
  std::mt19937 rng(77);
  const int colourDepths[] = {24, 8, 32, 1};
  for (int round = 0; round < 800; ++round) {
    const int sw = 1 + static_cast<int>(rng() % 31), sh = 1 + static_cast<int>(rng() % 13);
    const int dw = 1 + static_cast<int>(rng() % 40), dh = 1 + static_cast<int>(rng() % 17);
    auto colour = Make(sw, sh, colourDepths[rng() % 4]);
    // The mask is 1-bit in three rounds of four and 8-bit otherwise, the same size as the colour.
    auto mask = Make(sw, sh, rng() % 4 == 0 ? 8 : 1);
    // Mostly 32-bit targets (the fused pass), some 24-bit (two blits).
    auto dst = Make(dw, dh, rng() % 5 == 0 ? 24 : 32, rng() % 2 == 0);
    Randomise(*colour, rng());
    Randomise(*mask, rng());
    Randomise(*dst, rng());
    // In three rounds of four the mask gets a grey table. A 1-bit mask gets pure black and white
    // half of those times.
    if (rng() % 4 != 0) {
      // Grey masks (black and white, two other greys, 256 greys) ride along
      // with the colours through one filter; other tables run on their own.
      std::vector<uint32_t> greys(static_cast<size_t>(mask->ColorTableSize()));
      for (auto& g : greys) g = (rng() & 0xFF) * 0x010101u;
      if (mask->BitCount() == 1 && rng() % 2 == 0) greys = {0x000000, 0xFFFFFF};
      mask->SetColorTable(0, static_cast<int>(greys.size()), greys.data());
    }
    if (rng() % 2 == 0) DirtyReservedBytes(*dst);
    // Draws evenly from the closed range [lo, hi].
    auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1)); };
    // Enlarging, shrinking and equal sizes, mirrored and clipped.
    Rect8 r{pick(-5, dw), pick(-5, dh), pick(-90, 90), pick(-40, 40),
            pick(-3, sw), pick(-3, sh), pick(-34, 34), pick(-15, 15)};
    // One round in four uses plain full surfaces, unclipped and unmirrored.
    if (rng() % 4 == 0) r = Rect8{0, 0, dw, dh, 0, 0, sw, sh};
    const StretchMode mode = rng() % 5 == 0 ? StretchMode::Nearest : StretchMode::Halftone;
    auto ref = Clone(*dst);
    // The expected result comes from two reference blits on a clone of the same starting bytes.
    TwoPassReference(*ref, r, *colour, *mask, mode);
    {
      FastPathSwitch on(true);
      // The fused call runs with fast paths on, against the two-blit reference.
      StretchBltMasked(*dst, r.x, r.y, r.cx, r.cy, *colour, *mask, r.sx, r.sy, r.sw, r.sh, mode);
    }
    ASSERT_TRUE(Snapshot(*dst) == Snapshot(*ref))
        << "round " << round << " colour " << colour->BitCount() << " mask " << mask->BitCount() << " -> "
        << dst->BitCount() << " " << Describe(r) << (mode == StretchMode::Halftone ? " halftone" : " nearest");
  }
}

TEST(RasterMaskedPaint, AgreesWithTwoReferenceBlitsAtThePaintSizes) {
  // The clock's composition and mask, 507x511, onto its 1152x748 box and a
  // shrunken one, with the mask in blobs like transparent areas.
  auto colour = Make(507, 511, 24);
  auto mask = Make(507, 511, 1);
  Randomise(*colour, 5);
  const uint32_t bw[] = {0x000000, 0xFFFFFF};
  mask->SetColorTable(0, 2, bw);
  for (int y = 0; y < 511; ++y) {
    // Blocks 17 by 13 pixels, one diagonal band of three white (transparent), the rest black.
    for (int x = 0; x < 507; ++x) mask->SetPixelValue(x, y, (x / 17 + y / 13) % 3 == 0 ? 1 : 0);
  }
  // The target is enlarged, shrunk, and copied at equal size.
  for (auto [w, h] : {std::pair{1152, 748}, {300, 200}, {507, 511}}) {
    auto fast = Make(w, h, 32, true);
    Randomise(*fast, 6);
    DirtyReservedBytes(*fast);
    auto ref = Clone(*fast);
    // The box covers the whole target and the whole source.
    TwoPassReference(*ref, Rect8{0, 0, w, h, 0, 0, 507, 511}, *colour, *mask, StretchMode::Halftone);
    StretchBltMasked(*fast, 0, 0, w, h, *colour, *mask, 0, 0, 507, 511, StretchMode::Halftone);
    EXPECT_TRUE(Snapshot(*fast) == Snapshot(*ref)) << w << "x" << h;
  }
}

TEST(RasterMaskedPaint, KnownPixelsAndTheCasesThatRunAsTwoBlits) {
  // Left column transparent (mask white, colour black), right column red:
  // the background shows on the left, red on the right, a blend between.
  const uint32_t bw[] = {0x000000, 0xFFFFFF};
  auto mask = Make(2, 2, 1);
  mask->SetColorTable(0, 2, bw);
  auto colour = Make(2, 2, 24);
  mask->SetPixelValue(0, 0, 1);
  mask->SetPixelValue(0, 1, 1);
  colour->SetPixelValue(1, 0, 0xFF0000);
  colour->SetPixelValue(1, 1, 0xFF0000);
  auto smallMask = Make(1, 2, 1);
  smallMask->SetColorTable(0, 2, bw);
  smallMask->SetPixelValue(0, 0, 1);
  smallMask->SetPixelValue(0, 1, 1);
  struct Case {
    const char* name;
    int depth;
    const Surface* mask;
    bool fast;
  };
  // Each case is checked against the same two-blit reference: the fused path, a 24-bit target, a
  // mask narrower than the colour, and the reference loop.
  const Case cases[] = {{"fused", 32, mask.get(), true},
                        {"24-bit target", 24, mask.get(), true},
                        {"mask of another size", 32, smallMask.get(), true},
                        {"reference loop", 32, mask.get(), false}};
  for (const Case& c : cases) {
    FastPathSwitch sw(c.fast);
    auto target = Make(4, 4, c.depth, true);
    FillRect(*target, 0, 0, 4, 4, 0x00FF00);
    DirtyReservedBytes(*target);
    auto ref = Clone(*target);
    TwoPassReference(*ref, Rect8{0, 0, 4, 4, 0, 0, 2, 2}, *colour, *c.mask, StretchMode::Halftone);
    StretchBltMasked(*target, 0, 0, 4, 4, *colour, *c.mask, 0, 0, 2, 2, StretchMode::Halftone);
    EXPECT_TRUE(Snapshot(*target) == Snapshot(*ref)) << c.name;
    EXPECT_EQ(target->PixelValue(0, 1), 0x00FF00u) << c.name;
    // The 1-wide mask has no pixel at source x 1, so the AND leaves the right half green and the
    // OR adds red on top.
    if (c.mask != mask.get()) {
      // The 1-pixel-wide mask reaches only the left half: green stays under red.
      EXPECT_EQ(target->PixelValue(3, 1), 0xFFFF00u) << c.name;
    } else {
      EXPECT_EQ(target->PixelValue(3, 1), 0xFF0000u) << c.name;
      EXPECT_EQ(target->PixelValue(1, 2), 0x40BF00u) << c.name;
      EXPECT_EQ(target->PixelValue(2, 2), 0xBF4000u) << c.name;
    }
  }
  // The colour source being the target: as with two blits, the colours are
  // read after the mask has been ANDed in.
  auto target = Make(4, 4, 32, true);
  // Random start, so the colours read back from the target differ from pixel to pixel.
  Randomise(*target, 9);
  auto ref = Clone(*target);
  // The reference also passes its own target as the colour source, so both read colours after the
  // AND.
  TwoPassReference(*ref, Rect8{0, 0, 4, 4, 0, 0, 2, 2}, *ref, *mask, StretchMode::Halftone);
  // Here the target is both the colour source and the destination.
  StretchBltMasked(*target, 0, 0, 4, 4, *target, *mask, 0, 0, 2, 2, StretchMode::Halftone);
  EXPECT_TRUE(Snapshot(*target) == Snapshot(*ref)) << "colour source is the target";
}

}  // namespace
}  // namespace qm::render

namespace qm::render {
namespace {

// ---------------------------------------------------------------------------
// Shrinking by more than 2:1 runs its own loop; it equals the reference loop
// and the general filter loops, for every source depth and raster op, with
// the mask fused or not, mirrored and clipped.

class RasterShrink : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter: 256-bit registers where the processor has them, or the
  // 128-bit loops.
  void SetUp() override { SetShrinkWideRegisters(GetParam()); }
  // Sets wide registers back to true after each test, so later tests run with them where the
  // processor has them.
  void TearDown() override { SetShrinkWideRegisters(true); }
};

// Each test runs once with wide registers and once with the 128-bit loops.
INSTANTIATE_TEST_SUITE_P(Registers, RasterShrink, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? std::string("Wide") : std::string("Narrow"); });

TEST_P(RasterShrink, AgreesWithReferenceAtLargeRatios) {
  std::mt19937 rng(4000);
  // For example, 640x480 to 16x12 is 40:1 on both axes, 403x211 to 37x211 shrinks only x, and
  // 200x50 to 9x120 shrinks x about 22:1 while enlarging y.
  struct Size {
    int sw, sh, dw, dh;
  };
  // 2.1:1 up to 40:1, one axis or both, the other enlarging or equal.
  const Size sizes[] = {{400, 300, 190, 140}, {400, 300, 100, 75}, {640, 480, 16, 12},  {403, 211, 37, 211},
                        {97, 389, 97, 45},    {200, 50, 9, 120},   {520, 380, 230, 170}};
  const int depths[] = {8, 24, 32, 1};
  for (const Size& z : sizes) {
    for (int depth : depths) {
      auto src = Make(z.sw, z.sh, depth);
      Randomise(*src, rng());
      auto mask = Make(z.sw, z.sh, 1);
      Randomise(*mask, rng());
      const uint32_t bw[] = {0x000000, 0xFFFFFF};
      // Two masks in three get black and white; the rest keep Randomise's random two-entry table.
      if (rng() % 3 != 0) mask->SetColorTable(0, 2, bw);
      const int dstDepth = rng() % 4 == 0 ? 24 : 32;
      const bool mirrorX = rng() % 3 == 0, mirrorY = rng() % 3 == 0;
      // Sometimes clipped on the target and on the source.
      const bool clip = rng() % 3 == 0;
      // When clipped, the target starts at (-7,5). A forward source read starts at x -11, and a
      // mirrored one starts 9 past the last column.
      const Rect8 r{clip ? -7 : 0,
                    clip ? 5 : 0,
                    mirrorX ? -z.dw : z.dw,
                    mirrorY ? -z.dh : z.dh,
                    mirrorX ? z.sw - 1 + (clip ? 9 : 0) : (clip ? -11 : 0),
                    mirrorY ? z.sh - 1 : 0,
                    mirrorX ? -z.sw : z.sw,
                    mirrorY ? -z.sh : z.sh};
      const RasterOp op = kOps[rng() % 3];
      // The target is 3 pixels wider and 2 taller than the box, so pixels outside the box must
      // stay as they were.
      auto base = Make(z.dw + 3, z.dh + 2, dstDepth, rng() % 2 == 0);
      Randomise(*base, rng());
      DirtyReservedBytes(*base);
      const std::string what = std::to_string(depth) + "->" + std::to_string(dstDepth) + " " + OpName(op) + " " +
                               Describe(r) + " from " + std::to_string(z.sw) + "x" + std::to_string(z.sh);

      auto ref = Clone(*base);
      auto general = Clone(*base);
      auto fast = Clone(*base);
      {
        FastPathSwitch off(false);
        StretchBlt(*ref, r.x, r.y, r.cx, r.cy, *src, r.sx, r.sy, r.sw, r.sh, op, StretchMode::Halftone);
      }
      // With fast paths on, switching the shrink path off gives the general filter loops and
      // switching it on gives the shrink loop. The switch is left on after each pass.
      SetShrinkFastPath(false);
      StretchBlt(*general, r.x, r.y, r.cx, r.cy, *src, r.sx, r.sy, r.sw, r.sh, op, StretchMode::Halftone);
      SetShrinkFastPath(true);
      StretchBlt(*fast, r.x, r.y, r.cx, r.cy, *src, r.sx, r.sy, r.sw, r.sh, op, StretchMode::Halftone);
      // EXPECT for the general loops, so the shrink-path comparison still runs after a mismatch
      // here.
      EXPECT_TRUE(Snapshot(*general) == Snapshot(*ref)) << "general loops " << what;
      ASSERT_TRUE(Snapshot(*fast) == Snapshot(*ref)) << "shrink path " << what;

      auto refMasked = Clone(*base);
      auto fastMasked = Clone(*base);
      // The fused masked call must also equal the AND then OR pair run by the reference loop.
      TwoPassReference(*refMasked, r, *src, *mask, StretchMode::Halftone);
      StretchBltMasked(*fastMasked, r.x, r.y, r.cx, r.cy, *src, *mask, r.sx, r.sy, r.sw, r.sh, StretchMode::Halftone);
      ASSERT_TRUE(Snapshot(*fastMasked) == Snapshot(*refMasked)) << "masked " << what;
    }
  }
}

TEST_P(RasterShrink, BoxAverageOfKnownPixels) {
  // 9x3 onto 3x1: each target pixel is the mean of a 3x3 box, rounded.
  auto src = Make(9, 3, 24);
  // Three 3x3 boxes side by side. The first holds two blacks and one blue per row, the second is
  // all red, and the third is all one colour.
  const uint32_t boxes[3][3] = {
      {0x000000, 0x000000, 0x0000FF}, {0xFF0000, 0xFF0000, 0xFF0000}, {0x102030, 0x102030, 0x102030}};
  // Each row uses the box's colours rotated by y, so every box holds each of its three colours
  // three times. The first box's mean blue is 3*255/9 = 85.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 9; ++x) src->SetPixelValue(x, y, boxes[x / 3][(x % 3 + y) % 3]);
  for (bool fast : {false, true}) {
    FastPathSwitch sw(fast);
    auto dst = Make(3, 1, 32, true);
    // Shrinking 9x3 to 3x1 averages one 3x3 box into each target pixel.
    StretchBlt(*dst, 0, 0, 3, 1, *src, 0, 0, 9, 3, RasterOp::Copy, StretchMode::Halftone);
    EXPECT_EQ(dst->PixelValue(0, 0), 0x000055u) << fast;  // 255 / 3
    EXPECT_EQ(dst->PixelValue(1, 0), 0xFF0000u) << fast;
    EXPECT_EQ(dst->PixelValue(2, 0), 0x102030u) << fast;
  }
}

}  // namespace
}  // namespace qm::render
