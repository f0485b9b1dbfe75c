// FramePixels on its own: the layout the budgets allow, the strip of every
// frame against the frame store's slots (pixels equal, columns where each
// mode keeps them), the build in slices, decoding after the stream moved
// into the store, and mirroring as frames are built.
#include "control/frame_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "control/ucanigif.h"
#include "render/compose_plan.h"
#include "render/mirror.h"
#include "support/gif_builder.h"

namespace qm::test {
namespace {

// n frames of varied sizes and places over a 10 x 7 extent, each a ramp of
// its own, frame 3 interlaced and frame 2 with a local table.
std::vector<Frame> Frames(int n) {
  std::vector<Frame> frames;
  for (int k = 1; k <= n; ++k) {
    Frame f;
    f.image.left = static_cast<uint16_t>(k % 2);
    f.image.top = static_cast<uint16_t>(k % 3);
    f.image.width = static_cast<uint16_t>(10 - k % 2);
    f.image.height = static_cast<uint16_t>(7 - k % 3);
    f.image.indices = Ramp(f.image.width, f.image.height, 16, k + 2);
    if (k == 2) f.image.localTable = Gray(16, 3);
    f.image.interlaced = k == 3;
    f.gce = Control(1, 10);
    frames.push_back(f);
  }
  return frames;
}

gif::GifData Parsed(const std::vector<Frame>& frames) {
  GifSpec spec;
  spec.screenWidth = 10;
  spec.screenHeight = 7;
  spec.globalTable = Gray(16);
  spec.frames = frames;
  ucAniGIF::ParsedGif p = ucAniGIF::ParseGifStream(MakeGif(spec));
  EXPECT_EQ(p.frames, static_cast<int32_t>(frames.size()));
  return std::move(p.g);
}

// Frame i's indices where FramePixels says they are, top row first; empty
// when they are not in the strip.
std::vector<uint8_t> PixelsOf(const FramePixels& px, const gif::GifData& g, int32_t i) {
  const int32_t column = px.ColumnOf(i);
  if (column < 0) return {};
  const gif::FrameInfo& f = g.Frames[i];
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < f.Height; ++y)
    out.insert(out.end(), px.Strip()->Line(y) + column, px.Strip()->Line(y) + column + f.Width);
  return out;
}

// What frame k's indices look like after `style`.
std::vector<uint8_t> Mirrored(const Image& im, render::Mirror style) {
  const size_t w = im.width;
  const size_t h = im.height;
  std::vector<uint8_t> v = im.indices;
  if (render::FlipsLeftRight(style))
    for (size_t y = 0; y < h; ++y)
      std::reverse(v.begin() + static_cast<ptrdiff_t>(y * w), v.begin() + static_cast<ptrdiff_t>((y + 1) * w));
  if (render::FlipsTopBottom(style))
    for (size_t y = 0; y < h / 2; ++y)
      std::swap_ranges(v.begin() + static_cast<ptrdiff_t>(y * w), v.begin() + static_cast<ptrdiff_t>((y + 1) * w),
                       v.begin() + static_cast<ptrdiff_t>((h - 1 - y) * w));
  return v;
}

// A frame table with its pixels, as the control holds them.
struct Built {
  gif::GifData g;
  int32_t current = 0;
  int32_t mirrorFlags = 0;
  FramePixels px{g, current, mirrorFlags};

