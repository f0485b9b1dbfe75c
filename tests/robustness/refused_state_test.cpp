// A stream refused after the parser has read part of it leaves nothing of
// itself behind: no loop count, no extent, nothing that a save would write.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/ucanigif.h"
#include "host/property_bag.h"
#include "support/gif_builder.h"
#include "tests/support/testhost/test_surface.h"

namespace qm {
namespace {

using namespace qm::test;

// Refused by the parser: frame 2 has no colour table and there is no global one.
std::vector<uint8_t> NoTableForFrameTwo() {
  GifSpec s;
  s.globalTable = {};
  s.loops = 7;
  Frame a = SolidFrame(30, 20, 1, Control(1, 2));
  a.image.localTable = Gray(2);
  s.frames = {a, SolidFrame(30, 20, 1, Control(1, 2))};
  return MakeGif(s);
}

// Refused by the build: a strip of 65535 x 65535.
std::vector<uint8_t> StripTooLarge() {
  GifSpec s;
  s.loops = 7;
  Frame f = SolidFrame(1, 1, 1, Control(1, 2));
  f.image.width = 65535;
  f.image.height = 65535;
  f.image.rawData = std::vector<uint8_t>{2, 0x4C, 0x01, 0};
  s.frames = {f};
  return MakeGif(s);
}

struct RefusedCase {
  const char* name;
  std::vector<uint8_t> (*gif)();
  bool design;
};

class RefusedStream : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedStream, LeavesNothingOfItself) {
  const RefusedCase& c = GetParam();
  test::TestSurface surface(40, 30);
  surface.SetUserMode(!c.design);
  ucAniGIF ctl(surface);
  ctl.SetDelayAnimation(0);
  const std::vector<uint8_t> gif = c.gif();
  ByteArrayArg a;
  a.extents = {static_cast<int64_t>(gif.size())};
  a.storage = gif;
  EXPECT_FALSE(ctl.LoadAnimatedGIF_Array(a));
  EXPECT_EQ(ctl.CurrentFrame(), 0);
  EXPECT_EQ(ctl.Loops(), 0);
  EXPECT_EQ(ctl.LoopsRemaining(), 0);
  EXPECT_EQ(ctl.ActualWidth(), 0);
  EXPECT_EQ(ctl.ActualHeight(), 0);
  PropertyBag bag;
  ctl.UserControl_WriteProperties(bag);
  EXPECT_FALSE(bag.Contains("Loops"));
  EXPECT_EQ(ToBytes(bag.Read("GIF", EmptyValue{})).bytes.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Refused, RefusedStream,
                         ::testing::Values(RefusedCase{"parse_run", NoTableForFrameTwo, false},
                                           RefusedCase{"parse_design", NoTableForFrameTwo, true},
                                           RefusedCase{"build_run", StripTooLarge, false},
                                           RefusedCase{"build_design", StripTooLarge, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm
