// Per-instance timer routing: ticks reach only their own control, are dropped
// while the container is not running, and never outlive the control.
#include <gtest/gtest.h>

#include "control/support/control_harness.h"

namespace qm::test {
namespace {

// Wraps GIF bytes as a one-dimensional array argument whose extent is the byte count, in the same
// way as Harness::Load. It is used here for controls built without a Harness.
ByteArrayArg Arg(const std::vector<uint8_t>& gif) {
  ByteArrayArg a;
  a.extents = {static_cast<int64_t>(gif.size())};
  a.storage = gif;
  return a;
}

// Both controls share one surface and its pump, but each arms timers under an id taken from its
// own address. Ticks for one control therefore never move the other.
TEST(TimerRouting, TwoControlsOnOneSurfaceTickIndependently) {
  test::TestSurface surface(50, 50);
  ucAniGIF fast(surface);
  ucAniGIF slow(surface);
  std::vector<int32_t> fastSeen;
  std::vector<int32_t> slowSeen;
  fast.Events().FrameChanged = [&](int32_t i, bool&) { fastSeen.push_back(i); };
  slow.Events().FrameChanged = [&](int32_t i, bool&) { slowSeen.push_back(i); };
  ASSERT_TRUE(fast.LoadAnimatedGIF_Array(Arg(SolidFrames(5, 4, 4, 10))));
  ASSERT_TRUE(slow.LoadAnimatedGIF_Array(Arg(SolidFrames(5, 4, 4, 30))));
  ManualTimerService& pump = surface.Pump();
  // Each load arms one build timer, and the two ids differ because they come from two addresses.
  EXPECT_EQ(pump.ArmedCount(), 2u);  // two build timers under two ids
  pump.Advance(20);
  ASSERT_EQ(pump.ArmedCount(), 2u);
  // Once the 20 ms build has run, each frame timer's interval is the frame delay in milliseconds:
  // 10 hundredths give 100 ms and 30 hundredths give 300 ms.
  EXPECT_EQ(pump.Interval(reinterpret_cast<TimerId>(&fast)), 100u);
  EXPECT_EQ(pump.Interval(reinterpret_cast<TimerId>(&slow)), 300u);
  // In 300 ms the fast control ticks three times, from frame 1 to frame 4, and the slow one ticks
  // once, from frame 1 to frame 2.
  pump.Advance(300);
  EXPECT_EQ(fast.CurrentFrame(), 4);
  EXPECT_EQ(slow.CurrentFrame(), 2);
  EXPECT_EQ(fastSeen, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(slowSeen, (std::vector<int32_t>{1}));

  // Pausing one leaves the other running.
  fast.SetAction(2);
  // Action 2 disarms the fast control's frame timer and leaves it on frame 4. Over 600 ms the slow
  // control takes two more 300 ms steps to reach frame 4.
  pump.Advance(600);
  EXPECT_EQ(fast.CurrentFrame(), 4);
  EXPECT_EQ(slow.CurrentFrame(), 4);
  EXPECT_FALSE(pump.IsArmed(reinterpret_cast<TimerId>(&fast)));
  EXPECT_TRUE(pump.IsArmed(reinterpret_cast<TimerId>(&slow)));
}

// Once the animation is running, ticks that arrive while the flag is false or missing are ignored.
// The frame, the log, Action and the armed timer all stay as they were, and restoring true resumes
// one step per 100 ms.
TEST(TimerRouting, TicksAreDroppedWhileNotInRunMode) {
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(4, 4, 4, 10)));
  h.FinishBuild();
  h.Pump().Advance(100);
  ASSERT_EQ(h.ctl->CurrentFrame(), 2);
  h.TakeLog();
  h.surface.SetUserMode(false);
  h.Pump().Advance(1000);
  EXPECT_EQ(h.ctl->CurrentFrame(), 2);
  EXPECT_TRUE(h.log.empty());
  EXPECT_TRUE(h.Pump().IsArmed(h.FrameTimer()));  // dropped ticks do not kill the timer
  EXPECT_EQ(h.ctl->Action(), 1);
  h.surface.SetUserMode(std::nullopt);
  h.Pump().Advance(1000);
  EXPECT_EQ(h.ctl->CurrentFrame(), 2);
  h.surface.SetUserMode(true);
  h.Pump().Advance(100);
  EXPECT_EQ(h.ctl->CurrentFrame(), 3);
}

// The build tick is dropped in the same way: only one frame is built and the build timer stays
// armed. Once run mode returns, 20 ms builds the other two frames.
TEST(TimerRouting, BuildTickIsDroppedWhileNotInRunMode) {
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(3, 4, 4, 10)));
  h.surface.SetUserMode(false);
  h.Pump().Advance(100);
  EXPECT_EQ(h.ctl->Pixels().Built(), 1);
  EXPECT_TRUE(h.Pump().IsArmed(h.BuildTimer()));
  h.surface.SetUserMode(true);
  h.Pump().Advance(20);
  EXPECT_EQ(h.ctl->Pixels().Built(), 3);
}

