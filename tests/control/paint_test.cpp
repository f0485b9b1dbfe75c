// Painting: composition by disposal against a simple model, colours beyond a
// table, stretch modes, offsets and the resize guard.
#include <gtest/gtest.h>

#include <algorithm>

#include "control/support/control_harness.h"
#include "render/scale.h"

namespace qm::test {
namespace {

// Fill colour for targets: a pixel that still holds it was not painted.
constexpr uint32_t kSentinel = 0x123456;

// A 32-bit target filled with one colour, black by default.
std::unique_ptr<render::Surface> Target(int w, int h, uint32_t fill = 0) {
  auto s = render::Surface::Create(w, h, 32);
  render::FillRect(*s, 0, 0, w, h, fill);
  return s;
}

struct FrameDef {
  uint16_t left, top, width, height;
  // Disposal as Model applies it: 2 restores the frame's rectangle to black, 3 restores what was
  // there before, and any other value keeps the frame.
  uint8_t disposal;
  int trans;    // transparent index, -1 none
  int pattern;  // indices (x + y + pattern) % 4
};

std::vector<uint8_t> Pattern(const FrameDef& f) {
  // Row-major indices cycling through 0..3; for example, pattern 1 at x 2, y 3 gives (2 + 3 + 1) %
  // 4 = 2.
  std::vector<uint8_t> v;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) v.push_back(static_cast<uint8_t>((x + y + f.pattern) % 4));
  return v;
}

std::vector<uint8_t> Build(const std::vector<FrameDef>& defs) {
  // Frames are placed on a 4 x 4 screen, each with its rectangle, its pattern, and a control block
  // that carries its disposal and transparent index.
  GifSpec s;
  s.screenWidth = 4;
  s.screenHeight = 4;
  for (const FrameDef& d : defs) {
    Frame f;
    f.image.left = d.left;
    f.image.top = d.top;
    f.image.width = d.width;
    f.image.height = d.height;
    f.image.indices = Pattern(d);
    f.gce = Control(d.disposal, 10, d.trans);
    s.frames.push_back(f);
  }
  return MakeGif(s);
}

// The picture each painted frame should leave on a black 4 x 4 target: a canvas
// starting black, each frame drawn over it without its transparent pixels,
// then disposed of (2: back to black, 3: back to what it was before).
std::vector<std::vector<uint32_t>> Model(const std::vector<FrameDef>& defs, int passes) {
  std::vector<std::vector<uint32_t>> shown;
  // Sixteen pixels for the 4 x 4 screen, in row-major order.
  std::vector<uint32_t> canvas(16, 0);
  // The model looks its colours up in a 4-entry gray table.
  const std::vector<Rgb> table = Gray(4);
  for (int p = 0; p < passes; ++p) {
    for (size_t i = 0; i < defs.size(); ++i) {
      const FrameDef& d = defs[i];
      // Each pass restarts from black at the first frame, as a looping animation does.
      if (i == 0) canvas.assign(16, 0);
      // Kept so that disposal 3 can put the canvas back.
      const std::vector<uint32_t> before = canvas;
      const std::vector<uint8_t> idx = Pattern(d);
      for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
          const uint8_t k = idx[static_cast<size_t>(y * d.width + x)];
          // A trans of -1 never matches an index in 0..3, so such frames draw every pixel.
          if (k == d.trans) continue;
          canvas[static_cast<size_t>((d.top + y) * 4 + d.left + x)] = ToColor(table[k]);
        }
      // The picture shown is the canvas before this frame's disposal; the disposal only shapes
      // what the next frame is drawn over.
      shown.push_back(canvas);
      // The reader takes "restore to previous" on the first image as "keep".
      const uint8_t disposal = (i == 0 && d.disposal == 3) ? 0 : d.disposal;
      // Disposal 2 clears only the frame's own rectangle, not the whole canvas.
      if (disposal == 2) {
        for (int y = d.top; y < d.top + d.height; ++y)
          for (int x = d.left; x < d.left + d.width; ++x) canvas[static_cast<size_t>(y * 4 + x)] = 0;
      } else if (disposal == 3) {
        canvas = before;
      }
    }
  }
  return shown;
}

struct ComposeRow {
  const char* name;
  std::vector<FrameDef> frames;
};

