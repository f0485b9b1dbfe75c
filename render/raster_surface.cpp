// Surfaces and their colour tables: layout of the rows, pixel access, the
// nearest table entry to a colour, and fills.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "render/raster.h"
#include "render/raster_pixels.h"
#include "render/surface.h"

namespace qm::render {

using raster::IsPalette;
using raster::ReadRaw;
using raster::WriteRaw;

// Picks the entry with the smallest squared RGB distance, so no square root is needed; the largest
// sum, 3 * 255 * 255 = 195075, fits in an int. With size 0 the loop is skipped and index 0 comes
// back.
int raster::NearestInTable(const uint32_t* table, int size, uint32_t rgb) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  int best = 0;
  int bestDist = INT_MAX;
  for (int i = 0; i < size; ++i) {
    const int dr = r - static_cast<int>((table[i] >> 16) & 0xFF);
    const int dg = g - static_cast<int>((table[i] >> 8) & 0xFF);
    const int db = b - static_cast<int>(table[i] & 0xFF);
    const int dist = dr * dr + dg * dg + db * db;
    if (dist < bestDist) {  // strict: a tie keeps the lower index
      bestDist = dist;
      best = i;
    }
  }
  return best;
}

// Rounds the row's bits up to whole 32-bit words: 24-bit width 3 gives 72 + 31 = 103, 103 / 32 = 3
// words, 12 bytes; 1-bit width 33 gives 64 / 32 = 2 words, 8 bytes. The product is taken in 64
// bits so a large width cannot overflow it.
size_t BytesPerRow(int bitCount, int width) {
  if (bitCount <= 0 || width <= 0) return 0;
  const uint64_t bitsPerRow = static_cast<uint64_t>(width) * static_cast<uint64_t>(bitCount) + 31u;
  const uint64_t bytes = bitsPerRow / 32u * 4u;
  if (bytes > SIZE_MAX) return 0;
  return static_cast<size_t>(bytes);
}

std::unique_ptr<Surface> Surface::Create(int width, int height, int bitCount, bool topDown) {
  if (width < 1 || height < 1) return nullptr;
  if (bitCount != 1 && bitCount != 8 && bitCount != 24 && bitCount != 32) return nullptr;
  const size_t stride = BytesPerRow(bitCount, width);
  if (stride == 0) return nullptr;
  // Dividing instead of multiplying both caps the size at kMaxSurfaceBytes and keeps stride *
  // height below from overflowing.
  if (stride > kMaxSurfaceBytes / static_cast<size_t>(height)) return nullptr;
  const size_t size = stride * static_cast<size_t>(height);
  std::unique_ptr<Surface> s(new (std::nothrow) Surface());
  if (!s) return nullptr;
  // Zeroed by the allocator: a large surface gets fresh pages, mapped as
  // its rows are first written instead of all at once here.
  s->bits_ = static_cast<uint8_t*>(std::calloc(size, 1));
  if (!s->bits_) return nullptr;
  s->width_ = width;
  s->height_ = height;
  s->bitCount_ = bitCount;
  s->topDown_ = topDown;
  s->stride_ = stride;
  // Only 1- and 8-bit surfaces get a table, of 2 or 256 entries; its colours are the
  // zero-initialised member array.
  s->tableSize_ = IsPalette(bitCount) ? (1 << bitCount) : 0;
  return s;
}

std::unique_ptr<Surface> Surface::View(uint8_t* bits, int width, int height, size_t stride) {
  // The stride must hold a whole 32-bit row; the second test refuses a width whose row length
  // overflowed to 0.
  if (!bits || width < 1 || height < 1 || stride < BytesPerRow(32, width) || BytesPerRow(32, width) == 0)
    return nullptr;
  std::unique_ptr<Surface> s(new (std::nothrow) Surface());
  if (!s) return nullptr;
  s->bits_ = bits;
  s->owned_ = false;
  s->width_ = width;
  s->height_ = height;
  s->bitCount_ = 32;
  s->topDown_ = true;
  s->stride_ = stride;
  return s;
}

