// The animation scheduler driven on a virtual clock: frame intervals, loop
// counting, Action, delayed builds, handlers that act during a tick, Hide/Show.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "control/support/control_harness.h"

namespace qm::test {
namespace {

using Log = std::vector<std::string>;

// Loads seven 4 x 4 frames with a delay of 12 hundredths each. The first frame timer waits until
// the 20 ms build timer has fired, and then every frame lasts 120 ms. LoopsRemaining stays at the
// int32 maximum through three full passes, so this GIF never counts down and the frame timer stays
// armed at the end.
TEST(Scheduler, ClockScreenShapeLoopsForeverAt120ms) {
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(7, 4, 4, 12)));
  EXPECT_TRUE(h.Pump().IsArmed(h.BuildTimer()));
  EXPECT_EQ(h.Pump().Interval(h.BuildTimer()), 20u);
  EXPECT_FALSE(h.Pump().IsArmed(h.FrameTimer()));
  h.Pump().Advance(20);
  ASSERT_TRUE(h.Pump().IsArmed(h.FrameTimer()));
  EXPECT_FALSE(h.Pump().IsArmed(h.BuildTimer()));
  EXPECT_EQ(h.ctl->LoopsRemaining(), 2147483647);
  EXPECT_EQ(h.ctl->Action(), 1);
  for (int tick = 1; tick <= 7 * 3; ++tick) {
    EXPECT_EQ(h.Pump().Interval(h.FrameTimer()), 120u) << tick;
    h.Pump().Advance(119);
    // One millisecond before a tick the previous frame still shows. For tick 7, (7 - 1) % 7 + 1 =
    // 7 holds until the last millisecond, and then 7 % 7 + 1 = 1 wraps to the first frame.
    EXPECT_EQ(h.ctl->CurrentFrame(), (tick - 1) % 7 + 1) << "not before 120 ms, tick " << tick;
    h.Pump().Advance(1);
    EXPECT_EQ(h.ctl->CurrentFrame(), tick % 7 + 1) << tick;
  }
  EXPECT_EQ(h.ctl->LoopsRemaining(), 2147483647);
  EXPECT_EQ(h.ctl->Action(), 1);
  EXPECT_TRUE(h.Pump().IsArmed(h.FrameTimer()));
}

// One parameter row. `delays` is what each frame's control block carries, in hundredths of a
// second, and `expectedMs` is the frame timer's interval for frames 1 to N across a single pass.
struct IntervalRow {
  const char* name;
  std::vector<uint16_t> delays;  // hundredths
  int32_t minFrameDelay;
  int32_t steppedDelay;
  std::vector<uint32_t> expectedMs;  // per frame 1..N, one loop
};

class FrameIntervals : public ::testing::TestWithParam<IntervalRow> {};

// For each frame this checks that it is current, that the timer holds its interval, and that it is
// still current one millisecond before the interval runs out. After the last frame the animation
// must have wrapped back to frame 1.
TEST_P(FrameIntervals, EachFrameStaysItsInterval) {
  const IntervalRow& r = GetParam();
  Harness h;
  h.ctl->SetMinFrameDelay(r.minFrameDelay);
  h.ctl->SetSteppedDelay(r.steppedDelay);
  ASSERT_TRUE(h.Load(FramesWithDelays(r.delays)));
  h.FinishBuild();
  for (size_t k = 0; k < r.expectedMs.size(); ++k) {
    ASSERT_EQ(h.ctl->CurrentFrame(), static_cast<int32_t>(k + 1));
    EXPECT_EQ(h.Pump().Interval(h.FrameTimer()), r.expectedMs[k]) << "frame " << k + 1;
    h.Pump().Advance(r.expectedMs[k] - 1);
    EXPECT_EQ(h.ctl->CurrentFrame(), static_cast<int32_t>(k + 1));
    h.Pump().Advance(1);
  }
  EXPECT_EQ(h.ctl->CurrentFrame(), 1);
}

