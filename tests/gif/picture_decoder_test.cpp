// The picture decoder over GIFs built in the test: indices in display order,
// the palette it picks, the transparent index, and refusal of anything it
// cannot decode in full.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// Hands the vector's bytes to PictureFromBytes, the entry point that builds a whole picture. A
// null result means the stream was refused.
PicturePtr Decode(const Bytes& b) { return PictureFromBytes(b.data(), b.size()); }

// Converts each Rgb with test::ToColor and keeps the table's order, so entry k of the result lines
// up with palette entry k of a decoded picture.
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

// Each ImageCase builds a GIF with two frames. Only what the decoder reports for the first frame
// is checked.
class Decodes : public ::testing::TestWithParam<ImageCase> {};

TEST_P(Decodes, IndicesTopRowFirstAndTheImagesPalette) {
  const ImageCase& c = GetParam();
  Frame f;
  f.image.width = c.width;
  f.image.height = c.height;
  // The indices come from test::Ramp, limited to the case's colour count. The test only needs them
  // to come back unchanged, so their pattern does not matter.
  f.image.indices = test::Ramp(c.width, c.height, c.colors, 3);
  f.image.interlaced = c.interlaced;
  // A local table is attached only when the case asks for one. Its presence decides below which
  // table the palette must come from.
  if (c.localSize > 0) f.image.localTable = Gray(c.localSize, 100);
  // An empty vector stands for a stream with no global table, as the globalSize field says.
  const std::vector<Rgb> global = c.globalSize > 0 ? Gray(c.globalSize, 1) : std::vector<Rgb>{};
  // A second, different frame must not leak into the first.
  Frame second = test::SolidFrame(c.width, c.height, 0);
  // The second frame is a solid frame of index 0, so any index or size taken from it would break
  // the comparisons below.
  const Bytes gif = test::MakeGif({f, second}, global);

  PicturePtr p = Decode(gif);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->decoded);
  EXPECT_EQ(p->width, c.width);
  EXPECT_EQ(p->height, c.height);
  // f.image.indices is given top row first. For interlaced cases this line checks that the decoder
  // puts the rows stored in pass order back into display order.
  EXPECT_EQ(p->indices, f.image.indices);
  // imageBytes must hold the whole input stream, including the second frame, not just the first
  // image.
  EXPECT_EQ(p->imageBytes, gif);
  // No graphic control block is written here, so the decoder must report -1, meaning no
  // transparent index.
  EXPECT_EQ(p->transIndex, -1);

  // A local table overrides the global one, as the localOverridesLarger case (global 256, local 2)
  // checks when the local table is the smaller.
  const std::vector<Rgb> table = c.localSize > 0 ? f.image.localTable : global;
  // The palette size expected is the count the stream's size field declares (2 << field), not the
  // number of colours written. A missing table gives 0.
  const int tableSize = table.empty() ? 0 : 2 << test::TableSizeField(table.size());
  ASSERT_EQ(p->paletteSize, tableSize);
  const std::vector<uint32_t> want = Colors(table);
  // Any palette entry past the colours actually written is expected to be 0.
  for (int i = 0; i < tableSize; ++i) {
    EXPECT_EQ(p->palette[static_cast<size_t>(i)], i < static_cast<int>(want.size()) ? want[static_cast<size_t>(i)] : 0u)
        << i;
  }
}

// The interlaced heights 1, 2, 3, 5, 8, 9 and 17 sit around the GIF pass layout (passes start at
// rows 0, 4, 2, 1 with steps 8, 8, 4, 2), so some passes come out empty or a single row. The
// lambda turns each case's name into the test name.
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

// The 3x2 image sits at (20, 10) on a 100x50 screen. The picture keeps the image's own size and
// pixels, and the screen size and image position are not applied.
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
  // SolidFrame(3, 2, 1) gives 3 * 2 = 6 pixels, all index 1.
  EXPECT_EQ(p->indices, Bytes(6, 1));
}

