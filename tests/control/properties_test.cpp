// Public property rules: ranges, clamps, side effects and change notifications.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "control/support/control_harness.h"
#include "host/error.h"

namespace qm::test {
namespace {

using Notes = std::vector<std::string>;

// One assignment on a fresh run-mode control with nothing loaded.
struct AssignRow {
  // Each row's name becomes its test name through the generator lambda at the end of the
  // instantiation, so names must be unique and usable as identifiers.
  const char* name;
  // Runs on a fresh control and may chain several setters; only the final state and the whole
  // notification list are checked.
  std::function<void(ucAniGIF&)> assign;
  // Every getter is widened to int64_t, so the unsigned BackColor and the signed properties
  // compare against one expected type.
  std::function<int64_t(const ucAniGIF&)> read;
  int64_t expected;
  // The exact ordered names the surface records during the assignment; an empty list means the
  // assignment must raise no notification at all.
  Notes notes;
};

class Assignments : public ::testing::TestWithParam<AssignRow> {};

// The whole notification list is compared, so any notification left over from building the harness
// would fail every row.
TEST_P(Assignments, StoreAndNotifyAsTheRulesSay) {
  const AssignRow& r = GetParam();
  Harness h;
  r.assign(*h.ctl);
  EXPECT_EQ(r.read(*h.ctl), r.expected);
  EXPECT_EQ(h.surface.Notifications(), r.notes);
}

// The expression is pasted after "c.", so a row that calls two setters must write the second one
// with its own "c." prefix, as in "SetAutoSize(true); c.SetStretch(2)".
#define SET(expr) [](ucAniGIF& c) { c.expr; }
#define GET(expr) [](const ucAniGIF& c) -> int64_t { return c.expr; }

// Out-of-range values for Stretch, Mirrored, FrameCount, BackStyle and DelayAnimation leave the
// default with no notification. MinFrameDelay clamps: 5 stores 10 and 40000 stores 32700, both
// notifying. A later 3 clamps to the stored 10 again and raises nothing. A negative Loops of -3
// stores 3. BackStyle notifies even when the value is unchanged. A refused MousePointer still
// notifies. A refused BackColor keeps 0x8000000F silently.
INSTANTIATE_TEST_SUITE_P(
    Rows, Assignments,
    ::testing::Values(
        AssignRow{"Stretch7Ignored", SET(SetStretch(7)), GET(Stretch()), 1, {}},
        AssignRow{"StretchMinusOneIgnored", SET(SetStretch(-1)), GET(Stretch()), 1, {}},
        AssignRow{"StretchSameNothing", SET(SetStretch(1)), GET(Stretch()), 1, {}},
        AssignRow{"Stretch3", SET(SetStretch(3)), GET(Stretch()), 3, {"Stretch"}},
        AssignRow {
          "Stretch2KeepsAutoSize", SET(SetAutoSize(true); c.SetStretch(2)), GET(AutoSize()), 1, {
            "AutoSize", "Stretch"
          }
        },
        AssignRow {
          "StretchSameWithAutoSizeNothing", SET(SetAutoSize(true); c.SetStretch(1)), GET(Stretch()), 1, { "AutoSize" }
        },
        AssignRow{"AutoSizeSameNothing", SET(SetAutoSize(false)), GET(AutoSize()), 0, {}},
        AssignRow {
          "AutoSizeOff", SET(SetAutoSize(true); c.SetAutoSize(false)), GET(AutoSize()), 0, { "AutoSize", "AutoSize" }
        },
        AssignRow{"Delay5Clamps", SET(SetMinFrameDelay(5)), GET(MinFrameDelay()), 10, {"Delay"}},
        AssignRow{"Delay40000Clamps", SET(SetMinFrameDelay(40000)), GET(MinFrameDelay()), 32700, {"Delay"}},
        AssignRow {
          "DelayClampedAgainNothing", SET(SetMinFrameDelay(5); c.SetMinFrameDelay(3)), GET(MinFrameDelay()), 10, {
            "Delay"
          }
        },
        AssignRow{"DelaySameNothing", SET(SetMinFrameDelay(50)), GET(MinFrameDelay()), 50, {}},
        AssignRow{"LoopsNegative", SET(SetLoops(-3)), GET(Loops()), 3, {"Loops"}},
        AssignRow{"LoopsAboveSixteenBits", SET(SetLoops(40000)), GET(Loops()), 40000, {"Loops"}},
        AssignRow{"LoopsSameNothing", SET(SetLoops(0)), GET(Loops()), 0, {}},
        AssignRow{"LoopsRemainingNothingLoaded", SET(SetLoops(4)), GET(LoopsRemaining()), 0, {"Loops"}},
        AssignRow{"Mirrored4Ignored", SET(SetMirrored(4)), GET(Mirrored()), 0, {}},
        AssignRow{"MirroredStoredWithoutGif", SET(SetMirrored(3)), GET(Mirrored()), 3, {"Mirrored"}},
        AssignRow{"FrameCount99Ignored", SET(SetFrameCount(99)), GET(FrameCount()), 0, {}},
        AssignRow{"BackStyle2Ignored", SET(SetBackStyle(2)), GET(BackStyle()), 0, {}},
        AssignRow{"BackStyleSameStillNotifies", SET(SetBackStyle(0)), GET(BackStyle()), 0, {"BackStyle"}},
        AssignRow{"SteppedNegative", SET(SetSteppedDelay(-5)), GET(SteppedDelay()), 0, {"SteppedDelay"}},
        AssignRow{"Stepped", SET(SetSteppedDelay(250)), GET(SteppedDelay()), 250, {"SteppedDelay"}},
        AssignRow{"DelayAnimation5Ignored", SET(SetDelayAnimation(5)), GET(DelayAnimation()), 1, {}},
        AssignRow{"DelayAnimationSameIgnored", SET(SetDelayAnimation(1)), GET(DelayAnimation()), 1, {}},
        AssignRow{"DelayAnimation3", SET(SetDelayAnimation(3)), GET(DelayAnimation()), 3, {"DelayAnimation"}},
        AssignRow{
            "MousePointerRefusedStillNotifies", SET(SetMousePointer(50)), GET(MousePointer()), 0, {"MousePointer"}},
        AssignRow{"MousePointerOutOf16Bits", SET(SetMousePointer(70000)), GET(MousePointer()), 0, {"MousePointer"}},
        AssignRow{"MousePointer", SET(SetMousePointer(11)), GET(MousePointer()), 11, {"MousePointer"}},
        AssignRow{"BackColorRefused", SET(SetBackColor(0x80001234u)), GET(BackColor()), 0x8000000F, {}},
        AssignRow{"BackColor", SET(SetBackColor(0x00123456u)), GET(BackColor()), 0x00123456, {"BackColor"}},
        AssignRow{"EnabledNotifies", SET(SetEnabled(false)), GET(Enabled()), 0, {"Enabled"}},
        AssignRow{"OffsetX", SET(SetOffsetX(-7)), GET(OffsetX()), -7, {"OffsetX"}},
        AssignRow{"OffsetY", SET(SetOffsetY(9)), GET(OffsetY()), 9, {"OffsetY"}}),
    [](const auto& info) { return std::string(info.param.name); });

#undef SET
#undef GET

// Negative Loops are stored as their magnitude, and int32_t's minimum has no positive counterpart,
// so the setter must raise error 6 instead.
TEST(Properties, LoopsMinimumRaisesOverflowAndChangesNothing) {
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(3)));
  h.ctl->SetLoops(5);
  // Cleared so that the final check sees only what the failing assignment raised.
  h.surface.ClearNotifications();
  try {
    h.ctl->SetLoops(std::numeric_limits<int32_t>::min());
    // Reached only if SetLoops returned normally instead of throwing.
    FAIL() << "no error";
  } catch (const ControlError& e) {
    EXPECT_EQ(e.number(), 6);
  }
  // Both the stored count and the remaining count keep the 5 set before the failed call.
  EXPECT_EQ(h.ctl->Loops(), 5);
  EXPECT_EQ(h.ctl->LoopsRemaining(), 5);
  EXPECT_TRUE(h.surface.Notifications().empty());
}