// The rows trace the interval rules. ZeroRaisedToMin turns 0, 30 and 120 ms into 50, 50 and 120,
// because anything below the 50 ms minimum is raised to it. With a minimum of 10, the 30 ms delay
// stands. A stepped delay of 500 replaces every frame's own delay. A stepped delay of 20 is used
// as it is, even though it is below the minimum of 50.
INSTANTIATE_TEST_SUITE_P(Rows, FrameIntervals,
                         ::testing::Values(IntervalRow{"GifDelays", {12, 30, 7}, 50, 0, {120, 300, 70}},
                                           IntervalRow{"ZeroRaisedToMin", {0, 3, 12}, 50, 0, {50, 50, 120}},
                                           IntervalRow{"LowerMin", {0, 3, 12}, 10, 0, {10, 30, 120}},
                                           IntervalRow{"Stepped", {12, 30, 0}, 50, 500, {500, 500, 500}},
                                           IntervalRow{"SteppedBelowMin", {12, 30, 0}, 50, 20, {20, 20, 20}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Turning the stepped delay off does not re-arm the pending tick. That tick still fires at 500 ms,
// and only the next arming uses frame 2's own 300 ms.
TEST(Scheduler, SteppedDelayZeroRestoresGifDelaysAtTheNextArm) {
  Harness h;
  h.ctl->SetSteppedDelay(500);
  ASSERT_TRUE(h.Load(FramesWithDelays({12, 30, 7})));
  h.FinishBuild();
  EXPECT_EQ(h.Pump().Interval(h.FrameTimer()), 500u);
  h.ctl->SetSteppedDelay(0);
  EXPECT_EQ(h.Pump().Interval(h.FrameTimer()), 500u);  // the armed tick keeps its interval
  h.Pump().Advance(500);
  EXPECT_EQ(h.ctl->CurrentFrame(), 2);
  EXPECT_EQ(h.Pump().Interval(h.FrameTimer()), 300u);
}

// `expected` is the harness log from the build on. Each entry is FrameChanged(index, from-a-tick)
// or LoopsEnded.
struct LoopRow {
  int32_t loops;
  Log expected;
};

class LoopCounting : public ::testing::TestWithParam<LoopRow> {};

// Each pass takes three ticks of 100 ms. For two loops that is 600 ms, so the 1000 ms margin
// guarantees nothing fires afterwards. The animation must stop on the last frame with no timer
// armed, and LoopsRemaining must be back at the full count.
TEST_P(LoopCounting, EndsOnTheLastFrame) {
  const LoopRow& r = GetParam();
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(3, 4, 4, 10)));
  h.ctl->SetLoops(r.loops);
  h.FinishBuild();
  ASSERT_EQ(h.ctl->LoopsRemaining(), r.loops);
  h.TakeLog();
  h.Pump().Advance(100 * 3 * static_cast<uint64_t>(r.loops) + 1000);
  EXPECT_EQ(h.log, r.expected);
  EXPECT_EQ(h.ctl->CurrentFrame(), 3);
  EXPECT_EQ(h.ctl->Action(), 0);
  EXPECT_EQ(h.ctl->LoopsRemaining(), r.loops);
  EXPECT_EQ(h.Pump().ArmedCount(), 0u);
}

// A one-loop run logs FrameChanged for indices 1, 2 and 3 and then LoopsEnded. Its third tick ends
// the run instead of wrapping, so the control stays on frame 3.
INSTANTIATE_TEST_SUITE_P(
    Rows, LoopCounting,
    ::testing::Values(LoopRow{1, {"FrameChanged(1,1)", "FrameChanged(2,1)", "FrameChanged(3,1)", "LoopsEnded"}},
                      LoopRow{2,
                              {"FrameChanged(1,1)", "FrameChanged(2,1)", "FrameChanged(3,1)", "FrameChanged(1,1)",
                               "FrameChanged(2,1)", "FrameChanged(3,1)", "LoopsEnded"}}));

// A loop count of 40000 is above the signed 16-bit limit of 32767, so it only survives if it is
// read unsigned. One pass of 300 ms wraps to frame 1 and spends one loop, leaving 39999.
TEST(Scheduler, LoopCountFromTheGifAndAboveSixteenBits) {
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(3, 4, 4, 10, 1, uint16_t{40000})));
  h.FinishBuild();
  EXPECT_EQ(h.ctl->Loops(), 40000);
  EXPECT_EQ(h.ctl->LoopsRemaining(), 40000);
  EXPECT_EQ(h.ctl->Action(), 1);
  h.Pump().Advance(300);
  EXPECT_EQ(h.ctl->LoopsRemaining(), 39999);
  EXPECT_EQ(h.ctl->CurrentFrame(), 1);
}

