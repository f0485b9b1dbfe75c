// Palette access and the snapshot of a frame.
#include <gtest/gtest.h>

#include "control/support/control_harness.h"
#include "gif/picture_decoder.h"
#include "host/error.h"

namespace qm::test {
namespace {

// Builds a dimensioned array with the given lower bound, the shape GetPalette and SetPalette take;
// the bound is kept so a test can see whether a call rewrote it.
PaletteArray Palette(int32_t lowerBound, std::vector<int32_t> values) {
  PaletteArray p;
  p.dimensioned = true;
  p.lowerBound = lowerBound;
  p.values = std::move(values);
  return p;
}

// Turns a table of Rgb entries into the int32 colours a PaletteArray holds, through ToColor, so an
// expected table compares element by element with what GetPalette returns.
std::vector<int32_t> Colors(const std::vector<Rgb>& t) {
  std::vector<int32_t> v;
  for (const Rgb& c : t) v.push_back(static_cast<int32_t>(ToColor(c)));
  return v;
}

// Frame 1 on a 256-colour global table, frame 2 with a local table of 4,
// frame 3 on the global table again.
std::vector<uint8_t> ThreeTables() {
  GifSpec s;
  s.globalTable = Gray(256);
  Frame a = SolidFrame(4, 4, 200, Control(1, 10));
  Frame b = SolidFrame(4, 4, 2, Control(1, 10));
  // Only frame 2 gets a table of its own, so palette index 2 names a local table while frames 1
  // and 3 fall back on the global one.
  b.image.localTable = Gray(4, 50);
  Frame c = SolidFrame(4, 4, 7, Control(1, 10));
  s.frames = {a, b, c};
  return MakeGif(s);
}

// Index 0 reads the global table and index N the local table of frame N; frames without one (1 and
// 3), an index past the last frame (4) and a negative index return false.
TEST(Palette, GetCopiesGlobalAndLocalTables) {
  Harness h;
  ASSERT_TRUE(h.Load(ThreeTables()));
  struct Row {
    int32_t index;
    bool result;
    std::vector<int32_t> expected;  // when result
  };
  // The sentinel starts at bound 3, so a failed call is seen to leave both the bound and the
  // values alone, while a success rebases the copy to bound 0.
  const std::vector<int32_t> untouched = {11, 22};
  for (const Row& r : {Row{0, true, Colors(Gray(256))}, Row{1, false, {}}, Row{2, true, Colors(Gray(4, 50))},
                       Row{3, false, {}}, Row{4, false, {}}, Row{-1, false, {}}}) {
    PaletteArray a = Palette(3, untouched);
    EXPECT_EQ(h.ctl->GetPalette(r.index, a), r.result) << r.index;
    if (r.result) {
      EXPECT_EQ(a.lowerBound, 0);
      EXPECT_EQ(a.values, r.expected) << r.index;
    } else {
      EXPECT_EQ(a.lowerBound, 3);
      EXPECT_EQ(a.values, untouched) << r.index;
    }
  }
  EXPECT_EQ(h.ctl->Action(), 0);  // build still pending: nothing was paused or started
}

TEST(Palette, NothingLoadedGivesNothing) {
  Harness h;
  PaletteArray a = Palette(0, {1});
  EXPECT_FALSE(h.ctl->GetPalette(0, a));
  EXPECT_FALSE(h.ctl->SetPalette(0, a));
  EXPECT_EQ(a.values, (std::vector<int32_t>{1}));
}

// One SetPalette case: the index and array passed in, the expected return, and entry 0 of the
// affected table read back afterwards.
struct SetRow {
  const char* name;
  int32_t index;
  PaletteArray array;
  bool result;
  int32_t firstEntry;  // entry 0 of the table afterwards
};

class SetPaletteRows : public ::testing::TestWithParam<SetRow> {};

// Consecutive values from start, e.g. Seq(3, 1000) gives {1000, 1001, 1002}, so every copied entry
// can be told apart.
std::vector<int32_t> Seq(size_t n, int32_t start) {
  std::vector<int32_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = start + static_cast<int32_t>(i);
  return v;
}

TEST_P(SetPaletteRows, CopyOnlyWhenTheArrayCoversTheTable) {
  const SetRow& r = GetParam();
  Harness h;
  ASSERT_TRUE(h.Load(ThreeTables()));
  h.FinishBuild();
  EXPECT_EQ(h.ctl->SetPalette(r.index, r.array), r.result);
  PaletteArray out;
  // Local rows read table 2 back and every other row the global table, so a refused write shows
  // the unchanged entry 0 of the table it aimed at.
  ASSERT_TRUE(h.ctl->GetPalette(r.index == 2 ? 2 : 0, out));
  EXPECT_EQ(out.values[0], r.firstEntry);
  if (r.result) {
    ASSERT_EQ(out.values.size(), r.index == 2 ? 4u : 256u);  // the count stays
    // Entries compare with the low 24 bits of what was written: in TopByteDropped 0x7F000001 reads
    // back as 1. Array elements past the table's size are never compared.
    for (size_t k = 0; k < out.values.size(); ++k) EXPECT_EQ(out.values[k], r.array.values[k] & 0xFFFFFF) << k;
  }
  EXPECT_EQ(h.ctl->Action(), 1);
}

PaletteArray Undimensioned() { return PaletteArray{}; }

// The array must cover the whole table counting from its lower bound: 255 entries fail for the
// 256-entry global table and 3 for the local table of 4, while 300 copy the first 256. A lower
// bound of 5 still puts the first element into entry 0 (7000). Index 1 has no local table and 9 is
// past the last frame, so both refuse.
INSTANTIATE_TEST_SUITE_P(Rows, SetPaletteRows,
                         ::testing::Values(SetRow{"GlobalShort255", 0, Palette(0, Seq(255, 1000)), false, 0x00FF00},
                                           SetRow{"Global300CopiesFirst256", 0, Palette(0, Seq(300, 1000)), true, 1000},
                                           SetRow{"LowerBoundFive", 0, Palette(5, Seq(256, 7000)), true, 7000},
                                           SetRow{"LocalExact", 2, Palette(0, {0x0A0B0C, 2, 3, 4}), true, 0x0A0B0C},
                                           SetRow{"LocalTooShort", 2, Palette(0, {9, 9, 9}), false, 0x32FF32},
                                           SetRow{"Empty", 0, Palette(0, {}), false, 0x00FF00},
                                           SetRow{"NeverDimensioned", 0, Undimensioned(), false, 0x00FF00},
                                           SetRow{"FrameOnGlobalTable", 1, Palette(0, Seq(256, 5)), false, 0x00FF00},
                                           SetRow{"BeyondLastFrame", 9, Palette(0, Seq(256, 5)), false, 0x00FF00},
                                           SetRow{"TopByteDropped", 0,
                                                  Palette(0, Seq(256, static_cast<int32_t>(0x7F000001))), true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// With Action 1 a new palette repaints nothing at once and the frame timer stays armed; after
// SetAction(2) the same call refreshes the surface once and leaves Action at 2.
TEST(Palette, SetPaletteRepaintsWhenStoppedAndWaitsForTheNextFrameWhenPlaying) {
  Harness h;
  ASSERT_TRUE(h.Load(ThreeTables()));
  h.FinishBuild();
  int before = h.surface.RefreshCount();
  ASSERT_TRUE(h.ctl->SetPalette(0, Palette(0, Seq(256, 1))));
  EXPECT_EQ(h.surface.RefreshCount(), before);
  EXPECT_EQ(h.ctl->Action(), 1);
  EXPECT_TRUE(h.Pump().IsArmed(h.FrameTimer()));
  h.ctl->SetAction(2);
  before = h.surface.RefreshCount();
  ASSERT_TRUE(h.ctl->SetPalette(0, Palette(0, Seq(256, 2))));
  EXPECT_EQ(h.surface.RefreshCount(), before + 1);
  EXPECT_EQ(h.ctl->Action(), 2);
}

// Frame 1 is a solid fill of index 200, so its centre pixel follows global entry 200; frame 2 is
// index 2 of its own local table and keeps its colour after the global change.
TEST(Palette, PaintedColourFollowsSetPalette) {
  Harness h(4, 4);
  ASSERT_TRUE(h.Load(ThreeTables()));
  h.FinishBuild();
  h.ctl->SetAction(0);
  auto target = render::Surface::Create(4, 4, 32);
  ASSERT_TRUE(h.ctl->PaintFrame(1, *target));
  EXPECT_EQ(target->PixelColor(2, 2), ToColor(Gray(256)[200]));
  std::vector<int32_t> v = Colors(Gray(256));
  v[200] = 0x123456;
  ASSERT_TRUE(h.ctl->SetPalette(0, Palette(0, v)));
  ASSERT_TRUE(h.ctl->PaintFrame(1, *target));
  EXPECT_EQ(target->PixelColor(2, 2), 0x123456u);
  ASSERT_TRUE(h.ctl->PaintFrame(2, *target));
  EXPECT_EQ(target->PixelColor(2, 2), ToColor(Gray(4, 50)[2]));  // local table untouched
}

// Only local tables here: asking for the global table raises ControlError 9 instead of returning
// false, the array keeps {5}, and playback stays on with the frame timer armed.
TEST(Palette, GetPaletteWithoutGlobalTableRaisesAndKeepsPlaying) {
  GifSpec s;
  s.globalTable = {};
  Frame a = SolidFrame(4, 4, 1, Control(1, 10));
  a.image.localTable = Gray(4);
  Frame b = a;
  s.frames = {a, b};
  Harness h;
  ASSERT_TRUE(h.Load(MakeGif(s)));
  h.FinishBuild();
  PaletteArray arr = Palette(0, {5});
  try {
    h.ctl->GetPalette(0, arr);
    FAIL() << "no error";
  } catch (const ControlError& e) {
    EXPECT_EQ(e.number(), 9);
  }
  EXPECT_EQ(arr.values, (std::vector<int32_t>{5}));
  EXPECT_EQ(h.ctl->Action(), 1);
  EXPECT_TRUE(h.Pump().IsArmed(h.FrameTimer()));
  EXPECT_TRUE(h.ctl->SetPalette(0, Palette(0, Seq(4, 1))));  // nothing to change: true
}

// Restore before any Cache returns false; Cache returns true once, then false while a copy is
// held. Restore(false) puts the tables back and keeps the copy, so it succeeds twice;
// Restore(true) also drops it, so the next Restore(false) fails. A Load drops it as well.
TEST(Palette, CacheAndRestoreSequences) {
  Harness h;
  ASSERT_TRUE(h.Load(ThreeTables()));
  EXPECT_FALSE(h.ctl->RestoreColorTables(false));
  EXPECT_TRUE(h.ctl->CacheColorTables());
  EXPECT_FALSE(h.ctl->CacheColorTables());
  ASSERT_TRUE(h.ctl->SetPalette(0, Palette(0, Seq(256, 1))));
  EXPECT_TRUE(h.ctl->RestoreColorTables(false));
  EXPECT_TRUE(h.ctl->RestoreColorTables(false));
  PaletteArray a;
  ASSERT_TRUE(h.ctl->GetPalette(0, a));
  EXPECT_EQ(a.values, Colors(Gray(256)));
  EXPECT_TRUE(h.ctl->RestoreColorTables(true));
  EXPECT_FALSE(h.ctl->RestoreColorTables(false));
  EXPECT_TRUE(h.ctl->CacheColorTables());
  ASSERT_TRUE(h.Load(ThreeTables()));
  EXPECT_FALSE(h.ctl->RestoreColorTables(false));
  EXPECT_TRUE(h.ctl->CacheColorTables());  // a load dropped the held copy

  Harness empty;  // caching works with nothing loaded
  EXPECT_TRUE(empty.ctl->CacheColorTables());
  EXPECT_TRUE(empty.ctl->RestoreColorTables(true));
}

// Frames: a 4 x 4 ramp, a shorter 3 x 2 frame at (1, 1), a transparent frame.
std::vector<uint8_t> SnapshotGif() {
  GifSpec s;
  Frame a;
  a.image.width = 4;
  a.image.height = 4;
  a.image.indices = Ramp(4, 4, 4);
  a.gce = Control(1, 10);
  Frame b;
  b.image.left = 1;
  b.image.top = 1;
  b.image.width = 3;
  b.image.height = 2;
  b.image.indices = {3, 2, 1, 0, 1, 2};
  b.gce = Control(0, 10);
  Frame c;
  c.image.width = 4;
  c.image.height = 3;
  c.image.indices = Ramp(4, 3, 4, 2);
  // The third Control argument is the transparent index, which the snapshot of frame 3 reports as
  // transIndex 2.
  c.gce = Control(1, 10, 2);
  s.frames = {a, b, c};
  return MakeGif(s);
}

TEST(Snapshot, NothingLoadedIsNull) {
  Harness h;
  EXPECT_EQ(h.ctl->AnimatedGIF(), nullptr);
  EXPECT_TRUE(h.ctl->SnapshotGifBytes(1).empty());
}

// Each snapshot is the frame alone, at its own size and with its own indices, not the composed 4 x
// 4 screen: frame 2 decodes as 3 x 2. Frames are numbered from 1.
TEST(Snapshot, EachFrameDecodesToItsIndices) {
  struct Row {
    int32_t frame;
    int w, h;
    std::vector<uint8_t> indices;
    int transIndex;
  };
  const std::vector<Row> rows = {
      {1, 4, 4, Ramp(4, 4, 4), -1}, {2, 3, 2, {3, 2, 1, 0, 1, 2}, -1}, {3, 4, 3, Ramp(4, 3, 4, 2), 2}};
  for (bool run : {true, false}) {
    Harness h(100, 100, run);
    ASSERT_TRUE(h.Load(SnapshotGif()));
    h.FinishBuild();
    for (const Row& r : rows) {
      if (!run && r.frame > 1) {
        EXPECT_TRUE(h.ctl->SnapshotGifBytes(r.frame).empty());  // design mode builds frame 1 only
        continue;
      }
      const std::vector<uint8_t> bytes = h.ctl->SnapshotGifBytes(r.frame);
      ASSERT_FALSE(bytes.empty()) << r.frame;
      PicturePtr pic = gif::PictureFromBytes(bytes.data(), bytes.size());
      ASSERT_NE(pic, nullptr) << r.frame;
      EXPECT_EQ(pic->width, r.w);
      EXPECT_EQ(pic->height, r.h);
      EXPECT_EQ(pic->indices, r.indices) << r.frame;
      EXPECT_EQ(pic->transIndex, r.transIndex) << r.frame;
      ASSERT_GE(pic->paletteSize, 4);
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(pic->palette[static_cast<size_t>(k)], ToColor(Gray(4)[static_cast<size_t>(k)]));
    }
  }
}

// After the build, Action 3 moves playback one frame on, to frame 2, and AnimatedGIF returns that
// frame's own 3 x 2 picture.
TEST(Snapshot, AnimatedGifReadsTheCurrentFrame) {
  Harness h;
  ASSERT_TRUE(h.Load(SnapshotGif()));
  h.FinishBuild();
  h.ctl->SetAction(3);
  ASSERT_EQ(h.ctl->CurrentFrame(), 2);
  PicturePtr pic = h.ctl->AnimatedGIF();
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->width, 3);
  EXPECT_EQ(pic->indices, (std::vector<uint8_t>{3, 2, 1, 0, 1, 2}));
}

// Before FinishBuild only frame 1 exists, so frames 2 and 3 give empty snapshots and PaintFrame(2)
// fails; 0 and 4 lie outside 1 to 3 and stay empty. Once the build ends, both work.
TEST(Snapshot, FrameNotYetBuiltIsEmpty) {
  Harness h;
  ASSERT_TRUE(h.Load(SnapshotGif()));
  EXPECT_FALSE(h.ctl->SnapshotGifBytes(1).empty());
  EXPECT_TRUE(h.ctl->SnapshotGifBytes(2).empty());
  EXPECT_TRUE(h.ctl->SnapshotGifBytes(3).empty());
  EXPECT_TRUE(h.ctl->SnapshotGifBytes(0).empty());
  EXPECT_TRUE(h.ctl->SnapshotGifBytes(4).empty());
  auto target = render::Surface::Create(4, 4, 32);
  EXPECT_FALSE(h.ctl->PaintFrame(2, *target));
  h.FinishBuild();
  EXPECT_FALSE(h.ctl->SnapshotGifBytes(3).empty());
  EXPECT_TRUE(h.ctl->PaintFrame(2, *target));
}

}  // namespace
}  // namespace qm::test