  Built(const std::vector<Frame>& frames, int32_t slots, int32_t mirror) : g(Parsed(frames)), mirrorFlags(mirror) {
    const render::ComposePlan plan = render::PlanComposition(g, true);
    FramePixels::Layout layout;
    if (slots > 0) {
      layout.slotCount = slots;
      layout.slotWidth = 10;
    }
    EXPECT_TRUE(px.Create(plan, layout));
    g.ColorTables.ForgetLoadedTable();
    px.BuildFrame(1);
    current = 1;
    EXPECT_TRUE(px.Ensure(1));
  }
};

struct ModeRow {
  const char* name;
  int32_t slots;  // 0: the strip of every frame
  int32_t mirror;
};

class FramePixelsModes : public ::testing::TestWithParam<ModeRow> {};

TEST_P(FramePixelsModes, EveryFrameHasTheStripsPixels) {
  const ModeRow& r = GetParam();
  const std::vector<Frame> frames = Frames(6);
  const render::Mirror style = render::MirrorStyleOf(r.mirror);
  Built strip(frames, 0, r.mirror);
  Built store(frames, r.slots, r.mirror);
  EXPECT_FALSE(strip.px.OnDemand());
  EXPECT_TRUE(store.px.OnDemand());
  EXPECT_EQ(store.px.Strip()->Width(), 10 * r.slots);
  EXPECT_EQ(strip.px.Built(), 1);
  EXPECT_EQ(store.px.Built(), 1);
  // A frame not built yet has no pixels anywhere.
  EXPECT_EQ(strip.px.ColumnOf(2), -1);
  EXPECT_EQ(store.px.ColumnOf(2), -1);
  EXPECT_FALSE(store.px.Ensure(2));

  // The build in slices of one whole frame.
  int slices = 0;
  while (!strip.px.BuildSlice(0)) ++slices;
  EXPECT_EQ(slices, 4);
  strip.px.EndBuild(true);
  store.px.BuildAll();
  store.px.EndBuild(true);  // the stream moves into the store
  EXPECT_TRUE(store.g.GifBytes.empty());
  ASSERT_EQ(strip.px.Built(), 6);
  ASSERT_EQ(store.px.Built(), 6);

  int32_t column = 0;
  for (int32_t i = 1; i <= 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(strip.px.Ensure(i));
    EXPECT_EQ(strip.px.ColumnOf(i), column) << "the strip keeps frames side by side";
    column += strip.g.Frames[i].Width;
    store.current = i;
    ASSERT_TRUE(store.px.Ensure(i));
    EXPECT_EQ(store.px.ColumnOf(i) % 10, 0) << "a slot's column";
    const std::vector<uint8_t> want = Mirrored(frames[static_cast<size_t>(i - 1)].image, style);
    EXPECT_EQ(PixelsOf(strip.px, strip.g, i), want);
    EXPECT_EQ(PixelsOf(store.px, store.g, i), want);
  }
  // The slots hold frame 6 and as many others as there are slots.
  EXPECT_GE(store.px.ColumnOf(6), 0);
  int32_t held = 0;
  int32_t apartFrame = 0;
  for (int32_t i = 1; i <= 6; ++i) {
    if (store.px.ColumnOf(i) >= 0) {
      ++held;
    } else if (apartFrame == 0) {
      apartFrame = i;
    }
  }
  EXPECT_EQ(held, r.slots);
  // A frame held by no slot decodes apart, unmirrored, leaving the slots be.
  ASSERT_NE(apartFrame, 0);
  const gif::FrameInfo& f = store.g.Frames[apartFrame];
  std::vector<uint8_t> apart(static_cast<size_t>(f.Width * f.Height));
  ASSERT_TRUE(store.px.DecodeApart(apartFrame, apart.data(), f.Width));
  EXPECT_EQ(apart, frames[static_cast<size_t>(apartFrame - 1)].image.indices);
  EXPECT_EQ(store.px.ColumnOf(apartFrame), -1);
  EXPECT_FALSE(strip.px.DecodeApart(1, apart.data(), f.Width));
}

INSTANTIATE_TEST_SUITE_P(Rows, FramePixelsModes,
                         ::testing::Values(ModeRow{"TwoSlots", 2, 0}, ModeRow{"ThreeSlotsMirrored", 3, 1},
                                           ModeRow{"OneSlotUpsideDown", 1, 2}, ModeRow{"FourSlotsBoth", 4, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FramePixels, PrefetchDecodesTheNextFramesIntoFreeSlots) {
  const std::vector<Frame> frames = Frames(5);
  Built store(frames, 3, 0);
  store.px.BuildAll();
  store.px.EndBuild(true);
  EXPECT_TRUE(store.px.WantsPrefetch());
  while (store.px.WantsPrefetch()) store.px.PrefetchSlice(0);
  // Frame 1 on screen and the two after it are held; nothing further.
  for (int32_t i = 1; i <= 3; ++i) EXPECT_GE(store.px.ColumnOf(i), 0) << i;
  EXPECT_EQ(store.px.ColumnOf(4), -1);
  EXPECT_EQ(PixelsOf(store.px, store.g, 3), frames[2].image.indices);
  // The strip of every frame never prefetches.
  Built strip(frames, 0, 0);
  EXPECT_FALSE(strip.px.WantsPrefetch());
}

struct BudgetRow {
  const char* name;
  int64_t storeBudget;
  int64_t memoryBudget;
  std::optional<int32_t> slots;  // none: refused
};

class FramePixelsBudgets : public ::testing::TestWithParam<BudgetRow> {};

TEST_P(FramePixelsBudgets, LayoutWithinTheBudgets) {
  const BudgetRow& r = GetParam();
  const gif::GifData g = Parsed(Frames(6));
  const render::ComposePlan plan = render::PlanComposition(g, true);
  const std::optional<FramePixels::Layout> layout =
      FramePixels::Choose(g, plan, true, 0, r.storeBudget, r.memoryBudget);
  ASSERT_EQ(layout.has_value(), r.slots.has_value());
  if (!layout) return;
  EXPECT_EQ(layout->slotCount, *r.slots);
  if (layout->slotCount > 0) {
    EXPECT_EQ(layout->slotWidth, 10);
  }
}

// The strip of all six frames: 57 columns (row 60 bytes) by 7 rows; a slot
// 10 columns (row 12 bytes).
INSTANTIATE_TEST_SUITE_P(Rows, FramePixelsBudgets,
                         ::testing::Values(BudgetRow{"StripFits", 60 * 7, 1 << 20, 0},
                                           BudgetRow{"FourSlots", 60 * 7 - 1, 1 << 20, 4},
                                           BudgetRow{"TwoSlots", 20 * 7, 1 << 20, 2},
                                           BudgetRow{"OneSlotEvenOverTheStoreBudget", 1, 1 << 20, 1},
                                           BudgetRow{"OverTheMemoryBudget", 1, 100, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::test