// The event's index is the frame a tick replaced, while CurrentFrame already shows the new one.
// After 400 ms there have been four ticks, so the fourth event pairs 4 with 5.
TEST(Scheduler, TickReportsTheFrameItReplaced) {
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(6, 4, 4, 10)));
  h.FinishBuild();
  std::vector<std::pair<int32_t, int32_t>> seen;  // (FrameIndex, CurrentFrame during the event)
  h.ctl->Events().FrameChanged = [&](int32_t i, bool& via) {
    EXPECT_TRUE(via);
    seen.emplace_back(i, h.ctl->CurrentFrame());
  };
  h.Pump().Advance(400);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3], std::make_pair(4, 5));
  EXPECT_EQ(seen[0], std::make_pair(1, 2));
}

// Actions applied in order on a 4-frame GIF playing at 100 ms, with the clock
// advanced by `advance` ms before each action.
struct ActionStep {
  // Milliseconds the virtual clock runs before this step's action is applied.
  uint64_t advance;
  int32_t action;
};
// `frame`, `playState` and `frameTimerArmed` are checked after `finalAdvance`. `events` starts
// from the first action, because the log is taken just before it.
struct ActionRow {
  const char* name;
  std::vector<ActionStep> steps;
  uint64_t finalAdvance;
  int32_t frame;
  int32_t playState;
  bool frameTimerArmed;
  Log events;  // from the first action on
};

class ActionSequences : public ::testing::TestWithParam<ActionRow> {};

// Five loops keep every row away from a loop end. TakeLog runs after the first advance, so ticks
// that happen before the first action are never compared.
TEST_P(ActionSequences, EndInTheExpectedState) {
  const ActionRow& r = GetParam();
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(4, 4, 4, 10)));
  h.ctl->SetLoops(5);
  h.FinishBuild();
  bool first = true;
  for (const ActionStep& s : r.steps) {
    h.Pump().Advance(s.advance);
    if (first) h.TakeLog();
    first = false;
    h.ctl->SetAction(s.action);
  }
  h.Pump().Advance(r.finalAdvance);
  EXPECT_EQ(h.ctl->CurrentFrame(), r.frame);
  EXPECT_EQ(h.ctl->Action(), r.playState);
  EXPECT_EQ(h.Pump().IsArmed(h.FrameTimer()), r.frameTimerArmed);
  EXPECT_EQ(h.log, r.events);
  EXPECT_FALSE(h.Pump().IsArmed(h.BuildTimer()));
}

