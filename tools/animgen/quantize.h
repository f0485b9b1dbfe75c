#pragma once
// Reduces one painted frame to 256 colours of its own and dithers it.

#include <array>
#include <cstdint>
#include <vector>

#include "canvas.h"

namespace animgen {

struct IndexedImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> indices;                       // row-major, one byte per pixel
  std::array<std::array<std::uint8_t, 3>, 256> palette{};  // always 256 entries, RGB
};

struct QuantizeOptions {
  float ditherStrength = 1.0f;  // share of the Floyd-Steinberg error carried on (0 = none)
};

// Median cut over a 5-bit-per-channel histogram, refined by a few k-means
// passes. Entry 0 is always pure black so the background stays exactly black.
IndexedImage quantize(const Canvas& canvas, const QuantizeOptions& options);

}  // namespace animgen
