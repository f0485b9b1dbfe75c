// The clock screen's animation as committed in assets/: its layout on the wire
// and a few facts about the picture that the screen relies on.

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every frame is held to these dimensions: asset() decodes a frame only when its descriptor covers
// exactly kWidth by kHeight from the origin, and otherwise leaves it all black.
constexpr int kWidth = 507;
constexpr int kHeight = 511;
constexpr int kFrames = 7;

// With QM_SOURCE_DIR unset, the path is taken relative to the working directory.
std::string assetPath() {
  const char* src = std::getenv("QM_SOURCE_DIR");
  return std::string(src ? src : ".") + "/assets/animation.gif";
}

// Deleter for the unique_ptr, so the giflib handle is closed when the static Asset goes away; the
// close error code is ignored.
struct GifCloser {
  void operator()(GifFileType* g) const {
    int err = 0;
    DGifCloseFile(g, &err);
  }
};

using Rgb = std::array<std::uint8_t, 3>;

struct Asset {
  std::vector<std::uint8_t> bytes;
  std::unique_ptr<GifFileType, GifCloser> gif;
  std::vector<std::vector<Rgb>> frames;  // each frame's pixels through its own colour table
  std::string error;
};

Asset& asset() {
  // The file is loaded once per process and shared by every test. Each failure stops the loading
  // and is recorded in error rather than thrown, which leaves the later members empty and lets
  // SetUp report the message.
  static Asset a = [] {
    Asset out;
    std::ifstream in(assetPath(), std::ios::binary);
    if (!in) {
      out.error = "cannot open " + assetPath();
      return out;
    }
    // The raw bytes are kept alongside giflib's parse because the tests check fixed byte offsets
    // that the parsed structures do not expose.
    out.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    int err = 0;
    out.gif.reset(DGifOpenFileName(assetPath().c_str(), &err));
    if (!out.gif) {
      out.error = "giflib cannot open the file";
      return out;
    }
    if (DGifSlurp(out.gif.get()) != GIF_OK) {
      out.error = "giflib cannot read the file";
      return out;
    }
    const GifFileType* g = out.gif.get();
    for (int i = 0; i < g->ImageCount; ++i) {
      const SavedImage& im = g->SavedImages[i];
      // The frame's local table takes precedence over the global one. When there is neither, map
      // is null and the frame stays black.
      const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : g->SColorMap;
      std::vector<Rgb> px(static_cast<std::size_t>(kWidth) * kHeight, Rgb{0, 0, 0});
      // Because the image fills the screen, k serves as both the RasterBits index and the
      // row-major pixel index y*kWidth+x. The per-frame test separately requires that frames are
      // not interlaced.
      if (map && im.ImageDesc.Left == 0 && im.ImageDesc.Top == 0 && im.ImageDesc.Width == kWidth &&
          im.ImageDesc.Height == kHeight) {
        for (std::size_t k = 0; k < px.size(); ++k) {
          const int idx = im.RasterBits[k];
          // An index at or past the table's ColorCount leaves that pixel black.
          if (idx < map->ColorCount) px[k] = {map->Colors[idx].Red, map->Colors[idx].Green, map->Colors[idx].Blue};
        }
      }
      out.frames.push_back(std::move(px));
    }
    return out;
  }();
  return a;
}

class AnimationAsset : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp ends the test early, so test bodies can index frames 0 to 6 without
    // bounds checks.
    ASSERT_TRUE(asset().error.empty()) << asset().error;
    ASSERT_EQ(asset().gif->ImageCount, kFrames);
  }
  const GifFileType& gif() const { return *asset().gif; }
};

TEST_F(AnimationAsset, HeaderScreenAndGlobalTable) {
  const auto& b = asset().bytes;
  const std::uintmax_t size = std::filesystem::file_size(assetPath());
  EXPECT_GE(size, 1'000'000u);
  EXPECT_LE(size, 1'400'000u);
  ASSERT_GE(b.size(), 13u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "GIF89a");
  EXPECT_EQ(gif().SWidth, kWidth);
  EXPECT_EQ(gif().SHeight, kHeight);
  EXPECT_EQ(b[10] & 0x80, 0x80) << "global colour table flag";
  // The size field n means 2^(n+1) entries, so 7 gives 256.
  EXPECT_EQ(b[10] & 0x07, 7) << "global table size field: 256 entries";
  ASSERT_NE(gif().SColorMap, nullptr);
  EXPECT_EQ(gif().SColorMap->ColorCount, 256);
  EXPECT_EQ(b.back(), 0x3B) << "trailer";
}

TEST_F(AnimationAsset, LoopingBlockFollowsTheGlobalTable) {
  // 13-byte header and screen descriptor, 768-byte global table, then:
  // 21 FF 0B "NETSCAPE2.0" 03 01 <loops lo> <loops hi> 00
  const auto& b = asset().bytes;
  // 13 + 768 = 781. This offset holds only when the global table has 256 entries, which
  // HeaderScreenAndGlobalTable checks.
  constexpr std::size_t at = 13 + 3 * 256;
  const std::uint8_t expected[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                   'E',  '2',  '.',  '0', 3,   1,   0,   0,   0};
  ASSERT_GE(b.size(), at + sizeof expected);
  EXPECT_EQ(std::memcmp(b.data() + at, expected, sizeof expected), 0);
  // The graphic control block of frame 1 comes right after it.
  EXPECT_EQ(b[at + sizeof expected], 0x21);
  EXPECT_EQ(b[at + sizeof expected + 1], 0xF9);
}