// ---------------------------------------------------------------- transparency

TEST(PictureDecoder, TransparentIndexFromTheControlBlockBeforeTheImage) {
  // Each row lists the control blocks written before the first image and the transparent index
  // expected from them.
  struct Row {
    const char* name;
    std::vector<test::Gce> blocks;  // before the first image
    int transIndex;
  };
  // flagClear uses a packed byte whose lowest bit, the GIF transparency flag, is 0, so its index 5
  // is ignored. In lastWins and lastWithoutFlagWins the block nearest the image decides, even when
  // it sets no transparent index.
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
    // A 256-entry global table keeps every index used here, up to 255, inside the palette.
    b.Screen(2, 2, Gray(256));
    for (const auto& g : r.blocks) b.GraphicControl(g);
    b.Frame(test::SolidFrame(2, 2, 7));
    // A control block of a later frame does not count.
    b.GraphicControl(test::Control(0, 0, 3)).Frame(test::SolidFrame(2, 2, 7)).Trailer();
    PicturePtr p = Decode(b.bytes);
    ASSERT_NE(p, nullptr) << r.name;
    EXPECT_EQ(p->transIndex, r.transIndex) << r.name;
    // The pixels stay four 7s whatever the control blocks say, so transparency never alters the
    // indices.
    EXPECT_EQ(p->indices, Bytes(4, 7)) << r.name;
  }
}

// ---------------------------------------------------------------- refusal

TEST(PictureDecoder, RefusedStreams) {
  // This is a complete one-frame stream. Several rows below are prefixes of it cut at different
  // points.
  const Bytes good = test::MakeGif({test::SolidFrame(4, 3, 2)});
  Frame wide = test::SolidFrame(1, 1, 1);
  wide.image.width = 65535;
  wide.image.height = 65535;  // a header that asks for 4 GB over a few bytes
  Frame empty = test::SolidFrame(1, 1, 1);
  // Zero width with no pixel data; the decoder must refuse it rather than return an empty picture.
  empty.image.width = 0;
  empty.image.indices.clear();
  Frame shortData = test::SolidFrame(8, 8, 1);
  shortData.image.indices.resize(20);  // data for 20 of 64 pixels

  struct Row {
    const char* name;
    Bytes bytes;
  };
  // headerOnly keeps the 13 bytes of signature and logical screen descriptor. cutInData drops the
  // trailer, the data terminator and two code bytes. noDataTerminator drops only the trailer and
  // the terminator.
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
    // The into-buffer entry point is given a 4x4 area with stride 4 and must refuse each stream
    // just as PictureFromBytes does.
    Bytes buffer(16, 0xEE);
    EXPECT_FALSE(DecodeFirstImageInto(r.bytes.data(), r.bytes.size(), buffer.data(), 4, 4, 4)) << r.name;
  }
  // A null pointer with a nonzero length must be refused.
  EXPECT_EQ(PictureFromBytes(nullptr, 10), nullptr);
  // Without the trailer the image is still whole.
  EXPECT_NE(Decode(Bytes(good.begin(), good.end() - 1)), nullptr);
}

