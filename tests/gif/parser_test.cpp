// The stream parser over GIFs written byte by byte in the test: what it
// accepts, stores, skips and refuses, and that no input makes it read or
// record anything outside the stream.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gif/parser.h"
#include "support/gif_builder.h"

namespace qm::gif {
namespace {

using test::Frame;
using test::Gce;
using test::GifBuilder;
using test::Gray;
using test::Rgb;
using Bytes = std::vector<uint8_t>;

// Holds the GifData a parse filled in and the count ReadGifFile returned, which is 0 when the
// stream is refused.
struct Parsed {
  GifData g;
  int32_t n = 0;
};

// The bytes are moved into a fresh GifData. BitValues is filled with the nine powers of two from 1
// to 256 only when asked, and BitValuesPreparedOrNotParseAlike checks that leaving it empty
// changes nothing.
Parsed Parse(Bytes bytes, bool prepareBitValues = true) {
  Parsed p;
  p.g.GifBytes = std::move(bytes);
  if (prepareBitValues) p.g.BitValues = {1, 2, 4, 8, 16, 32, 64, 128, 256};
  p.n = ReadGifFile(p.g);
  return p;
}

// What must hold after any parse, whatever the bytes.
void ExpectSane(const Parsed& p) {
  const GifData& g = p.g;
  const int64_t size = static_cast<int64_t>(g.GifBytes.size());
  // The count lies in 0..kMaxFrames. Frames is 1-based with an upper bound equal to the count, and
  // ImageSpans always keeps at least one slot above it.
  ASSERT_GE(p.n, 0);
  ASSERT_LE(p.n, kMaxFrames);
  EXPECT_EQ(g.Frames.UBound(), p.n);
  ASSERT_GT(g.ImageSpans.UBound(), p.n);
  for (int32_t i = 1; i <= p.n; ++i) {
    const ImageSpan& s = g.ImageSpans[i];
    // Positions are 1-based. Each span starts inside the stream and is non-empty, and its last
    // byte, Start + Length - 1 computed in 64 bits so it cannot wrap, is no later than the
    // stream's size.
    ASSERT_GE(s.Start, 1) << "frame " << i;
    ASSERT_GE(s.Length, 1) << "frame " << i;
    ASSERT_LE(int64_t{s.Start} + s.Length - 1, size) << "frame " << i;
    // Converted to a 0-based index, the span's first byte must be the image separator 0x2C.
    EXPECT_EQ(g.GifBytes[static_cast<size_t>(s.Start - 1)], 0x2C) << "frame " << i;
    const FrameInfo& f = g.Frames[i];
    // BlockPos is the graphic control block's position when one precedes the image, otherwise the
    // separator's own position, so it never lies after Start.
    EXPECT_GE(f.BlockPos, 1);
    EXPECT_LE(f.BlockPos, s.Start);
    // The frame's table index must name an existing column. Disposal is stored only as 0..3 and
    // the transparency flag only as 0 or 1.
    EXPECT_LT(f.ColorTable, g.ColorTables.TableCount());
    EXPECT_LE(f.Disposal, 3);
    EXPECT_LE(f.TransFlag, 1);
  }
  for (const ColorTable& t : g.ColorTables.Entries) {
    // Row kCountRow holds each table's entry count: 0 for an absent table, otherwise a power of
    // two from 2 to 256. Rows past the count are zero, and used rows hold 24-bit values with an
    // empty top byte.
    const uint32_t n = t[kCountRow];
    EXPECT_TRUE(n == 0 || n == 2 || n == 4 || n == 8 || n == 16 || n == 32 || n == 64 || n == 128 || n == 256);
    for (uint32_t row = n; row < 256; ++row) EXPECT_EQ(t[row], 0u);
    for (uint32_t row = 0; row < n; ++row) EXPECT_EQ(t[row] >> 24, 0u);
  }
}

// Lets cases write Solid(w, h) with index 1 and no control block by default.
Frame Solid(uint16_t w, uint16_t h, uint8_t index = 1, std::optional<Gce> gce = std::nullopt) {
  return test::SolidFrame(w, h, index, gce);
}

// ---------------------------------------------------------------- signature

struct SignatureCase {
  const char* version;
  int32_t frames;
};

class Signature : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(Signature, OnlyTheTwoVersionsInAnyCasePass) {
  GifBuilder b;
  // Every signature case has a looping count of 3 and a 4-colour global table, so an accepted
  // stream shows both and a refused one shows neither.
  b.Screen(2, 2, Gray(4), GetParam().version).Netscape(3).Frame(Solid(2, 2)).Trailer();
  Parsed p = Parse(b.bytes);
  ExpectSane(p);
  EXPECT_EQ(p.n, GetParam().frames);
  if (p.n == 0) {
    // Refused: nothing is stored.
    EXPECT_TRUE(p.g.Frames.Empty());
    EXPECT_TRUE(p.g.ColorTables.Entries.empty());
    // Loops stays 0 although the looping block is present, so a refused signature stops the parse
    // before that block is read.
    EXPECT_EQ(p.g.Info.Loops, 0);
  } else {
    EXPECT_EQ(p.g.Info.Loops, 3);
    EXPECT_EQ(p.g.ColorTables.Count(0), 4);
  }
}

// The letters match in any case, but only versions 87a and 89a pass. GIF90a, GIF88a, a wrong first
// letter and a blank in place of the version letter are all refused.
INSTANTIATE_TEST_SUITE_P(Parser, Signature,
                         ::testing::Values(SignatureCase{"GIF89a", 1}, SignatureCase{"gif87a", 1},
                                           SignatureCase{"Gif89A", 1}, SignatureCase{"GIF87A", 1},
                                           SignatureCase{"GIF90a", 0}, SignatureCase{"GIF88a", 0},
                                           SignatureCase{"JIF89a", 0}, SignatureCase{"GIF89 ", 0}));

TEST(Parser, ShortOrEmptyStreamsAreRefused) {
  // This header is 13 screen bytes plus a 4-colour table of 12 bytes, 25 in all. Every cut tried,
  // up to 20 bytes, ends before the table is complete.
  const Bytes header = GifBuilder().Screen(2, 2, Gray(4)).bytes;
  for (size_t len : {size_t{0}, size_t{1}, size_t{5}, size_t{6}, size_t{10}, size_t{11}, size_t{13}, size_t{20}}) {
    Parsed p = Parse(Bytes(header.begin(), header.begin() + static_cast<ptrdiff_t>(len)));
    ExpectSane(p);
    EXPECT_EQ(p.n, 0) << len;
  }
}

// ---------------------------------------------------------------- colour tables

TEST(Parser, GlobalAndLocalTablesAreNumberedInStreamOrder) {
  // Global table of 4, images 1 and 3 without a table, image 2 with 16.
  Frame f2 = Solid(3, 3, 5);
  // Image 2's local table becomes column 1 while images 1 and 3 keep column 0, so table numbers
  // follow the order in which tables appear in the stream.
  f2.image.localTable = Gray(16, 40);
  Parsed p = Parse(test::MakeGif({Solid(3, 3), f2, Solid(3, 3)}, Gray(4)));
  ExpectSane(p);
  ASSERT_EQ(p.n, 3);
  EXPECT_EQ(p.g.Frames[1].ColorTable, 0);
  EXPECT_EQ(p.g.Frames[2].ColorTable, 1);
  EXPECT_EQ(p.g.Frames[3].ColorTable, 0);
  ASSERT_EQ(p.g.ColorTables.TableCount(), 2);
  EXPECT_EQ(p.g.ColorTables.Stamp, 1);
  const ColorTable& global = p.g.ColorTables.Entries[0];
  const ColorTable& local = p.g.ColorTables.Entries[1];
  EXPECT_EQ(global[kCountRow], 4u);
  EXPECT_EQ(local[kCountRow], 16u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(global[i], test::ToColor(Gray(4)[i])) << i;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(local[i], test::ToColor(Gray(16, 40)[i])) << i;
  // Rows 16..255 of the 16-entry local table stay zero.
  for (int i = 16; i < 256; ++i) EXPECT_EQ(local[i], 0u) << i;
}

class TableSize : public ::testing::TestWithParam<int> {};

TEST_P(TableSize, EveryFieldValueGivesItsCount) {
  const int field = GetParam();
  // A size field f gives 2^(f+1) entries. Field 0 gives 2 and field 7 gives 256.
  const int count = 2 << field;
  // Colours with every byte in use so that red/green/blue order shows.
  std::vector<Rgb> colors;
  for (int i = 0; i < count; ++i) {
    // Red falls, green rises by three per entry and blue varies on its own, so swapping channels
    // during the parse shows up as a mismatch.
    colors.push_back(Rgb{static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3), static_cast<uint8_t>(i ^ 0x5A)});
  }
  Frame f = Solid(2, 1, 0);
  f.image.localTable = colors;
  // No global table: column 0 still exists, with count 0.
  Parsed p = Parse(test::MakeGif({f}, {}));
  ExpectSane(p);
  ASSERT_EQ(p.n, 1);
  ASSERT_EQ(p.g.ColorTables.TableCount(), 2);
  EXPECT_EQ(p.g.ColorTables.Count(0), 0);
  EXPECT_EQ(p.g.ColorTables.Count(1), count);
  const ColorTable& t = p.g.ColorTables.Entries[1];
  for (int i = 0; i < count; ++i) {
    // Each entry packs red into bits 16..23, green into 8..15 and blue into 0..7.
    EXPECT_EQ(t[i], (uint32_t{colors[i].r} << 16) | (uint32_t{colors[i].g} << 8) | colors[i].b) << i;
  }
  // The span covers descriptor (10), table (3n), code size, data.
  EXPECT_GT(p.g.ImageSpans[1].Length, 10 + 3 * count + 1);
}

// Range(0, 8) runs the size fields 0 through 7.
INSTANTIATE_TEST_SUITE_P(Parser, TableSize, ::testing::Range(0, 8));

// An 8-colour global table and a 32-colour local one must give identical tables and span length
// whether or not BitValues was filled.
TEST(Parser, BitValuesPreparedOrNotParseAlike) {
  Frame f = Solid(2, 2);
  f.image.localTable = Gray(32);
  const Bytes gif = test::MakeGif({Solid(2, 2), f}, Gray(8));
  Parsed prepared = Parse(gif, true);
  Parsed bare = Parse(gif, false);
  ASSERT_EQ(prepared.n, 2);
  EXPECT_EQ(bare.n, prepared.n);
  EXPECT_EQ(bare.g.ColorTables.Entries, prepared.g.ColorTables.Entries);
  EXPECT_EQ(bare.g.ImageSpans[2].Length, prepared.g.ImageSpans[2].Length);
}

// One image with no table in reach refuses the whole stream, even after two good frames. A first
// image without a table is refused too, while the same two local-table frames on their own pass.
TEST(Parser, ImageWithoutAnyTableRefusesTheWholeStream) {
  // Images 1 and 2 carry local tables; image 3 has none and there is no
  // global one.
  Frame local = Solid(2, 2);
  local.image.localTable = Gray(4);
  Parsed p = Parse(test::MakeGif({local, local, Solid(2, 2)}, {}));
  EXPECT_EQ(p.n, 0);
  EXPECT_TRUE(p.g.Frames.Empty());

  Parsed first = Parse(test::MakeGif({Solid(2, 2)}, {}));
  EXPECT_EQ(first.n, 0);

  Parsed fine = Parse(test::MakeGif({local, local}, {}));
  EXPECT_EQ(fine.n, 2);
}

// ---------------------------------------------------------------- refusal reasons

Bytes Cut(Bytes bytes, size_t len) {
  // A length past the end leaves the bytes as they are, so a cut never grows the stream.
  bytes.resize(std::min(len, bytes.size()));
  return bytes;
}

// stream is a plain function pointer so that captureless lambdas fit, and each call builds the
// bytes afresh.
struct RefusalCase {
  const char* name;
  Bytes (*stream)();
  ParseRefusal reason;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, SaysWhyTheStreamWasRefused) {
  GifData g;
  g.GifBytes = GetParam().stream();
  ParseRefusal why = ParseRefusal::OutOfMemory;  // anything but the answer
  // Even with an out pointer for the reason, the count must be positive exactly when the reason is
  // None.
  const int32_t n = ReadGifFile(g, &why);
  EXPECT_EQ(why, GetParam().reason) << ParseRefusalText(why);
  EXPECT_EQ(n > 0, GetParam().reason == ParseRefusal::None);
  // Asking why changes nothing about the parse.
  Parsed plain = Parse(GetParam().stream(), false);
  // The count and the number of stored frames must match a parse that did not ask for a reason.
  EXPECT_EQ(n, plain.n);
  EXPECT_EQ(g.Frames.UBound(), plain.g.Frames.UBound());
}

INSTANTIATE_TEST_SUITE_P(
    Parser, Refusal,
    ::testing::Values(
        RefusalCase{"Accepted", [] { return test::MakeGif({Solid(2, 2)}); }, ParseRefusal::None},
        RefusalCase{"Empty", [] { return Bytes{}; }, ParseRefusal::EmptyStream},
        RefusalCase{"BadSignature",
                    [] { return GifBuilder().Screen(2, 2, Gray(4), "JIF89a").Frame(Solid(2, 2)).Trailer().bytes; },
                    ParseRefusal::BadSignature},
        RefusalCase{"ShortSignature",
                    [] {
                      // Three bytes cannot hold the six-byte signature, and this is reported as a
                      // bad signature, not as a short screen.
                      return Bytes{'G', 'I', 'F'};
                    },
                    ParseRefusal::BadSignature},
        // Signature and size fields, but not the packed byte at offset 10.
        RefusalCase{"CutInScreen", [] { return Cut(GifBuilder().Screen(2, 2, Gray(4)).bytes, 10); },
                    ParseRefusal::ScreenTruncated},
        // 13 header bytes and 2 of the 4 table entries.
        RefusalCase{"CutInGlobalTable", [] { return Cut(GifBuilder().Screen(2, 2, Gray(4)).bytes, 13 + 6); },
                    ParseRefusal::GlobalTableTruncated},
        RefusalCase{"NoColorTable", [] { return test::MakeGif({Solid(2, 2)}, {}); }, ParseRefusal::NoColorTable},
        RefusalCase{"NoImage", [] { return GifBuilder().Screen(2, 2, Gray(4)).Netscape(0).Trailer().bytes; },
                    ParseRefusal::NoImage},
        // The only image is cut inside its descriptor: nothing complete.
        RefusalCase{"CutInDescriptor",
                    [] {
                      // The cut falls five bytes past the length of a 2x2 screen with a 4-colour
                      // table, inside the image descriptor that follows such a header.
                      const Bytes header = GifBuilder().Screen(2, 2, Gray(4)).bytes;
                      return Cut(test::MakeGif({Solid(2, 2)}), header.size() + 5);
                    },
                    ParseRefusal::NoImage}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

// Every reason, None included, needs non-empty single-line text. A false result from set::insert
// flags two reasons that share a text.
TEST(Parser, EveryRefusalHasItsOwnText) {
  const ParseRefusal all[] = {
      ParseRefusal::None,         ParseRefusal::EmptyStream,     ParseRefusal::TooLarge,
      ParseRefusal::BadSignature, ParseRefusal::ScreenTruncated, ParseRefusal::GlobalTableTruncated,
      ParseRefusal::NoColorTable, ParseRefusal::NoImage,         ParseRefusal::OutOfMemory};
  std::set<std::string> texts;
  for (ParseRefusal r : all) {
    const std::string text = ParseRefusalText(r);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_TRUE(texts.insert(text).second) << "shared text: " << text;
  }
  EXPECT_STRNE(ParseRefusalText(ParseRefusal::BadSignature), ParseRefusalText(ParseRefusal::NoColorTable));
}

// ---------------------------------------------------------------- extent and descriptor

struct ExtentCase {
  std::vector<std::array<uint16_t, 4>> rects;  // left, top, width, height
  uint16_t screenW, screenH;
  int32_t width, height;
};

class Extent : public ::testing::TestWithParam<ExtentCase> {};

// The screen is set both smaller and larger than the frames, and the extent must still be the
// furthest right and bottom edge, left + width and top + height, over all frames.
TEST_P(Extent, ComesFromTheFramesNotTheScreen) {
  const ExtentCase& c = GetParam();
  test::GifSpec layout;
  layout.screenWidth = c.screenW;
  layout.screenHeight = c.screenH;
  for (const auto& r : c.rects) {
    Frame f = Solid(r[2], r[3]);
    f.image.left = r[0];
    f.image.top = r[1];
    layout.frames.push_back(f);
  }
  Parsed p = Parse(test::MakeGif(layout));
  ExpectSane(p);
  ASSERT_EQ(p.n, static_cast<int32_t>(c.rects.size()));
  EXPECT_EQ(p.g.Info.GifWidth, c.width);
  EXPECT_EQ(p.g.Info.GifHeight, c.height);
  for (int32_t i = 1; i <= p.n; ++i) {
    const auto& r = c.rects[static_cast<size_t>(i - 1)];
    EXPECT_EQ(p.g.Frames[i].Left, r[0]);
    EXPECT_EQ(p.g.Frames[i].Top, r[1]);
    EXPECT_EQ(p.g.Frames[i].Width, r[2]);
    EXPECT_EQ(p.g.Frames[i].Height, r[3]);
  }
}

// The third case gives max(8, 6+4, 1+2) = 10 wide and max(8, 1+2, 9+3) = 12 high. The last gives
// 40000+1 = 40001 and 65535+1 = 65536, which no longer fits in 16 bits.
INSTANTIATE_TEST_SUITE_P(Parser, Extent,
                         ::testing::Values(ExtentCase{{{10, 20, 30, 40}}, 5, 5, 40, 60},
                                           ExtentCase{{{10, 20, 30, 40}}, 500, 500, 40, 60},
                                           ExtentCase{{{0, 0, 8, 8}, {6, 1, 4, 2}, {1, 9, 2, 3}}, 1, 1, 10, 12},
                                           // Offsets past 32767 keep their unsigned value.
                                           ExtentCase{{{40000, 65535, 1, 1}}, 1, 1, 40001, 65536}));

// ---------------------------------------------------------------- looping block

struct LoopCase {
  const char* name;
  std::function<void(GifBuilder&)> blocks;  // written after the header
  int32_t loops;
};

class Looping : public ::testing::TestWithParam<LoopCase> {};

// The case's blocks sit between the screen and the only image, so even a block that is not
// understood must be skipped to reach the image.
TEST_P(Looping, OnlyTheNetscapeBlockSetsLoops) {
  GifBuilder b;
  b.Screen(2, 2, Gray(4));
  GetParam().blocks(b);
  b.Frame(Solid(2, 2)).Trailer();
  Parsed p = Parse(b.bytes);
  ExpectSane(p);
  EXPECT_EQ(p.n, 1) << "the image after the block is still found";
  EXPECT_EQ(p.g.Info.Loops, GetParam().loops);
}

// A count of 0 and no block both read as 0. The identifier matches in any case but not with extra
// characters, the byte before the count is not checked, and of two looping blocks the later one
// sets the value.
INSTANTIATE_TEST_SUITE_P(
    Parser, Looping,
    ::testing::Values(LoopCase{"none", [](GifBuilder&) {}, 0},
                      LoopCase{"forever", [](GifBuilder& b) { b.Netscape(0); }, 0},
                      LoopCase{"five", [](GifBuilder& b) { b.Netscape(5); }, 5},
                      LoopCase{"largest", [](GifBuilder& b) { b.Netscape(65535); }, 65535},
                      LoopCase{"lowerCase", [](GifBuilder& b) { b.Netscape(7, "netscape2.0"); }, 7},
                      LoopCase{"mixedCase", [](GifBuilder& b) { b.Netscape(9, "NetScape2.0"); }, 9},
                      LoopCase{"anySubBlockId", [](GifBuilder& b) { b.Netscape(4, "NETSCAPE2.0", 0x77); }, 4},
                      LoopCase{"otherIdentifier", [](GifBuilder& b) { b.Netscape(6, "ANIMEXTS1.0"); }, 0},
                      LoopCase{"longerIdentifier", [](GifBuilder& b) { b.Netscape(6, "NETSCAPE2.0X"); }, 0},
                      LoopCase{"laterOverrides", [](GifBuilder& b) { b.Netscape(3).Netscape(8); }, 8},
                      LoopCase{"laterForeverOverrides", [](GifBuilder& b) { b.Netscape(3).Netscape(0); }, 0},
                      LoopCase{"subBlockSize4",
                               [](GifBuilder& b) {
                                 // This four-byte sub-block, like the two-byte one below, is not
                                 // taken as a count even though it starts with 1.
                                 b.Application("NETSCAPE2.0", {{1, 5, 0, 0}});
                               },
                               0},
                      LoopCase{"subBlockSize2",
                               [](GifBuilder& b) {
                                 b.Application("NETSCAPE2.0", {{1, 5}});
                               },
                               0},
                      LoopCase{"secondSubBlockIgnored",
                               [](GifBuilder& b) {
                                 // Only the first sub-block is read, so its count 2 stands and the
                                 // later 9 is ignored.
                                 b.Application("NETSCAPE2.0", {{1, 2, 0}, {1, 9, 0}});
                               },
                               2},
                      LoopCase{"bufferingBlockFirst",
                               [](GifBuilder& b) {
                                 // The first sub-block is five bytes and starts with 2, so no
                                 // count comes from it, and the proper count in the next sub-block
                                 // is not looked at.
                                 b.Application("NETSCAPE2.0", {{2, 0, 0, 1, 0}, {1, 9, 0}});
                               },
                               0},
                      LoopCase{"emptyIdentifier",
                               [](GifBuilder& b) {
                                 b.Application("", {{1, 2, 3}});
                               },
                               0}),
    [](const auto& info) { return std::string(info.param.name); });

// A looping block placed between images still sets the count.
TEST(Parser, LoopingBlockAfterTheImagesCounts) {
  GifBuilder b;
  b.Screen(2, 2, Gray(4)).Frame(Solid(2, 2)).Netscape(12).Frame(Solid(2, 2)).Trailer();
  Parsed p = Parse(b.bytes);
  EXPECT_EQ(p.n, 2);
  EXPECT_EQ(p.g.Info.Loops, 12);
}

TEST(Parser, LoopingBlockCutShortKeepsEarlierFrames) {
  // The identifier runs past the end: nothing matches, nothing is read
  // outside the stream.
  GifBuilder b;
  // The size byte promises 11 identifier bytes, but the stream ends after five.
  b.Screen(2, 2, Gray(4)).Frame(Solid(2, 2)).Byte(0x21).Byte(0xFF).Byte(11).Text("NETSC");
  Parsed p = Parse(b.bytes);
  ExpectSane(p);
  EXPECT_EQ(p.n, 1);
  EXPECT_EQ(p.g.Info.Loops, 0);
}

// ---------------------------------------------------------------- graphic control

struct ControlCase {
  const char* name;
  Gce gce;
  int frame;  // 1 or 2: which image the block precedes
  int32_t delay;
  uint8_t disposal;
  uint8_t transFlag;
  uint8_t transIndex;
};

class GraphicControl : public ::testing::TestWithParam<ControlCase> {};

TEST_P(GraphicControl, FieldsOfTheFrame) {
  const ControlCase& c = GetParam();
  GifBuilder b;
  b.Screen(4, 4, Gray(16));
  // Slots 1 and 2 hold the two frames' positions, and slot 0 is unused so that the frame number
  // indexes them directly.
  int32_t blockPos[3] = {0, 0, 0};
  int32_t start[3] = {0, 0, 0};
  for (int i = 1; i <= 2; ++i) {
    if (i == c.frame) {
      // Pos() gives the same 1-based position the parser reports, so the block's first byte is
      // what BlockPos must equal.
      blockPos[i] = b.Pos();
      b.GraphicControl(c.gce);
    }
    start[i] = b.Pos();
    b.Frame(Solid(4, 4));
  }
  b.Trailer();
  Parsed p = Parse(b.bytes);
  ExpectSane(p);
  ASSERT_EQ(p.n, 2);
  const FrameInfo& f = p.g.Frames[c.frame];
  // Delay is stored in milliseconds, ten times the block's value.
  EXPECT_EQ(f.Delay, c.delay);
  EXPECT_EQ(f.Disposal, c.disposal);
  EXPECT_EQ(f.TransFlag, c.transFlag);
  EXPECT_EQ(f.TransIndex, c.transIndex);
  EXPECT_EQ(f.BlockPos, blockPos[c.frame]);
  EXPECT_EQ(p.g.ImageSpans[c.frame].Start, start[c.frame]);
  // The other frame has no block: everything zero, BlockPos at its 0x2C.
  const int other = 3 - c.frame;
  const FrameInfo& o = p.g.Frames[other];
  EXPECT_EQ(o.Delay, 0);
  EXPECT_EQ(o.Disposal, 0);
  EXPECT_EQ(o.TransFlag, 0);
  EXPECT_EQ(o.TransIndex, 0);
  EXPECT_EQ(o.BlockPos, start[other]);
  EXPECT_EQ(p.g.ImageSpans[other].Start, start[other]);
}

// Builds a control block from a raw packed byte, a delay in hundredths and a transparent index.
Gce Packed(uint8_t packed, uint16_t delay = 0, uint8_t index = 0) { return test::ControlPacked(packed, delay, index); }

// Overwrites the block's size byte, so the cases show that the byte does not steer the read.
Gce Sized(Gce g, uint8_t blockSize) {
  g.blockSize = blockSize;
  return g;
}

INSTANTIATE_TEST_SUITE_P(Parser, GraphicControl,
                         ::testing::Values(ControlCase{"delay7", Packed(0, 7), 1, 70, 0, 0, 0},
                                           ControlCase{"delayMax", Packed(0, 65535), 2, 655350, 0, 0, 0},
                                           ControlCase{"restorePreviousFirst", Packed(0x0D, 0, 9), 1, 0, 0, 1, 9},
                                           ControlCase{"restorePreviousSecond", Packed(0x0D, 0, 9), 2, 0, 3, 1, 9},
                                           ControlCase{"leave", Packed(0x04), 1, 0, 1, 0, 0},
                                           ControlCase{"background", Packed(0x08, 2), 2, 20, 2, 0, 0},
                                           ControlCase{"disposal4", Packed(0x10), 2, 0, 0, 0, 0},
                                           ControlCase{"disposal5", Packed(0x14), 2, 0, 0, 0, 0},
                                           ControlCase{"disposal7", Packed(0x1C), 2, 0, 0, 0, 0},
                                           ControlCase{"reservedBitsIgnored", Packed(0xE9, 1, 3), 2, 10, 2, 1, 3},
                                           ControlCase{"userInputIgnored", Packed(0x06), 1, 0, 1, 0, 0},
                                           ControlCase{"indexIgnoredWithoutFlag", Packed(0x08, 0, 9), 1, 0, 2, 0, 0},
                                           ControlCase{"transparentZero", Packed(0x01, 0, 0), 1, 0, 0, 1, 0},
                                           ControlCase{"transparent255", Packed(0x01, 5, 255), 2, 50, 0, 1, 255},
                                           ControlCase{"sizeByteIgnored", Sized(test::Control(2, 3, 7), 9), 1, 30, 2, 1,
                                                       7},
                                           ControlCase{"sizeByteZero", Sized(test::Control(1, 4), 0), 2, 40, 1, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Parser, LastControlBlockBeforeAnImageWins) {
  GifBuilder b;
  b.Screen(2, 2, Gray(4));
  b.GraphicControl(test::Control(1, 5, 2));
  // Position of the second block, the one that must win.
  const int32_t second = b.Pos();
  b.GraphicControl(test::Control(2, 9));
  b.Frame(Solid(2, 2));
  // A block no image follows is dropped.
  b.GraphicControl(test::Control(1, 50));
  b.Trailer();
  Parsed p = Parse(b.bytes);
  ExpectSane(p);
  ASSERT_EQ(p.n, 1);
  // All fields come from the second block, disposal 2 and delay 90, with no transparency although
  // the first block set an index.
  EXPECT_EQ(p.g.Frames[1].BlockPos, second);
  EXPECT_EQ(p.g.Frames[1].Delay, 90);
  EXPECT_EQ(p.g.Frames[1].Disposal, 2);
  EXPECT_EQ(p.g.Frames[1].TransFlag, 0);
  EXPECT_EQ(p.g.Frames[1].TransIndex, 0);
}

// ---------------------------------------------------------------- spans and positions

TEST(Parser, SpansRunFromSeparatorThroughTerminator) {
  Frame big = Solid(40, 30, 3);  // data longer than one sub-block
  big.image.localTable = Gray(8);
  GifBuilder b;
  b.Screen(40, 30, Gray(4));
  std::vector<std::pair<int32_t, int32_t>> expected;  // start, length
  for (const Frame& f : {Solid(2, 2), big, Solid(1, 1)}) {
    const int32_t start = b.Pos();
    b.Frame(f);
    // Each expected length is exactly the number of bytes this Frame call wrote.
    expected.emplace_back(start, b.Pos() - start);
  }
  b.Trailer();
  Parsed p = Parse(b.bytes);
  ExpectSane(p);
  ASSERT_EQ(p.n, 3);
  // 13 header bytes and a global table of 4 colours: the first image starts
  // at position 14 + 12.
  EXPECT_EQ(p.g.ImageSpans[1].Start, 26);
  for (int32_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(p.g.ImageSpans[i].Start, expected[static_cast<size_t>(i - 1)].first) << i;
    EXPECT_EQ(p.g.ImageSpans[i].Length, expected[static_cast<size_t>(i - 1)].second) << i;
    const ImageSpan& s = p.g.ImageSpans[i];
    // Start is 1-based, so the span's last byte sits at 0-based index Start + Length - 2.
    EXPECT_EQ(p.g.GifBytes[static_cast<size_t>(s.Start + s.Length - 2)], 0) << "ends at the terminator";
  }
  EXPECT_EQ(p.g.Frames[2].ColorTable, 1);
}

// ImageSpans starts with 10 slots and gains 5 whenever the frame count reaches the slot count, so
// one slot always stays spare. 9 frames fit in 10, 10 need 15, 15 need 20 and 25 need 30.
TEST(Parser, SpanRoomStartsAtTenAndGrowsByFive) {
  struct Row {
    int frames;
    int32_t room;
  };
  for (Row r : {Row{1, 10}, Row{9, 10}, Row{10, 15}, Row{11, 15}, Row{14, 15}, Row{15, 20}, Row{16, 20}, Row{23, 25},
                Row{24, 25}, Row{25, 30}}) {
    std::vector<Frame> frames(static_cast<size_t>(r.frames), Solid(1, 1));
    Parsed p = Parse(test::MakeGif(frames));
    ASSERT_EQ(p.n, r.frames);
    EXPECT_EQ(p.g.ImageSpans.UBound(), r.room) << r.frames << " frames";
  }
}

// ---------------------------------------------------------------- other blocks

struct SkipCase {
  const char* name;
  std::function<void(GifBuilder&)> between;  // written between image 1 and 2
  int32_t frames;
};

class BetweenImages : public ::testing::TestWithParam<SkipCase> {};

TEST_P(BetweenImages, SkippedOrEndingTheParse) {
  GifBuilder b;
  b.Screen(2, 2, Gray(4)).Frame(Solid(2, 2));
  GetParam().between(b);
  // The second image uses index 2, so its data differs from the first.
  b.Frame(Solid(2, 2, 2)).Trailer();
  Parsed p = Parse(b.bytes);
  ExpectSane(p);
  EXPECT_EQ(p.n, GetParam().frames);
}

// Comments, plain text, unknown labels, other applications and stray zero bytes are skipped, and
// both images are found. Any other byte where a block should start, or a trailer, ends the parse
// after image 1, and nothing after the trailer counts.
INSTANTIATE_TEST_SUITE_P(
    Parser, BetweenImages,
    ::testing::Values(SkipCase{"nothing", [](GifBuilder&) {}, 2},
                      SkipCase{"comment", [](GifBuilder& b) { b.Comment("made by hand"); }, 2},
                      SkipCase{"longComment", [](GifBuilder& b) { b.Comment(std::string(700, 'x')); }, 2},
                      SkipCase{"emptyComment", [](GifBuilder& b) { b.Comment(""); }, 2},
                      SkipCase{"plainText", [](GifBuilder& b) { b.PlainText("12:00"); }, 2},
                      SkipCase{"unknownLabel",
                               [](GifBuilder& b) {
                                 // An unknown label followed by two sub-blocks and their
                                 // terminator is skipped by walking its sub-blocks.
                                 b.Extension(0x42, {{1, 2, 3}, {4}});
                               },
                               2},
                      SkipCase{"otherApplication",
                               [](GifBuilder& b) {
                                 b.Application("XMP DataXMP", {{'<', 'x', '>'}});
                               },
                               2},
                      SkipCase{"strayTerminators", [](GifBuilder& b) { b.Byte(0).Byte(0).Byte(0); }, 2},
                      SkipCase{"unknownBlockByte", [](GifBuilder& b) { b.Byte(0x99); }, 1},
                      SkipCase{"trailer", [](GifBuilder& b) { b.Trailer(); }, 1},
                      SkipCase{"trailerThenGarbage", [](GifBuilder& b) { b.Trailer().Byte(0x2C).Byte(0xFF); }, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ zero padding

// Zero bytes where a block is expected are stray terminators; a run of
// kMaxStrayTerminators of them is padding and ends the parse there, however
// many follow, keeping the frames before it.
struct PaddingCase {
  const char* name;
  size_t zeros;        // after the first image
  bool secondImage;    // an image after the zeros
  int32_t frames;      // accepted
  bool stopsInTheRun;  // the parse ends right after kMaxStrayTerminators zeros
};

// gtest prints this name instead of the struct's raw bytes when a case fails.
void PrintTo(const PaddingCase& c, std::ostream* os) { *os << c.name; }

class ZeroPadding : public ::testing::TestWithParam<PaddingCase> {};

TEST_P(ZeroPadding, ALongRunEndsTheParse) {
  const PaddingCase& c = GetParam();
  GifBuilder b;
  b.Screen(3, 3, Gray(4)).Frame(Solid(3, 3));
  // The zeros start right after image 1, so this is the 1-based position of the first one.
  const int32_t runStart = b.Pos();
  b.Raw(Bytes(c.zeros, 0));
  if (c.secondImage) b.Frame(Solid(2, 2));
  Parsed p = Parse(b.bytes);
  ExpectSane(p);
  EXPECT_EQ(p.n, c.frames);
  EXPECT_EQ(p.g.Info.GifWidth, 3);
  if (c.stopsInTheRun) {
    // Stopped right after the run's last counted zero, not at the end.
    EXPECT_EQ(p.g.ParsePos, runStart + kMaxStrayTerminators);
  } else {
    // Otherwise the parse walked the whole stream, leaving ParsePos beyond its last 1-based
    // position.
    EXPECT_GT(p.g.ParsePos, static_cast<int32_t>(b.Size()));
  }
}

constexpr size_t kRun = static_cast<size_t>(kMaxStrayTerminators);

// One zero short of the run still counts as stray terminators, and the next image is found. A full
// run stops the parse at once, so a 16 MiB tail costs only kMaxStrayTerminators steps and an image
// behind it is never reached.
INSTANTIATE_TEST_SUITE_P(Parser, ZeroPadding,
                         ::testing::Values(PaddingCase{"fewThenImage", 5, true, 2, false},
                                           PaddingCase{"justBelowTheRunThenImage", kRun - 1, true, 2, false},
                                           PaddingCase{"justBelowTheRunToTheEnd", kRun - 1, false, 1, false},
                                           PaddingCase{"theRunThenImage", kRun, true, 1, true},
                                           PaddingCase{"sixteenMiBToTheEnd", size_t{16} << 20, false, 1, true},
                                           PaddingCase{"sixteenMiBThenImage", size_t{16} << 20, true, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- truncation

// A three-frame stream and the position of each image's code size byte:
// once that byte is in, the image counts however its data ends.
struct ThreeFrames {
  Bytes bytes;
  int32_t codeSizePos[3];
  int32_t start[3];
};

// A control block precedes each image. Frame 2 carries an 8-colour local table of 24 bytes, which
// is why its code size byte lies 24 bytes further in.
ThreeFrames MakeThreeFrames(bool trailer = true) {
  ThreeFrames t{};
  GifBuilder b;
  b.Screen(6, 5, Gray(4)).Netscape(2);
  for (int i = 0; i < 3; ++i) {
    Frame f = Solid(6, 5, static_cast<uint8_t>(i + 1), test::Control(1, 10));
    if (i == 1) f.image.localTable = Gray(8);
    f.image.indices = test::Ramp(6, 5, 4, i + 1);
    if (f.gce) b.GraphicControl(*f.gce);
    t.start[i] = b.Pos();
    b.Image(f.image);
    // The code size byte follows descriptor (10 bytes) and table.
    t.codeSizePos[i] = t.start[i] + 10 + (i == 1 ? 24 : 0);
  }
  // Without the trailer the stream ends right after frame 3's data.
  if (trailer) b.Trailer();
  t.bytes = b.bytes;
  return t;
}

TEST(Parser, CutInADescriptorDropsTheFrameCutInDataKeepsIt) {
  const ThreeFrames t = MakeThreeFrames();
  // codeSizePos is 1-based, hence the - 1. Finding the expected value there confirms the position
  // arithmetic above.
  ASSERT_EQ(t.bytes[static_cast<size_t>(t.codeSizePos[2] - 1)], 2) << "code size byte located";

  // Four bytes into frame 3's 10-byte descriptor, so frame 3 is dropped and two frames remain.
  const size_t inDescriptor = static_cast<size_t>(t.start[2] + 4);
  Parsed cutDescriptor = Parse(Bytes(t.bytes.begin(), t.bytes.begin() + static_cast<ptrdiff_t>(inDescriptor)));
  ExpectSane(cutDescriptor);
  EXPECT_EQ(cutDescriptor.n, 2);

  // Five bytes past frame 3's code size byte, inside its data, so the frame still counts.
  const size_t inData = static_cast<size_t>(t.codeSizePos[2] + 5);
  Parsed cutData = Parse(Bytes(t.bytes.begin(), t.bytes.begin() + static_cast<ptrdiff_t>(inData)));
  ExpectSane(cutData);
  ASSERT_EQ(cutData.n, 3);
  // The span ends at the last byte of the stream, not beyond.
  const ImageSpan& s = cutData.g.ImageSpans[3];
  EXPECT_EQ(s.Start, t.start[2]);
  // The span is clipped to the stream: its last 1-based byte is the cut length itself.
  EXPECT_EQ(int64_t{s.Start} + s.Length - 1, static_cast<int64_t>(inData));

  Parsed noTrailer = Parse(MakeThreeFrames(false).bytes);
  ExpectSane(noTrailer);
  EXPECT_EQ(noTrailer.n, 3);
  EXPECT_EQ(noTrailer.g.Info.Loops, 2);
}

TEST(Parser, EveryCutOfAThreeFrameStream) {
  const ThreeFrames t = MakeThreeFrames();
  int32_t previous = 3;
  // len counts down from one byte short of the full stream to 0, so the frame count can only stay
  // the same or fall from step to step.
  for (size_t len = t.bytes.size(); len-- > 0;) {
    Parsed p = Parse(Bytes(t.bytes.begin(), t.bytes.begin() + static_cast<ptrdiff_t>(len)));
    ExpectSane(p);
    int32_t expected = 0;
    // A frame counts exactly when its code size byte is within the first len bytes, that is, when
    // its 1-based position is at most len.
    for (int32_t pos : t.codeSizePos) expected += static_cast<int64_t>(pos) <= static_cast<int64_t>(len) ? 1 : 0;
    EXPECT_EQ(p.n, expected) << "cut at " << len;
    EXPECT_LE(p.n, previous) << "cut at " << len;
    previous = p.n;
    for (int32_t i = 1; i <= p.n; ++i) EXPECT_EQ(p.g.ImageSpans[i].Start, t.start[i - 1]);
    // Loops is read once the looping block is complete.
    if (p.n > 0) {
      EXPECT_EQ(p.g.Info.Loops, 2);
    }
  }
}

TEST(Parser, SubBlockSizesPastTheEnd) {
  struct Row {
    const char* name;
    Bytes tail;  // after one complete image
    int32_t frames;
  };
  // Each tail follows one complete image. A frame is added only when a new descriptor and its code
  // size byte are in, whatever its data size claims, and no cut-short block yields a loop count.
  const Row rows[] = {
      {"dataSizeTooLarge", {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 200, 1, 2, 3}, 2},
      {"dataAtEndExactly", {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 3, 1, 2, 3}, 2},
      {"commentSizeTooLarge", {0x21, 0xFE, 250, 'a', 'b'}, 1},
      {"extensionLabelOnly", {0x21}, 1},
      {"controlBlockCut", {0x21, 0xF9, 4, 0x01, 10}, 1},
      {"controlBlockNoIndex", {0x21, 0xF9, 4, 0x01, 10, 0}, 1},
      {"applicationSizeOnly", {0x21, 0xFF}, 1},
      {"netscapeWithoutSubBlock", {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'}, 1},
      {"netscapeCutInLoops", {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 5}, 1},
      {"descriptorNoCodeSize", {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0}, 1},
      {"localTableCut", {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x87, 1, 2, 3}, 1},
  };
  for (const Row& r : rows) {
    GifBuilder b;
    b.Screen(2, 2, Gray(4)).Frame(Solid(2, 2)).Raw(r.tail);
    Parsed p = Parse(b.bytes);
    ExpectSane(p);
    EXPECT_EQ(p.n, r.frames) << r.name;
    EXPECT_EQ(p.g.Info.Loops, 0) << r.name;
  }
}

// ---------------------------------------------------------------- hostile input

TEST(Parser, RandomBytesNeverLeaveTheStream) {
  // A fixed seed makes every run parse the same 600 streams.
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 400);
  const Bytes header = GifBuilder().Header("GIF89a", 8, 8, 0x81).bytes;
  for (int round = 0; round < 600; ++round) {
    Bytes bytes;
    // Two rounds in three start with a valid header, and the rest feed raw noise to the signature
    // check.
    if (round % 3 != 0) bytes = header;  // most rounds get past the signature
    const int n = length(rng);
    for (int i = 0; i < n; ++i) {
      // Lean towards block bytes so that the block loop is exercised.
      const int r = byte(rng);
      // Of 256 draws, 40 give an image separator, 30 an extension introducer and 10 the control
      // label, and the rest take a fresh random byte.
      bytes.push_back(r < 40 ? 0x2C : r < 70 ? 0x21 : r < 80 ? 0xF9 : static_cast<uint8_t>(byte(rng)));
    }
    Parsed p = Parse(bytes);
    ExpectSane(p);
    // Stops at the first failing round and names it, rather than repeating the failure hundreds of
    // times.
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "round " << round;
      return;
    }
  }
}

TEST(Parser, StopsAtTheLargestFrameCount) {
  // 32768 one-pixel images, 15 bytes each; the last is left out.
  GifBuilder one;
  // One image's bytes, copied kMaxFrames + 1 times below.
  one.Image(Solid(1, 1, 1).image);
  GifBuilder b;
  b.Screen(1, 1, Gray(2));
  b.bytes.reserve(b.bytes.size() + one.bytes.size() * 32768 + 16);
  const int32_t firstStart = b.Pos();
  for (int i = 0; i < kMaxFrames + 1; ++i) b.Raw(one.bytes);
  // Written after the last image, this looping block must stay unread because the parse stops at
  // the cap.
  b.Netscape(5).Trailer();
  Parsed p = Parse(b.bytes);
  ExpectSane(p);
  ASSERT_EQ(p.n, kMaxFrames);
  EXPECT_EQ(p.g.Frames.UBound(), kMaxFrames);
  const int32_t size = static_cast<int32_t>(one.bytes.size());
  // Images are back to back, so image k starts (k - 1) image lengths after the first.
  EXPECT_EQ(p.g.ImageSpans[kMaxFrames].Start, firstStart + (kMaxFrames - 1) * size);
  EXPECT_EQ(p.g.ImageSpans[kMaxFrames].Length, size);
  EXPECT_EQ(p.g.Info.Loops, 0) << "blocks after the stop are not read";
}

// ---------------------------------------------------------------- primitives

TEST(ParserPrimitives, ReadsAndTheirLimits) {
  GifData g;
  g.GifBytes = {0x34, 0x12, 0xFF, 0x00, 0x03, 0xAA};
  g.ParsePos = 1;
  // Words are little-endian: bytes 0x34, 0x12 give 0x1234, and the position moves by 2.
  EXPECT_EQ(ReadGifWord(g), std::optional<uint16_t>(0x1234));
  EXPECT_EQ(g.ParsePos, 3);
  EXPECT_EQ(ReadGifByte(g), std::optional<uint8_t>(0xFF));
  EXPECT_EQ(g.ParsePos, 4);

  // Too few bytes: zero buffer, position kept.
  ReadGifBytes(g, 4);
  EXPECT_EQ(g.ReadBuffer, Bytes(4, 0));
  EXPECT_EQ(g.ParsePos, 4);
  ReadGifBytes(g, 3);
  EXPECT_EQ(g.ReadBuffer, (Bytes{0x00, 0x03, 0xAA}));
  EXPECT_EQ(g.ParsePos, 7);

  EXPECT_FALSE(ReadGifByte(g).has_value());
  EXPECT_EQ(g.ParsePos, 7);
  // Position 6 has one byte left, not enough for a word.
  g.ParsePos = 6;
  EXPECT_FALSE(ReadGifWord(g).has_value());
  EXPECT_EQ(g.ParsePos, 6);

  // Sub-blocks without a terminator leave the position past the end.
  g.ParsePos = 5;  // size 3 at position 5 runs past the end
  // The walk steps from the size byte at 5 over its 3 data bytes to 9, past the 6-byte stream,
  // then adds one, giving 10.
  SkipSubBlocks(g);
  EXPECT_EQ(g.ParsePos, 5 + 4 + 1);
  g.ParsePos = 4;  // a terminator right here
  SkipSubBlocks(g);
  EXPECT_EQ(g.ParsePos, 5);

  // A table of 2^2 entries needs 12 bytes.
  g.ParsePos = 1;
  // Only 6 bytes remain from position 1, so the read fails, yet columns up to index 2 now exist
  // and column 2 is empty.
  EXPECT_FALSE(ReadColorTable(g, 2, 2));
  EXPECT_EQ(g.ColorTables.TableCount(), 3);
  EXPECT_EQ(g.ColorTables.Count(2), 0);
  // Two entries take exactly the 6 bytes of the stream. The position moves from 1 to 7, and each
  // entry packs its three bytes in stream order.
  EXPECT_TRUE(ReadColorTable(g, 1, 1));
  EXPECT_EQ(g.ParsePos, 7);
  EXPECT_EQ(g.ColorTables.Count(1), 2);
  EXPECT_EQ(g.ColorTables.Entries[1][0], 0x3412FFu);
  EXPECT_EQ(g.ColorTables.Entries[1][1], 0x0003AAu);

  // The past-end error carries a fixed number, source and description.
  const ControlError e = ReadPastEndError();
  EXPECT_EQ(e.number(), 53);
  EXPECT_EQ(e.source(), "ReadGifFile");
  EXPECT_EQ(e.description(), "End of File");
}

TEST(ParserPrimitives, SkipSubBlocksStopsWhereAPlainWalkStops) {
  // Chains of sub-blocks mostly full (255 bytes), as image data is, with
  // short ones among them, a terminator or none, cut anywhere: the walk
  // ends where stepping size byte by size byte ends.
  std::mt19937 rng(4242);
  for (int round = 0; round < 400; ++round) {
    // The start lands in a prefix of 0 to 4 filler bytes or on the first size byte.
    Bytes bytes(static_cast<size_t>(rng() % 5), 0x21);
    const int blocks = static_cast<int>(rng() % 40);
    for (int k = 0; k < blocks; ++k) {
      const int pick = static_cast<int>(rng() % 10);
      // Seven sub-blocks in ten are full at 255, two take a random size from 1 to 254, and one is
      // 254.
      const uint8_t size = pick < 7 ? 255 : pick < 9 ? static_cast<uint8_t>(1 + rng() % 254) : 254;
      bytes.push_back(size);
      // Data bytes are only zeros or 255s, so a walk that looked inside data for a terminator
      // would stop early.
      for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(rng() % 3 == 0 ? 0 : 255));
    }
    if (rng() % 4 != 0) bytes.push_back(0);
    for (int i = static_cast<int>(rng() % 600); i > 0; --i) bytes.push_back(static_cast<uint8_t>(rng()));
    // One round in three loses up to 700 bytes from its end, which may cut the stream inside a
    // sub-block.
    if (rng() % 3 == 0) bytes.resize(bytes.size() - std::min<size_t>(bytes.size(), rng() % 700));
    GifData g;
    g.GifBytes = bytes;
    const int64_t size = static_cast<int64_t>(bytes.size());
    const int32_t start = 1 + static_cast<int32_t>(rng() % 5);
    int64_t expected = start;
    // The reference walk jumps size + 1 from each size byte until it meets a zero size byte or
    // passes the end.
    while (expected <= size && bytes[static_cast<size_t>(expected - 1)] != 0)
      expected += bytes[static_cast<size_t>(expected - 1)] + 1;
    g.ParsePos = start;
    SkipSubBlocks(g);
    ASSERT_EQ(g.ParsePos, expected + 1) << "round " << round << ", " << size << " bytes from " << start;
    // The last step starts at or before the end and covers at most 256 bytes, so with the final +
    // 1 the position is at most size + 257.
    EXPECT_LE(g.ParsePos, size + 257) << "round " << round;
  }
}

// A second ReadGifFile on the same GifData must drop the first stream's frames, tables and span
// room. One frame leaves a single table column and the initial 10 span slots.
TEST(Parser, ReparseForgetsThePreviousStream) {
  Frame local = Solid(2, 2);
  local.image.localTable = Gray(4);
  Parsed p = Parse(test::MakeGif({local, local, local}));
  ASSERT_EQ(p.n, 3);
  p.g.GifBytes = test::MakeGif({Solid(3, 1)});
  EXPECT_EQ(ReadGifFile(p.g), 1);
  EXPECT_EQ(p.g.Frames.UBound(), 1);
  EXPECT_EQ(p.g.ColorTables.TableCount(), 1);
  EXPECT_EQ(p.g.Info.GifWidth, 3);
  EXPECT_EQ(p.g.ImageSpans.UBound(), 10);
}

// ---------------------------------------------------------------- optional conformance run

// The corpus lists each file's structure as walked by another block walker:
// well-formed files whose frames all have a colour table must give the same
// frame count, and every file must parse sanely.
TEST(Parser, CorpusFrameCounts) {
  const char* dir = std::getenv("QM_CORPUS_DIR");
  // When the variable is unset the path is built from an empty string, and the null check below
  // then skips the test.
  const std::filesystem::path root = dir != nullptr ? dir : "";
  std::ifstream manifest(root / "MANIFEST.tsv");
  if (dir == nullptr || !manifest) GTEST_SKIP() << "no GIF corpus";
  std::string line;
  std::getline(manifest, line);  // column names
  int compared = 0;
  while (std::getline(manifest, line)) {
    std::vector<std::string> col;
    std::stringstream ss(line);
    for (std::string field; std::getline(ss, field, '\t');) col.push_back(field);
    // Rows with fewer than 15 columns and files that cannot be opened are skipped, not failed.
    if (col.size() < 15) continue;
    std::ifstream in(root / col[0], std::ios::binary);
    if (!in) continue;
    Parsed p = Parse(Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    ExpectSane(p);
    const int frames = std::atoi(col[6].c_str());
    // Column 6 is the frame count. Counts are compared only for rows whose column 3 is "ok", whose
    // column 2 is one of the two accepted versions, and whose column 13 is positive or column 14
    // equals the frame count.
    const bool everyFrameHasATable = std::atoi(col[13].c_str()) > 0 || std::atoi(col[14].c_str()) == frames;
    const bool version = col[2] == "89a" || col[2] == "87a";
    if (col[3] == "ok" && version && everyFrameHasATable) {
      // A file with more images than the cap is expected to stop at kMaxFrames.
      EXPECT_EQ(p.n, std::min(frames, kMaxFrames)) << col[0];
      ++compared;
    }
  }
  // At least one file must have been compared, so a manifest whose rows all fall through does not
  // pass unnoticed.
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace qm::gif
