// A new control's state, the run-mode query, and the events the control raises
// for mouse input and frame changes.
#include <gtest/gtest.h>

#include "control/support/control_harness.h"

namespace qm::test {
namespace {

// A control that has loaded nothing reports these values. No GIF bytes are held, no timer is armed
// on the surface's pump, and the surface has received no notifications.
TEST(ControlState, NewInstanceHoldsCreationValues) {
  Harness h;
  const ucAniGIF& c = *h.ctl;
  EXPECT_EQ(c.MinFrameDelay(), 50);
  EXPECT_EQ(c.Stretch(), 1);
  EXPECT_FALSE(c.AutoSize());
  EXPECT_EQ(c.DelayAnimation(), 1);
  EXPECT_EQ(c.Loops(), 0);
  EXPECT_EQ(c.LoopsRemaining(), 0);
  EXPECT_EQ(c.CurrentFrame(), 0);
  EXPECT_EQ(c.Action(), 0);
  EXPECT_EQ(c.Mirrored(), 0);
  EXPECT_EQ(c.SteppedDelay(), 0);
  EXPECT_EQ(c.OffsetX(), 0);
  EXPECT_EQ(c.OffsetY(), 0);
  EXPECT_EQ(c.BackStyle(), 0);
  EXPECT_EQ(c.FrameCount(), 0);
  EXPECT_EQ(c.ActualWidth(), 0);
  EXPECT_EQ(c.ActualHeight(), 0);
  EXPECT_EQ(c.AnimatedGIF(), nullptr);
  EXPECT_TRUE(c.State().g.GifBytes.empty());
  EXPECT_EQ(h.surface.Pump().ArmedCount(), 0u);
  EXPECT_TRUE(h.surface.Notifications().empty());
}

// Each row holds the container's run-mode flag as given to the surface, with std::nullopt meaning
// the container gives no flag, and the answer IsUserMode must return for it.
struct UserModeRow {
  std::optional<bool> ambient;
  bool expected;
};

class UserModeQuery : public ::testing::TestWithParam<UserModeRow> {};

TEST_P(UserModeQuery, FollowsTheContainerFlag) {
  // The Harness constructor passes the row's flag to surface.SetUserMode before it creates the
  // control, so the control sees it from the start.
  Harness h(100, 100, GetParam().ambient);
  EXPECT_EQ(h.ctl->IsUserMode(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, UserModeQuery,
                         ::testing::Values(UserModeRow{true, true}, UserModeRow{false, false},
                                           UserModeRow{std::nullopt, false}));

// With no run-mode flag the GIF still loads and shows frame 1. Action stays 0 and SetAction(1) is
// refused, so the pump never gets an armed timer.
TEST(ControlState, NoRunModeFlagMeansNoAnimation) {
  Harness h(100, 100, std::nullopt);
  ASSERT_TRUE(h.Load(SolidFrames(3)));
  EXPECT_EQ(h.ctl->CurrentFrame(), 1);
  EXPECT_EQ(h.ctl->Action(), 0);
  EXPECT_EQ(h.Pump().ArmedCount(), 0u);
  h.ctl->SetAction(1);
  EXPECT_EQ(h.ctl->Action(), 0);
  EXPECT_EQ(h.Pump().ArmedCount(), 0u);
}

// Twips per pixel for each axis, the pixel position the surface reports, and the coordinates the
// host should receive.
struct MouseRow {
  const char* name;
  double twipsX, twipsY;
  float px, py;
  const char* expectedXY;  // "x,y" as the host sees them
};

class MouseConversion : public ::testing::TestWithParam<MouseRow> {};

TEST_P(MouseConversion, CoordinatesReachTheHostInContainerUnitsRoundedDown) {
  const MouseRow& r = GetParam();
  Harness h;
  h.surface.SetTwipsPerPixel(r.twipsX, r.twipsY);
  h.ctl->UserControl_MouseDown(1, 2, r.px, r.py);
  h.ctl->UserControl_MouseMove(0, 4, r.px, r.py);
  h.ctl->UserControl_MouseUp(2, 1, r.px, r.py);
  const std::string xy = r.expectedXY;
  EXPECT_EQ(h.log, (std::vector<std::string>{"MouseDown(1,2," + xy + ")", "MouseMove(0,4," + xy + ")",
                                             "MouseUp(2,1," + xy + ")"}));
}

// The last argument turns each row's name into its test name.
INSTANTIATE_TEST_SUITE_P(Rows, MouseConversion,
                         ::testing::Values(MouseRow{"Twips", 15, 15, 10, 20, "150,300"},
                                           MouseRow{"FractionDown", 0.63, 0.63, 20, 20, "12,12"},    // 12.6 -> 12
                                           MouseRow{"NegativeFraction", -0.4, -0.4, 1, 1, "-1,-1"},  // -0.4 -> -1
                                           MouseRow{"MixedAxes", 0.63, -0.4, 20, 1, "12,-1"},
                                           MouseRow{"Pixels", 1, 1, 0, 99, "0,99"},
                                           MouseRow{"ExactNegative", 15, 15, -2, -1, "-30,-15"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pixels (3,4) at 15 twips per pixel reach the host as (45,60). Click is logged after MouseUp
// because that is the order the calls are made in.
TEST(ControlEvents, ClickRaisesClickInSurfaceOrder) {
  Harness h;
  h.surface.SetTwipsPerPixel(15, 15);
  h.ctl->UserControl_MouseDown(1, 0, 3, 4);
  h.ctl->UserControl_MouseUp(1, 0, 3, 4);
  h.ctl->UserControl_Click();
  EXPECT_EQ(h.log, (std::vector<std::string>{"MouseDown(1,0,45,60)", "MouseUp(1,0,45,60)", "Click"}));
  // HitTest answers 3 even for a point outside the 100x100 surface.
  EXPECT_EQ(h.ctl->UserControl_HitTest(-5, 1000), 3);
  EXPECT_EQ(h.surface.RefreshCount(), 0);  // input neither repaints nor changes state
  EXPECT_EQ(h.ctl->CurrentFrame(), 0);
}

TEST(ControlEvents, HandlerChangingByReferenceArgumentsChangesNothing) {
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(3)));
  h.FinishBuild();
  int seen = 0;
  // The handler flips its by-reference flag on each call, and the counter shows it ran exactly
  // once.
  h.ctl->Events().FrameChanged = [&](int32_t, bool& via) {
    via = !via;
    ++seen;
  };
  // 120 ms is one frame at SolidFrames' default delay of 12 hundredths, so a single tick moves the
  // control from frame 1 to frame 2. The flipped flag stops neither the step nor the rearmed
  // timer.
  h.Pump().Advance(120);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(h.ctl->CurrentFrame(), 2);
  EXPECT_TRUE(h.Pump().IsArmed(h.FrameTimer()));
}

struct OneFrameRow {
  const char* name;
  std::optional<bool> mode;
  int frames;
  std::vector<std::string> expected;
};

class LoadFrameChanged : public ::testing::TestWithParam<OneFrameRow> {};

// Only a one-frame GIF loaded in run mode raises FrameChanged(1,0) during the load. In design
// mode, with no flag, or with several frames the load is silent, yet every case ends on frame 1.
TEST_P(LoadFrameChanged, OneFrameGifInRunModeOnly) {
  const OneFrameRow& r = GetParam();
  Harness h(100, 100, r.mode);
  h.ctl->SetDelayAnimation(0);  // multi-frame GIFs build and start within the load
  ASSERT_TRUE(h.Load(SolidFrames(r.frames)));
  EXPECT_EQ(h.log, r.expected);
  EXPECT_EQ(h.ctl->CurrentFrame(), 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, LoadFrameChanged,
                         ::testing::Values(OneFrameRow{"RunOne", true, 1, {"FrameChanged(1,0)"}},
                                           OneFrameRow{"DesignOne", false, 1, {}},
                                           OneFrameRow{"NoFlagOne", std::nullopt, 1, {}},
                                           OneFrameRow{"RunThree", true, 3, {}},
                                           OneFrameRow{"DesignThree", false, 3, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// With DelayAnimation 0, each SetAction(3) steps one frame. Six calls take frame 1 to frame 7, and
// the seventh wraps to frame 1, raises FrameChanged(1,0) and leaves Action at 2.
TEST(ControlEvents, StepFromTheLastFrameReportsFrameOne) {
  Harness h;
  h.ctl->SetDelayAnimation(0);
  ASSERT_TRUE(h.Load(SolidFrames(7)));
  for (int k = 2; k <= 7; ++k) h.ctl->SetAction(3);
  ASSERT_EQ(h.ctl->CurrentFrame(), 7);
  // The log is emptied so that only the wrap's event is checked.
  h.TakeLog();
  h.ctl->SetAction(3);
  EXPECT_EQ(h.log, (std::vector<std::string>{"FrameChanged(1,0)"}));
  EXPECT_EQ(h.ctl->CurrentFrame(), 1);
  EXPECT_EQ(h.ctl->Action(), 2);
}

// The control is built without a Harness, so no event handler is assigned. Input, a load, timer
// ticks and action changes must all run with empty event slots.
TEST(ControlEvents, EventsWithoutHandlersAreHarmless) {
  test::TestSurface s;
  ucAniGIF c(s);
  c.UserControl_Click();
  c.UserControl_MouseDown(1, 0, 1, 1);
  c.UserControl_MouseMove(1, 0, 1, 1);
  c.UserControl_MouseUp(1, 0, 1, 1);
  ByteArrayArg a;
  a.extents = {0};
  const std::vector<uint8_t> gif = SolidFrames(2);
  a.extents = {static_cast<int64_t>(gif.size())};
  a.storage = gif;
  ASSERT_TRUE(c.LoadAnimatedGIF_Array(a));
  // 20 ms covers the build timer that FinishBuild waits on, and 120 * 5 covers five frame delays
  // of 12 hundredths.
  s.Pump().Advance(20 + 120 * 5);
  c.SetAction(3);
  c.SetAction(0);
  EXPECT_EQ(c.CurrentFrame(), 1);
}

}  // namespace
}  // namespace qm::test