class Composition : public ::testing::TestWithParam<ComposeRow> {};

TEST_P(Composition, MatchesTheModelFrameByFrame) {
  const std::vector<FrameDef>& defs = GetParam().frames;
  // The control and the GIF are both 4 x 4, so painted pixels map one to one onto the model.
  Harness h(4, 4);
  h.ctl->SetDelayAnimation(2);
  ASSERT_TRUE(h.Load(Build(defs)));
  h.FinishBuild();
  // Two passes, so the second one checks that frame 1, painted after the last frame, starts from
  // black again.
  const auto expected = Model(defs, 2);
  // n indexes the expected pictures across both passes; frame 2 of the second pass is
  // expected[defs.size() + 1].
  size_t n = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t i = 1; i <= static_cast<int32_t>(defs.size()); ++i, ++n) {
      auto target = Target(4, 4);
      ASSERT_TRUE(h.ctl->PaintFrame(i, *target));
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
          EXPECT_EQ(target->PixelColor(x, y), expected[n][static_cast<size_t>(y * 4 + x)])
              << "pass " << pass << " frame " << i << " at " << x << "," << y;
    }
  }
}

// Each frame is {left, top, width, height, disposal, trans, pattern}, and the rows mix disposals
// with transparency; for example, FirstSmaller starts with a 2 x 2 frame, so the rest of the
// canvas begins black.
INSTANTIATE_TEST_SUITE_P(
    Rows, Composition,
    ::testing::Values(
        ComposeRow{"KeepOpaque", {{0, 0, 4, 4, 1, -1, 0}, {1, 1, 2, 2, 0, -1, 1}, {0, 2, 4, 2, 1, -1, 2}}},
        ComposeRow{"KeepTransparent", {{0, 0, 4, 4, 1, 3, 0}, {0, 0, 4, 4, 1, 0, 1}, {1, 0, 3, 3, 0, 2, 2}}},
        ComposeRow{"BackgroundInMiddle", {{0, 0, 4, 4, 1, -1, 0}, {1, 1, 2, 2, 2, -1, 3}, {2, 0, 2, 2, 1, -1, 1}}},
        ComposeRow{"BackgroundTransparent", {{0, 0, 4, 4, 0, -1, 0}, {0, 0, 3, 3, 2, 1, 2}, {1, 1, 3, 3, 1, 0, 1}}},
        ComposeRow{"PreviousInMiddle", {{0, 0, 4, 4, 1, -1, 0}, {1, 0, 2, 4, 3, -1, 2}, {0, 1, 3, 2, 1, -1, 3}}},
        ComposeRow{"PreviousTransparent", {{0, 0, 4, 4, 1, 2, 0}, {0, 0, 4, 4, 3, 1, 2}, {2, 2, 2, 2, 3, -1, 1}}},
        ComposeRow{"FirstBackground", {{0, 0, 4, 4, 2, -1, 0}, {1, 1, 3, 3, 1, -1, 1}, {0, 0, 2, 2, 0, -1, 2}}},
        ComposeRow{"FirstSmaller", {{1, 1, 2, 2, 1, -1, 0}, {0, 0, 4, 2, 1, -1, 1}, {2, 2, 2, 2, 1, 3, 2}}},
        ComposeRow{"AllBackground", {{0, 0, 4, 4, 2, -1, 0}, {1, 1, 2, 2, 2, 0, 1}, {0, 2, 4, 2, 2, -1, 3}}},
        ComposeRow{"AllPrevious", {{0, 0, 4, 4, 3, -1, 0}, {1, 1, 2, 2, 3, 2, 1}, {2, 0, 2, 4, 3, -1, 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The picture painted for a frame must depend only on that frame, not on having just painted it.
TEST(Painting, RepaintingAFrameGivesTheSamePicture) {
  const std::vector<FrameDef> defs = {{0, 0, 4, 4, 1, -1, 0}, {1, 1, 2, 2, 2, -1, 3}, {0, 0, 2, 2, 3, 1, 1}};
  Harness h(4, 4);
  ASSERT_TRUE(h.Load(Build(defs)));
  h.FinishBuild();
  for (int32_t i = 1; i <= 3; ++i) {
    auto a = Target(4, 4);
    auto b = Target(4, 4);
    ASSERT_TRUE(h.ctl->PaintFrame(i, *a));
    ASSERT_TRUE(h.ctl->PaintFrame(i, *b));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(a->PixelColor(x, y), b->PixelColor(x, y)) << i;
  }
}

TEST(Painting, IndexBeyondTheTableCountPaintsBlackEveryTime) {
  // Two frames drawn straight from the strip (both restore to background):
  // frame 1 over a table of 4 uses indices up to 7, frame 2 has a local table of 8.
  GifSpec s;
  Frame a;
  a.image.width = 4;
  a.image.height = 2;
  a.image.indices = {0, 5, 3, 7, 6, 1, 4, 2};
  // A minimum code size of 3 lets the image data hold indices up to 7.
  a.image.minCodeSize = 3;
  // Both frames restore to background, so each is drawn straight from the strip rather than from a
  // composition.
  a.gce = Control(2, 10);
  // Frame b is 4 x 2 at index 5 and gets its own local table of eight grays.
  Frame b = SolidFrame(4, 2, 5, Control(2, 10));
  b.image.localTable = Gray(8, 9);
  s.frames = {a, b};
  Harness h(4, 2);
  ASSERT_TRUE(h.Load(MakeGif(s)));
  h.FinishBuild();
  const std::vector<Rgb> g = Gray(4);
  // Row 0 holds indices 0, 5, 3, 7 and row 1 holds 6, 1, 4, 2; against the table of 4, indices
  // 4..7 paint black (0) and the rest paint their gray.
  const std::vector<uint32_t> row0 = {ToColor(g[0]), 0, ToColor(g[3]), 0};
  const std::vector<uint32_t> row1 = {0, ToColor(g[1]), 0, ToColor(g[2])};
  // Three rounds, with frame 2's larger table loaded between them, so indices 4..7 of frame 1 must
  // stay black and never pick up the local table's colours.
  for (int round = 0; round < 3; ++round) {
    // The sentinel fill shows that the black pixels were painted black, not left untouched.
    auto t = Target(4, 2, kSentinel);
    ASSERT_TRUE(h.ctl->PaintFrame(1, *t));
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(t->PixelColor(x, 0), row0[static_cast<size_t>(x)]) << round << "," << x;
      EXPECT_EQ(t->PixelColor(x, 1), row1[static_cast<size_t>(x)]) << round << "," << x;
    }
    auto u = Target(4, 2);
    ASSERT_TRUE(h.ctl->PaintFrame(2, *u));  // loads the larger local table in between
    EXPECT_EQ(u->PixelColor(1, 1), ToColor(Gray(8, 9)[5]));
  }
}

struct ScaleRow {
  const char* name;
  // Stretch mode, as the row names go: 0 none, 1 fit, 2 fill, 3 shrink only, 4 actual size.
  int32_t mode;
  bool autoSize;
  int32_t w, h;  // inner size
  // Expected horizontal and vertical stretch ratios after the load.
  float rx, ry;
  // Expected inner size of the control after the load.
  int32_t finalW, finalH;
};

class StretchModes : public ::testing::TestWithParam<ScaleRow> {};

TEST_P(StretchModes, ScaleAndSize) {
  const ScaleRow& r = GetParam();
  Harness h(r.w, r.h);
  h.ctl->SetStretch(r.mode);
  h.ctl->SetAutoSize(r.autoSize);
  // The GIF is 50 x 50, so each ratio is the control's side divided by 50.
  ASSERT_TRUE(h.Load(SolidFrames(2, 50, 50)));
  EXPECT_FLOAT_EQ(h.ctl->State().g.Info.StretchRatioX, r.rx);
  EXPECT_FLOAT_EQ(h.ctl->State().g.Info.StretchRatioY, r.ry);
  EXPECT_EQ(h.surface.InnerWidth(), r.finalW);
  EXPECT_EQ(h.surface.InnerHeight(), r.finalH);
  EXPECT_GT(h.ctl->State().g.Info.GifHeight, 0);
}

// For example, FitLarger has 200 / 50 = 4 and 150 / 50 = 3; fit takes the smaller, 3, and AutoSize
// then makes the control 150 x 150. Fill keeps both ratios, 2 and 0.5. Shrink never goes above 1,
// and actual size resizes to 50 x 50 even without AutoSize.
INSTANTIATE_TEST_SUITE_P(Rows, StretchModes,
                         ::testing::Values(ScaleRow{"FitWide", 1, false, 100, 50, 1.0f, 1.0f, 100, 50},
                                           ScaleRow{"FitWideAutoSize", 1, true, 100, 50, 1.0f, 1.0f, 50, 50},
                                           ScaleRow{"FitExact", 1, false, 50, 50, 1.0f, 1.0f, 50, 50},
                                           ScaleRow{"FitLarger", 1, true, 200, 150, 3.0f, 3.0f, 150, 150},
                                           ScaleRow{"ShrinkNeverEnlarges", 3, false, 100, 100, 1.0f, 1.0f, 100, 100},
                                           ScaleRow{"ShrinkAutoSizeBack", 3, true, 100, 100, 1.0f, 1.0f, 50, 50},
                                           ScaleRow{"ShrinkSmaller", 3, true, 25, 100, 0.5f, 0.5f, 25, 25},
                                           ScaleRow{"NoneAutoSizeKeeps", 0, true, 100, 30, 1.0f, 1.0f, 100, 30},
                                           ScaleRow{"Fill", 2, false, 100, 25, 2.0f, 0.5f, 100, 25},
                                           ScaleRow{"FillAutoSize", 2, true, 100, 25, 2.0f, 0.5f, 100, 25},
                                           ScaleRow{"ActualSizeAlways", 4, false, 100, 30, 1.0f, 1.0f, 50, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Painting, CompositionKeepsTheAspectOfTheFit) {
  // Frames kept on the composition; a 4 x 4 GIF in an 8 x 12 control, fit: 2.0.
  Harness h(8, 12);
  // Both frames keep (disposal 1), so a composition is built.
  ASSERT_TRUE(h.Load(Build({{0, 0, 4, 4, 1, -1, 0}, {0, 0, 4, 4, 1, -1, 1}})));
  h.FinishBuild();
  ASSERT_NE(h.ctl->Composition().Composite(), nullptr);
  auto t = Target(8, 12, kSentinel);
  ASSERT_TRUE(h.ctl->PaintFrame(1, *t));
  for (int x = 0; x < 8; ++x) {
    // Row 7 is the last of the 4 x 2 = 8 scaled rows.
    EXPECT_NE(t->PixelColor(x, 7), kSentinel) << x;
    EXPECT_EQ(t->PixelColor(x, 8), kSentinel) << x;  // below the scaled picture
    EXPECT_EQ(t->PixelColor(x, 11), kSentinel) << x;
  }
}

TEST(Painting, OffsetsWithAndWithoutComposition) {
  // Without a composition (every frame restores to background) the offset is
  // scaled with the frame: x = 2 * (10 + left).
  {
    Harness h(8, 8);
    // Both frames restore to background (disposal 2), so there is no composition.
    ASSERT_TRUE(h.Load(Build({{1, 0, 2, 4, 2, -1, 0}, {0, 0, 4, 4, 2, -1, 1}})));
    h.FinishBuild();
    ASSERT_EQ(h.ctl->Composition().Composite(), nullptr);
    ASSERT_FLOAT_EQ(h.ctl->State().g.Info.StretchRatioX, 2.0f);
    h.ctl->SetOffsetX(10);
    // A 40-pixel-wide target leaves room for the offset picture.
    auto t = Target(40, 8, kSentinel);
    // Frame 1 has left 1 and width 2, so it covers x from 2 * (10 + 1) = 22 up to 22 + 2 * 2 = 26;
    // pixels 21 and 26 stay unpainted.
    ASSERT_TRUE(h.ctl->PaintFrame(1, *t));
    EXPECT_EQ(t->PixelColor(21, 3), kSentinel);
    EXPECT_NE(t->PixelColor(22, 3), kSentinel);
    EXPECT_NE(t->PixelColor(25, 3), kSentinel);
    EXPECT_EQ(t->PixelColor(26, 3), kSentinel);
  }
  // With a composition the whole picture moves by the unscaled offset.
  {
    Harness h(8, 8);
    // Both frames keep, so a composition is built and moved as a whole.
    ASSERT_TRUE(h.Load(Build({{0, 0, 4, 4, 1, -1, 0}, {1, 0, 2, 4, 1, -1, 1}})));
    h.FinishBuild();
    ASSERT_NE(h.ctl->Composition().Composite(), nullptr);
    h.ctl->SetOffsetX(10);
    auto t = Target(40, 8, kSentinel);
    // The 4-wide picture scaled to 8 moves right by 10: x 10 to 17 is painted, and 9 and 18 are
    // not.
    ASSERT_TRUE(h.ctl->PaintFrame(1, *t));
    EXPECT_EQ(t->PixelColor(9, 3), kSentinel);
    EXPECT_NE(t->PixelColor(10, 3), kSentinel);
    EXPECT_NE(t->PixelColor(17, 3), kSentinel);
    EXPECT_EQ(t->PixelColor(18, 3), kSentinel);
  }
}

struct OpaqueRow {
  const char* name;
  int32_t mode;  // stretch mode
  int32_t w, h;  // inner size
  // Offsets are set after the load, just before painting.
  int32_t offsetX, offsetY;
  bool windowed;  // else BackStyle 1
  bool masked;    // frame 1 transparent: the composition has a mask
};

class OpaquePaint : public ::testing::TestWithParam<OpaqueRow> {};

TEST_P(OpaquePaint, CoversTheBackgroundRectangleWhateverTheTargetHeld) {
  // An opaque control paints every pixel of the GIF's scaled rectangle: the
  // composition where it lies, the back colour elsewhere, never what the
  // target held before.
  const OpaqueRow& r = GetParam();
  Harness h(r.w, r.h);
  if (r.windowed) {
    // A shown windowed control, or a windowless one with BackStyle 1; the rows cover both ways of
    // making the control opaque.
    h.surface.SetHasWindow(true);
    h.ctl->UserControl_Show();
  } else {
    h.ctl->SetBackStyle(1);
  }
  h.ctl->SetStretch(r.mode);
  // Frame 1 gets transparent index 2 only in the masked row, which gives that composition a mask.
  ASSERT_TRUE(h.Load(Build({{0, 0, 4, 4, 1, r.masked ? 2 : -1, 0}, {0, 0, 4, 4, 1, -1, 1}})));
  h.FinishBuild();
  ASSERT_NE(h.ctl->Composition().Composite(), nullptr);
  ASSERT_EQ(h.ctl->Composition().Mask() != nullptr, r.masked);
  h.ctl->SetOffsetX(r.offsetX);
  h.ctl->SetOffsetY(r.offsetY);
  const gif::ImageInfo& info = h.ctl->State().g.Info;
  // The filled area is the GIF's scaled size clipped to the control. FillUneven's 8 x 6 control
  // gives ratios 2 and 1.5, so min(8, 8) by min(6, 6). NoStretchLargerControl gives min(6, 4) = 4
  // by min(7, 4) = 4.
  const int fillW = std::min(r.w, render::RoundHalfEven(static_cast<double>(info.StretchRatioX) * 4));
  const int fillH = std::min(r.h, render::RoundHalfEven(static_cast<double>(info.StretchRatioY) * 4));
  const bool stretched = info.StretchRatioX != 1.0f || info.StretchRatioY != 1.0f;
  // When not stretched, the picture is the GIF's own 4 x 4.
  const int picW = stretched ? render::RoundHalfEven(static_cast<double>(info.StretchRatioX) * 4) : 4;
  const int picH = stretched ? render::RoundHalfEven(static_cast<double>(info.StretchRatioY) * 4) : 4;
  const uint32_t back = OleToRgb(h.surface.BackColor());
  for (int32_t frame = 1; frame <= 2; ++frame) {
    // Two targets with different prior fills: painted pixels must match across them and never keep
    // the sentinel.
    auto a = Target(r.w, r.h, kSentinel);
    auto b = Target(r.w, r.h, 0xABCDEF);
    ASSERT_TRUE(h.ctl->PaintFrame(frame, *a));
    // The same frame again, over the same composition (first seen, then kept).
    if (frame == 2) {
      ASSERT_TRUE(h.ctl->PaintFrame(1, *Target(r.w, r.h)));
    }
    ASSERT_TRUE(h.ctl->PaintFrame(frame, *b));
    for (int y = 0; y < fillH; ++y) {
      for (int x = 0; x < fillW; ++x) {
        EXPECT_EQ(a->PixelColor(x, y), b->PixelColor(x, y)) << "frame " << frame << " at " << x << "," << y;
        EXPECT_NE(a->PixelColor(x, y), kSentinel) << "frame " << frame << " at " << x << "," << y;
        // Pixels off the offset picture must be the back colour; for example, OffsetOut's offset
        // of -1 puts the picture on x -1 to 2, so x 3 is back colour.
        const bool onPicture = x >= r.offsetX && x < r.offsetX + picW && y >= r.offsetY && y < r.offsetY + picH;
        if (!onPicture) {
          EXPECT_EQ(a->PixelColor(x, y), back) << "frame " << frame << " at " << x << "," << y;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, OpaquePaint,
                         ::testing::Values(OpaqueRow{"ExactWindowed", 1, 4, 4, 0, 0, true, false},
                                           OpaqueRow{"ExactBackStyle", 1, 4, 4, 0, 0, false, false},
                                           OpaqueRow{"FitDoubled", 1, 8, 8, 0, 0, true, false},
                                           OpaqueRow{"FillUneven", 2, 8, 6, 0, 0, true, false},
                                           OpaqueRow{"ShrunkHalf", 3, 2, 2, 0, 0, false, false},
                                           OpaqueRow{"NoStretchLargerControl", 0, 6, 7, 0, 0, true, false},
                                           OpaqueRow{"OffsetIn", 1, 8, 8, 1, 2, true, false},
                                           OpaqueRow{"OffsetOut", 0, 4, 4, -1, 0, true, false},
                                           OpaqueRow{"OffsetUp", 1, 8, 8, 0, -3, false, false},
                                           OpaqueRow{"Masked", 1, 8, 8, 0, 0, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Painting, ResizeRaisedByItsOwnSizeChangeReturnsAtOnce) {
  Harness h(100, 50);
  // AutoSize makes the load resize the control by itself.
  h.ctl->SetAutoSize(true);
  int nested = 0;
  bool sizingSeen = false;
  // The resize hook calls UserControl_Resize back into the control while the control is still
  // sizing itself.
  h.surface.SetOnResize([&] {
    ++nested;
    sizingSeen = h.ctl->State().SizingItself;
    h.ctl->UserControl_Resize();
  });
  ASSERT_TRUE(h.Load(SolidFrames(2, 50, 50)));
  // Exactly one resize event arrives, seen while SizingItself is set, and the flag is clear again
  // afterwards.
  EXPECT_EQ(nested, 1);
  EXPECT_TRUE(sizingSeen);
  EXPECT_FALSE(h.ctl->State().SizingItself);
  EXPECT_EQ(h.ctl->State().g.Info.GifHeight, 50);
  EXPECT_EQ(h.surface.InnerWidth(), 50);
  EXPECT_EQ(h.surface.InnerHeight(), 50);
  // The surface accepted the size, so the extender was never used.
  EXPECT_FALSE(h.surface.ExtenderSize().has_value());

  // A surface that refuses the size gets it through the extender.
  Harness fixed(100, 50);
  fixed.surface.SetFixedSize(true);
  // At 15 twips per pixel, 50 pixels become 50 * 15 = 750 twips each way.
  fixed.surface.SetTwipsPerPixel(15, 15);
  fixed.ctl->SetAutoSize(true);
  ASSERT_TRUE(fixed.Load(SolidFrames(2, 50, 50)));
  ASSERT_TRUE(fixed.surface.ExtenderSize().has_value());
  EXPECT_EQ(*fixed.surface.ExtenderSize(), std::make_pair(750.0, 750.0));
  EXPECT_EQ(fixed.ctl->State().g.Info.GifHeight, 50);
}

TEST(Painting, NothingLoadedPaintsNothing) {
  Harness h(4, 4);
  auto t = Target(4, 4, kSentinel);
  // With nothing loaded, painting leaves the target untouched and PaintFrame reports false.
  h.ctl->UserControl_Paint(*t);
  EXPECT_FALSE(h.ctl->PaintFrame(1, *t));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(t->PixelColor(x, 1), kSentinel);
}

}  // namespace
}  // namespace qm::test