// The first frame is interlaced, has a local table and a control block with transparent index 3,
// so every part of the decode is exercised at every cut.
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
  // This builds the same header and first frame without the second frame. Its size is taken as the
  // offset just past the first image's data terminator in the two-frame stream.
  firstOnly.Screen(9, 6, Gray(4)).Frame(f);
  const size_t firstEnd = firstOnly.Size();
  // Every prefix from empty to whole is tried. Below firstEnd the stream must be refused; from
  // firstEnd on the first image must decode in full, so nothing after its terminator is needed.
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
  // A fixed seed makes the 400 damaged streams the same on every run.
  std::mt19937 rng(7151);
  std::uniform_int_distribution<int> byte(0, 255);
  const Bytes good = test::MakeGif({test::SolidFrame(5, 5, 2)});
  int decoded = 0;
  for (int round = 0; round < 400; ++round) {
    // Flip a few bytes of a good stream, past the signature.
    Bytes b = good;
    // The number of flipped bytes cycles through 1 to 4 as the round advances.
    const int flips = 1 + round % 4;
    for (int k = 0; k < flips; ++k) {
      // The position is 6 plus a random byte modulo the remaining length. The six signature bytes
      // are never touched, so the damage lands in the parts the decoder has to parse.
      b[6 + static_cast<size_t>(byte(rng)) % (b.size() - 6)] = static_cast<uint8_t>(byte(rng));
    }
    PicturePtr p = Decode(b);
    if (p) {
      ++decoded;
      // Any stream the decoder accepts, damaged or not, must give a picture whose size, index
      // count and palette size are consistent.
      ASSERT_GT(p->width, 0);
      ASSERT_GT(p->height, 0);
      ASSERT_EQ(p->indices.size(), static_cast<size_t>(p->width) * static_cast<size_t>(p->height));
      ASSERT_LE(p->paletteSize, 256);
    }
  }
  // The count guards against a decoder that refuses every damaged stream, which would pass the
  // checks above trivially.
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

// Each IntoCase decodes one image into an area of a larger surface, then compares the whole
// surface byte for byte.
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
  // Two extra rows give a sentinel row above and below the area. row0's offset of +1 gives a
  // sentinel column on the left, and each case's stride leaves at least one on the right.
  const int rows = c.bufferH + 2;
  Bytes surface(static_cast<size_t>(absStride) * static_cast<size_t>(rows), 0xEE);
  // Row 0 of the area: one row in from the top (top-down) or the bottom.
  uint8_t* row0 = c.stride > 0 ? surface.data() + absStride + 1
                               : surface.data() + static_cast<ptrdiff_t>(absStride) * c.bufferH + 1;
  ASSERT_TRUE(DecodeFirstImageInto(gif.data(), gif.size(), row0, c.stride, c.bufferW, c.bufferH));

  Bytes expected(surface.size(), 0xEE);
  // Only the overlap of image and area is written. An image larger than the area is clipped, and
  // area beyond the image (largerArea) must stay 0xEE.
  for (int y = 0; y < std::min<int>(c.imageH, c.bufferH); ++y) {
    for (int x = 0; x < std::min<int>(c.imageW, c.bufferW); ++x) {
      // The signed stride places row y above row0 when the layout is bottom-up.
      const ptrdiff_t at = (row0 - surface.data()) + static_cast<ptrdiff_t>(y) * c.stride + x;
      expected[static_cast<size_t>(at)] = f.image.indices[static_cast<size_t>(y) * c.imageW + static_cast<size_t>(x)];
    }
  }
  // A whole-surface comparison catches any write outside the overlap, including into the margins.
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

// A 31x19 interlaced image decoded both ways must give identical indices when the buffer stride
// equals the width.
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

// ---------------------------------------------------------------- the clean decoder against giflib

class CleanLzwSwitch {
 public:
  // The constructor saves the current clean-decoder setting, then sets the new one. The destructor
  // restores the saved value when the scope ends, even if an ASSERT leaves the test early.
  explicit CleanLzwSwitch(bool on) : old_(CleanLzwEnabled()) { SetCleanLzw(on); }
  ~CleanLzwSwitch() { SetCleanLzw(old_); }

 private:
  bool old_;
};

