// Frames over time: the background build in slices, frames kept compressed
// beyond the frame-store budget, the memory budget of a load, frame
// deadlines, and stops, steps, palette calls and mirroring while frames
// 2..N are still being built.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "control/support/control_harness.h"
#include "render/surface.h"

namespace qm::test {
namespace {

using Log = std::vector<std::string>;

// n frames over a 12 x 9 extent: frame k placed and sized by k, indices a
// ramp that differs by row and frame, disposals 0..3 in turn, a transparent
// index on every third frame, a local table on frames 2, 7, 12 ..., every
// fourth frame from 3 interlaced, and frame 4's image data damaged (the
// decoder refuses it, so it shows index 0).
std::vector<uint8_t> MixedFrames(int n) {
  GifSpec spec;
  spec.screenWidth = 12;
  spec.screenHeight = 9;
  spec.globalTable = Gray(16);
  for (int k = 1; k <= n; ++k) {
    Frame f;
    f.image.left = static_cast<uint16_t>(k % 3);
    f.image.top = static_cast<uint16_t>(k % 2);
    f.image.width = static_cast<uint16_t>(12 - 2 * (k % 3));
    f.image.height = static_cast<uint16_t>(9 - (k % 4));
    f.image.indices = Ramp(f.image.width, f.image.height, 16, k + 1);
    if (k % 5 == 2) {
      f.image.localTable = Gray(8, static_cast<uint8_t>(k));
      f.image.indices = Ramp(f.image.width, f.image.height, 8, k);
    }
    f.image.interlaced = k % 4 == 3;
    if (k == 4) f.image.rawData = std::vector<uint8_t>{0x02, 0xFF, 0xFF, 0x00};
    f.gce = Control(static_cast<uint8_t>(k % 4), 10, k % 3 == 0 ? 5 : -1);
    spec.frames.push_back(f);
  }
  return MakeGif(spec);
}

std::vector<uint8_t> Pixels(const render::Surface& s) { return {s.Bits(), s.Bits() + s.SizeBytes()}; }

// What the control puts on a cleared 32-bit target of its size.
std::vector<uint8_t> Paint(Harness& h) {
  auto target = render::Surface::Create(h.surface.InnerWidth(), h.surface.InnerHeight(), 32, true);
  h.ctl->UserControl_Paint(*target);
  return Pixels(*target);
}

// The bytes of a strip of `slots` slots for MixedFrames (widest 12, tallest 9).
int64_t SlotBytes(int slots) { return static_cast<int64_t>(render::BytesPerRow(8, 12 * slots)) * 9; }

// ---- Frame store: decoded on demand, equal to the strip ---------------------------

struct StoreRow {
  const char* name;
  int frames;
  int slots;
  int32_t width;  // the control's inner size: stretched unless 12 x 9
  int32_t height;
  int32_t mirrorAtTick;  // 0: never
};

class FrameStoreEquality : public ::testing::TestWithParam<StoreRow> {};

TEST_P(FrameStoreEquality, FramesDecodedOnDemandPaintAndSnapshotAsTheStrip) {
  const StoreRow& r = GetParam();
  const std::vector<uint8_t> gif = MixedFrames(r.frames);
  Harness strip(r.width, r.height);
  Harness onDemand(r.width, r.height);
  ucAniGIFMemorySettings settings;
  settings.frameStoreBudget = SlotBytes(r.slots);
  onDemand.ctl->SetMemorySettings(settings);
  ASSERT_TRUE(strip.Load(gif));
  ASSERT_TRUE(onDemand.Load(gif));
  ASSERT_FALSE(strip.ctl->FramesOnDemand());
  ASSERT_TRUE(onDemand.ctl->FramesOnDemand());
  EXPECT_EQ(onDemand.ctl->Pixels().Strip()->Width(), 12 * r.slots);
  // Frame 1 shows before the background build has run.
  EXPECT_EQ(Paint(onDemand), Paint(strip));
  strip.FinishBuild();
  onDemand.FinishBuild();
  EXPECT_TRUE(onDemand.ctl->State().g.GifBytes.empty()) << "a save after a run-mode load writes no GIF";

  PaletteArray changed;
  changed.dimensioned = true;
  for (int k = 0; k < 16; ++k) changed.values.push_back(0x102030 * (k + 1) & 0xFFFFFF);
  for (int tick = 0; tick < 3 * r.frames + 2; ++tick) {
    ASSERT_EQ(strip.ctl->CurrentFrame(), onDemand.ctl->CurrentFrame());
    const int32_t k = strip.ctl->CurrentFrame();
    EXPECT_EQ(Paint(onDemand), Paint(strip)) << "tick " << tick << ", frame " << k;
    EXPECT_EQ(onDemand.ctl->SnapshotGifBytes(k), strip.ctl->SnapshotGifBytes(k)) << "frame " << k;
    if (tick == r.frames + 1) {
      // A palette change in the middle, and one of a frame's local table.
      EXPECT_TRUE(strip.ctl->SetPalette(0, changed));
      EXPECT_TRUE(onDemand.ctl->SetPalette(0, changed));
      EXPECT_EQ(strip.ctl->SetPalette(2, changed), onDemand.ctl->SetPalette(2, changed));
    }
    if (tick == r.mirrorAtTick) {
      strip.ctl->SetMirrored(3);
      onDemand.ctl->SetMirrored(3);
    }
    strip.Pump().Advance(100);
    onDemand.Pump().Advance(100);
  }
  // Every frame's snapshot, held in a slot or not.
  for (int32_t k = 1; k <= r.frames; ++k) {
    EXPECT_EQ(onDemand.ctl->SnapshotGifBytes(k), strip.ctl->SnapshotGifBytes(k)) << "frame " << k;
    PaletteArray a;
    PaletteArray b;
    EXPECT_EQ(onDemand.ctl->GetPalette(k, a), strip.ctl->GetPalette(k, b));
    EXPECT_EQ(a.values, b.values);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FrameStoreEquality,
                         ::testing::Values(StoreRow{"OneSlotStretched", 7, 1, 100, 100, 0},
                                           StoreRow{"TwoSlotsActualSize", 9, 2, 12, 9, 0},
                                           StoreRow{"FourSlotsMirroredMidway", 11, 4, 30, 20, 5},
                                           StoreRow{"OneSlotMirroredMidway", 6, 1, 12, 9, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameStore, JumpsAndUnscaledFramesMatchTheStrip) {
  const std::vector<uint8_t> gif = MixedFrames(7);
  Harness strip(12, 9);
  Harness onDemand(12, 9);
  ucAniGIFMemorySettings settings;
  settings.frameStoreBudget = SlotBytes(2);
  onDemand.ctl->SetMemorySettings(settings);
  ASSERT_TRUE(strip.Load(gif));
  ASSERT_TRUE(onDemand.Load(gif));
  strip.FinishBuild();
  onDemand.FinishBuild();
  ASSERT_TRUE(onDemand.ctl->FramesOnDemand());
  // Composing without painting, as anigif render does up to its frame.
  for (int32_t k = 1; k <= 3; ++k) {
    EXPECT_TRUE(strip.ctl->ComposeFrameOnly(k));
    EXPECT_TRUE(onDemand.ctl->ComposeFrameOnly(k));
  }
  {
    auto a = render::Surface::Create(12, 9, 32, true);
    auto b = render::Surface::Create(12, 9, 32, true);
    ASSERT_TRUE(strip.ctl->PaintFrame(4, *a));
    ASSERT_TRUE(onDemand.ctl->PaintFrame(4, *b));
    EXPECT_EQ(Pixels(*b), Pixels(*a)) << "frame 4 over frames 1..3 composed";
  }
  for (int32_t k : {5, 2, 7, 1, 6}) {
    ASSERT_TRUE(strip.ctl->JumpToFrame(k));
    ASSERT_TRUE(onDemand.ctl->JumpToFrame(k));
    auto a = render::Surface::Create(12, 9, 32, true);
    auto b = render::Surface::Create(12, 9, 32, true);
    ASSERT_TRUE(strip.ctl->PaintCurrentFrameUnscaled(*a));
    ASSERT_TRUE(onDemand.ctl->PaintCurrentFrameUnscaled(*b));
    EXPECT_EQ(Pixels(*b), Pixels(*a)) << "frame " << k;
  }
}

TEST(FrameStore, FramesAheadAreDecodedBetweenTicks) {
  Harness h(12, 9);
  ucAniGIFMemorySettings settings;
  settings.frameStoreBudget = SlotBytes(4);
  h.ctl->SetMemorySettings(settings);
  ASSERT_TRUE(h.Load(MixedFrames(10)));
  h.FinishBuild();
  h.Pump().Advance(100);  // frame 2 on screen
  h.Pump().Advance(10);   // the turns after the tick
  const std::vector<int32_t>& slots = h.ctl->Pixels().Store()->slotFrame;
  for (int32_t i : {2, 3, 4, 5}) EXPECT_NE(std::find(slots.begin(), slots.end(), i), slots.end()) << i;
  EXPECT_FALSE(h.Pump().IsArmed(h.FrameTimer() + 1)) << "nothing left to decode ahead";
}

TEST(FrameStore, FramesAfterTheFirstAreDecodedWhileItShows) {
  // Decoding ahead starts when the build ends, not at the first tick: the
  // paint of frame 2 finds its pixels in place.
  Harness h(12, 9);
  ucAniGIFMemorySettings settings;
  settings.frameStoreBudget = SlotBytes(4);
  h.ctl->SetMemorySettings(settings);
  ASSERT_TRUE(h.Load(MixedFrames(10)));
  h.FinishBuild();
  ASSERT_EQ(h.ctl->CurrentFrame(), 1);
  h.Pump().Advance(10);
  ASSERT_EQ(h.ctl->CurrentFrame(), 1) << "still before the first tick";
  const std::vector<int32_t>& slots = h.ctl->Pixels().Store()->slotFrame;
  for (int32_t i : {1, 2, 3, 4}) EXPECT_NE(std::find(slots.begin(), slots.end(), i), slots.end()) << i;
  EXPECT_FALSE(h.Pump().IsArmed(h.FrameTimer() + 1)) << "nothing left to decode ahead";
}

// ---- Memory budget of a load ------------------------------------------------------

TEST(MemoryBudget, FourFramesOfElevenThousandPixelsSquareAreRefusedAsAWhole) {
  // Each surface alone stays under the raster layer's limit; together the
  // strip, composition and paint target need 1.8 GB, and even with two
  // frames decoded at a time 670 MB.
  GifSpec spec;
  spec.globalTable = Gray(2);
  for (int k = 0; k < 4; ++k) {
    Frame f;
    f.image.width = 11585;
    f.image.height = 11585;
    f.image.rawData = std::vector<uint8_t>{0x02, 0x4C, 0x01, 0x00};
    f.gce = Control(1, 10);
    spec.frames.push_back(f);
  }
  const std::vector<uint8_t> gif = MakeGif(spec);
  EXPECT_LT(gif.size(), 200u);
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(3)));
  EXPECT_FALSE(h.Load(gif));
  EXPECT_EQ(h.ctl->FrameCount(), 0);
  EXPECT_EQ(h.ctl->CurrentFrame(), 0);
  EXPECT_EQ(h.ctl->Pixels().Strip(), nullptr);
  EXPECT_EQ(h.ctl->Composition().Composite(), nullptr);
  EXPECT_EQ(h.Pump().ArmedCount(), 0u);
}

enum class Budget { Defaults, StoreJustBelowStrip, MemoryJustFitsStrip, MemoryBelowStrip, MemoryTiny, DesignTiny };
struct BudgetRow {
  const char* name;
  Budget budget;
  bool loads;
  bool onDemand;
};

class MemoryBudgets : public ::testing::TestWithParam<BudgetRow> {};

TEST_P(MemoryBudgets, StripSlotsOrRefusal) {
  const BudgetRow& r = GetParam();
  // Eight opaque 40 x 30 frames that keep: a composition without mask.
  const std::vector<uint8_t> gif = SolidFrames(8, 40, 30, 10);
  const int64_t strip = static_cast<int64_t>(render::BytesPerRow(8, 8 * 40)) * 30;
  // The composition, and the control's 100 x 100 inner area painted.
  const int64_t fixed =
      static_cast<int64_t>(render::BytesPerRow(24, 40)) * 30 + static_cast<int64_t>(render::BytesPerRow(32, 100)) * 100;
  const int64_t oneSlot = static_cast<int64_t>(render::BytesPerRow(8, 40)) * 30;
  ASSERT_LT(oneSlot + fixed + static_cast<int64_t>(gif.size()), strip + fixed);
  Harness h(100, 100, r.budget != Budget::DesignTiny);
  ucAniGIFMemorySettings s;
  switch (r.budget) {
    case Budget::Defaults:
      break;
    case Budget::StoreJustBelowStrip:
      s.frameStoreBudget = strip - 1;
      break;
    case Budget::MemoryJustFitsStrip:
      s.memoryBudget = strip + fixed;
      break;
    case Budget::MemoryBelowStrip:
      s.memoryBudget = strip + fixed - 1;
      s.frameStoreBudget = oneSlot;
      break;
    case Budget::MemoryTiny:
      s.memoryBudget = fixed;
      break;
    case Budget::DesignTiny:
      s.memoryBudget = 100;
      break;
  }
  h.ctl->SetMemorySettings(s);
  EXPECT_EQ(h.Load(gif), r.loads);
  EXPECT_EQ(h.ctl->FrameCount(), r.loads ? 8 : 0);
  EXPECT_EQ(h.ctl->FramesOnDemand(), r.onDemand);
  h.FinishBuild();
  if (r.loads) {
    EXPECT_FALSE(h.ctl->SnapshotGifBytes(1).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, MemoryBudgets,
                         ::testing::Values(BudgetRow{"Defaults", Budget::Defaults, true, false},
                                           BudgetRow{"StoreJustBelowStrip", Budget::StoreJustBelowStrip, true, true},
                                           BudgetRow{"MemoryJustFitsStrip", Budget::MemoryJustFitsStrip, true, false},
                                           BudgetRow{"MemoryBelowStrip", Budget::MemoryBelowStrip, true, true},
                                           BudgetRow{"MemoryTiny", Budget::MemoryTiny, false, false},
                                           BudgetRow{"DesignModeTiny", Budget::DesignTiny, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A GIF of one frame (or a design-mode load) has a strip of frame 1 alone:
// it cannot be kept compressed, so the frame-store budget does not apply
// and only the memory budget refuses it.
enum class OneFrameBudget { StoreBelowStrip, StoreZero, MemoryBelowStrip };
struct OneFrameRow {
  const char* name;
  bool userMode;
  OneFrameBudget budget;
  bool loads;
};

class OneFrameStrip : public ::testing::TestWithParam<OneFrameRow> {};

TEST_P(OneFrameStrip, OnlyTheMemoryBudgetApplies) {
  const OneFrameRow& r = GetParam();
  constexpr int kW = 40;
  constexpr int kH = 30;
  Frame f = SolidFrame(kW, kH, 0, Control(1, 10));
  f.image.indices = Ramp(kW, kH, 16, 3);
  GifSpec spec;
  spec.globalTable = Gray(16);
  spec.frames.push_back(f);
  // In design mode a second frame changes nothing: the strip is frame 1.
  if (!r.userMode) spec.frames.push_back(SolidFrame(kW, kH, 5, Control(1, 10)));
  const std::vector<uint8_t> gif = MakeGif(spec);

  const int64_t strip = static_cast<int64_t>(render::BytesPerRow(8, kW)) * kH;
  // No composition for one frame; the 32-bit target is the control's inner
  // area, or the GIF's extent in design mode.
  const int64_t fixed = static_cast<int64_t>(render::BytesPerRow(32, kW)) * kH;
  ucAniGIFMemorySettings s;
  switch (r.budget) {
    case OneFrameBudget::StoreBelowStrip:
      s.frameStoreBudget = strip - 1;
      s.memoryBudget = strip + fixed;
      break;
    case OneFrameBudget::StoreZero:
      s.frameStoreBudget = 0;
      break;
    case OneFrameBudget::MemoryBelowStrip:
      s.frameStoreBudget = strip - 1;
      s.memoryBudget = strip + fixed - 1;
      break;
  }
  Harness h(kW, kH, r.userMode);
  h.ctl->SetMemorySettings(s);
  ASSERT_EQ(h.Load(gif), r.loads);
  EXPECT_EQ(h.ctl->FrameCount(), r.loads ? static_cast<int32_t>(spec.frames.size()) : 0);
  EXPECT_FALSE(h.ctl->FramesOnDemand());
  h.FinishBuild();
  if (!r.loads) {
    EXPECT_EQ(h.ctl->Pixels().Strip(), nullptr);
    return;
  }
  ASSERT_NE(h.ctl->Pixels().Strip(), nullptr);
  EXPECT_EQ(h.ctl->Pixels().Strip()->Width(), kW);
  // As under the default budgets; in run mode, frame 1's ramp pixel for pixel
  // (design mode adds its outline).
  Harness reference(kW, kH, r.userMode);
  ASSERT_TRUE(reference.Load(gif));
  reference.FinishBuild();
  EXPECT_EQ(Paint(h), Paint(reference));
  EXPECT_EQ(h.ctl->SnapshotGifBytes(1), reference.ctl->SnapshotGifBytes(1));
  if (!r.userMode) return;
  auto target = render::Surface::Create(kW, kH, 32, true);
  h.ctl->UserControl_Paint(*target);
  const std::vector<Rgb> table = Gray(16);
  int wrong = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      wrong += target->PixelColor(x, y) != ToColor(table[f.image.indices[static_cast<size_t>(y * kW + x)]]);
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OneFrameStrip,
    ::testing::Values(OneFrameRow{"StoreBelowStrip", true, OneFrameBudget::StoreBelowStrip, true},
                      OneFrameRow{"StoreZero", true, OneFrameBudget::StoreZero, true},
                      OneFrameRow{"MemoryBelowStrip", true, OneFrameBudget::MemoryBelowStrip, false},
                      OneFrameRow{"DesignStoreBelowStrip", false, OneFrameBudget::StoreBelowStrip, true},
                      OneFrameRow{"DesignMemoryBelowStrip", false, OneFrameBudget::MemoryBelowStrip, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Background build in slices ---------------------------------------------------

ucAniGIFMemorySettings OneFramePerTurn() {
  ucAniGIFMemorySettings s;
  s.buildSliceMicros = 0;
  return s;
}

TEST(SlicedBuild, OneFramePerTurnAndFrameOneShowsAtOnce) {
  Harness h;
  h.ctl->SetMemorySettings(OneFramePerTurn());
  ASSERT_TRUE(h.Load(SolidFrames(5, 4, 4, 10)));
  EXPECT_EQ(h.ctl->Pixels().Built(), 1);
  EXPECT_FALSE(Paint(h).empty());
  EXPECT_FALSE(h.ctl->SnapshotGifBytes(1).empty());
  h.Pump().Advance(20);
  EXPECT_EQ(h.ctl->Pixels().Built(), 2);
  for (int32_t built = 3; built <= 5; ++built) {
    EXPECT_TRUE(h.Pump().IsArmed(h.BuildTimer()));
    EXPECT_EQ(h.ctl->Action(), 0) << "the animation starts when the build ends";
    h.Pump().Advance(1);
    EXPECT_EQ(h.ctl->Pixels().Built(), built);
  }
  EXPECT_FALSE(h.Pump().IsArmed(h.BuildTimer()));
  EXPECT_EQ(h.ctl->Action(), 1);
  EXPECT_TRUE(h.ctl->State().g.GifBytes.empty());
}

TEST(SlicedBuild, ReloadInTheMiddleBuildsTheNewGifOnly) {
  const std::vector<uint8_t> second = MixedFrames(6);
  Harness h(12, 9);
  h.ctl->SetMemorySettings(OneFramePerTurn());
  ASSERT_TRUE(h.Load(SolidFrames(8, 4, 4, 10)));
  h.Pump().Advance(22);
  ASSERT_EQ(h.ctl->Pixels().Built(), 4);
  ASSERT_TRUE(h.Load(second));
  EXPECT_EQ(h.ctl->Pixels().Built(), 1);
  h.FinishBuild();
  EXPECT_EQ(h.ctl->Pixels().Built(), 6);
  EXPECT_EQ(h.Pump().ArmedCount(), 1u) << "only the new frame timer";
  Harness ref(12, 9);
  ref.ctl->SetDelayAnimation(0);
  ASSERT_TRUE(ref.Load(second));
  for (int32_t k = 1; k <= 6; ++k) EXPECT_EQ(h.ctl->SnapshotGifBytes(k), ref.ctl->SnapshotGifBytes(k)) << k;
}

TEST(SlicedBuild, DestroyInTheMiddleLeavesNoTimer) {
  for (bool onDemand : {false, true}) {
    Harness h(12, 9);
    ucAniGIFMemorySettings s = OneFramePerTurn();
    if (onDemand) s.frameStoreBudget = SlotBytes(2);
    h.ctl->SetMemorySettings(s);
    ASSERT_TRUE(h.Load(MixedFrames(9)));
    h.ctl->SetAction(1);
    h.Pump().Advance(21);
    ASSERT_TRUE(h.Pump().IsArmed(h.BuildTimer()) || onDemand);
    h.ctl.reset();
    EXPECT_EQ(h.Pump().ArmedCount(), 0u) << onDemand;
    h.Pump().Advance(1000);
  }
}

TEST(SlicedBuild, HandlerThatReloadsOrDestroysAtTheEndOfTheBuild) {
  // DelayAnimation 2 raises FrameChanged(1, False) when the last slice ends.
  for (bool destroy : {false, true}) {
    Harness h;
    h.ctl->SetMemorySettings(OneFramePerTurn());
    h.ctl->SetDelayAnimation(2);
    ASSERT_TRUE(h.Load(SolidFrames(4, 4, 4, 10)));
    bool once = true;
    h.ctl->Events().FrameChanged = [&](int32_t, bool&) {
      if (!once) return;
      once = false;
      if (destroy) {
        h.ctl.reset();
      } else {
        EXPECT_TRUE(h.Load(SolidFrames(3, 5, 5, 10)));
      }
    };
    h.Pump().Advance(1000);
    EXPECT_FALSE(once);
    if (destroy) {
      EXPECT_EQ(h.ctl, nullptr);
      EXPECT_EQ(h.Pump().ArmedCount(), 0u);
    } else {
      EXPECT_EQ(h.ctl->FrameCount(), 3);
      EXPECT_EQ(h.ctl->Pixels().Built(), 3);
    }
  }
}

// ---- Stop, pause or step while frames 2..N are built ------------------------------

struct HoldRow {
  const char* name;
  int32_t delayMode;
  std::vector<int32_t> actions;  // right after the load
  int32_t frame;
  int32_t playState;
  Log events;  // from the first action on, through the build and a second after
};

class ActionsDuringBuild : public ::testing::TestWithParam<HoldRow> {};

TEST_P(ActionsDuringBuild, LastActionStandsWhenTheBuildEnds) {
  const HoldRow& r = GetParam();
  Harness h(12, 9);
  h.ctl->SetDelayAnimation(r.delayMode);
  ASSERT_TRUE(h.Load(MixedFrames(5)));
  h.TakeLog();
  for (int32_t a : r.actions) {
    h.ctl->SetAction(a);
    // Whatever is on screen has its pixels.
    EXPECT_FALSE(h.ctl->SnapshotGifBytes(h.ctl->CurrentFrame()).empty()) << "action " << a;
  }
  h.Pump().Advance(1000);
  EXPECT_EQ(h.ctl->Pixels().Built(), 5);
  EXPECT_EQ(h.ctl->CurrentFrame(), r.frame);
  EXPECT_EQ(h.ctl->Action(), r.playState);
  EXPECT_EQ(h.Pump().IsArmed(h.FrameTimer()), r.playState == 1);
  if (r.playState != 1) {
    EXPECT_EQ(h.log, r.events);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ActionsDuringBuild,
    ::testing::Values(HoldRow{"StopStaysStopped", 1, {0}, 1, 0, {"FrameChanged(1,0)"}},
                      HoldRow{"StepShowsFrameTwo", 1, {3}, 2, 2, {"FrameChanged(2,0)"}},
                      HoldRow{"TwoStepsShowFrameThree", 1, {3, 3}, 3, 2, {"FrameChanged(2,0)", "FrameChanged(3,0)"}},
                      HoldRow{"PlayThenPauseStaysPaused", 1, {1, 2}, 1, 2, {}},
                      HoldRow{"StopThenPlayPlays", 1, {0, 1}, 1, 1, {}},
                      HoldRow{"StepWithDelayModeTwo", 2, {3}, 2, 2, {"FrameChanged(2,0)"}},
                      HoldRow{"StopWithDelayModeThree", 3, {0}, 1, 0, {"FrameChanged(1,0)"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ActionsDuringBuild, PropertyChangesThatPauseInsideAreNoStop) {
  // Stretch puts the play state back with an Action of its own; that must not
  // count as the host stopping the animation.
  Harness h(12, 9);
  ASSERT_TRUE(h.Load(MixedFrames(5)));
  h.ctl->SetStretch(2);
  h.ctl->SetMirrored(1);
  h.FinishBuild();
  EXPECT_EQ(h.ctl->Action(), 1);
  h.Pump().Advance(100);
  EXPECT_EQ(h.ctl->CurrentFrame(), 2);
}

// ---- Mirrored changed while frames 2..N are built ---------------------------------

class MirrorDuringBuild : public ::testing::TestWithParam<std::pair<int32_t, int32_t>> {};

TEST_P(MirrorDuringBuild, EveryFrameEndsInTheNewStyle) {
  const auto [from, to] = GetParam();
  const std::vector<uint8_t> gif = MixedFrames(5);
  Harness h(12, 9);
  h.ctl->SetMirrored(from);  // as a saved value read before the load
  ASSERT_TRUE(h.Load(gif));
  h.ctl->SetMirrored(to);  // as Form_Load sets it
  EXPECT_EQ(h.ctl->Mirrored(), to);
  h.FinishBuild();
  EXPECT_EQ(h.ctl->Mirrored(), to);

  Harness ref(12, 9);
  ref.ctl->SetMirrored(to);
  ref.ctl->SetDelayAnimation(0);
  ASSERT_TRUE(ref.Load(gif));
  for (int32_t k = 1; k <= 5; ++k) {
    EXPECT_EQ(h.ctl->SnapshotGifBytes(k), ref.ctl->SnapshotGifBytes(k)) << "frame " << k;
    EXPECT_EQ(h.ctl->State().g.Frames[k].Left, ref.ctl->State().g.Frames[k].Left) << k;
    EXPECT_EQ(h.ctl->State().g.Frames[k].Top, ref.ctl->State().g.Frames[k].Top) << k;
  }
  h.ctl->SetAction(0);
  ref.ctl->SetAction(0);
  EXPECT_EQ(Paint(h), Paint(ref));
}

std::vector<std::pair<int32_t, int32_t>> StyleChanges() {
  std::vector<std::pair<int32_t, int32_t>> rows;
  for (int32_t a = 0; a <= 3; ++a)
    for (int32_t b = 0; b <= 3; ++b)
      if (a != b) rows.emplace_back(a, b);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(AllStyles, MirrorDuringBuild, ::testing::ValuesIn(StyleChanges()), [](const auto& info) {
  return "From" + std::to_string(info.param.first) + "To" + std::to_string(info.param.second);
});

// ---- Deadlines --------------------------------------------------------------------

struct DeadlineRow {
  const char* name;
  uint64_t workMs;           // time the FrameChanged handler takes
  int workTicks;             // on the first this many ticks
  std::vector<uint64_t> at;  // times of the first ticks
};

class FrameDeadlines : public ::testing::TestWithParam<DeadlineRow> {};

TEST_P(FrameDeadlines, EachDeadlineIsThePreviousPlusTheDelay) {
  const DeadlineRow& r = GetParam();
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(4, 4, 4, 10)));
  h.FinishBuild();
  const uint64_t start = h.Pump().Now();
  std::vector<uint64_t> at;
  int ticks = 0;
  h.ctl->Events().FrameChanged = [&](int32_t, bool& via) {
    if (!via) return;
    at.push_back(h.Pump().Now() - start);
    if (ticks++ < r.workTicks) h.Pump().Spend(r.workMs);
  };
  h.Pump().Advance(r.at.back());
  EXPECT_EQ(at, r.at);
}

INSTANTIATE_TEST_SUITE_P(Rows, FrameDeadlines,
                         ::testing::Values(DeadlineRow{"NoWork", 0, 0, {100, 200, 300, 400, 500}},
                                           DeadlineRow{"WorkEveryTick", 7, 100, {100, 200, 300, 400, 500}},
                                           DeadlineRow{"LongWorkOnce", 60, 1, {100, 200, 300, 400}},
                                           // More than one frame behind: the schedule starts again.
                                           DeadlineRow{"MoreThanAFrameBehind", 250, 1, {100, 450, 550, 650}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameDeadlines, ALateTickIsNotMadeUpBySkipping) {
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(4, 4, 4, 10)));
  h.FinishBuild();
  const uint64_t start = h.Pump().Now();
  h.Pump().Advance(99);
  h.Pump().Spend(30);  // the tick due at 100 is held up until 129
  h.Pump().Advance(1);
  EXPECT_EQ(h.ctl->CurrentFrame(), 2);
  EXPECT_EQ(h.Pump().Now() - start, 130u);
  h.Pump().Advance(69);
  EXPECT_EQ(h.ctl->CurrentFrame(), 2);
  h.Pump().Advance(1);  // 200: frame 2 keeps its own deadline
  EXPECT_EQ(h.ctl->CurrentFrame(), 3);
}

struct PaletteCallRow {
  const char* name;
  bool set;  // SetPalette, else GetPalette
  uint64_t everyMs;
};

class PaletteCallsKeepDeadlines : public ::testing::TestWithParam<PaletteCallRow> {};

TEST_P(PaletteCallsKeepDeadlines, ColourCyclingDoesNotHoldTheAnimationBack) {
  const PaletteCallRow& r = GetParam();
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(7, 4, 4, 12)));
  h.FinishBuild();
  const uint64_t start = h.Pump().Now();
  std::vector<uint64_t> at;
  h.ctl->Events().FrameChanged = [&](int32_t, bool& via) {
    if (via) at.push_back(h.Pump().Now() - start);
  };
  PaletteArray colors;
  for (uint64_t t = r.everyMs; t <= 2000; t += r.everyMs) {
    h.Pump().Advance(r.everyMs);
    PaletteArray a;
    ASSERT_TRUE(h.ctl->GetPalette(0, a));
    if (r.set) {
      std::rotate(a.values.begin(), a.values.begin() + 1, a.values.end());
      ASSERT_TRUE(h.ctl->SetPalette(0, a));
    }
    EXPECT_EQ(h.ctl->Action(), 1);
  }
  std::vector<uint64_t> expected;
  for (uint64_t t = 120; t <= 2000; t += 120) expected.push_back(t);
  EXPECT_EQ(at, expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, PaletteCallsKeepDeadlines,
                         ::testing::Values(PaletteCallRow{"Set50", true, 50}, PaletteCallRow{"Set100", true, 100},
                                           PaletteCallRow{"Get50", false, 50}, PaletteCallRow{"Get100", false, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::test