struct DestroyRow {
  const char* name;
  bool finishBuild;  // false: destroyed while the build timer is armed
  bool playBeside;   // a frame timer armed beside the pending build
};

class DestroyWhileArmed : public ::testing::TestWithParam<DestroyRow> {};

// Destroying the control disarms every timer it armed, whichever rows armed them. Afterwards, 5000
// ms of pump time fires nothing and logs no event.
TEST_P(DestroyWhileArmed, LeavesNoTimerAndNoTickReachesIt) {
  const DestroyRow& r = GetParam();
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(4, 4, 4, 10)));
  if (r.playBeside) h.ctl->SetAction(4);
  if (r.finishBuild) h.FinishBuild();
  ASSERT_GT(h.Pump().ArmedCount(), 0u);
  h.TakeLog();
  h.ctl.reset();
  EXPECT_EQ(h.Pump().ArmedCount(), 0u);
  // The pump's log is cleared so FiredIds shows only firings that happen after destruction.
  h.Pump().ClearLog();
  h.Pump().Advance(5000);
  EXPECT_TRUE(h.Pump().FiredIds().empty());
  EXPECT_TRUE(h.log.empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, DestroyWhileArmed,
                         ::testing::Values(DestroyRow{"FrameTimer", true, false},
                                           DestroyRow{"BuildTimer", false, false},
                                           DestroyRow{"BothTimers", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A second load drops the old frame timer and returns to frame 1, so only the new build timer is
// armed. Once the build finishes, the frame timer uses the new 30-hundredth delay, 300 ms.
TEST(TimerRouting, ReloadReplacesTheTimersOfTheOldGif) {
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(4, 4, 4, 10)));
  h.FinishBuild();
  h.Pump().Advance(150);
  ASSERT_TRUE(h.Load(SolidFrames(3, 4, 4, 30)));
  EXPECT_EQ(h.ctl->CurrentFrame(), 1);
  EXPECT_EQ(h.Pump().ArmedCount(), 1u);
  EXPECT_TRUE(h.Pump().IsArmed(h.BuildTimer()));
  h.FinishBuild();
  EXPECT_EQ(h.Pump().Interval(h.FrameTimer()), 300u);
}

// A one-frame GIF in run mode, or several frames loaded in design mode or with no flag, arm no
// timer. A further 1000 ms on the pump leaves each on frame 1.
TEST(TimerRouting, ControlThatNeverAnimatesArmsNothing) {
  struct Row {
    std::optional<bool> mode;
    int frames;
  };
  for (Row r : {Row{true, 1}, Row{false, 3}, Row{std::nullopt, 3}}) {
    Harness h(100, 100, r.mode);
    ASSERT_TRUE(h.Load(SolidFrames(r.frames)));
    EXPECT_EQ(h.Pump().ArmedCount(), 0u) << r.frames;
    h.Pump().Advance(1000);
    EXPECT_EQ(h.ctl->CurrentFrame(), 1);
  }
}

}  // namespace
}  // namespace qm::test