// Plain LZW with the choices encoders make differently: clear codes every
// `clearEvery` codes (0: never by count), at a full table a clear or going
// on with the table as it is, and an end code or none.
Bytes LzwCodes(const Bytes& indices, int minCode, int clearEvery, bool clearWhenFull, bool endCode) {
  // With minimum code size m, the clear code is 2^m, the end code is 2^m + 1, and the first free
  // code is 2^m + 2. For m = 2 these are 4, 5 and 6.
  const uint32_t clear = 1u << minCode, first = clear + 2;
  // The table maps a pair (code of the current string, next index) to the code of the longer
  // string.
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
  uint32_t next = first, width = static_cast<uint32_t>(minCode) + 1;
  Bytes out;
  uint64_t acc = 0;
  uint32_t bits = 0;
  // Packs codes least significant bit first at the current width and moves out whole bytes. At
  // most 7 bits stay in acc between calls.
  auto put = [&](uint32_t code) {
    acc |= uint64_t{code} << bits;
    bits += width;
    for (; bits >= 8; bits -= 8, acc >>= 8) out.push_back(static_cast<uint8_t>(acc));
  };
  // The clear code is sent at the old width before the width drops back to m + 1.
  auto reset = [&] {
    put(clear);
    table.clear();
    next = first;
    width = static_cast<uint32_t>(minCode) + 1;
  };
  reset();
  int emitted = 0;
  uint32_t w = indices.empty() ? 0 : indices[0];
  for (size_t i = 1; i < indices.size(); ++i) {
    const uint8_t c = indices[i];
    if (auto it = table.find({w, c}); it != table.end()) {
      w = it->second;
      continue;
    }
    put(w);
    // The table stops growing at 4096 codes. Without clearWhenFull, encoding goes on with the full
    // table frozen, one of the variants decoders must accept.
    if (next < 4096) {
      table[{w, c}] = next++;
      // The width grows once code 2^width has been assigned. For m = 2, widths start at 3 bits and
      // move to 4 when code 8 enters the table, which matches a decoder that lags by one entry and
      // widens when its own next code reaches 8.
      if (next - 1 == (1u << width) && width < 12) ++width;
    }
    w = c;
    // The clear comes right after emitting w, by count or once the table is full. A new string
    // starts from c either way.
    if ((clearEvery > 0 && ++emitted % clearEvery == 0) || (clearWhenFull && next == 4096)) reset();
  }
  put(w);
  // The end code is optional, since encoders differ on whether they send it.
  if (endCode) put(clear + 1);
  // Leftover bits below a full byte are padded into a final byte.
  if (bits > 0) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

// Codes cut into sub-blocks of random sizes, then the terminator.
Bytes SubBlocks(const Bytes& codes, std::mt19937& rng) {
  Bytes out;
  for (size_t at = 0; at < codes.size();) {
    // About one block in three gets a random size from 1 to 255; the rest are full 255-byte
    // blocks, except the last, which takes whatever remains.
    const size_t n = std::min<size_t>(codes.size() - at, rng() % 3 == 0 ? 1 + rng() % 255 : 255);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), codes.begin() + static_cast<ptrdiff_t>(at), codes.begin() + static_cast<ptrdiff_t>(at + n));
    at += n;
  }
  // The zero-length block is the data terminator.
  out.push_back(0);
  return out;
}

// Index 0 holds the result with the clean decoder off (giflib alone); index 1 holds it with the
// clean decoder on.
struct BothWays {
  bool ok[2] = {false, false};
  Bytes pixels[2];
};

// The image decoded whole, into a buffer and a few rows at a time, with the
// clean decoder off (giflib alone) and on.
BothWays DecodeBothWays(const Bytes& gif, int w, int h, int sliceRows) {
  BothWays r;
  for (int on = 0; on < 2; ++on) {
    CleanLzwSwitch sw(on == 1);
    PicturePtr p = Decode(gif);
    // Both buffers start filled with 0xEE, so a pixel left unwritten shows up as a difference from
    // PictureFromBytes.
    Bytes into(static_cast<size_t>(w) * static_cast<size_t>(h), 0xEE);
    const bool intoOk = DecodeFirstImageInto(gif.data(), gif.size(), into.data(), w, w, h);
    Bytes sliced(into.size(), 0xEE);
    ImageRowDecoder d;
    ImageRowDecoder::Status status = ImageRowDecoder::Status::Failed;
    // The row decoder is opened, then asked for sliceRows rows at a time until it stops returning
    // More. A failed Open leaves the status at Failed.
    if (d.Open(gif.data(), gif.size(), sliced.data(), w, w, h)) {
      do status = d.Decode(sliceRows);
      while (status == ImageRowDecoder::Status::More);
    }
    const bool slicedOk = status == ImageRowDecoder::Status::Done;
    // All three entry points must agree on whether the stream is accepted.
    EXPECT_EQ(p != nullptr, intoOk);
    EXPECT_EQ(intoOk, slicedOk);
    r.ok[on] = p != nullptr;
    if (p && intoOk && slicedOk) {
      EXPECT_EQ(p->indices, into);
      EXPECT_EQ(sliced, into);
      // Pixels are recorded only when all three accepted, so an empty vector means refused in any
      // comparison the callers make.
      r.pixels[on] = into;
    }
  }
  return r;
}