// Readings: 0 with nothing loaded, 2147483647 after a load while Loops is still 0, and 3 once
// Loops is set to -3.
TEST(Properties, LoopsRemainingReadings) {
  Harness h;
  EXPECT_EQ(h.ctl->LoopsRemaining(), 0);
  ASSERT_TRUE(h.Load(SolidFrames(3)));
  EXPECT_EQ(h.ctl->LoopsRemaining(), 2147483647);
  h.ctl->SetLoops(-3);
  EXPECT_EQ(h.ctl->LoopsRemaining(), 3);
}

TEST(Properties, MouseIconPlainNotifiesTwiceObjectOnce) {
  Harness h;
  auto icon = std::make_shared<Picture>();
  // The pointer is set to 99 first so the test can show that the plain icon setter leaves it
  // alone.
  h.ctl->SetMousePointer(99);
  h.surface.ClearNotifications();
  // The plain setter notifies twice; the object setter below notifies once.
  h.ctl->SetMouseIcon(icon);
  EXPECT_EQ(h.surface.Notifications(), (Notes{"MouseIcon", "MouseIcon"}));
  EXPECT_EQ(h.ctl->MouseIcon(), icon);
  EXPECT_EQ(h.ctl->MousePointer(), 99);
  h.surface.ClearNotifications();
  h.ctl->SetMouseIconObject(nullptr);
  EXPECT_EQ(h.surface.Notifications(), (Notes{"MouseIcon"}));
  EXPECT_EQ(h.ctl->MouseIcon(), nullptr);
  EXPECT_EQ(h.ctl->MousePointer(), 0);  // an empty icon resets the pointer
}

