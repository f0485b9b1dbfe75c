// The reference loop: every blit the fast paths do not take, and the model
// the fast paths are compared against.
#include "render/raster_blit.h"
#include "render/raster_pixels.h"

namespace qm::render::raster {

namespace {

// Colour of destination pixel (xk, yk): source colours filtered through the
// taps of both axes, in the two rounded stages of raster_pixels.h.
uint32_t FilteredColour(const Blit& b, int xk, int yk) {
  int32_t acc[3] = {0, 0, 0};
  for (uint32_t ty = b.my.start[yk]; ty < b.my.start[yk + 1]; ++ty) {
    const uint8_t* sline = b.src.Line(b.my.tapSrc[ty] - b.oy);
    int32_t h[3] = {0, 0, 0};
    for (uint32_t tx = b.mx.start[xk]; tx < b.mx.start[xk + 1]; ++tx) {
      const uint32_t c = ColorOf(b.src, sline, b.mx.tapSrc[tx] - b.ox);
      const int32_t wx = static_cast<int32_t>(b.mx.tapWeight[tx]);
      for (int ch = 0; ch < 3; ++ch) h[ch] += wx * static_cast<int32_t>((c >> (8 * ch)) & 0xFF);
    }
    const int32_t wy = static_cast<int32_t>(b.my.tapWeight[ty]);
    for (int ch = 0; ch < 3; ++ch) acc[ch] += wy * ((h[ch] + kHRound) >> kHShift);
  }
  uint32_t c = 0;
  for (int ch = 0; ch < 3; ++ch) c |= static_cast<uint32_t>((acc[ch] + kVRound) >> kVShift) << (8 * ch);
  return c;
}

}  // namespace

void ReferenceBlit(const Blit& b) {
  const int sbits = b.src.BitCount(), dbits = b.dst.BitCount();
  const bool dstPalette = IsPalette(dbits);
  const uint32_t indexMask = dbits == 1 ? 1u : 0xFFu;
  // Neighbouring pixels often share a colour: remember the last search.
  uint32_t memoColor = 0;
  int memoIndex = b.dst.NearestIndex(0);
  for (int yk = 0; yk < b.my.count; ++yk) {
    uint8_t* dline = b.dst.Line(b.my.first + yk);
    for (int xk = 0; xk < b.mx.count; ++xk) {
      const int64_t dx = b.mx.first + xk;
      const uint32_t old = ReadRaw(dline, dbits, dx);
      if (b.indexMode) {
        const uint8_t* sline = b.src.Line(b.my.tapSrc[b.my.start[yk]] - b.oy);
        const uint32_t v = ReadRaw(sline, sbits, b.mx.tapSrc[b.mx.start[xk]] - b.ox);
        WriteRaw(dline, dbits, dx, ApplyOp(b.op, old, v) & indexMask);
        continue;
      }
      const uint32_t c = FilteredColour(b, xk, yk);
      if (dstPalette) {
        if (c != memoColor) {
          memoColor = c;
          memoIndex = b.dst.NearestIndex(c);
        }
        WriteRaw(dline, dbits, dx, ApplyOp(b.op, old, static_cast<uint32_t>(memoIndex)) & indexMask);
      } else {
        WriteRaw(dline, dbits, dx, ApplyOp(b.op, old, c));
      }
    }
  }
}

}  // namespace qm::render::raster
