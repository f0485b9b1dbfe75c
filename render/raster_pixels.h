// Pixels of the raster layer: how each depth stores a pixel, the raster ops,
// and the fixed-point weights every filtered blit uses. Internal to render/.
#pragma once

#include <cstdint>

#include "render/surface.h"

namespace qm::render::raster {

// Weights per axis sum to exactly 1 << kWeightBits. A filtered channel is
// computed in two rounded stages, so that every intermediate fits 16 bits:
//   H = (sum over x taps of wx * channel + kHRound) >> kHShift   (<= 32640)
//   C = (sum over y taps of wy * H + kVRound) >> kVShift          (<= 255)
// One tap of full weight gives back the channel exactly.
constexpr int kWeightBits = 12;
constexpr uint32_t kWeightOne = 1u << kWeightBits;
constexpr int kHShift = 5;
constexpr int32_t kHRound = 1 << (kHShift - 1);
constexpr int kVShift = 2 * kWeightBits - kHShift;
constexpr int32_t kVRound = 1 << (kVShift - 1);
// The vertical weights of a row sum to kWeightOne, so adding kVBias to both
// filtered rows adds exactly kVRound to the vertical sum: rows made with
// kHBiasedRound carry the vertical rounding in them (and still fit 16 bits).
constexpr int32_t kVBias = kVRound >> kWeightBits;
constexpr int32_t kHBiasedRound = kHRound + (kVBias << kHShift);

inline bool IsPalette(int bits) { return bits == 1 || bits == 8; }

inline uint32_t ApplyOp(RasterOp op, uint32_t dst, uint32_t src) {
  switch (op) {
    case RasterOp::Copy:
      return src;
    case RasterOp::And:
      return dst & src;
    case RasterOp::Or:
      return dst | src;
  }
  return dst;
}

// 1-bit rows keep the leftmost pixel in the high bit of each byte.
inline uint32_t ReadRaw(const uint8_t* line, int bits, int64_t x) {
  switch (bits) {
    case 1:
      return (line[x >> 3] >> (7 - (x & 7))) & 1u;
    case 8:
      return line[x];
    case 24: {
      const uint8_t* p = line + 3 * x;
      return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
    }
    default: {
      const uint8_t* p = line + 4 * x;
      return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
    }
  }
}

inline void WriteRaw(uint8_t* line, int bits, int64_t x, uint32_t v) {
  switch (bits) {
    case 1: {
      const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
      if (v & 1u) {
        line[x >> 3] |= bit;
      } else {
        line[x >> 3] &= static_cast<uint8_t>(~bit);
      }
      break;
    }
    case 8:
      line[x] = static_cast<uint8_t>(v);
      break;
    case 24: {
      uint8_t* p = line + 3 * x;
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      break;
    }
    default: {
      // B, G, R, 0: the reserved byte stays 0 whatever the op.
      uint8_t* p = line + 4 * x;
      p[0] = static_cast<uint8_t>(v);
      p[1] = static_cast<uint8_t>(v >> 8);
      p[2] = static_cast<uint8_t>(v >> 16);
      p[3] = 0;
      break;
    }
  }
}

// Colour of a pixel read from a line of s, as 0x00RRGGBB.
inline uint32_t ColorOf(const Surface& s, const uint8_t* line, int64_t x) {
  const uint32_t raw = ReadRaw(line, s.BitCount(), x);
  return IsPalette(s.BitCount()) ? s.ColorTable()[raw] : raw;
}

inline uint32_t Grey(int32_t v) { return static_cast<uint32_t>(v) * 0x010101u; }

// Nearest table entry to a colour by squared distance; a tie keeps the lower index.
int NearestInTable(const uint32_t* table, int size, uint32_t rgb);

}  // namespace qm::render::raster
