// Speed, jumps and the unscaled current frame: the members the Qt face builds
// its playback words on, checked on the deterministic host.
#include <gtest/gtest.h>

#include "control/support/control_harness.h"
#include "render/raster.h"

namespace qm::test {
namespace {

// Three 4x3 frames with one delay each (hundredths of a second).
std::vector<uint8_t> ThreeFrames(uint16_t delay, std::optional<uint16_t> loops = std::nullopt) {
  GifSpec s;
  s.loops = loops;
  s.frames = {SolidFrame(4, 3, 1, Control(1, delay)), SolidFrame(4, 3, 2, Control(1, delay)),
              SolidFrame(4, 3, 3, Control(1, delay))};
  return MakeGif(s);
}

struct SpeedCase {
  const char* name;
  uint16_t delayCs;
  int32_t minFrameDelay;
  int32_t steppedDelay;
  int32_t speed;
  uint32_t expectedMs;
};

class SpeedTest : public ::testing::TestWithParam<SpeedCase> {};

// The interval is the control's own (SteppedDelay, or the GIF's delay raised
// to MinFrameDelay), then scaled by 100 / speed, never below the 10 ms a
// host timer honours.
TEST_P(SpeedTest, ScalesTheIntervalAfterMinFrameDelay) {
  const SpeedCase& c = GetParam();
  Harness h;
  h.ctl->SetMinFrameDelay(c.minFrameDelay);
  h.ctl->SetSteppedDelay(c.steppedDelay);
  h.ctl->SetSpeedPercent(c.speed);
  ASSERT_TRUE(h.Load(ThreeFrames(c.delayCs)));
  h.FinishBuild();
  ASSERT_TRUE(h.Pump().IsArmed(h.FrameTimer()));
  EXPECT_EQ(h.Pump().Interval(h.FrameTimer()), c.expectedMs);
  // And on every later frame.
  h.Pump().Advance(h.Pump().Interval(h.FrameTimer()));
  EXPECT_EQ(h.ctl->CurrentFrame(), 2);
  EXPECT_EQ(h.Pump().Interval(h.FrameTimer()), c.expectedMs);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SpeedTest,
    ::testing::Values(SpeedCase{"normal_pace", 10, 50, 0, 100, 100},
                      SpeedCase{"double_speed_of_gif_delay", 10, 50, 0, 200, 50},
                      SpeedCase{"half_speed", 10, 50, 0, 50, 200},
                      // 20 ms raised to MinFrameDelay 50 first, then doubled in pace: 25, below the minimum.
                      SpeedCase{"speed_after_min_frame_delay", 2, 50, 0, 200, 25},
                      SpeedCase{"min_frame_delay_then_slower", 2, 80, 0, 50, 160},
                      SpeedCase{"stepped_delay_scaled_too", 10, 50, 300, 300, 100},
                      SpeedCase{"rounded_to_nearest_ms", 10, 50, 0, 300, 33},
                      SpeedCase{"never_below_host_timer_floor", 10, 50, 0, 10000, 10},
                      SpeedCase{"zero_clamps_to_one_percent", 1, 10, 0, 0, 1000},
                      SpeedCase{"negative_clamps_to_one_percent", 1, 10, 0, -50, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpeedTest, ClampsAndReads) {
  Harness h;
  EXPECT_EQ(h.ctl->SpeedPercent(), 100);
  h.ctl->SetSpeedPercent(0);
  EXPECT_EQ(h.ctl->SpeedPercent(), 1);
  h.ctl->SetSpeedPercent(20000);
  EXPECT_EQ(h.ctl->SpeedPercent(), 10000);
  // A speed changes nothing the control saves or notifies.
  EXPECT_TRUE(h.surface.Notifications().empty());
}

struct JumpCase {
  const char* name;
  int32_t target;
  bool ok;
};

class JumpEdges : public ::testing::TestWithParam<JumpCase> {};

TEST_P(JumpEdges, OnlyBuiltFramesInRange) {
  const JumpCase& c = GetParam();
  Harness h;
  ASSERT_TRUE(h.Load(ThreeFrames(10)));
  h.FinishBuild();
  h.ctl->SetAction(2);
  h.TakeLog();
  EXPECT_EQ(h.ctl->JumpToFrame(c.target), c.ok);
  if (c.ok) {
    EXPECT_EQ(h.ctl->CurrentFrame(), c.target);
    EXPECT_EQ(h.TakeLog(), (std::vector<std::string>{"FrameChanged(" + std::to_string(c.target) + ",0)"}));
  } else {
    EXPECT_EQ(h.ctl->CurrentFrame(), 1);
    EXPECT_TRUE(h.TakeLog().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, JumpEdges,
                         ::testing::Values(JumpCase{"zero", 0, false}, JumpCase{"negative", -1, false},
                                           JumpCase{"first", 1, true}, JumpCase{"last", 3, true},
                                           JumpCase{"past_last", 4, false}, JumpCase{"far_past", 1 << 30, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JumpTest, NothingLoadedOrNotYetBuilt) {
  Harness h;
  EXPECT_FALSE(h.ctl->JumpToFrame(1));
  ASSERT_TRUE(h.Load(ThreeFrames(10)));
  // Frames 2..3 wait for the build timer: not there to jump to yet.
  ASSERT_TRUE(h.Pump().IsArmed(h.BuildTimer()));
  EXPECT_FALSE(h.ctl->JumpToFrame(2));
  h.FinishBuild();
  EXPECT_TRUE(h.ctl->JumpToFrame(2));
}

TEST(JumpTest, DesignModeShowsFrameOneOnly) {
  Harness h(100, 100, false);
  ASSERT_TRUE(h.Load(ThreeFrames(10)));
  EXPECT_FALSE(h.ctl->JumpToFrame(2));
  EXPECT_TRUE(h.ctl->JumpToFrame(1));
  EXPECT_TRUE(h.TakeLog().empty());  // no event at design time
  EXPECT_EQ(h.Pump().ArmedCount(), 0u);
}

TEST(JumpTest, RunningGoesOnFromTheTargetWithItsInterval) {
  Harness h;
  GifSpec s;
  s.frames = {SolidFrame(4, 3, 1, Control(1, 10)), SolidFrame(4, 3, 2, Control(1, 10)),
              SolidFrame(4, 3, 3, Control(1, 30))};
  ASSERT_TRUE(h.Load(MakeGif(s)));
  h.FinishBuild();
  ASSERT_EQ(h.ctl->Action(), 1);
  h.Pump().Advance(40);  // part way through frame 1's 100 ms
  ASSERT_TRUE(h.ctl->JumpToFrame(3));
  EXPECT_EQ(h.ctl->Action(), 1);
  EXPECT_EQ(h.Pump().Interval(h.FrameTimer()), 300u);
  h.TakeLog();
  h.Pump().Advance(299);
  EXPECT_TRUE(h.TakeLog().empty());
  h.Pump().Advance(1);
  EXPECT_EQ(h.TakeLog(), (std::vector<std::string>{"FrameChanged(3,1)"}));
  EXPECT_EQ(h.ctl->CurrentFrame(), 1);
}

TEST(JumpTest, StoppedIsPausedAtTheTargetAndPlayGoesOnFromThere) {
  Harness h;
  ASSERT_TRUE(h.Load(ThreeFrames(10)));
  h.FinishBuild();
  h.ctl->SetAction(0);
  ASSERT_TRUE(h.ctl->JumpToFrame(3));
  EXPECT_EQ(h.ctl->Action(), 2);
  EXPECT_FALSE(h.Pump().IsArmed(h.FrameTimer()));
  h.ctl->SetAction(1);
  EXPECT_EQ(h.ctl->CurrentFrame(), 3);
  h.TakeLog();
  h.Pump().Advance(100);
  EXPECT_EQ(h.ctl->CurrentFrame(), 1);  // wrapped from the last frame
}

// A composed GIF: frame 2 covers only the left half of frame 1 and frame 3
// the top row. A jump straight to 3 shows all three layers.
TEST(JumpTest, ComposesTheFramesBeforeTheTarget) {
  GifSpec s;
  s.globalTable = {Rgb{255, 0, 0}, Rgb{0, 0, 255}, Rgb{0, 255, 0}, Rgb{255, 255, 255}};
  Frame f1 = SolidFrame(4, 2, 0, Control(1, 10));
  Frame f2 = SolidFrame(2, 2, 1, Control(1, 10));
  Frame f3 = SolidFrame(4, 1, 2, Control(1, 10));
  s.frames = {f1, f2, f3};
  Harness h(4, 2);
  ASSERT_TRUE(h.Load(MakeGif(s)));
  h.FinishBuild();
  h.ctl->SetAction(0);
  ASSERT_TRUE(h.ctl->Composition().Composite()) << "the fixture must need a composition";
  ASSERT_TRUE(h.ctl->JumpToFrame(3));
  std::unique_ptr<render::Surface> out = render::Surface::Create(4, 2, 32, true);
  ASSERT_TRUE(out);
  ASSERT_TRUE(h.ctl->PaintFrame(3, *out));
  EXPECT_EQ(out->PixelColor(0, 0), 0x00FF00u);  // frame 3
  EXPECT_EQ(out->PixelColor(3, 0), 0x00FF00u);
  EXPECT_EQ(out->PixelColor(0, 1), 0x0000FFu);  // frame 2
  EXPECT_EQ(out->PixelColor(3, 1), 0xFF0000u);  // frame 1
}

// The current frame at the GIF's own size, whatever the control's size,
// stretch and offsets, with nothing painted under transparent pixels.
TEST(UnscaledPaintTest, CurrentFrameAtTheGifsSize) {
  GifSpec s;
  s.globalTable = {Rgb{255, 0, 0}, Rgb{0, 0, 255}, Rgb{0, 255, 0}, Rgb{255, 255, 255}};
  Frame f1 = SolidFrame(4, 2, 0, Control(1, 10));
  Frame f2 = SolidFrame(2, 1, 1, Control(1, 10, 3));
  f2.image.left = 2;
  f2.image.indices = {1, 3};
  s.frames = {f1, f2};
  Harness h(40, 10);
  h.ctl->SetStretch(2);
  h.ctl->SetOffsetX(7);
  h.ctl->SetBackStyle(1);
  ASSERT_TRUE(h.Load(MakeGif(s)));
  h.FinishBuild();
  ASSERT_TRUE(h.ctl->JumpToFrame(2));
  std::unique_ptr<render::Surface> out = render::Surface::Create(4, 2, 32, true);
  ASSERT_TRUE(out);
  render::FillRect(*out, 0, 0, 4, 2, 0x123456);
  ASSERT_TRUE(h.ctl->PaintCurrentFrameUnscaled(*out));
  EXPECT_EQ(out->PixelColor(0, 0), 0xFF0000u);
  EXPECT_EQ(out->PixelColor(2, 0), 0x0000FFu);
  EXPECT_EQ(out->PixelColor(3, 0), 0xFF0000u);  // frame 2 transparent there: frame 1 shows
  EXPECT_EQ(out->PixelColor(3, 1), 0xFF0000u);
}

}  // namespace
}  // namespace qm::test