// PauseThenResumeWherePaused pauses on frame 3 at 200 ms. Nothing moves during the next 1000 ms,
// and after playing one 100 ms tick reaches frame 4, logging only FrameChanged(3,1). Stopping logs
// FrameChanged(1,0): the 0 marks a change that did not come from a tick. A step on frame 4 wraps
// to frame 1 and leaves the animation paused. Actions 5 and -1 change nothing.
INSTANTIATE_TEST_SUITE_P(
    Rows, ActionSequences,
    ::testing::Values(
        ActionRow{"PauseThenResumeWherePaused", {{200, 2}, {1000, 1}}, 100, 4, 1, true, {"FrameChanged(3,1)"}},
        ActionRow{"StopThenPlayRestartsAtOne",
                  {{200, 0}, {1000, 1}},
                  100,
                  2,
                  1,
                  true,
                  {"FrameChanged(1,0)", "FrameChanged(1,1)"}},
        ActionRow{"StepOnLastFrameWrapsAndPauses", {{300, 3}}, 1000, 1, 2, false, {"FrameChanged(1,0)"}},
        ActionRow{
            "StepThenPlayContinues", {{300, 3}, {0, 1}}, 100, 2, 1, true, {"FrameChanged(1,0)", "FrameChanged(1,1)"}},
        ActionRow{"RestartFromFrameThree", {{200, 4}}, 150, 2, 1, true, {"FrameChanged(1,0)", "FrameChanged(1,1)"}},
        ActionRow{"PauseWhileStoppedDoesNothing", {{200, 0}, {0, 2}}, 500, 1, 0, false, {"FrameChanged(1,0)"}},
        ActionRow{"OutOfRangeDoesNothing", {{100, 5}, {0, -1}}, 0, 2, 1, true, {}},
        ActionRow{"PlayWhilePlayingChangesNothing", {{100, 1}}, 50, 2, 1, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Seven steps on three frames wrap more than twice, yet LoopsRemaining stays at 2. So stepping
// never spends a loop. Stopping then resets the count to the full 3.
TEST(Scheduler, StepLeavesLoopsRemainingAlone) {
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(3, 4, 4, 10)));
  h.ctl->SetLoops(3);
  h.FinishBuild();
  h.Pump().Advance(300);  // one wrap
  ASSERT_EQ(h.ctl->LoopsRemaining(), 2);
  for (int k = 0; k < 7; ++k) h.ctl->SetAction(3);
  EXPECT_EQ(h.ctl->LoopsRemaining(), 2);
  h.ctl->SetAction(0);
  EXPECT_EQ(h.ctl->LoopsRemaining(), 3);
}

// Each action from 0 to 4 is tried twice. With no GIF loaded it does nothing. On a harness built
// with a false third argument it does nothing either: the loaded GIF stays on frame 1, there is no
// refresh, no event and no timer.
TEST(Scheduler, ActionWithoutGifOrInDesignModeDoesNothing) {
  for (int act = 0; act <= 4; ++act) {
    Harness empty;
    empty.ctl->SetAction(act);
    EXPECT_EQ(empty.ctl->Action(), 0);
    EXPECT_EQ(empty.ctl->CurrentFrame(), 0);
    EXPECT_TRUE(empty.log.empty());
    EXPECT_EQ(empty.Pump().ArmedCount(), 0u);

    Harness design(100, 100, false);
    ASSERT_TRUE(design.Load(SolidFrames(3)));
    const int refreshes = design.surface.RefreshCount();
    design.ctl->SetAction(act);
    EXPECT_EQ(design.ctl->Action(), 0);
    EXPECT_EQ(design.ctl->CurrentFrame(), 1);
    EXPECT_TRUE(design.log.empty());
    EXPECT_EQ(design.surface.RefreshCount(), refreshes);
    EXPECT_EQ(design.Pump().ArmedCount(), 0u);
  }
}

// `builtDuringLoad` is whether all frames exist when Load returns. `eventsAfterBuild` is what the
// build itself logs.
struct DelayModeRow {
  int32_t mode;
  bool builtDuringLoad;
  bool playsAfterBuild;
  Log eventsAfterBuild;
};

class DelayModes : public ::testing::TestWithParam<DelayModeRow> {};

TEST_P(DelayModes, BuildAndStartAsTheModeSays) {
  const DelayModeRow& r = GetParam();
  Harness h;
  h.ctl->SetDelayAnimation(r.mode);
  ASSERT_TRUE(h.Load(SolidFrames(3, 4, 4, 10)));
  // Only the first frame is built during a deferred load. The GIF bytes are kept until the 20 ms
  // build timer fires, and they are cleared once every frame has been built.
  EXPECT_EQ(h.ctl->Pixels().Built(), r.builtDuringLoad ? 3 : 1);
  EXPECT_EQ(h.Pump().IsArmed(h.BuildTimer()), !r.builtDuringLoad);
  if (!r.builtDuringLoad) {
    EXPECT_EQ(h.Pump().Interval(h.BuildTimer()), 20u);
    EXPECT_FALSE(h.ctl->State().g.GifBytes.empty());
    h.Pump().Advance(19);
    EXPECT_EQ(h.ctl->Pixels().Built(), 1);
    h.Pump().Advance(1);
  }
  EXPECT_EQ(h.ctl->Pixels().Built(), 3);
  EXPECT_TRUE(h.ctl->State().g.GifBytes.empty());
  EXPECT_EQ(h.log, r.eventsAfterBuild);
  EXPECT_EQ(h.ctl->Action(), r.playsAfterBuild ? 1 : 0);
  h.Pump().Advance(1000);
  // A playing mode must have moved off frame 1 or logged more within 1000 ms. A mode that does not
  // play must still start normally when Action is set to 1.
  EXPECT_EQ(h.ctl->CurrentFrame() != 1 || h.log.size() > r.eventsAfterBuild.size(), r.playsAfterBuild);
  if (!r.playsAfterBuild) {
    h.ctl->SetAction(1);
    h.Pump().Advance(100);
    EXPECT_EQ(h.ctl->CurrentFrame(), 2);
  }
}

// Mode 0 builds during the load. Mode 1 defers the build but still plays. Modes 2 and 3 defer the
// build and leave the animation stopped, logging FrameChanged(1,0).
INSTANTIATE_TEST_SUITE_P(Rows, DelayModes,
                         ::testing::Values(DelayModeRow{0, true, true, {}}, DelayModeRow{1, false, true, {}},
                                           DelayModeRow{2, false, false, {"FrameChanged(1,0)"}},
                                           DelayModeRow{3, false, false, {"FrameChanged(1,0)"}}));

// A stop made inside the first tick's handler wins over the tick. The control ends on frame 1 with
// no timer re-armed, and 1000 ms later it still has not moved.
TEST(Scheduler, HandlerThatStopsDuringATickIsHonoured) {
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(4, 4, 4, 10)));
  h.FinishBuild();
  h.ctl->Events().FrameChanged = [&](int32_t, bool& via) {
    if (via) h.ctl->SetAction(0);
  };
  h.Pump().Advance(100);
  EXPECT_EQ(h.ctl->CurrentFrame(), 1);
  EXPECT_EQ(h.ctl->Action(), 0);
  EXPECT_FALSE(h.Pump().IsArmed(h.FrameTimer()));
  EXPECT_EQ(h.Pump().ArmedCount(), 0u);
  h.Pump().Advance(1000);
  EXPECT_EQ(h.ctl->CurrentFrame(), 1);
}

