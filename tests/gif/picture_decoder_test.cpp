// The picture decoder over GIFs built in the test: indices in display order,
// the palette it picks, the transparent index, and refusal of anything it
// cannot decode in full.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "gif/picture_decoder.h"
#include "support/gif_builder.h"

namespace qm::gif {
namespace {

using test::Frame;
using test::GifBuilder;
using test::Gray;
using test::Rgb;
using Bytes = std::vector<uint8_t>;

PicturePtr Decode(const Bytes& b) { return PictureFromBytes(b.data(), b.size()); }

std::vector<uint32_t> Colors(const std::vector<Rgb>& table) {
  std::vector<uint32_t> c;
  for (Rgb x : table) c.push_back(test::ToColor(x));
  return c;
}

// ---------------------------------------------------------------- indices and palette

struct ImageCase {
  const char* name;
  uint16_t width, height;
  int colors;  // indices below this
  bool interlaced;
  int globalSize;  // 0: no global table
  int localSize;   // 0: no local table
};

class Decodes : public ::testing::TestWithParam<ImageCase> {};

TEST_P(Decodes, IndicesTopRowFirstAndTheImagesPalette) {
  const ImageCase& c = GetParam();
  Frame f;
  f.image.width = c.width;
  f.image.height = c.height;
  f.image.indices = test::Ramp(c.width, c.height, c.colors, 3);
  f.image.interlaced = c.interlaced;
  if (c.localSize > 0) f.image.localTable = Gray(c.localSize, 100);
  const std::vector<Rgb> global = c.globalSize > 0 ? Gray(c.globalSize, 1) : std::vector<Rgb>{};
  // A second, different frame must not leak into the first.
  Frame second = test::SolidFrame(c.width, c.height, 0);
  const Bytes gif = test::MakeGif({f, second}, global);

  PicturePtr p = Decode(gif);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->decoded);
  EXPECT_EQ(p->width, c.width);
  EXPECT_EQ(p->height, c.height);
  EXPECT_EQ(p->indices, f.image.indices);
  EXPECT_EQ(p->imageBytes, gif);
  EXPECT_EQ(p->transIndex, -1);

