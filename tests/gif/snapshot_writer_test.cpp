// The snapshot writer and its LZW encoder: exact bytes for small frames, the
// stream layout, reading a frame out of a bottom-up strip, and round trips
// through giflib and through a small independent decoder kept in this file.

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gif/lzw_encoder.h"
#include "gif/snapshot_writer.h"

namespace qm::gif {
namespace {

using Bytes = std::vector<uint8_t>;

// A frame held top-down and contiguous, with its colour table.
struct Frame {
  int32_t width = 0;
  int32_t height = 0;
  Bytes pixels;
  std::vector<uint32_t> colors;
  bool transparent = false;
  uint8_t transIndex = 0;

  // Describes the frame as contiguous and top-down: topLeft is row 0 and the row step equals the
  // width. An empty colour list is passed as a null pointer with count 0.
  SnapshotSource Source() const {
    SnapshotSource s;
    s.width = width;
    s.height = height;
    s.topLeft = pixels.data();
    s.rowStep = width;
    s.colors = colors.empty() ? nullptr : colors.data();
    s.colorCount = static_cast<int32_t>(colors.size());
    s.transparent = transparent;
    s.transIndex = transIndex;
    return s;
  }
};

// Gives n 0x00RRGGBB values derived from k, with each channel masked to 8 bits, so tables can be
// checked entry by entry.
std::vector<uint32_t> SomeColors(int n) {
  std::vector<uint32_t> c;
  for (int k = 0; k < n; ++k)
    c.push_back(static_cast<uint32_t>(((k * 7 + 1) & 0xFF) << 16 | ((k * 13 + 2) & 0xFF) << 8 | ((k * 29 + 3) & 0xFF)));
  return c;
}

// Fills pixels row by row from px(x, y) and always attaches 256 colours, so every index 0 to 255
// has an entry.
Frame MakeFrame(int32_t w, int32_t h, const std::function<uint8_t(int32_t, int32_t)>& px) {
  Frame f;
  f.width = w;
  f.height = h;
  f.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) f.pixels[static_cast<size_t>(y) * w + x] = px(x, y);
  f.colors = SomeColors(256);
  return f;
}

// A one-row frame of the given pixels with a 16-colour table.
Frame RowFrame(const Bytes& px) {
  Frame f;
  f.width = static_cast<int32_t>(px.size());
  f.height = 1;
  f.pixels = px;
  f.colors = SomeColors(16);
  return f;
}

// A fixed seed makes each frame repeatable; the values run from 0 to alphabet - 1.
Frame RandomFrame(int32_t w, int32_t h, int alphabet, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pick(0, alphabet - 1);
  return MakeFrame(w, h, [&](int32_t, int32_t) { return static_cast<uint8_t>(pick(rng)); });
}

// The 13-byte header plus a 768-byte table of 256 entries puts the descriptor at 781. A graphic
// control extension adds 8 bytes, giving 789, as SnapshotLayout checks.
size_t DescriptorPos(const Frame& f) {
  return f.transparent ? kSnapshotDescriptorPosTransparent : kSnapshotDescriptorPos;
}

// ---------------------------------------------------------------------------
// giflib as the reference decoder.

struct MemoryReader {
  const Bytes* data;
  size_t pos = 0;
};

// giflib's input callback. It copies at most what is left of the stream, so pos never passes the
// end and a short count is returned there.
int ReadFromMemory(GifFileType* gif, GifByteType* buf, int len) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  const size_t n = std::min(static_cast<size_t>(len), r->data->size() - r->pos);
  std::memcpy(buf, r->data->data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

struct Decoded {
  bool ok = false;
  int width = 0, height = 0;
  Bytes indices;
  std::vector<uint32_t> palette;  // 0x00RRGGBB, as many as the stream holds
  int transIndex = -1;            // NO_TRANSPARENT_COLOR when none
};

// Counts a decode as ok only when DGifSlurp succeeds and the stream holds exactly one image. The
// palette is read from the global map only.
Decoded DecodeWithGiflib(const Bytes& stream) {
  Decoded d;
  MemoryReader reader{&stream};
  int err = 0;
  GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &err);
  if (gif == nullptr) return d;
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1) {
    const SavedImage& img = gif->SavedImages[0];
    d.width = img.ImageDesc.Width;
    d.height = img.ImageDesc.Height;
    d.indices.assign(img.RasterBits, img.RasterBits + static_cast<size_t>(d.width) * d.height);
    if (gif->SColorMap != nullptr)
      for (int k = 0; k < gif->SColorMap->ColorCount; ++k) {
        const GifColorType& c = gif->SColorMap->Colors[k];
        d.palette.push_back(static_cast<uint32_t>(c.Red) << 16 | static_cast<uint32_t>(c.Green) << 8 | c.Blue);
      }
    GraphicsControlBlock gcb;
    // transIndex stays -1 unless image 0 has a graphic control block giflib can read.
    if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK) d.transIndex = gcb.TransparentColor;
    d.ok = true;
  }
  // The file is closed on every path once it has been opened, ok or not.
  DGifCloseFile(gif, &err);
  return d;
}

// ---------------------------------------------------------------------------
// An independent reader of the image data: splits the sub-blocks, reads the
// codes least significant bit first at the width a GIF decoder uses, and
// rebuilds the indices from them.