struct HandlerActionRow {
  int32_t action;
  int32_t frame;
  int32_t playState;
  bool armed;
};

class HandlerActionsDuringTick : public ::testing::TestWithParam<HandlerActionRow> {};

// The handler acts only on the first tick, once frame 1 has turned into frame 2.
TEST_P(HandlerActionsDuringTick, TimerFollowsWhatTheHandlerDid) {
  const HandlerActionRow& r = GetParam();
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(4, 4, 4, 10)));
  h.FinishBuild();
  bool once = true;
  h.ctl->Events().FrameChanged = [&](int32_t, bool& via) {
    if (via && once) {
      once = false;
      h.ctl->SetAction(r.action);
    }
  };
  h.Pump().Advance(100);  // tick 1 -> 2, then the handler acts
  EXPECT_EQ(h.ctl->CurrentFrame(), r.frame);
  EXPECT_EQ(h.ctl->Action(), r.playState);
  EXPECT_EQ(h.Pump().IsArmed(h.FrameTimer()), r.armed);
  if (r.armed) {
    EXPECT_EQ(h.Pump().Interval(h.FrameTimer()), 100u);
  }
}

// Stop goes back to frame 1 and disarms the timer. Pause holds frame 2. Step moves on to frame 3
// and pauses. Restart goes to frame 1 and re-arms at 100 ms. Play changes nothing.
INSTANTIATE_TEST_SUITE_P(Rows, HandlerActionsDuringTick,
                         ::testing::Values(HandlerActionRow{0, 1, 0, false}, HandlerActionRow{2, 2, 2, false},
                                           HandlerActionRow{3, 3, 2, false}, HandlerActionRow{4, 1, 1, true},
                                           HandlerActionRow{1, 2, 1, true}));