  const std::vector<Rgb> table = c.localSize > 0 ? f.image.localTable : global;
  const int tableSize = table.empty() ? 0 : 2 << test::TableSizeField(table.size());
  ASSERT_EQ(p->paletteSize, tableSize);
  const std::vector<uint32_t> want = Colors(table);
  for (int i = 0; i < tableSize; ++i) {
    EXPECT_EQ(p->palette[static_cast<size_t>(i)], i < static_cast<int>(want.size()) ? want[static_cast<size_t>(i)] : 0u)
        << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    PictureDecoder, Decodes,
    ::testing::Values(
        ImageCase{"onePixel", 1, 1, 2, false, 2, 0}, ImageCase{"plainGlobal", 13, 7, 4, false, 4, 0},
        ImageCase{"plainLocal", 13, 7, 16, false, 4, 16}, ImageCase{"localWithoutGlobal", 9, 9, 8, false, 0, 8},
        ImageCase{"fullRange", 64, 8, 256, false, 256, 0}, ImageCase{"localOverridesLarger", 5, 5, 2, false, 256, 2},
        // Interlaced heights around the pass boundaries.
        ImageCase{"interlaced1", 7, 1, 4, true, 4, 0}, ImageCase{"interlaced2", 7, 2, 4, true, 4, 0},
        ImageCase{"interlaced3", 7, 3, 4, true, 4, 0}, ImageCase{"interlaced5", 7, 5, 4, true, 4, 0},
        ImageCase{"interlaced8", 7, 8, 4, true, 4, 0}, ImageCase{"interlaced9", 7, 9, 4, true, 4, 0},
        ImageCase{"interlaced17", 11, 17, 32, true, 0, 32}, ImageCase{"interlaced100", 33, 100, 200, true, 256, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PictureDecoder, ImageSizeIsItsOwnNotTheScreens) {
  test::GifSpec layout;
  layout.screenWidth = 100;
  layout.screenHeight = 50;
  Frame f = test::SolidFrame(3, 2, 1);
  f.image.left = 20;
  f.image.top = 10;
  layout.frames = {f};
  PicturePtr p = Decode(test::MakeGif(layout));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->width, 3);
  EXPECT_EQ(p->height, 2);
  EXPECT_EQ(p->indices, Bytes(6, 1));
}

// ---------------------------------------------------------------- transparency

TEST(PictureDecoder, TransparentIndexFromTheControlBlockBeforeTheImage) {
  struct Row {
    const char* name;
    std::vector<test::Gce> blocks;  // before the first image
    int transIndex;
  };
  const Row rows[] = {
      {"none", {}, -1},
      {"flagSet", {test::Control(0, 0, 5)}, 5},
      {"indexZero", {test::Control(2, 3, 0)}, 0},
      {"index255", {test::Control(0, 0, 255)}, 255},
      {"flagClear", {test::ControlPacked(0x08, 0, 5)}, -1},
      {"lastWins", {test::Control(0, 0, 5), test::Control(0, 0, 9)}, 9},
      {"lastWithoutFlagWins", {test::Control(0, 0, 5), test::Control(1, 0)}, -1},
  };
  for (const Row& r : rows) {
    GifBuilder b;
    b.Screen(2, 2, Gray(256));
    for (const auto& g : r.blocks) b.GraphicControl(g);
    b.Frame(test::SolidFrame(2, 2, 7));
    // A control block of a later frame does not count.
    b.GraphicControl(test::Control(0, 0, 3)).Frame(test::SolidFrame(2, 2, 7)).Trailer();
    PicturePtr p = Decode(b.bytes);
    ASSERT_NE(p, nullptr) << r.name;
    EXPECT_EQ(p->transIndex, r.transIndex) << r.name;
    EXPECT_EQ(p->indices, Bytes(4, 7)) << r.name;
  }
}

// ---------------------------------------------------------------- refusal

TEST(PictureDecoder, RefusedStreams) {
  const Bytes good = test::MakeGif({test::SolidFrame(4, 3, 2)});
  Frame wide = test::SolidFrame(1, 1, 1);
  wide.image.width = 65535;
  wide.image.height = 65535;  // a header that asks for 4 GB over a few bytes
  Frame empty = test::SolidFrame(1, 1, 1);
  empty.image.width = 0;
  empty.image.indices.clear();
  Frame shortData = test::SolidFrame(8, 8, 1);
  shortData.image.indices.resize(20);  // data for 20 of 64 pixels

  struct Row {
    const char* name;
    Bytes bytes;
  };
  const Row rows[] = {
      {"empty", {}},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o'}},
      {"headerOnly", Bytes(good.begin(), good.begin() + 13)},
      {"noImage", GifBuilder().Screen(2, 2, Gray(4)).Comment("x").Trailer().bytes},
      {"badSignature", GifBuilder().Screen(2, 2, Gray(4), "PNG89a").Frame(test::SolidFrame(2, 2, 1)).bytes},
      {"hugeImageTinyData", test::MakeGif({wide})},
      {"zeroWidth", test::MakeGif({empty})},
      {"tooFewPixels", test::MakeGif({shortData})},
      {"cutInData", Bytes(good.begin(), good.end() - 4)},
      {"noDataTerminator", Bytes(good.begin(), good.end() - 2)},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Decode(r.bytes), nullptr) << r.name;
    Bytes buffer(16, 0xEE);
    EXPECT_FALSE(DecodeFirstImageInto(r.bytes.data(), r.bytes.size(), buffer.data(), 4, 4, 4)) << r.name;
  }
  EXPECT_EQ(PictureFromBytes(nullptr, 10), nullptr);
  // Without the trailer the image is still whole.
  EXPECT_NE(Decode(Bytes(good.begin(), good.end() - 1)), nullptr);
}

TEST(PictureDecoder, EveryCutOfAStream) {
  Frame f;
  f.image.width = 9;
  f.image.height = 6;
  f.image.indices = test::Ramp(9, 6, 8, 2);
  f.image.interlaced = true;
  f.image.localTable = Gray(8);
  f.gce = test::Control(0, 0, 3);
  const Bytes gif = test::MakeGif({f, test::SolidFrame(9, 6, 1)});
  // The first image ends with its data terminator; the second frame
  // does not matter.
  GifBuilder firstOnly;
  firstOnly.Screen(9, 6, Gray(4)).Frame(f);
  const size_t firstEnd = firstOnly.Size();
  for (size_t len = 0; len <= gif.size(); ++len) {
    PicturePtr p = PictureFromBytes(gif.data(), len);
    if (len < firstEnd) {
      EXPECT_EQ(p, nullptr) << "cut at " << len;
    } else {
      ASSERT_NE(p, nullptr) << "cut at " << len;
      EXPECT_EQ(p->indices, f.image.indices) << "cut at " << len;
      EXPECT_EQ(p->transIndex, 3);
    }
  }
}

TEST(PictureDecoder, RandomBytesNeverCrash) {
  std::mt19937 rng(7151);
  std::uniform_int_distribution<int> byte(0, 255);
  const Bytes good = test::MakeGif({test::SolidFrame(5, 5, 2)});
  int decoded = 0;
  for (int round = 0; round < 400; ++round) {
    // Flip a few bytes of a good stream, past the signature.
    Bytes b = good;
    const int flips = 1 + round % 4;
    for (int k = 0; k < flips; ++k) {
      b[6 + static_cast<size_t>(byte(rng)) % (b.size() - 6)] = static_cast<uint8_t>(byte(rng));
    }
    PicturePtr p = Decode(b);
    if (p) {
      ++decoded;
      ASSERT_GT(p->width, 0);
      ASSERT_GT(p->height, 0);
      ASSERT_EQ(p->indices.size(), static_cast<size_t>(p->width) * static_cast<size_t>(p->height));
      ASSERT_LE(p->paletteSize, 256);
    }
  }
  EXPECT_GT(decoded, 0) << "some flips leave the stream decodable";
}

// ---------------------------------------------------------------- into a caller's buffer

struct IntoCase {
  const char* name;
  uint16_t imageW, imageH;
  bool interlaced;
  int bufferW, bufferH;  // the area the call may write
  int stride;            // row step; > 0 top-down, < 0 bottom-up
};

class DecodeInto : public ::testing::TestWithParam<IntoCase> {};

TEST_P(DecodeInto, WritesRowsAtTheStepAndNothingElse) {
  const IntoCase& c = GetParam();
  Frame f;
  f.image.width = c.imageW;
  f.image.height = c.imageH;
  f.image.indices = test::Ramp(c.imageW, c.imageH, 16, 5);
  f.image.interlaced = c.interlaced;
  const Bytes gif = test::MakeGif({f}, Gray(16));

  // A surface with a margin of sentinels on every side of the area.
  const int absStride = std::abs(c.stride);
  const int rows = c.bufferH + 2;
  Bytes surface(static_cast<size_t>(absStride) * static_cast<size_t>(rows), 0xEE);
  // Row 0 of the area: one row in from the top (top-down) or the bottom.
  uint8_t* row0 = c.stride > 0 ? surface.data() + absStride + 1
                               : surface.data() + static_cast<ptrdiff_t>(absStride) * c.bufferH + 1;
  ASSERT_TRUE(DecodeFirstImageInto(gif.data(), gif.size(), row0, c.stride, c.bufferW, c.bufferH));

  Bytes expected(surface.size(), 0xEE);
  for (int y = 0; y < std::min<int>(c.imageH, c.bufferH); ++y) {
    for (int x = 0; x < std::min<int>(c.imageW, c.bufferW); ++x) {
      const ptrdiff_t at = (row0 - surface.data()) + static_cast<ptrdiff_t>(y) * c.stride + x;
      expected[static_cast<size_t>(at)] = f.image.indices[static_cast<size_t>(y) * c.imageW + static_cast<size_t>(x)];
    }
  }
  EXPECT_EQ(surface, expected);
}

INSTANTIATE_TEST_SUITE_P(
    PictureDecoder, DecodeInto,
    ::testing::Values(IntoCase{"exact", 6, 4, false, 6, 4, 8}, IntoCase{"exactInterlaced", 6, 11, true, 6, 11, 8},
                      IntoCase{"bottomUp", 6, 4, false, 6, 4, -8},
                      IntoCase{"bottomUpInterlaced", 5, 9, true, 5, 9, -12},
                      IntoCase{"largerArea", 3, 2, false, 6, 5, 9}, IntoCase{"narrowerArea", 7, 3, false, 4, 3, 6},
                      IntoCase{"shorterArea", 4, 9, true, 4, 5, 6}, IntoCase{"smallerBoth", 9, 9, true, 2, 3, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PictureDecoder, BothEntryPointsAgree) {
  Frame f;
  f.image.width = 31;
  f.image.height = 19;
  f.image.indices = test::Ramp(31, 19, 64, 7);
  f.image.interlaced = true;
  const Bytes gif = test::MakeGif({f}, Gray(64));
  PicturePtr p = Decode(gif);
  ASSERT_NE(p, nullptr);
  Bytes buffer(31 * 19, 0xEE);
  ASSERT_TRUE(DecodeFirstImageInto(gif.data(), gif.size(), buffer.data(), 31, 31, 19));
  EXPECT_EQ(buffer, p->indices);
}

// ---------------------------------------------------------------- optional conformance run

TEST(PictureDecoder, CorpusNeverCrashes) {
  const char* dir = std::getenv("QM_CORPUS_DIR");
  if (dir == nullptr || !std::filesystem::is_directory(dir)) GTEST_SKIP() << "no GIF corpus";
  int files = 0;
  int decoded = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".gif") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ++files;
    PicturePtr p = Decode(bytes);
    if (!p) continue;
    ++decoded;
    ASSERT_EQ(p->indices.size(), static_cast<size_t>(p->width) * static_cast<size_t>(p->height)) << entry.path();
    Bytes buffer(p->indices.size(), 0);
    ASSERT_TRUE(DecodeFirstImageInto(bytes.data(), bytes.size(), buffer.data(), p->width, p->width, p->height))
        << entry.path();
    EXPECT_EQ(buffer, p->indices) << entry.path();
  }
  if (files == 0) GTEST_SKIP() << "no GIF files in " << dir;
  EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace qm::gif