TEST_F(AnimationAsset, CornersAreMostlyBlack) {
  // Each patch is 20x20 = 400 pixels, and at least 400*9/10 = 360 of them must be exactly black.
  constexpr int patch = 20;
  const std::array<std::array<int, 2>, 4> corners = {
      {{0, 0}, {kWidth - patch, 0}, {0, kHeight - patch}, {kWidth - patch, kHeight - patch}}};
  for (int f = 0; f < kFrames; ++f)
    for (const auto& c : corners) {
      int black = 0;
      for (int y = c[1]; y < c[1] + patch; ++y)
        for (int x = c[0]; x < c[0] + patch; ++x)
          black += asset().frames[f][static_cast<std::size_t>(y) * kWidth + x] == Rgb{0, 0, 0};
      EXPECT_GE(black, patch * patch * 9 / 10) << "frame " << f + 1 << " corner " << c[0] << "," << c[1];
    }
}

// Mean over 8x8 blocks of the summed RGB difference of two frames, inside a region.
double blockDifference(const std::vector<Rgb>& a, const std::vector<Rgb>& b, int x0, int y0, int x1, int y1) {
  // Only 8x8 blocks lying wholly inside the region count. For x 200..308, bx runs 200, 208, ...,
  // 296, giving 13 blocks, and the last 4 columns are ignored.
  double total = 0;
  int blocks = 0;
  for (int by = y0; by + 8 <= y1; by += 8)
    for (int bx = x0; bx + 8 <= x1; bx += 8) {
      double d = 0;
      for (int c = 0; c < 3; ++c) {
        int sa = 0, sb = 0;
        for (int y = by; y < by + 8; ++y)
          for (int x = bx; x < bx + 8; ++x) {
            sa += a[static_cast<std::size_t>(y) * kWidth + x][c];
            sb += b[static_cast<std::size_t>(y) * kWidth + x][c];
          }
        // Channel sums are compared per block, so changes that cancel inside a block add nothing.
        // Dividing by 64 gives the mean per-pixel difference, and the three channels together
        // range from 0 to 765.
        d += std::abs(sa - sb) / 64.0;
      }
      total += d;
      ++blocks;
    }
  // The result is 0 when the region is smaller than one block.
  return blocks ? total / blocks : 0;
}

TEST_F(AnimationAsset, TheWaterMovesAndTheRestHoldsStill) {
  std::array<double, kFrames> steps{};
  for (int f = 0; f < kFrames; ++f) {
    const auto& a = asset().frames[f];
    // For f = 6 the modulo wraps to frame 0, so steps[6] measures the seam of the loop.
    const auto& b = asset().frames[(f + 1) % kFrames];
    const double fall = blockDifference(a, b, 200, 360, 308, 480);  // middle of the waterfall
    const double frame = blockDifference(a, b, 40, 30, 470, 60);    // top moulding of the frame
    EXPECT_GT(fall, 15.0) << "frame " << f + 1;
    // The moulding must change less than a quarter as much as the waterfall between the same two
    // frames.
    EXPECT_LT(frame, fall / 4) << "frame " << f + 1;
    steps[f] = fall;
  }
  // The loop is seamless: going from frame 7 back to frame 1 is a step like the others.
  double others = 0;
  // This is the mean of the first six steps; the seam step must lie within a factor of 1.5 of it
  // in either direction.
  for (int f = 0; f + 1 < kFrames; ++f) others += steps[f] / (kFrames - 1);
  EXPECT_LT(steps[kFrames - 1], others * 1.5);
  EXPECT_GT(steps[kFrames - 1], others / 1.5);
}

// The parameter is the zero-based frame index.
class AnimationAssetFrame : public AnimationAsset, public ::testing::WithParamInterface<int> {};

TEST_P(AnimationAssetFrame, CoversTheScreenWithItsOwnTableAndControlBlock) {
  const int i = GetParam();
  const SavedImage& im = gif().SavedImages[i];
  EXPECT_EQ(im.ImageDesc.Left, 0);
  EXPECT_EQ(im.ImageDesc.Top, 0);
  EXPECT_EQ(im.ImageDesc.Width, kWidth);
  EXPECT_EQ(im.ImageDesc.Height, kHeight);
  EXPECT_FALSE(im.ImageDesc.Interlace);
  if (i == 0) {
    EXPECT_EQ(im.ImageDesc.ColorMap, nullptr) << "frame 1 uses the global table";
  } else {
    ASSERT_NE(im.ImageDesc.ColorMap, nullptr);
    EXPECT_EQ(im.ImageDesc.ColorMap->ColorCount, 256);
  }
  GraphicsControlBlock gcb{};
  // The const_cast is there because giflib's function takes a non-const pointer.
  ASSERT_EQ(DGifSavedExtensionToGCB(const_cast<GifFileType*>(&gif()), i, &gcb), GIF_OK);
  // Delay is counted in hundredths of a second, so 12 means 0.12 s per frame.
  EXPECT_EQ(gcb.DelayTime, 12);
  EXPECT_EQ(gcb.DisposalMode, DISPOSE_DO_NOT);
  EXPECT_EQ(gcb.TransparentColor, NO_TRANSPARENT_COLOR);
  int gcbCount = 0;
  // Only extension blocks with the graphic control function code are counted.
  for (int k = 0; k < im.ExtensionBlockCount; ++k) gcbCount += im.ExtensionBlocks[k].Function == GRAPHICS_EXT_FUNC_CODE;
  EXPECT_EQ(gcbCount, 1) << "exactly one graphic control block before the image";
}

// Test names run from Frame1 to Frame7, one-based like the failure messages.
INSTANTIATE_TEST_SUITE_P(EachFrame, AnimationAssetFrame, ::testing::Range(0, kFrames),
                         [](const ::testing::TestParamInfo<int>& p) { return "Frame" + std::to_string(p.param + 1); });

}  // namespace