TEST(CleanLzw, SameIndicesAsGiflibForEveryEncoding) {
  std::mt19937 rng(8128);
  for (int round = 0; round < 160; ++round) {
    // The minimum code size cycles through 2 to 8, the range a GIF allows.
    const int minCode = 2 + round % 7;
    // Every fifth round uses a larger image, up to 300x120, so the table fills and clears more
    // often.
    const uint16_t w = static_cast<uint16_t>(1 + rng() % (round % 5 == 0 ? 300 : 40));
    const uint16_t h = static_cast<uint16_t>(1 + rng() % (round % 5 == 0 ? 120 : 30));
    // Runs and noise, so that strings grow long and the table fills.
    Bytes indices(static_cast<size_t>(w) * h);
    const uint32_t colors = 1u << minCode, noise = 1 + rng() % 4;
    // Most pixels are 1, and about one in noise is random, which gives long repeated strings
    // alongside varied ones.
    for (auto& v : indices) v = rng() % noise == 0 ? static_cast<uint8_t>(rng() % colors) : static_cast<uint8_t>(1);
    // Clears by count happen only in every fourth round. Clears at a full table happen in all
    // rounds except every third, and the end code is left out every seventh round.
    const int clearEvery = round % 4 == 0 ? 1 + static_cast<int>(rng() % 300) : 0;
    const bool clearWhenFull = round % 3 != 0, endCode = round % 7 != 0;
    Frame f;
    f.image.width = w;
    f.image.height = h;
    f.image.interlaced = round % 6 == 1;
    f.image.minCodeSize = minCode;
    // An interlaced image stores its rows in pass order, but the expected indices stay in display
    // order.
    const Bytes stored = f.image.interlaced ? test::InterlaceRows(indices, w, h) : indices;
    f.image.rawData = SubBlocks(LzwCodes(stored, minCode, clearEvery, clearWhenFull, endCode), rng);
    const Bytes gif = test::MakeGif({f}, Gray(static_cast<int>(std::min<uint32_t>(colors, 256))));
    // The counter of images handed on to giflib must not change. Every stream built from these
    // well-formed encodings is expected to be decoded by the clean decoder itself.
    const uint64_t leftBefore = CleanLzwLeftToGiflib();
    const BothWays r = DecodeBothWays(gif, w, h, 1 + static_cast<int>(rng() % 5));
    EXPECT_EQ(CleanLzwLeftToGiflib(), leftBefore) << "clean data decoded without giflib, round " << round;
    ASSERT_TRUE(r.ok[0] && r.ok[1]) << "round " << round;
    ASSERT_EQ(r.pixels[1], r.pixels[0]) << "round " << round;
    // Both ways must also give back the original display-order indices, not merely the same
    // indices as each other.
    ASSERT_EQ(r.pixels[0], indices) << "round " << round;
  }
}

