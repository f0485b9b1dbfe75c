// A frame's own one-image GIF, as the frame build hands it to the decoders:
// whatever the stream's graphic control block looks like, both decoders find
// the image the frame table describes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gif/parser.h"
#include "gif/picture_decoder.h"
#include "render/frame_stream.h"
#include "support/gif_builder.h"

namespace qm::render {
namespace {

using test::GifBuilder;
using test::Gray;

struct GceCase {
  const char* name;
  uint8_t blockSize;              // the length byte as the stream has it
  std::vector<uint8_t> afterGce;  // what follows the four fields: the terminator and any stray sub-blocks
};

class ControlBlock : public ::testing::TestWithParam<GceCase> {};

// 6x5 frame of index 2 after a control block; a second 3x3 frame of index 1
// follows, as the image a misread block would reach instead.
TEST_P(ControlBlock, TheFrameDecodesAsTheTableSays) {
  const GceCase& c = GetParam();
  GifBuilder b;
  b.Screen(6, 5, Gray(4));
  // 21 F9 size packed delay(word) transIndex, then the case's bytes.
  b.Byte(0x21).Byte(0xF9).Byte(c.blockSize).Byte(0x04).Word(10).Byte(0).Raw(c.afterGce);
  b.Frame(test::SolidFrame(6, 5, 2));
  b.Frame(test::SolidFrame(3, 3, 1));
  b.Trailer();

  gif::GifData g;
  g.GifBytes = b.bytes;
  ASSERT_EQ(gif::ReadGifFile(g), 2);
  ASSERT_EQ(g.Frames[1].Width, 6);
  ASSERT_EQ(g.Frames[1].Height, 5);

  std::vector<uint8_t> stream;
  ASSERT_TRUE(PrepareFrameStream(g, stream));
  const size_t length = AssembleFrameStream(g, 1, stream);
  ASSERT_GT(length, 0u);

  std::vector<uint8_t> into(6 * 5, 0xEE);
  ASSERT_TRUE(gif::DecodeFirstImageInto(stream.data(), length, into.data(), 6, 6, 5));
  EXPECT_EQ(into, std::vector<uint8_t>(6 * 5, 2));

  const PicturePtr pic = gif::PictureFromBytes(stream.data(), length);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->width, 6);
  EXPECT_EQ(pic->height, 5);
  EXPECT_EQ(pic->indices, std::vector<uint8_t>(6 * 5, 2));
}

INSTANTIATE_TEST_SUITE_P(Rows, ControlBlock,
                         ::testing::Values(GceCase{"WellFormed", 4, {0x00}},
                                           // The parser steps over sub-blocks after the four fields; the frame's
                                           // own stream must not carry their start as the block's end.
                                           GceCase{"StraySubBlockAfterTheFields", 4, {0x03, 0x2C, 0x00, 0x00, 0x00}}),
                         [](const ::testing::TestParamInfo<GceCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qm::render
