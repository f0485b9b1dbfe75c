// ComposeFrameOnly moves the composition exactly as a paint does: painting
// frame K after composing 1..K-1 shows the same pixels as painting every
// frame 1..K on an output cleared before each paint (what anigif render did).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "control/support/control_harness.h"
#include "render/raster.h"

namespace qm::test {
namespace {

struct ComposeCase {
  const char* name;
  std::vector<uint8_t> (*gif)();
  int32_t width;  // surface
  int32_t height;
  int32_t stretch;
  int32_t mirror;
};

// Partial frames over each other: every disposal, transparency, a local table.
std::vector<uint8_t> MixedDisposals() {
  std::vector<Frame> frames;
  frames.push_back(SolidFrame(8, 6, 1, Control(1, 10)));
  Frame f2 = SolidFrame(4, 3, 2, Control(2, 10, 0));
  f2.image.left = 1;
  f2.image.top = 1;
  f2.image.indices = Ramp(4, 3, 4);  // index 0 is transparent
  frames.push_back(f2);
  Frame f3 = SolidFrame(5, 4, 3, Control(3, 10));
  f3.image.left = 3;
  f3.image.top = 2;
  frames.push_back(f3);
  Frame f4 = SolidFrame(3, 3, 1, Control(0, 10, 2));
  f4.image.left = 0;
  f4.image.top = 3;
  f4.image.indices = Ramp(3, 3, 3);
  f4.image.localTable = Gray(4, 40);
  frames.push_back(f4);
  Frame f5 = SolidFrame(6, 2, 2, Control(2, 10));
  f5.image.left = 2;
  frames.push_back(f5);
  frames.push_back(SolidFrame(2, 2, 3, Control(1, 10, 1)));
  return MakeGif(frames);
}

// Full opaque frames: no composition is kept at all.
std::vector<uint8_t> FullFrames() { return SolidFrames(5, 6, 5); }

// Restore-to-previous over a transparent first frame.
std::vector<uint8_t> RestorePrevious() {
  std::vector<Frame> frames;
  Frame f1 = SolidFrame(6, 6, 1, Control(1, 10, 0));
  f1.image.indices = Ramp(6, 6, 4);
  frames.push_back(f1);
  for (int k = 0; k < 4; ++k) {
    Frame f = SolidFrame(3, 3, static_cast<uint8_t>(2 + k % 2), Control(3, 10));
    f.image.left = static_cast<uint16_t>(k);
    f.image.top = static_cast<uint16_t>(3 - k);
    frames.push_back(f);
  }
  return MakeGif(frames);
}

std::unique_ptr<Harness> Loaded(const ComposeCase& c) {
  auto h = std::make_unique<Harness>(c.width, c.height);
  h->ctl->SetDelayAnimation(0);
  h->ctl->SetStretch(c.stretch);
  h->ctl->SetMirrored(c.mirror);
  h->ctl->UserControl_Show();
  EXPECT_TRUE(h->Load(c.gif()));
  h->ctl->SetAction(0);
  return h;
}

std::vector<uint8_t> PaintCurrent(Harness& h) {
  auto target = render::Surface::Create(h.surface.InnerWidth(), h.surface.InnerHeight(), 32, true);
  render::FillRect(*target, 0, 0, target->Width(), target->Height(), 0x000000);
  h.ctl->UserControl_Paint(*target);
  const uint8_t* bits = target->Bits();
  return std::vector<uint8_t>(bits, bits + target->SizeBytes());
}

class ComposeOnly : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(ComposeOnly, FrameKMatchesPaintingEveryFrame) {
  const ComposeCase& c = GetParam();
  const int32_t n = Loaded(c)->ctl->FrameCount();
  ASSERT_GE(n, 5);
  for (int32_t k = 1; k <= n; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    auto every = Loaded(c);
    std::vector<uint8_t> want;
    for (int32_t i = 1; i <= k; ++i) {
      if (i > 1) every->ctl->SetAction(3);
      want = PaintCurrent(*every);
    }
    auto skipped = Loaded(c);
    for (int32_t i = 1; i < k; ++i) {
      if (i > 1) skipped->ctl->SetAction(3);
      ASSERT_TRUE(skipped->ctl->ComposeFrameOnly(skipped->ctl->CurrentFrame()));
    }
    if (k > 1) skipped->ctl->SetAction(3);
    EXPECT_EQ(PaintCurrent(*skipped), want);
  }
}

INSTANTIATE_TEST_SUITE_P(Gifs, ComposeOnly,
                         ::testing::Values(ComposeCase{"mixed", MixedDisposals, 8, 6, 0, 0},
                                           ComposeCase{"mixed_stretched", MixedDisposals, 19, 13, 1, 0},
                                           ComposeCase{"mixed_mirrored", MixedDisposals, 8, 6, 0, 3},
                                           ComposeCase{"full_frames", FullFrames, 6, 5, 0, 0},
                                           ComposeCase{"restore_previous", RestorePrevious, 6, 6, 0, 1},
                                           ComposeCase{"restore_previous_shrunk", RestorePrevious, 4, 5, 2, 0}),
                         [](const ::testing::TestParamInfo<ComposeCase>& i) { return std::string(i.param.name); });

// The composition matters in these fixtures: frame K painted without its
// predecessors shows something else, so the comparison above can fail.
TEST(ComposeOnlyFixtures, SkippingTheCompositionChangesThePicture) {
  for (auto gif : {MixedDisposals, RestorePrevious}) {
    const ComposeCase c{"", gif, 8, 6, 0, 0};
    auto every = Loaded(c);
    auto bare = Loaded(c);
    int differing = 0;
    for (int32_t k = 1; k <= every->ctl->FrameCount(); ++k) {
      if (k > 1) {
        every->ctl->SetAction(3);
        bare->ctl->SetAction(3);
      }
      const std::vector<uint8_t> want = PaintCurrent(*every);
      // A fresh control stepped to k without any paint on the way.
      auto fresh = Loaded(c);
      for (int32_t i = 2; i <= k; ++i) fresh->ctl->SetAction(3);
      differing += PaintCurrent(*fresh) != want;
    }
    EXPECT_GT(differing, 0);
  }
}

TEST(ComposeOnlyRefuses, FramesOutsideTheBuiltRange) {
  Harness h(8, 6);
  EXPECT_FALSE(h.ctl->ComposeFrameOnly(1));  // nothing loaded
  h.ctl->SetDelayAnimation(0);
  ASSERT_TRUE(h.Load(MixedDisposals()));
  EXPECT_FALSE(h.ctl->ComposeFrameOnly(0));
  EXPECT_FALSE(h.ctl->ComposeFrameOnly(h.ctl->FrameCount() + 1));
  EXPECT_TRUE(h.ctl->ComposeFrameOnly(1));
}

}  // namespace
}  // namespace qm::test
