// Surfaces of the raster layer: palette and true-colour pixels with bottom-up
// rows and colour tables, and the names of what a blit does with them. The
// bottom of the layer's headers: it includes none of render/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qm::render {

// SRCCOPY, SRCAND, SRCPAINT.
enum class RasterOp { Copy, And, Or };
// Nearest pixel, or the filtering HALFTONE stretch (area average when
// shrinking, interpolation when enlarging).
enum class StretchMode { Nearest, Halftone };

// Largest surface the layer creates; bigger or overflowing sizes are refused.
constexpr size_t kMaxSurfaceBytes = 512u * 1024u * 1024u;

// DWORD-aligned row length of a device-independent bitmap; 0 on overflow.
size_t BytesPerRow(int bitCount, int width);

class Surface {
 public:
  // bitCount 1, 8, 24 or 32. Rows are bottom-up (memory row 0 is the bottom
  // line) unless topDown. 1- and 8-bit surfaces start with an all-black table
  // of 2^bitCount entries. Returns null for a size of 0, a negative size, more
  // than kMaxSurfaceBytes or arithmetic that would overflow.
  static std::unique_ptr<Surface> Create(int width, int height, int bitCount, bool topDown = false);
  // A top-down 32-bit surface over pixels owned elsewhere (a part of a
  // larger image: rows `stride` bytes apart). Null for a size or stride
  // that does not fit.
  static std::unique_ptr<Surface> View(uint8_t* bits, int width, int height, size_t stride);
  // The pixels of `of` (which must outlive it) with a colour table of its
  // own, starting as Create's: surfaces that share indices, each with its
  // colours.
  static std::unique_ptr<Surface> Alias(Surface& of);

  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  ~Surface();

  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitCount() const { return bitCount_; }
  bool TopDown() const { return topDown_; }
  size_t Stride() const { return stride_; }
  size_t SizeBytes() const { return stride_ * static_cast<size_t>(height_); }
  uint8_t* Bits() { return bits_; }
  const uint8_t* Bits() const { return bits_; }
  // Start of picture line y (0 = top line), whatever the row order.
  uint8_t* Line(int y);
  const uint8_t* Line(int y) const;

  // Colour table of 1- and 8-bit surfaces, entries 0x00RRGGBB, like
  // SetDIBColorTable: sets entries first..first+count-1 that exist; returns how many.
  int SetColorTable(int first, int count, const uint32_t* colors);
  const uint32_t* ColorTable() const { return table_; }
  int ColorTableSize() const { return tableSize_; }

  // Colour of a pixel as 0x00RRGGBB (through the table for 1- and 8-bit).
  uint32_t PixelColor(int x, int y) const;
  // Raw value: the index for 1- and 8-bit surfaces, 0x00RRGGBB otherwise.
  uint32_t PixelValue(int x, int y) const;
  void SetPixelValue(int x, int y, uint32_t value);
  // Index of the table entry nearest to a colour (1- and 8-bit surfaces).
  int NearestIndex(uint32_t rgb) const;

 private:
  Surface() = default;
  int width_ = 0;
  int height_ = 0;
  int bitCount_ = 0;
  bool topDown_ = false;
  size_t stride_ = 0;
  uint8_t* bits_ = nullptr;
  bool owned_ = true;
  uint32_t table_[256] = {};
  int tableSize_ = 0;
};

}  // namespace qm::render
