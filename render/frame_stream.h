// The one-frame GIF stream handed to the decoder for each frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif/gif_data.h"

namespace qm::render {

// Offset of the first block after the header and the 768-byte identity table.
constexpr size_t kFrameStreamBlocks = 13 + 768;

// Sizes FrameGif (longest span + 790), copies the first 13 bytes of GifBytes,
// writes the identity ramp (entry i = 0, 0, i) and ORs 0x87 into the packed byte.
// False when GifBytes is shorter than a header.
bool PrepareFrameStream(const gif::GifData& g, std::vector<uint8_t>& frameGif);
// The same from the stream's bytes and every image span.
bool PrepareFrameStream(const std::vector<uint8_t>& gifBytes, const gif::OneBased<gif::ImageSpan>& spans,
                        std::vector<uint8_t>& frameGif);

// Writes frame i's blocks (control block with its transparency flag cleared,
// image block with left/top zeroed and any local table replaced by the ramp,
// trailer) after the header. Returns the stream length, 0 when the frame's
// bytes do not lie within GifBytes.
size_t AssembleFrameStream(const gif::GifData& g, int32_t frame, std::vector<uint8_t>& frameGif);

// The same from a frame's parts: the stream bytes, its image span, the
// position of its first block as parsed (its control block, or the span's
// start without one) and its colour table number.
size_t AssembleFrameStream(const std::vector<uint8_t>& gifBytes, const gif::ImageSpan& span, int32_t blockPos,
                           int32_t colorTable, std::vector<uint8_t>& frameGif);

}  // namespace qm::render