TEST(CleanLzw, DamagedDataIsDecidedAsGiflibDecidesIt) {
  // Flipped code bytes, sub-block sizes changed, streams cut short, code
  // sizes giflib reads its own way: accepted or refused alike, and the
  // same indices when accepted.
  std::mt19937 rng(1999);
  int accepted = 0, refused = 0;
  for (int round = 0; round < 600; ++round) {
    // Every 11th round declares a minimum code size from 0 to 11, including values outside GIF's 2
    // to 8, which giflib reads in its own way.
    const int minCode = round % 11 == 0 ? static_cast<int>(rng() % 12) : 2 + round % 7;
    // The codes themselves are made with the size clamped to 2..8, so LzwCodes always gets a
    // usable size while the header carries the unclamped one.
    const int encodeCode = std::clamp(minCode, 2, 8);
    const uint16_t w = static_cast<uint16_t>(1 + rng() % 24), h = static_cast<uint16_t>(1 + rng() % 16);
    Bytes indices(static_cast<size_t>(w) * h);
    for (auto& v : indices) v = static_cast<uint8_t>(rng() % (1u << encodeCode));
    Bytes data = SubBlocks(LzwCodes(indices, encodeCode, 0, round % 2 == 0, true), rng);
    // There are one to four damage steps: replace a byte, flip one bit, cut the data at a
    // position, or insert a byte of 0 to 2. An inserted byte can act as a short or terminating
    // sub-block size.
    const int damage = static_cast<int>(rng() % 4);
    for (int k = 0; k <= damage; ++k) {
      const size_t at = rng() % data.size();
      switch (rng() % 4) {
        case 0:
          data[at] = static_cast<uint8_t>(rng());
          break;
        case 1:
          data[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
          break;
        case 2:
          data.resize(at);
          break;
        default:
          data.insert(data.begin() + static_cast<ptrdiff_t>(at), static_cast<uint8_t>(rng() % 3));
          break;
      }
      // A cut down to nothing leaves a single 0, so data is never empty and the modulo by
      // data.size() in the next step stays defined.
      if (data.empty()) data.push_back(0);
    }
    Frame f;
    f.image.width = w;
    f.image.height = h;
    f.image.minCodeSize = minCode;
    f.image.interlaced = round % 5 == 0;
    f.image.rawData = data;
    const Bytes gif = test::MakeGif({f}, Gray(4));
    const BothWays r = DecodeBothWays(gif, w, h, 1 + static_cast<int>(rng() % 3));
    // Acceptance and indices must match between giflib alone and the clean decoder. Refused
    // streams compare as two empty vectors.
    ASSERT_EQ(r.ok[1], r.ok[0]) << "round " << round;
    ASSERT_EQ(r.pixels[1], r.pixels[0]) << "round " << round;
    ++(r.ok[0] ? accepted : refused);
  }
  // Each outcome must occur more than 50 times in 600 rounds, so both the accepting and the
  // refusing paths are compared.
  EXPECT_GT(accepted, 50);
  EXPECT_GT(refused, 50);
}

// ---------------------------------------------------------------- optional conformance run

TEST(PictureDecoder, CorpusNeverCrashes) {
  const char* dir = std::getenv("QM_CORPUS_DIR");
  // This test runs only when QM_CORPUS_DIR names an existing directory.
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
    // Every picture that PictureFromBytes accepts must also decode into a buffer, with the same
    // indices.
    ASSERT_TRUE(DecodeFirstImageInto(bytes.data(), bytes.size(), buffer.data(), p->width, p->width, p->height))
        << entry.path();
    EXPECT_EQ(buffer, p->indices) << entry.path();
    // The switch is local to the loop body, so giflib-only mode is restored at the end of each
    // file.
    CleanLzwSwitch giflibOnly(false);
    PicturePtr q = Decode(bytes);
    // Whatever was accepted with the clean decoder on must also be accepted by giflib alone, with
    // the same indices.
    ASSERT_NE(q, nullptr) << entry.path();
    EXPECT_EQ(q->indices, p->indices) << "giflib alone, " << entry.path();
  }
  // A directory with no .gif files is reported as a skip rather than a pass.
  if (files == 0) GTEST_SKIP() << "no GIF files in " << dir;
  EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace qm::gif