struct OffsetRow {
  const char* name;
  std::optional<bool> mode;
  // Row values used here are 2 for the Paused row and 0 for the Stopped row.
  int32_t action;  // applied after the build; -1 none
  // Whether each offset assignment must add exactly one refresh.
  bool repaints;
};

class OffsetRepaint : public ::testing::TestWithParam<OffsetRow> {};

TEST_P(OffsetRepaint, OnlyWhenNotPlaying) {
  const OffsetRow& r = GetParam();
  // The mode goes to the harness unchanged; only the Design row passes false.
  Harness h(100, 100, r.mode);
  ASSERT_TRUE(h.Load(SolidFrames(3)));
  h.FinishBuild();
  if (r.action >= 0) h.ctl->SetAction(r.action);
  h.surface.ClearNotifications();
  // The count is taken before each assignment so that each of the two setters is checked on its
  // own.
  int before = h.surface.RefreshCount();
  h.ctl->SetOffsetX(5);
  EXPECT_EQ(h.surface.RefreshCount() - before, r.repaints ? 1 : 0);
  before = h.surface.RefreshCount();
  h.ctl->SetOffsetY(5);
  EXPECT_EQ(h.surface.RefreshCount() - before, r.repaints ? 1 : 0);
  EXPECT_EQ(h.surface.Notifications(), (Notes{"OffsetX", "OffsetY"}));
}