// The GIF loaded from inside the handler replaces the running one. It has two frames of 6 x 5 with
// a delay of 30 hundredths, so after the new 20 ms build the frame timer is armed at 300 ms.
TEST(Scheduler, HandlerThatLoadsAnotherGifDuringATick) {
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(4, 4, 4, 10)));
  h.FinishBuild();
  const std::vector<uint8_t> other = SolidFrames(2, 6, 5, 30);
  bool once = true;
  h.ctl->Events().FrameChanged = [&](int32_t, bool& via) {
    if (via && once) {
      once = false;
      EXPECT_TRUE(h.Load(other));
    }
  };
  h.Pump().Advance(100);
  EXPECT_EQ(h.ctl->CurrentFrame(), 1);
  EXPECT_EQ(h.ctl->FrameCount(), 2);
  EXPECT_EQ(h.ctl->State().g.Info.GifWidth, 6);
  EXPECT_TRUE(h.Pump().IsArmed(h.BuildTimer()));
  EXPECT_FALSE(h.Pump().IsArmed(h.FrameTimer()));
  h.Pump().Advance(20);
  EXPECT_EQ(h.Pump().Interval(h.FrameTimer()), 300u);
  h.Pump().Advance(300);
  EXPECT_EQ(h.ctl->CurrentFrame(), 2);
}

// Resetting the control inside the handler must leave no timer armed and must raise no LoopsEnded.
// That includes the one-loop case, where the tick reporting frame 3 would otherwise end the run.
// The second advance checks that nothing fires for the destroyed control.
TEST(Scheduler, HandlerThatDestroysTheControlDuringATick) {
  struct Row {
    bool atLoopEnd;
  };
  for (Row r : {Row{false}, Row{true}}) {
    Harness h;
    ASSERT_TRUE(h.Load(SolidFrames(3, 4, 4, 10)));
    if (r.atLoopEnd) h.ctl->SetLoops(1);
    h.FinishBuild();
    int loopsEnded = 0;
    h.ctl->Events().LoopsEnded = [&] { ++loopsEnded; };
    h.ctl->Events().FrameChanged = [&](int32_t i, bool&) {
      if (!r.atLoopEnd || i == 3) h.ctl.reset();
    };
    h.Pump().Advance(1000);
    EXPECT_EQ(h.ctl, nullptr);
    EXPECT_EQ(loopsEnded, 0);
    EXPECT_EQ(h.Pump().ArmedCount(), 0u);
    h.Pump().Advance(1000);
  }
}

// Hiding pauses the animation and disarms every timer, and it stays on frame 2 for a whole second.
// Showing plays it again from where it was.
TEST(Scheduler, HideDoesPauseAndShowResumes) {
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(4, 4, 4, 10)));
  h.FinishBuild();
  h.Pump().Advance(100);
  h.ctl->UserControl_Hide();
  EXPECT_EQ(h.ctl->Action(), 2);
  EXPECT_EQ(h.Pump().ArmedCount(), 0u);
  h.Pump().Advance(1000);
  EXPECT_EQ(h.ctl->CurrentFrame(), 2);
  h.ctl->UserControl_Show();
  EXPECT_EQ(h.ctl->Action(), 1);
  h.Pump().Advance(100);
  EXPECT_EQ(h.ctl->CurrentFrame(), 3);
}