// Copies the geometry and the pixel pointer but not table_, so the alias starts from the
// zero-initialised table; owned_ false keeps its destructor from freeing the shared pixels.
std::unique_ptr<Surface> Surface::Alias(Surface& of) {
  std::unique_ptr<Surface> s(new (std::nothrow) Surface());
  if (!s) return nullptr;
  s->bits_ = of.bits_;
  s->owned_ = false;
  s->width_ = of.width_;
  s->height_ = of.height_;
  s->bitCount_ = of.bitCount_;
  s->topDown_ = of.topDown_;
  s->stride_ = of.stride_;
  s->tableSize_ = of.tableSize_;
  return s;
}

Surface::~Surface() {
  if (owned_) std::free(bits_);
}

uint8_t* Surface::Line(int y) { return bits_ + static_cast<size_t>(topDown_ ? y : height_ - 1 - y) * stride_; }

const uint8_t* Surface::Line(int y) const {
  return bits_ + static_cast<size_t>(topDown_ ? y : height_ - 1 - y) * stride_;
}

int Surface::SetColorTable(int first, int count, const uint32_t* colors) {
  if (!colors || first < 0 || count <= 0 || first >= tableSize_) return 0;
  // Clips to the entries that exist: with 256 entries, first 250 and count 10, only 6 are written
  // and 6 is returned. A surface without a table refuses every call, as first >= 0 = tableSize_.
  const int n = std::min(count, tableSize_ - first);
  // The reserved byte is dropped so that table colours combine like pixels.
  for (int i = 0; i < n; ++i) table_[first + i] = colors[i] & 0xFFFFFFu;
  return n;
}

uint32_t Surface::PixelValue(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return ReadRaw(Line(y), bitCount_, x);
}

uint32_t Surface::PixelColor(int x, int y) const {
  const uint32_t raw = PixelValue(x, y);
  return IsPalette(bitCount_) ? table_[raw] : raw;
}

void Surface::SetPixelValue(int x, int y, uint32_t value) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  // Masks the value to the format, so a 1-bit surface stores 3 as 1 and true-colour pixels never
  // carry a reserved byte.
  const uint32_t v = bitCount_ == 1 ? (value & 1u) : bitCount_ == 8 ? (value & 0xFFu) : (value & 0xFFFFFFu);
  WriteRaw(Line(y), bitCount_, x, v);
}

int Surface::NearestIndex(uint32_t rgb) const {
  if (tableSize_ == 0) return 0;
  return raster::NearestInTable(table_, tableSize_, rgb);
}

void FillRect(Surface& dst, int left, int top, int right, int bottom, uint32_t rgb) {
  // Clips in 64 bits with right and bottom exclusive; an empty or fully outside rectangle draws
  // nothing.
  const int64_t x0 = std::max<int64_t>(left, 0), x1 = std::min<int64_t>(right, dst.Width());
  const int64_t y0 = std::max<int64_t>(top, 0), y1 = std::min<int64_t>(bottom, dst.Height());
  if (x0 >= x1 || y0 >= y1) return;
  const int bits = dst.BitCount();
  // Palette surfaces fill with the nearest table index, found once for the whole rectangle.
  const uint32_t v = IsPalette(bits) ? static_cast<uint32_t>(dst.NearestIndex(rgb)) : (rgb & 0xFFFFFFu);
  for (int64_t y = y0; y < y1; ++y) {
    uint8_t* line = dst.Line(static_cast<int>(y));
    if (bits == 8) {
      std::memset(line + x0, static_cast<int>(v), static_cast<size_t>(x1 - x0));
    } else if (bits == 32) {
      const uint32_t px = v;  // little-endian B, G, R, 0
      for (int64_t x = x0; x < x1; ++x) std::memcpy(line + 4 * x, &px, 4);
    } else {
      for (int64_t x = x0; x < x1; ++x) WriteRaw(line, bits, x, v);
    }
  }
}

}  // namespace qm::render