// Only the Playing row expects no repaint; design, paused and stopped controls all refresh on an
// offset change.
INSTANTIATE_TEST_SUITE_P(Rows, OffsetRepaint,
                         ::testing::Values(OffsetRow{"Design", false, -1, true}, OffsetRow{"Playing", true, -1, false},
                                           OffsetRow{"Paused", true, 2, true}, OffsetRow{"Stopped", true, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Properties, StretchWhileStoppedShowsFrameOneWhilePlayingGoesOn) {
  Harness h(40, 40);
  ASSERT_TRUE(h.Load(SolidFrames(4, 4, 4, 10)));
  h.FinishBuild();
  // Advancing by 200 lands on frame 3, as the assertion checks, and leaves the control playing.
  h.Pump().Advance(200);
  ASSERT_EQ(h.ctl->CurrentFrame(), 3);
  // The log is emptied so that only events caused by SetStretch(2) can appear.
  h.TakeLog();
  // A stretch change while playing keeps Action at 1, emits no frame event, and playback goes on
  // to frame 4.
  h.ctl->SetStretch(2);
  EXPECT_EQ(h.ctl->Action(), 1);
  EXPECT_EQ(h.ctl->CurrentFrame(), 3);
  EXPECT_TRUE(h.log.empty());
  h.Pump().Advance(100);
  EXPECT_EQ(h.ctl->CurrentFrame(), 4);

  // When paused, a stretch change keeps both the action and the current frame.
  h.ctl->SetAction(2);
  h.ctl->SetStretch(3);
  EXPECT_EQ(h.ctl->Action(), 2);
  EXPECT_EQ(h.ctl->CurrentFrame(), 4);

  // The log is taken after these transitions, so only what SetStretch(1) causes while stopped is
  // checked.
  h.ctl->SetAction(0);
  h.TakeLog();
  h.ctl->SetAction(3);
  h.ctl->SetAction(3);
  h.ctl->SetAction(0);
  h.TakeLog();
  const int before = h.surface.RefreshCount();
  h.ctl->SetStretch(1);
  // A stopped control answers a stretch change by going back to frame 1 and reporting
  // FrameChanged(1,0), then repainting; Stretch is the last notification.
  EXPECT_EQ(h.log, (std::vector<std::string>{"FrameChanged(1,0)"}));
  EXPECT_EQ(h.ctl->CurrentFrame(), 1);
  EXPECT_EQ(h.ctl->Action(), 0);
  EXPECT_GT(h.surface.RefreshCount(), before);
  EXPECT_EQ(h.surface.Notifications().back(), "Stretch");
}

TEST(Properties, AutoSizeSizesTheControlToTheScaledGif) {
  Harness h(100, 50);
  ASSERT_TRUE(h.Load(SolidFrames(2, 50, 50)));
  h.surface.ClearNotifications();
  // Sizes the inner area to the picture's 50 x 50, although the harness started at 100 x 50.
  h.ctl->SetAutoSize(true);
  EXPECT_EQ(h.surface.InnerWidth(), 50);
  EXPECT_EQ(h.surface.InnerHeight(), 50);
  EXPECT_EQ(h.surface.Notifications(), (Notes{"AutoSize"}));
  // The size is changed by hand so the next step can show that turning AutoSize off restores
  // nothing.
  h.surface.SetInnerSize(200, 300);
  h.ctl->SetAutoSize(false);
  EXPECT_EQ(h.surface.InnerWidth(), 200);  // switching it off resizes nothing
}

TEST(Properties, ActualSizeInContainerUnits) {
  Harness h;
  // 15 horizontally and 0.5 vertically, so the 7 x 3 picture gives 7 * 15 = 105 and 3 * 0.5 = 1.5.
  h.surface.SetTwipsPerPixel(15, 0.5);
  ASSERT_TRUE(h.Load(SolidFrames(2, 7, 3)));
  EXPECT_EQ(h.ctl->ActualWidth(), 105);
  EXPECT_EQ(h.ctl->ActualHeight(), 1);  // 1.5 rounded down
}

// Two frames on a 5 x 2 extent: frame 1 at left 0 (3 wide), frame 2 at left 1
// (4 wide), both with rows that differ left to right.
std::vector<uint8_t> Lopsided() {
  GifSpec s;
  s.screenWidth = 5;
  s.screenHeight = 2;
  Frame a;
  a.image.width = 3;
  a.image.height = 2;
  // Row-major: the top row is 0,1,2 and the bottom row is 3,2,1.
  a.image.indices = {0, 1, 2, 3, 2, 1};
  a.gce = Control(1, 10);
  Frame b;
  // With left 1 and width 4, frame 2 reaches column 4, the last column of the 5-wide screen; a
  // left-right mirror moves it to 5 - 1 - 4 = 0.
  b.image.left = 1;
  b.image.width = 4;
  b.image.height = 2;
  b.image.indices = {3, 3, 2, 1, 0, 1, 1, 2};
  b.gce = Control(1, 10);
  s.frames = {a, b};
  return MakeGif(s);
}

// Frame i's indices out of the strip, top row first.
std::vector<uint32_t> StripOf(const ucAniGIF& c, int32_t i) {
  // Frames are indexed from 1 here. BlockPos is the frame's first column in the shared strip, so
  // pixel (x, y) of the frame sits at column BlockPos + x of row y.
  const gif::FrameInfo& f = c.State().g.Frames[i];
  std::vector<uint32_t> v;
  for (int y = 0; y < f.Height; ++y)
    for (int x = 0; x < f.Width; ++x) v.push_back(c.Pixels().Strip()->PixelValue(f.BlockPos + x, y));
  return v;
}

struct MirrorRow {
  const char* name;
  // 0 none, 1 left-right, 2 top-bottom, 3 both, as the rows below show.
  int32_t style;
  std::vector<uint32_t> frame1;
  int32_t left1;
  std::vector<uint32_t> frame2;
  int32_t left2;
};

class Mirroring : public ::testing::TestWithParam<MirrorRow> {};

TEST_P(Mirroring, BeforeTheLoadAfterTheLoadAndDuringTheBuild) {
  const MirrorRow& r = GetParam();
  // Stored before the load and applied by it, all frames built at once.
  {
    Harness h;
    h.ctl->SetMirrored(r.style);
    // DelayAnimation 0 builds every frame during the load, so both strips are final when it
    // returns.
    h.ctl->SetDelayAnimation(0);
    ASSERT_TRUE(h.Load(Lopsided()));
    EXPECT_EQ(StripOf(*h.ctl, 1), r.frame1);
    EXPECT_EQ(StripOf(*h.ctl, 2), r.frame2);
    EXPECT_EQ(h.ctl->State().g.Frames[1].Left, r.left1);
    EXPECT_EQ(h.ctl->State().g.Frames[2].Left, r.left2);
    EXPECT_EQ(h.ctl->Mirrored(), r.style);
  }
  // Deferred build: frame 1 is mirrored first and not mirrored again.
  {
    Harness h;
    h.ctl->SetMirrored(r.style);
    ASSERT_TRUE(h.Load(Lopsided()));
    EXPECT_EQ(StripOf(*h.ctl, 1), r.frame1);
    EXPECT_EQ(h.ctl->Mirrored(), r.style | 32);  // the marker shows while the build is pending
    h.FinishBuild();
    EXPECT_EQ(h.ctl->Mirrored(), r.style);
    // Checked again after the build to show frame 1 was not flipped a second time.
    EXPECT_EQ(StripOf(*h.ctl, 1), r.frame1);
    EXPECT_EQ(StripOf(*h.ctl, 2), r.frame2);
    EXPECT_EQ(h.ctl->State().g.Frames[1].Left, r.left1);
  }
  // Assigned after the load, then back: twice restores.
  {
    Harness h;
    ASSERT_TRUE(h.Load(Lopsided()));
    h.FinishBuild();
    const std::vector<uint32_t> plain1 = StripOf(*h.ctl, 1);
    const std::vector<uint32_t> plain2 = StripOf(*h.ctl, 2);
    h.surface.ClearNotifications();
    // Applied to frames already built; Action stays 1, so mirroring does not stop playback.
    h.ctl->SetMirrored(r.style);
    EXPECT_EQ(StripOf(*h.ctl, 1), r.frame1);
    EXPECT_EQ(StripOf(*h.ctl, 2), r.frame2);
    EXPECT_EQ(h.ctl->State().g.Frames[2].Left, r.left2);
    EXPECT_EQ(h.ctl->Action(), 1);
    // Style 0 equals the stored value, so that row expects no notification.
    EXPECT_EQ(h.surface.Notifications(), r.style == 0 ? Notes{} : Notes{"Mirrored"});
    // Mirroring twice restores both the original pixels and the original Left values, 0 and 1.
    h.ctl->SetMirrored(0);
    EXPECT_EQ(StripOf(*h.ctl, 1), plain1);
    EXPECT_EQ(StripOf(*h.ctl, 2), plain2);
    EXPECT_EQ(h.ctl->State().g.Frames[1].Left, 0);
    EXPECT_EQ(h.ctl->State().g.Frames[2].Left, 1);
  }
}

// For LeftRight, frame 1's rows {0,1,2} and {3,2,1} each reverse to {2,1,0} and {1,2,3}, and its
// Left becomes 5 - 0 - 3 = 2. TopBottom swaps the rows but keeps Left. Both reverses the whole
// sequence.
INSTANTIATE_TEST_SUITE_P(
    Rows, Mirroring,
    ::testing::Values(MirrorRow{"None", 0, {0, 1, 2, 3, 2, 1}, 0, {3, 3, 2, 1, 0, 1, 1, 2}, 1},
                      MirrorRow{"LeftRight", 1, {2, 1, 0, 1, 2, 3}, 2, {1, 2, 3, 3, 2, 1, 1, 0}, 0},
                      MirrorRow{"TopBottom", 2, {3, 2, 1, 0, 1, 2}, 0, {0, 1, 1, 2, 3, 3, 2, 1}, 1},
                      MirrorRow{"Both", 3, {1, 2, 3, 2, 1, 0}, 2, {2, 1, 1, 0, 1, 2, 3, 3}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// In design mode the assignment flips frame 1 and repaints. Assigning the same style again leaves
// it flipped instead of flipping it back.
TEST(Properties, MirroringInDesignModeFlipsFrameOne) {
  Harness h(100, 100, false);
  ASSERT_TRUE(h.Load(Lopsided()));
  const int before = h.surface.RefreshCount();
  h.ctl->SetMirrored(1);
  EXPECT_EQ(StripOf(*h.ctl, 1), (std::vector<uint32_t>{2, 1, 0, 1, 2, 3}));
  EXPECT_GT(h.surface.RefreshCount(), before);
  h.ctl->SetMirrored(1);
  EXPECT_EQ(StripOf(*h.ctl, 1), (std::vector<uint32_t>{2, 1, 0, 1, 2, 3}));
}

}  // namespace
}  // namespace qm::test