// Hiding does not pause a build that is still waiting. When the build runs at 20 ms, it starts the
// animation anyway.
TEST(Scheduler, HideDuringPendingBuildLeavesTheBuildRunning) {
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(4, 4, 4, 10)));
  h.ctl->UserControl_Hide();
  EXPECT_TRUE(h.Pump().IsArmed(h.BuildTimer()));
  h.Pump().Advance(20);
  EXPECT_EQ(h.ctl->Pixels().Built(), 4);
  EXPECT_EQ(h.ctl->Action(), 1);  // the build starts the animation even while hidden
}

// The frame timer is armed at once. At 20 ms the build still completes and clears the bytes, and
// 80 ms later the first tick reaches frame 2.
TEST(Scheduler, StartRequestDuringPendingBuildKeepsTheBuild) {
  // A restart or play before the background build has run must not lose the
  // frames it is about to build.
  for (int32_t act : {1, 4}) {
    Harness h;
    ASSERT_TRUE(h.Load(SolidFrames(4, 4, 4, 10)));
    h.ctl->SetAction(act);
    EXPECT_TRUE(h.Pump().IsArmed(h.FrameTimer())) << act;
    h.Pump().Advance(20);
    EXPECT_EQ(h.ctl->Pixels().Built(), 4) << act;
    EXPECT_TRUE(h.ctl->State().g.GifBytes.empty()) << act;
    EXPECT_EQ(h.ctl->Action(), 1) << act;
    h.Pump().Advance(80);
    EXPECT_EQ(h.ctl->CurrentFrame(), 2) << act;
    EXPECT_FALSE(h.ctl->SnapshotGifBytes(2).empty()) << act;
  }
}

// A stop or a step before the deferred build must not cancel it: all four frames are still built.
TEST(Scheduler, StopOrStepDuringPendingBuildStillBuildsEveryFrame) {
  for (int32_t act : {0, 3}) {
    Harness h;
    ASSERT_TRUE(h.Load(SolidFrames(4, 4, 4, 10)));
    h.ctl->SetAction(act);
    h.Pump().Advance(20);
    EXPECT_EQ(h.ctl->Pixels().Built(), 4) << act;
    EXPECT_TRUE(h.ctl->State().g.GifBytes.empty()) << act;
    EXPECT_FALSE(h.ctl->SnapshotGifBytes(3).empty()) << act;
  }
}

// With DelayAnimation 2 or 3 the load does not start the animation; when it
// is started later, by any way that plays, it counts the loaded GIF's loops
// (3), whatever an earlier GIF or the last start left in LoopsRemaining.
struct DeferredStartRow {
  const char* name;
  int32_t mode;
  // May be null. start must leave Action at 1 whatever `before` did.
  std::function<void(Harness&)> before;  // what happens between the load and the start
  std::function<void(Harness&)> start;
};

class DeferredStart : public ::testing::TestWithParam<DeferredStartRow> {};

// The first GIF has two frames and five loops. 400 ms is two passes, leaving 3 loops remaining,
// and then it is paused. The second GIF's own count of 3 must be what the deferred start counts
// down. That gives three FrameChanged(3,1) over 6000 ms, one per pass, and a single LoopsEnded.
TEST_P(DeferredStart, CountsTheGifsLoops) {
  const DeferredStartRow& r = GetParam();
  Harness h;
  h.ctl->SetDelayAnimation(r.mode);
  // An earlier GIF that looped five times, stopped with three passes left.
  ASSERT_TRUE(h.Load(SolidFrames(2, 4, 4, 10, 1, uint16_t{5})));
  h.FinishBuild();
  h.ctl->SetAction(1);
  h.Pump().Advance(400);
  ASSERT_EQ(h.ctl->LoopsRemaining(), 3);
  h.ctl->SetAction(2);

  ASSERT_TRUE(h.Load(SolidFrames(3, 4, 4, 10, 1, uint16_t{3})));
  h.FinishBuild();
  ASSERT_EQ(h.ctl->Action(), 0);
  if (r.before) r.before(h);
  r.start(h);
  ASSERT_EQ(h.ctl->Action(), 1);
  EXPECT_EQ(h.ctl->LoopsRemaining(), 3);
  h.TakeLog();
  h.Pump().Advance(20 * 300);  // far beyond three passes
  EXPECT_EQ(std::count(h.log.begin(), h.log.end(), "LoopsEnded"), 1);
  EXPECT_EQ(std::count(h.log.begin(), h.log.end(), "FrameChanged(3,1)"), 3);
  EXPECT_EQ(h.ctl->Action(), 0);
  EXPECT_EQ(h.ctl->LoopsRemaining(), 3);
}