struct ClearSeen {
  size_t at;     // index into codes
  int width;     // width the clear code was read at
  int nextCode;  // the next code a decoder would have assigned
};

struct CodeStream {
  bool ok = false;
  std::string error;
  // These are the sizes of the data sub-blocks in order, without the terminator.
  std::vector<int> blockSizes;
  std::vector<int> codes;
  // Each entry is the width the matching code in codes was read at; the two vectors are parallel.
  std::vector<int> widths;
  std::vector<ClearSeen> clears;  // every clear after the first code
  Bytes indices;
  size_t end = 0;  // position just past the 0x00 terminator
};

// Assumes minimum code size 8: clear is 256, end is 257, the first free code is 258 and reading
// starts at 9 bits. The sub-blocks are joined first, then the codes are read from the joined
// bytes.
CodeStream ReadCodeStream(const Bytes& stream, size_t dataPos) {
  CodeStream cs;
  Bytes data;
  size_t p = dataPos;
  for (;;) {
    // A missing terminator, or a block size that runs past the stream, is an error rather than a
    // read past the end.
    if (p >= stream.size()) {
      cs.error = "sub-blocks run past the end";
      return cs;
    }
    const int n = stream[p++];
    if (n == 0) break;
    if (p + static_cast<size_t>(n) > stream.size()) {
      cs.error = "sub-block runs past the end";
      return cs;
    }
    cs.blockSizes.push_back(n);
    data.insert(data.end(), stream.begin() + static_cast<ptrdiff_t>(p), stream.begin() + static_cast<ptrdiff_t>(p + n));
    p += static_cast<size_t>(n);
  }
  cs.end = p;

  // prefix -1 marks a root. Codes 0 to 255 are roots standing for their own index.
  std::vector<int> prefix(4096, -1), suffix(4096, 0);
  for (int k = 0; k < 256; ++k) suffix[k] = k;
  size_t bitPos = 0;
  const size_t totalBits = data.size() * 8;
  int width = 9, next = 258, prev = -1;
  Bytes str;
  auto expand = [&](int code) {
    str.clear();
    // Walks the prefix chain from code back to a root, collecting suffixes, then reverses them
    // into string order.
    for (int k = code; k >= 0; k = prefix[k]) str.push_back(static_cast<uint8_t>(suffix[k]));
    std::reverse(str.begin(), str.end());
  };
  for (;;) {
    // A full code must remain in the data. Running out before the end code is an error.
    if (bitPos + static_cast<size_t>(width) > totalBits) {
      cs.error = "data ends without an end code";
      return cs;
    }
    int code = 0;
    for (int b = 0; b < width; ++b, ++bitPos) code |= ((data[bitPos / 8] >> (bitPos % 8)) & 1) << b;
    cs.codes.push_back(code);
    cs.widths.push_back(width);
    if (code == 256) {
      // A clear as the very first code is expected and not recorded. Any later one records where
      // it came, its width and the next code at that point.
      if (cs.codes.size() > 1) cs.clears.push_back({cs.codes.size() - 1, width, next});
      width = 9;
      next = 258;
      prev = -1;
      continue;
    }
    if (code == 257) break;
    // The first code after a clear must be a literal pixel. It adds no table entry.
    if (prev < 0) {
      if (code > 255) {
        cs.error = "first code after a clear is not a pixel";
        return cs;
      }
      cs.indices.push_back(static_cast<uint8_t>(code));
      prev = code;
      continue;
    }
    uint8_t first;
    if (code < next) {
      expand(code);
      first = str[0];
      cs.indices.insert(cs.indices.end(), str.begin(), str.end());
    } else if (code == next) {
      expand(prev);
      first = str[0];
      cs.indices.insert(cs.indices.end(), str.begin(), str.end());
      cs.indices.push_back(first);
    } else {
      cs.error = "code " + std::to_string(code) + " beyond the table";
      return cs;
    }
    // Entries stop at 4096 and the width stays at 12, so a stream that goes on with a full table
    // is still read.
    if (next < 4096) {
      prefix[next] = prev;
      suffix[next] = first;
      ++next;
      // The width grows when the next code reaches 2^width. After entry 511 is added, next is 512
      // and the following code is read at 10 bits.
      if (next == (1 << width) && width < 12) ++width;
    }
    prev = code;
  }
  // The end code must finish in the last data byte. (bitPos + 7) / 8 counts the bytes used, and
  // any byte beyond is an error.
  if ((bitPos + 7) / 8 != data.size()) {
    cs.error = "bytes left after the end code";
    return cs;
  }
  cs.ok = true;
  return cs;
}

// The 10-byte descriptor is followed by the minimum code size byte, which must be 8, and the data
// sub-blocks start one byte later.
CodeStream ReadSnapshotCodes(const Frame& f, const Bytes& gif) {
  const size_t p = DescriptorPos(f);
  EXPECT_GT(gif.size(), p + 11);
  EXPECT_EQ(gif[p + 10], 8) << "LZW minimum code size";
  return ReadCodeStream(gif, p + 11);
}

// ---------------------------------------------------------------------------
// Exact bytes after the image descriptor for tiny frames.

