// The clock screen's own GIF, damaged in the two ways files get damaged: cut
// short anywhere, and single bits flipped. Every version loads or fails
// cleanly, and a shorter cut never yields more frames than a longer one.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "control/ucanigif.h"
#include "gif/picture_decoder.h"
#include "render/surface.h"
#include "tests/support/testhost/test_surface.h"

namespace qm {
namespace {

constexpr size_t kCutStep = 4099;
constexpr int kFlips = 300;
constexpr uint32_t kFlipSeed = 20240611;

std::vector<uint8_t> ClockGif() {
  const char* dir = std::getenv("QM_SOURCE_DIR");
  if (!dir) return {};
  std::ifstream in(std::string(dir) + "/assets/animation.gif", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Outcome {
  bool loaded = false;
  int32_t frames = 0;
};

// Loads the bytes in run mode; with `build` every frame is decoded during the
// load, otherwise only frame 1 (the rest wait for the build timer, which is
// then never let run). Checks the state a load leaves either way and paints
// the current frame once.
Outcome LoadAndCheck(const std::vector<uint8_t>& bytes, bool build) {
  test::TestSurface surface(160, 160);
  auto c = std::make_unique<ucAniGIF>(surface);
  c->SetDelayAnimation(build ? 0 : 1);
  ByteArrayArg arg;
  arg.extents = {static_cast<int64_t>(bytes.size())};
  arg.storage = bytes;
  Outcome out;
  out.loaded = c->LoadAnimatedGIF_Array(arg);
  out.frames = c->FrameCount();
  if (!out.loaded) {
    EXPECT_EQ(c->CurrentFrame(), 0);
    EXPECT_EQ(out.frames, 0);
    EXPECT_EQ(c->Pixels().Strip(), nullptr);
    EXPECT_TRUE(c->State().g.GifBytes.empty());
    EXPECT_EQ(surface.Pump().ArmedCount(), 0u);
    return out;
  }
  EXPECT_EQ(c->CurrentFrame(), 1);
  EXPECT_GE(out.frames, 1);
  EXPECT_LE(out.frames, gif::kMaxFrames);
  EXPECT_NE(c->Pixels().Strip(), nullptr);
  auto target = render::Surface::Create(160, 160, 32, true);
  EXPECT_TRUE(c->PaintFrame(1, *target));
  // Frame 1's snapshot reads back as the indices the strip holds.
  const std::vector<uint8_t> snap = c->SnapshotGifBytes(1);
  const gif::FrameInfo& f = c->State().g.Frames[1];
  if (!snap.empty()) {
    PicturePtr pic = gif::PictureFromBytes(snap.data(), snap.size());
    EXPECT_NE(pic, nullptr);
    if (pic) {
      EXPECT_EQ(pic->width, f.Width);
      EXPECT_EQ(pic->height, f.Height);
      const render::Surface& strip = *c->Pixels().Strip();
      int mismatches = 0;
      for (int32_t y = 0; y < f.Height; ++y)
        for (int32_t x = 0; x < f.Width; ++x)
          mismatches += strip.Line(y)[f.BlockPos + x] != pic->indices[static_cast<size_t>(y) * f.Width + x];
      EXPECT_EQ(mismatches, 0);
    }
  }
  c.reset();
  EXPECT_EQ(surface.Pump().ArmedCount(), 0u);
  return out;
}

class ClockGifSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    gif_ = ClockGif();
    if (gif_.empty()) GTEST_SKIP() << "assets/animation.gif not found (QM_SOURCE_DIR unset?)";
  }
  std::vector<uint8_t> gif_;
};

TEST_F(ClockGifSweep, WholeFileIsTheSevenFrameAnimation) {
  const Outcome o = LoadAndCheck(gif_, true);
  EXPECT_TRUE(o.loaded);
  EXPECT_EQ(o.frames, 7);
}

TEST_F(ClockGifSweep, CutsLoadOrFailCleanlyAndNeverGainFrames) {
  int32_t previous = LoadAndCheck(gif_, false).frames;
  int loadedCuts = 0;
  int failedCuts = 0;
  // From the longest cut to the shortest; every eighth one fully built.
  const size_t cuts = (gif_.size() - 1) / kCutStep;
  for (size_t k = cuts; k >= 1; --k) {
    const size_t length = k * kCutStep;
    std::vector<uint8_t> cut(gif_.begin(), gif_.begin() + static_cast<std::ptrdiff_t>(length));
    const Outcome o = LoadAndCheck(cut, k % 8 == 0);
    EXPECT_LE(o.frames, previous) << "cut at " << length;
    previous = o.frames;
    (o.loaded ? loadedCuts : failedCuts) += 1;
  }
  // The shortest cuts end inside frame 1 and still load; the header alone is 13 bytes.
  EXPECT_GT(loadedCuts, 0);
  EXPECT_EQ(LoadAndCheck(std::vector<uint8_t>(gif_.begin(), gif_.begin() + 13), true).loaded, false);
  EXPECT_EQ(LoadAndCheck(std::vector<uint8_t>(gif_.begin(), gif_.begin() + 5), true).loaded, false);
}

TEST_F(ClockGifSweep, SingleBitFlipsLoadOrFailCleanly) {
  std::mt19937 rng(kFlipSeed);
  std::uniform_int_distribution<size_t> pos(0, gif_.size() - 1);
  std::uniform_int_distribution<int> bit(0, 7);
  int loaded = 0;
  for (int i = 0; i < kFlips; ++i) {
    std::vector<uint8_t> bytes = gif_;
    const size_t p = i < 8 ? static_cast<size_t>(i) : pos(rng);  // the signature's bits too
    bytes[p] ^= static_cast<uint8_t>(1u << (i < 8 ? i : bit(rng)));
    SCOPED_TRACE("flip at " + std::to_string(p));
    const Outcome o = LoadAndCheck(bytes, i % 20 == 0);
    loaded += o.loaded;
    if (p < 6) {
      // A flipped letter case is still a signature; any other flip is not.
      const bool caseBit = (bytes[p] ^ gif_[p]) == 0x20 && std::isalpha(gif_[p]);
      EXPECT_EQ(o.loaded, caseBit) << "signature byte " << p;
    }
  }
  EXPECT_GT(loaded, kFlips / 2) << "most flips land in pixel data and still load";
}

}  // namespace
}  // namespace qm