const auto kPlay = [](Harness& h) { h.ctl->SetAction(1); };
const auto kStep = [](Harness& h) { h.ctl->SetAction(3); };
const auto kShow = [](Harness& h) { h.ctl->UserControl_Show(); };

INSTANTIATE_TEST_SUITE_P(Rows, DeferredStart,
                         ::testing::Values(DeferredStartRow{"ModeTwoPlay", 2, nullptr, kPlay},
                                           DeferredStartRow{"ModeThreePlay", 3, nullptr, kPlay},
                                           DeferredStartRow{"StepThenPlay", 2, kStep, kPlay},
                                           DeferredStartRow{"StepThenShow", 3, kStep, kShow}),
                         [](const auto& info) { return std::string(info.param.name); });

// LoopsEnded follows the last tick only while the animation is still ended
// once the FrameChanged handler of that tick returns.
struct LastTickRow {
  // `loopsEnded` and `playState` are what should hold after the third tick, when the handler has
  // set `action`.
  const char* name;
  int32_t action;  // set by the handler of the last tick
  bool loopsEnded;
  int32_t playState;
};

class ActionOnTheLastTick : public ::testing::TestWithParam<LastTickRow> {};

// Setting FrameChanged replaces whatever the harness used to record frame events, so the handler
// appends the same log entries itself.
TEST_P(ActionOnTheLastTick, LoopsEndedOnlyWhenStillEnded) {
  const LastTickRow& r = GetParam();
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(3, 4, 4, 10, 1, uint16_t{1})));
  h.FinishBuild();
  bool once = true;
  h.ctl->Events().FrameChanged = [&](int32_t i, bool& via) {
    h.log.push_back("FrameChanged(" + std::to_string(i) + "," + (via ? "1" : "0") + ")");
    if (via && i == 3 && once) {
      once = false;
      h.ctl->SetAction(r.action);
    }
  };
  h.Pump().Advance(300);  // three ticks: the third ends the only loop
  const bool ended = std::count(h.log.begin(), h.log.end(), "LoopsEnded") == 1;
  EXPECT_EQ(ended, r.loopsEnded);
  EXPECT_EQ(h.ctl->Action(), r.playState);
  EXPECT_EQ(h.Pump().IsArmed(h.FrameTimer()), r.playState == 1);
  if (r.playState == 1) {
    // Restarted: one more pass, and then the loop ends with its one event.
    h.TakeLog();
    h.Pump().Advance(300);
    EXPECT_EQ(h.log, (Log{"FrameChanged(1,1)", "FrameChanged(2,1)", "FrameChanged(3,1)", "LoopsEnded"}));
  }
}

// Play or restart on the last tick cancels LoopsEnded and keeps the frame timer armed. Stop, pause
// and step let the loop end. A step still leaves the animation paused (2), while stop and pause
// end it at 0.
INSTANTIATE_TEST_SUITE_P(Rows, ActionOnTheLastTick,
                         ::testing::Values(LastTickRow{"Play", 1, false, 1}, LastTickRow{"Restart", 4, false, 1},
                                           LastTickRow{"Stop", 0, true, 0}, LastTickRow{"Pause", 2, true, 0},
                                           LastTickRow{"Step", 3, true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::test
