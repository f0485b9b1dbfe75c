#include "render/frame_stream.h"

#include <algorithm>
#include <cstring>

namespace qm::render {

namespace {

bool Prepare(const std::vector<uint8_t>& gifBytes, const gif::OneBased<gif::ImageSpan>& spans, int32_t frames,
             std::vector<uint8_t>& frameGif) {
  if (gifBytes.size() < 13) return false;
  int64_t longest = 0;
  for (int32_t i = 1; i <= frames && i <= spans.UBound(); ++i) longest = std::max<int64_t>(longest, spans[i].Length);
  frameGif.assign(static_cast<size_t>(longest) + 790, 0);
  std::memcpy(frameGif.data(), gifBytes.data(), 13);
  // Identity ramp: the decoded colour of index i is (0, 0, i), so the decoder
  // hands back each pixel's index.
  for (int i = 0; i < 256; ++i) {
    frameGif[13 + 3 * i] = 0;
    frameGif[13 + 3 * i + 1] = 0;
    frameGif[13 + 3 * i + 2] = static_cast<uint8_t>(i);
  }
  frameGif[10] |= 0x87;
  return true;
}

}  // namespace

bool PrepareFrameStream(const gif::GifData& g, std::vector<uint8_t>& frameGif) {
  return Prepare(g.GifBytes, g.ImageSpans, g.FrameCount(), frameGif);
}

bool PrepareFrameStream(const std::vector<uint8_t>& gifBytes, const gif::OneBased<gif::ImageSpan>& spans,
                        std::vector<uint8_t>& frameGif) {
  return Prepare(gifBytes, spans, spans.UBound(), frameGif);
}

size_t AssembleFrameStream(const gif::GifData& g, int32_t frame, std::vector<uint8_t>& frameGif) {
  if (frame < 1 || frame > g.FrameCount() || frame > g.ImageSpans.UBound()) return 0;
  const gif::FrameInfo& f = g.Frames[frame];
  return AssembleFrameStream(g.GifBytes, g.ImageSpans[frame], f.BlockPos, f.ColorTable, frameGif);
}

size_t AssembleFrameStream(const std::vector<uint8_t>& gifBytes, const gif::ImageSpan& span, int32_t blockPos,
                           int32_t colorTable, std::vector<uint8_t>& frameGif) {
  const int64_t total = static_cast<int64_t>(gifBytes.size());
  size_t pos = kFrameStreamBlocks;

  // Graphic control block: 21 F9 04 packed delay(2) trans 00.
  if (blockPos != span.Start) {
    if (blockPos < 1 || int64_t{blockPos} + 7 > total || frameGif.size() < pos + 8) return 0;
    std::memcpy(&frameGif[pos], &gifBytes[static_cast<size_t>(blockPos - 1)], 8);
    // The fields are read at fixed places whatever the block's length byte
    // says; written as a well-formed block of four, so that the decoder finds
    // the image right after it instead of reading the image as sub-blocks.
    frameGif[pos + 2] = 0x04;
    frameGif[pos + 3] &= 0xFE;  // draw transparent pixels too: they keep their index
    frameGif[pos + 7] = 0x00;
    pos += 8;
  }

  // Image block: 2C left(2) top(2) width(2) height(2) packed [table] code size data...
  if (span.Start < 1 || span.Length < 10 || span.Start - 1 + static_cast<int64_t>(span.Length) > total) return 0;
  const size_t len = static_cast<size_t>(span.Length);
  if (frameGif.size() < pos + len + 1) return 0;
  uint8_t* block = &frameGif[pos];
  std::memcpy(block, &gifBytes[static_cast<size_t>(span.Start - 1)], len);
  std::memset(block + 1, 0, 4);
  std::memcpy(&frameGif[6], block + 5, 4);
  if (colorTable != 0) {
    const size_t n = size_t{1} << ((block[9] & 7) + 1);
    if (10 + 3 * n > len) return 0;
    for (size_t k = 0; k < n; ++k) {
      block[10 + 3 * k] = 0;
      block[10 + 3 * k + 1] = 0;
      block[10 + 3 * k + 2] = static_cast<uint8_t>(k);
    }
  }
  pos += len;
  frameGif[pos] = 0x3B;
  return pos + 1;
}

}  // namespace qm::render