struct TailCase {
  const char* name;
  int32_t width, height;
  Bytes pixels;
  Bytes tail;  // from the code size byte to the trailer
};

class SnapshotTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(SnapshotTail, BytesAfterDescriptor) {
  const TailCase& tc = GetParam();
  Frame f;
  f.width = tc.width;
  f.height = tc.height;
  f.pixels = tc.pixels;
  f.colors = SomeColors(8);
  const Bytes gif = WriteSnapshotGif(f.Source());
  // The output must be exactly the descriptor offset, the 10-byte descriptor and the expected
  // tail, with nothing else.
  ASSERT_EQ(gif.size(), kSnapshotDescriptorPos + 10 + tc.tail.size());
  const Bytes tail(gif.begin() + kSnapshotDescriptorPos + 10, gif.end());
  EXPECT_EQ(tail, tc.tail);
}

// For OnePixelIndex5: 256 | 5 << 9 | 257 << 18 = 0x04040B00, written low byte first as 00 0B 04 04
// in a 4-byte sub-block, after code size 8 and before 0x00 and the trailer 0x3B. The three
// FourZeros cases show that the encoder treats pixels as one stream whatever the row breaks.
INSTANTIATE_TEST_SUITE_P(
    TinyFrames, SnapshotTail,
    ::testing::Values(
        // codes 256, 5, 257 at 9 bits
        TailCase{"OnePixelIndex5", 1, 1, {5}, {0x08, 0x04, 0x00, 0x0B, 0x04, 0x04, 0x00, 0x3B}},
        // codes 256, 1, 1, 257
        TailCase{"TwoPixelsIndex1", 2, 1, {1, 1}, {0x08, 0x05, 0x00, 0x03, 0x04, 0x08, 0x08, 0x00, 0x3B}},
        // codes 256, 0, 258, 0, 257, whatever the shape of the four pixels
        TailCase{"FourZerosInARow", 4, 1, {0, 0, 0, 0}, {0x08, 0x06, 0x00, 0x01, 0x08, 0x04, 0x10, 0x10, 0x00, 0x3B}},
        TailCase{"FourZerosSquare", 2, 2, {0, 0, 0, 0}, {0x08, 0x06, 0x00, 0x01, 0x08, 0x04, 0x10, 0x10, 0x00, 0x3B}},
        TailCase{"FourZerosColumn", 1, 4, {0, 0, 0, 0}, {0x08, 0x06, 0x00, 0x01, 0x08, 0x04, 0x10, 0x10, 0x00, 0x3B}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Exact code sequences, traced by hand through the hash rules.

struct CodesCase {
  const char* name;
  Bytes pixels;
  std::vector<int> codes;
};

class SnapshotCodes : public ::testing::TestWithParam<CodesCase> {};

// Compares the code sequence read back, the indices rebuilt by the reader in this file, and
// giflib's decode of the same bytes.
TEST_P(SnapshotCodes, CodeSequence) {
  const CodesCase& tc = GetParam();
  const Frame f = RowFrame(tc.pixels);
  const Bytes gif = WriteSnapshotGif(f.Source());
  const CodeStream cs = ReadSnapshotCodes(f, gif);
  ASSERT_TRUE(cs.ok) << cs.error;
  EXPECT_EQ(cs.codes, tc.codes);
  EXPECT_EQ(cs.indices, tc.pixels);
  const Decoded d = DecodeWithGiflib(gif);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.indices, tc.pixels);
}

// Alternating: 7 then 9 emits 7 and adds 258 = "7 9". Then 9 is emitted, adding 259 = "9 7". "7 9
// 7" misses, so 258 is emitted and 260 = "7 9 7" is added. The rest matches 260, which is sent
// last. The probe in PlainLzw goes on only while a slot's key is above 0, so a slot holding key 0
// ends it as an empty slot would.
INSTANTIATE_TEST_SUITE_P(HandTraced, SnapshotCodes,
                         ::testing::Values(CodesCase{"Alternating", {7, 9, 7, 9, 7, 9, 7}, {256, 7, 9, 258, 260, 257}},
                                           CodesCase{"Run", {3, 3, 3, 3, 3, 3}, {256, 3, 258, 259, 257}},
                                           // (16,1) lands in slot 0, so "0 0" goes to slot 5002. "5 156" probes
                                           // from slot 2501 to 5002, stops at the key 0 as if the slot were empty
                                           // and takes it over. The second "0 0" is then new again: sent as
                                           // 0, 0 instead of the old code 260.
                                           CodesCase{"KeyZeroSlotTakenOver",
                                                     {16, 1, 0, 0, 117, 155, 5, 156, 0, 0},
                                                     {256, 16, 1, 0, 0, 117, 155, 5, 156, 0, 0, 257}},
                                           // Without the detour through slot 5002 "0 0" stays known: 260 again.
                                           CodesCase{"KeyZeroSlotKept",
                                                     {16, 1, 0, 0, 117, 155, 0, 0},
                                                     {256, 16, 1, 0, 0, 117, 155, 260, 257}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Stream layout: header, colour table, graphic control extension, descriptor.

struct LayoutCase {
  const char* name;
  int32_t width, height;
  int colorCount;
  bool transparent;
  uint8_t transIndex;
};

class SnapshotLayout : public ::testing::TestWithParam<LayoutCase> {};

// The header checked is GIF89a, the width and height little-endian, then 0x87: a global table flag
// with size field 7, that is 256 entries. Background and aspect bytes are 0.
TEST_P(SnapshotLayout, HeaderTableExtensionDescriptor) {
  const LayoutCase& tc = GetParam();
  Frame f = RandomFrame(tc.width, tc.height, std::max(tc.colorCount, 1), 99);
  f.colors = SomeColors(tc.colorCount);
  f.transparent = tc.transparent;
  f.transIndex = tc.transIndex;
  const Bytes gif = WriteSnapshotGif(f.Source());
  ASSERT_GT(gif.size(), DescriptorPos(f) + 12);

  const Bytes head(gif.begin(), gif.begin() + 13);
  const Bytes wantHead = {'G',
                          'I',
                          'F',
                          '8',
                          '9',
                          'a',
                          static_cast<uint8_t>(tc.width & 0xFF),
                          static_cast<uint8_t>(tc.width >> 8),
                          static_cast<uint8_t>(tc.height & 0xFF),
                          static_cast<uint8_t>(tc.height >> 8),
                          0x87,
                          0x00,
                          0x00};
  EXPECT_EQ(head, wantHead);

  // The table always has 256 entries. Colours past colorCount, or all of them when there are none,
  // are written as 0.
  for (int k = 0; k < 256; ++k) {
    const uint32_t want = k < tc.colorCount ? f.colors[static_cast<size_t>(k)] : 0u;
    const size_t at = 13 + 3 * static_cast<size_t>(k);
    const uint32_t got = static_cast<uint32_t>(gif[at]) << 16 | static_cast<uint32_t>(gif[at + 1]) << 8 | gif[at + 2];
    ASSERT_EQ(got, want) << "entry " << k;
  }

  size_t p = 781;
  if (tc.transparent) {
    const Bytes gce(gif.begin() + 781, gif.begin() + 789);
    // The control extension is 21 F9 with block size 4, packed byte 0x01 setting the transparency
    // flag, delay 0, the index, then the 0 terminator.
    const Bytes wantGce = {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, tc.transIndex, 0x00};
    EXPECT_EQ(gce, wantGce);
    p = 789;
  }
  EXPECT_EQ(p, DescriptorPos(f));
  const Bytes desc(gif.begin() + static_cast<ptrdiff_t>(p), gif.begin() + static_cast<ptrdiff_t>(p + 11));
  // The image sits at (0, 0) with the screen's own size bytes. Packed byte 0 means no local table
  // and no interlace, followed by code size 8.
  const Bytes wantDesc = {0x2C, 0, 0, 0, 0, gif[6], gif[7], gif[8], gif[9], 0x00, 0x08};
  EXPECT_EQ(desc, wantDesc);
  // The stream ends with the data terminator, then the trailer.
  EXPECT_EQ(gif[gif.size() - 2], 0x00);
  EXPECT_EQ(gif.back(), 0x3B);

  const Decoded d = DecodeWithGiflib(gif);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, tc.width);
  EXPECT_EQ(d.height, tc.height);
  // With no control extension, giflib reports NO_TRANSPARENT_COLOR.
  EXPECT_EQ(d.transIndex, tc.transparent ? tc.transIndex : NO_TRANSPARENT_COLOR);
  ASSERT_EQ(d.palette.size(), 256u);
  for (int k = 0; k < 256; ++k)
    EXPECT_EQ(d.palette[static_cast<size_t>(k)], k < tc.colorCount ? f.colors[static_cast<size_t>(k)] : 0u);
  EXPECT_EQ(d.indices, f.pixels);
}

// A width of 4096 is 0x1000, whose low byte is 0, so byte order errors show. A height of 300 is
// 0x012C, which spreads across both bytes.
INSTANTIATE_TEST_SUITE_P(Layouts, SnapshotLayout,
                         ::testing::Values(LayoutCase{"FourColoursOpaque", 5, 3, 4, false, 0},
                                           LayoutCase{"FullTableTransparent3", 300, 2, 256, true, 3},
                                           LayoutCase{"TwoColoursTransparent255", 2, 300, 2, true, 255},
                                           LayoutCase{"NoColours", 1, 1, 0, false, 0},
                                           LayoutCase{"WideFieldsLittleEndian", 4096, 1, 16, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A frame inside a bottom-up 8-bit strip: rows padded to 4 bytes, the last
// row in memory is the top row of the picture, frames side by side.

TEST(SnapshotStrip, FrameFromBottomUpStripAtColumnOffset) {
  constexpr int32_t kStripW = 37, kStripH = 9;
  // Rows are padded to a multiple of 4 bytes: (37 + 3) / 4 * 4 = 40.
  constexpr ptrdiff_t kStride = (kStripW + 3) / 4 * 4;  // 40
  Bytes strip(static_cast<size_t>(kStride * kStripH), 0);
  for (ptrdiff_t k = 0; k < static_cast<ptrdiff_t>(strip.size()); ++k)
    strip[static_cast<size_t>(k)] = static_cast<uint8_t>(200 + k % 50);  // filler that must not appear

  constexpr int32_t kCol = 11, kW = 13, kH = 5;
  Frame expected = MakeFrame(kW, kH, [](int32_t x, int32_t y) { return static_cast<uint8_t>((x * 3 + y * 17) % 23); });
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      strip[static_cast<size_t>((kStripH - 1 - y) * kStride + kCol + x)] =
          expected.pixels[static_cast<size_t>(y * kW + x)];

  SnapshotSource src = expected.Source();
  // topLeft points at the top picture row, the last row in memory, and a negative step walks
  // upward through the strip.
  src.topLeft = strip.data() + (kStripH - 1) * kStride + kCol;
  src.rowStep = -kStride;
  const Bytes fromStrip = WriteSnapshotGif(src);
  ASSERT_FALSE(fromStrip.empty());

  const Decoded d = DecodeWithGiflib(fromStrip);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, kW);
  EXPECT_EQ(d.height, kH);
  EXPECT_EQ(d.indices, expected.pixels);
  // The output depends only on the pixel values, so the strip and the contiguous frame give
  // identical bytes.
  EXPECT_EQ(fromStrip, WriteSnapshotGif(expected.Source()));
}

// ---------------------------------------------------------------------------
// Round trips: giflib and the reader above both give back the frame's
// indices; sub-blocks are full but for the last; clear codes come at 12 bits
// once code 4095 is taken, and codes go on at 9 bits.

struct RoundTripCase {
  const char* name;
  std::function<Frame()> make;
  bool expectClear;  // large and varied enough to fill the table
};

class SnapshotRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(SnapshotRoundTrip, DecodesToTheFrameIndices) {
  const RoundTripCase& tc = GetParam();
  const Frame f = tc.make();
  const Bytes gif = WriteSnapshotGif(f.Source());
  ASSERT_FALSE(gif.empty());

  const Decoded d = DecodeWithGiflib(gif);
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.width, f.width);
  ASSERT_EQ(d.height, f.height);
  EXPECT_TRUE(d.indices == f.pixels) << "giflib decodes other indices";

  const CodeStream cs = ReadSnapshotCodes(f, gif);
  ASSERT_TRUE(cs.ok) << cs.error;
  EXPECT_TRUE(cs.indices == f.pixels) << "independent decode gives other indices";
  // cs.end is just past the data terminator, so exactly one byte, the trailer, may remain.
  EXPECT_EQ(cs.end + 1, gif.size()) << "only the trailer follows the terminator";

  ASSERT_FALSE(cs.blockSizes.empty());
  // The writer fills sub-blocks to 254 bytes, not 255. Only the last may be shorter, and it is
  // never empty.
  for (size_t k = 0; k + 1 < cs.blockSizes.size(); ++k) ASSERT_EQ(cs.blockSizes[k], 254) << "block " << k;
  EXPECT_GE(cs.blockSizes.back(), 1);
  EXPECT_LE(cs.blockSizes.back(), 254);

  EXPECT_EQ(cs.codes.front(), 256);
  EXPECT_EQ(cs.codes.back(), 257);
  EXPECT_EQ(!cs.clears.empty(), tc.expectClear);
  for (const ClearSeen& c : cs.clears) {
    EXPECT_EQ(c.width, 12) << "clear code at " << c.at;
    // A clear is sent only once the next code has reached 4096, at 12 bits, and the code after it
    // goes back to 9 bits.
    EXPECT_EQ(c.nextCode, 4096) << "clear code before code 4095 was taken, at " << c.at;
    ASSERT_LT(c.at + 1, cs.widths.size());
    EXPECT_EQ(cs.widths[c.at + 1], 9);
  }
  for (size_t k = 0; k < cs.widths.size(); ++k) {
    ASSERT_GE(cs.widths[k], 9);
    ASSERT_LE(cs.widths[k], 12);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, SnapshotRoundTrip,
    ::testing::Values(
        RoundTripCase{"Random507x511", [] { return RandomFrame(507, 511, 256, 1); }, true},
        RoundTripCase{"RandomFourColours507x511", [] { return RandomFrame(507, 511, 4, 2); }, true},
        RoundTripCase{"RandomTwoColoursMostlyZero",
                      [] {
                        // About one pixel in eight is 1 and the rest are 0, over 400x300 pixels,
                        // enough to fill the table.
                        std::mt19937 rng(3);
                        return MakeFrame(400, 300,
                                         [&](int32_t, int32_t) { return static_cast<uint8_t>(rng() % 8 == 0); });
                      },
                      true},
        RoundTripCase{"Noisy100", [] { return RandomFrame(100, 100, 256, 4); }, true},
        RoundTripCase{"FlatZero", [] { return MakeFrame(300, 200, [](int32_t, int32_t) { return uint8_t{0}; }); },
                      false},
        RoundTripCase{"Flat255", [] { return MakeFrame(123, 77, [](int32_t, int32_t) { return uint8_t{255}; }); },
                      false},
        RoundTripCase{
            "Gradient",
            [] { return MakeFrame(64, 64, [](int32_t x, int32_t y) { return static_cast<uint8_t>((x + y) / 2); }); },
            false},
        RoundTripCase{"Column1x5000", [] { return RandomFrame(1, 5000, 256, 5); }, true},
        RoundTripCase{"Row5000x1", [] { return RandomFrame(5000, 1, 256, 6); }, true},
        RoundTripCase{"Row4096Ramp",
                      [] { return MakeFrame(4096, 1, [](int32_t x, int32_t) { return static_cast<uint8_t>(x); }); },
                      false},
        RoundTripCase{"Wide4096x3", [] { return RandomFrame(4096, 3, 256, 7); }, true},
        RoundTripCase{"Column1x2",
                      [] { return MakeFrame(1, 2, [](int32_t, int32_t y) { return static_cast<uint8_t>(y); }); },
                      false},
        RoundTripCase{"Single", [] { return MakeFrame(1, 1, [](int32_t, int32_t) { return uint8_t{200}; }); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// One encoder over several frames: nothing of one frame leaks into the next.

TEST(LzwEncoderReuse, SameBytesAsAFreshEncoder) {
  const Frame frames[] = {RandomFrame(200, 150, 256, 11), RandomFrame(90, 40, 3, 12), RandomFrame(333, 1, 256, 13)};
  LzwEncoder shared;
  for (const Frame& f : frames) {
    Bytes reused, fresh;
    // The shared encoder has already encoded earlier frames, yet its output must equal that of a
    // new encoder.
    shared.Encode(f.pixels.data(), f.width, f.width, f.height, reused);
    LzwEncoder once;
    once.Encode(f.pixels.data(), f.width, f.width, f.height, fresh);
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(reused, fresh);
  }
}

// Encode appends to the output vector: the three bytes already there stay in front, and the
// encoded bytes that follow are the same as when encoding into an empty vector.
TEST(LzwEncoderReuse, AppendsAfterExistingBytes) {
  const Frame f = RandomFrame(50, 50, 256, 14);
  Bytes alone, appended = {1, 2, 3};
  LzwEncoder().Encode(f.pixels.data(), f.width, f.width, f.height, alone);
  LzwEncoder().Encode(f.pixels.data(), f.width, f.width, f.height, appended);
  ASSERT_EQ(appended.size(), alone.size() + 3);
  EXPECT_EQ(Bytes(appended.begin(), appended.begin() + 3), (Bytes{1, 2, 3}));
  EXPECT_EQ(Bytes(appended.begin() + 3, appended.end()), alone);
}

// ---------------------------------------------------------------------------
// Unusable input: a reason and an empty stream, never a crash.

struct BadCase {
  const char* name;
  std::function<void(SnapshotSource&)> spoil;
  SnapshotError error;
};

class SnapshotBadInput : public ::testing::TestWithParam<BadCase> {};

// CheckSnapshotSource must name the expected reason. WriteSnapshotGif must then give an empty
// stream for any error, or a stream giflib can read when there is none.
TEST_P(SnapshotBadInput, RefusedWithReason) {
  const BadCase& tc = GetParam();
  const Frame f = RandomFrame(4, 4, 8, 21);
  SnapshotSource src = f.Source();
  tc.spoil(src);
  EXPECT_EQ(CheckSnapshotSource(src), tc.error);
  const Bytes gif = WriteSnapshotGif(src);
  if (tc.error == SnapshotError::None) {
    EXPECT_TRUE(DecodeWithGiflib(gif).ok);
  } else {
    EXPECT_TRUE(gif.empty());
    // Every error's text must differ from the text for None.
    EXPECT_STRNE(SnapshotErrorText(tc.error), SnapshotErrorText(SnapshotError::None));
  }
}

// NegativeWidth counts as EmptyFrame, and 65536 exceeds the 16-bit size fields. A row step of 0 or
// -3 on 4-pixel-wide rows makes rows overlap. CountWithoutColours keeps a count of 256 with a null
// pointer. A single row or pixel ignores the step.
INSTANTIATE_TEST_SUITE_P(
    Inputs, SnapshotBadInput,
    ::testing::Values(
        BadCase{"ZeroWidth", [](SnapshotSource& s) { s.width = 0; }, SnapshotError::EmptyFrame},
        BadCase{"ZeroHeight", [](SnapshotSource& s) { s.height = 0; }, SnapshotError::EmptyFrame},
        BadCase{"NegativeWidth", [](SnapshotSource& s) { s.width = -4; }, SnapshotError::EmptyFrame},
        BadCase{"WiderThanAGif",
                [](SnapshotSource& s) {
                  s.width = 65536;
                  s.height = 1;
                },
                SnapshotError::TooLarge},
        BadCase{"TallerThanAGif", [](SnapshotSource& s) { s.height = 70000; }, SnapshotError::TooLarge},
        BadCase{"NoPixels", [](SnapshotSource& s) { s.topLeft = nullptr; }, SnapshotError::NoPixels},
        BadCase{"ZeroRowStep", [](SnapshotSource& s) { s.rowStep = 0; }, SnapshotError::RowsOverlap},
        BadCase{"ShortNegativeStep", [](SnapshotSource& s) { s.rowStep = -3; }, SnapshotError::RowsOverlap},
        BadCase{"NegativeColourCount", [](SnapshotSource& s) { s.colorCount = -1; }, SnapshotError::BadColorCount},
        BadCase{"TooManyColours", [](SnapshotSource& s) { s.colorCount = 257; }, SnapshotError::BadColorCount},
        BadCase{"CountWithoutColours", [](SnapshotSource& s) { s.colors = nullptr; }, SnapshotError::NoColors},
        // Usable edge inputs.
        BadCase{"OneRowAnyStep",
                [](SnapshotSource& s) {
                  s.height = 1;
                  s.rowStep = 0;
                },
                SnapshotError::None},
        BadCase{"NoColoursAtAll",
                [](SnapshotSource& s) {
                  s.colors = nullptr;
                  s.colorCount = 0;
                },
                SnapshotError::None},
        BadCase{"OnePixelAnyStep",
                [](SnapshotSource& s) {
                  s.width = 1;
                  s.height = 1;
                  s.rowStep = -65535;
                },
                SnapshotError::None}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SnapshotErrorText, DistinctForEveryError) {
  const SnapshotError all[] = {SnapshotError::None,     SnapshotError::EmptyFrame,  SnapshotError::TooLarge,
                               SnapshotError::NoPixels, SnapshotError::RowsOverlap, SnapshotError::BadColorCount,
                               SnapshotError::NoColors};
  std::set<std::string> texts;
  // The set keeps only distinct texts, so its size equals the error count only if no two texts are
  // the same.
  for (SnapshotError e : all) texts.insert(SnapshotErrorText(e));
  EXPECT_EQ(texts.size(), std::size(all));
}

// ---------------------------------------------------------------------------
// Optional: every first frame of the public corpus survives the round trip.

TEST(SnapshotCorpus, FirstFramesRoundTrip) {
  const char* dir = std::getenv("QM_CORPUS_DIR");
  if (dir == nullptr || !std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus directory";
  int checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".gif") continue;
    // Files over 4 MiB (4 << 20 bytes) are skipped.
    if (entry.file_size() > (4u << 20)) continue;
    int err = 0;
    GifFileType* gif = DGifOpenFileName(entry.path().string().c_str(), &err);
    if (gif == nullptr) continue;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1 && gif->SavedImages[0].RasterBits != nullptr) {
      const SavedImage& img = gif->SavedImages[0];
      Frame f;
      f.width = img.ImageDesc.Width;
      f.height = img.ImageDesc.Height;
      if (f.width >= 1 && f.height >= 1) {
        f.pixels.assign(img.RasterBits, img.RasterBits + static_cast<size_t>(f.width) * f.height);
        // A full 256-entry table covers any index the corpus image holds.
        f.colors = SomeColors(256);
        // Only the first image's indices are re-encoded with the snapshot writer, and giflib must
        // read them back unchanged.
        const Decoded d = DecodeWithGiflib(WriteSnapshotGif(f.Source()));
        EXPECT_TRUE(d.ok && d.indices == f.pixels) << entry.path();
        ++checked;
      }
    }
    DGifCloseFile(gif, &err);
  }
  // A corpus with no readable GIF is reported as a skip rather than a pass.
  if (checked == 0) GTEST_SKIP() << "no readable GIF in the corpus";
}

}  // namespace
}  // namespace qm::gif

namespace qm::gif {
namespace {

// ---------------------------------------------------------------------------
// The encoder against a plain one written straight from its rules: signed
// keys with -1 for empty, codes in a table of their own, no shortcuts. Equal
// bytes mean equal codes, so every lookup found what the plain probe found.

Bytes PlainLzw(const Frame& f) {
  // 5003 slots; each first slot (c * 16) ^ prefix stays below 4096, so it always fits.
  constexpr int32_t kSize = 5003;
  // A key of -1 marks an empty slot, and codes holds the table code stored at the same slot.
  std::vector<int32_t> hash(kSize, -1), codes(kSize, 0);
  Bytes out, block;
  uint32_t acc = 0;
  int bits = 0, width = 9;
  auto flushBlock = [&] {
    out.push_back(static_cast<uint8_t>(block.size()));
    out.insert(out.end(), block.begin(), block.end());
    block.clear();
  };
  auto put = [&](int32_t code) {
    acc |= static_cast<uint32_t>(code) << bits;
    for (bits += width; bits >= 8; bits -= 8, acc >>= 8) {
      block.push_back(static_cast<uint8_t>(acc));
      // A block is flushed as soon as it reaches 254 bytes, the block size the round-trip test
      // expects.
      if (block.size() == 254) flushBlock();
    }
  };
  // 511 is the largest code 9 bits can carry.
  int32_t next = 258, largest = 511;
  put(256);
  int32_t prefix = f.pixels[0];
  for (size_t p = 1; p < f.pixels.size(); ++p) {
    const int32_t c = f.pixels[p];
    // prefix is always below 4096, so c * 4096 + prefix is unique for each (pixel, prefix) pair.
    const int32_t key = c * 4096 + prefix;
    int32_t i = (c * 16) ^ prefix;
    bool found = hash[static_cast<size_t>(i)] == key;
    if (!found && hash[static_cast<size_t>(i)] >= 0) {
      // On a collision the probe steps down by kSize - i, wrapping below 0, or by 1 when the first
      // slot is 0.
      const int32_t step = i == 0 ? 1 : kSize - i;
      do {
        i -= step;
        if (i < 0) i += kSize;
        found = hash[static_cast<size_t>(i)] == key;
      } while (!found && hash[static_cast<size_t>(i)] > 0);
    }
    if (found) {
      prefix = codes[static_cast<size_t>(i)];
      continue;
    }
    put(prefix);
    prefix = c;
    // The new string takes the slot where the probe stopped.
    codes[static_cast<size_t>(i)] = next;
    hash[static_cast<size_t>(i)] = key;
    // A code just stored above largest forces a change. At 4096 a clear goes out at 12 bits, the
    // hash is emptied and next restarts so that the ++ below gives 258. Otherwise the width grows,
    // so for next = 512 the next code is sent at 10 bits.
    if (next > largest) {
      if (next == 4096) {
        put(256);
        std::fill(hash.begin(), hash.end(), -1);
        width = 9;
        next = 257;
      } else {
        ++width;
      }
      largest = (1 << width) - 1;
    }
    ++next;
  }
  put(prefix);
  put(257);
  // The final partial byte and the last, possibly short, block are written after the end code.
  if (bits > 0) block.push_back(static_cast<uint8_t>(acc));
  if (!block.empty()) flushBlock();
  return out;
}

// Frames where the hash's first slots collide a lot, where the string of
// key 0 (pixel 0 after prefix 0) is made and lost again and again, and where
// the table fills up many times.
std::vector<std::pair<std::string, Frame>> DifferentialFrames() {
  // Seeds count up from 100, so each frame is different yet repeatable.
  std::vector<std::pair<std::string, Frame>> frames;
  const int alphabets[] = {2, 3, 5, 16, 64, 256};
  uint32_t seed = 100;
  for (int alphabet : alphabets) {
    frames.emplace_back("random" + std::to_string(alphabet), RandomFrame(301, 257, alphabet, seed++));
  }
  for (int zeroPercent : {50, 80, 95}) {
    std::mt19937 rng(seed++);
    frames.emplace_back("zeros" + std::to_string(zeroPercent), MakeFrame(263, 211, [&](int32_t, int32_t) {
                          return static_cast<uint8_t>(static_cast<int>(rng() % 100) < zeroPercent ? 0 : rng() % 256);
                        }));
  }
  frames.emplace_back("rings", MakeFrame(507, 511, [](int32_t x, int32_t y) {
                        const double r = std::hypot(x - 253.5, y - 170.0);
                        int v = static_cast<int>(r / 9.0) % 24 + (y / 40) * 8;
                        if ((x / 25 + y / 25) % 7 == 0) v = 230 + (x + y) % 3;
                        return static_cast<uint8_t>(v);
                      }));
  frames.emplace_back(
      "diagonal", MakeFrame(640, 97, [](int32_t x, int32_t y) { return static_cast<uint8_t>((x * 3 + y * 7) % 256); }));
  frames.emplace_back("blocks", MakeFrame(400, 300, [](int32_t x, int32_t y) {
                        return static_cast<uint8_t>(((x / 8) ^ (y / 8)) & 0x11);
                      }));
  frames.emplace_back("flat0", MakeFrame(129, 130, [](int32_t, int32_t) { return uint8_t{0}; }));
  // Encode is called directly, so a width beyond the 65535 a GIF header can hold still produces a
  // long stream with many table refills.
  frames.emplace_back("row", RandomFrame(70000, 1, 7, seed++));
  return frames;
}

TEST(LzwEncoderDifferential, SameBytesAsThePlainEncoder) {
  LzwEncoder reused;  // also proves that nothing of one frame leaks into the next
  for (const auto& [name, f] : DifferentialFrames()) {
    const Bytes expected = PlainLzw(f);
    ASSERT_GT(expected.size(), 2u) << name;
    Bytes fresh, again;
    LzwEncoder().Encode(f.pixels.data(), f.width, f.width, f.height, fresh);
    reused.Encode(f.pixels.data(), f.width, f.width, f.height, again);
    // A new encoder and one reused across all frames must both match the plain encoder byte for
    // byte.
    EXPECT_EQ(fresh, expected) << name;
    EXPECT_EQ(again, expected) << name;
  }
}

TEST(LzwEncoderDifferential, SameBytesOnManySmallRandomFrames) {
  std::mt19937 rng(4242);
  LzwEncoder reused;
  for (int round = 0; round < 300; ++round) {
    const int32_t w = 1 + static_cast<int32_t>(rng() % 180), h = 1 + static_cast<int32_t>(rng() % 90);
    // Half the rounds use alphabets of 1 to 4 values, which give long strings. The rest draw up to
    // 256 values, which fill the table fast.
    const int alphabet = 1 + static_cast<int>(rng() % (rng() % 2 == 0 ? 4 : 256));
    const Frame f = RandomFrame(w, h, alphabet, rng());
    Bytes got;
    reused.Encode(f.pixels.data(), f.width, f.width, f.height, got);
    // The failure message carries the round, size and alphabet, so a mismatch can be rebuilt from
    // the fixed seed.
    ASSERT_EQ(got, PlainLzw(f)) << "round " << round << " " << w << "x" << h << " alphabet " << alphabet;
  }
}

}  // namespace
}  // namespace qm::gif
