// The platform picture decoder: turns the first image of a GIF stream in
// memory into colour indices, with giflib (and a faster decoder of its own
// for image data that is clean LZW, which giflib would read alike).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/picture.h"

namespace qm::gif {

// Decodes the first image of the GIF stream bytes[0 .. length). The picture
// has the image's own width and height, its indices top row first (interlaced
// images put in display order), the image's local colour table or else the
// global one, the transparent index of the graphic control block before the
// image (-1 without one) and a copy of the input as imageBytes.
// nullptr when the stream is refused: not a GIF, no image, an empty image, or
// image data that ends before the last pixel.
PicturePtr PictureFromBytes(const uint8_t* bytes, size_t length);

// Decodes the first image of the stream straight into a caller's buffer: row
// y of the image (top row first) goes to dst + y * dstRowStep. At most width
// columns and height rows are written; pixels the image does not cover stay
// as they are. Returns false when the stream is refused as above; rows
// decoded before the failure may already have been written.
bool DecodeFirstImageInto(const uint8_t* bytes, size_t length, uint8_t* dst, ptrdiff_t dstRowStep, int width,
                          int height);

// On by default: image data that is clean LZW is decoded without giflib,
// with the same indices; anything else goes through giflib. Off: giflib
// decodes every image. The switch exists so that tests can decode both ways
// and compare.
void SetCleanLzw(bool enabled);
bool CleanLzwEnabled();
// Images the clean decoder started and then left to giflib, since the start
// of the process (clean data never is).
uint64_t CleanLzwLeftToGiflib();

// The same, a few rows at a time, so that a large image can be decoded in
// slices between other work. The stream and the buffer must stay in place
// until the decoder is done or destroyed.
class ImageRowDecoder {
 public:
  enum class Status { More, Done, Failed };

  ImageRowDecoder();
  ~ImageRowDecoder();
  ImageRowDecoder(const ImageRowDecoder&) = delete;
  ImageRowDecoder& operator=(const ImageRowDecoder&) = delete;

  // False when the stream is refused before its first row.
  bool Open(const uint8_t* bytes, size_t length, uint8_t* dst, ptrdiff_t dstRowStep, int width, int height);
  // Decodes up to `rows` more rows of the image.
  Status Decode(int rows);

  struct State;

 private:
  State* state_;
};

}  // namespace qm::gif
