#include "host/win32/dib_section.h"

namespace qm::win32 {

std::unique_ptr<DibSection> DibSection::Create(int32_t width, int32_t height) {
  // The raster layer's own limit on a surface's bytes holds here too.
  if (width <= 0 || height <= 0) return nullptr;
  const size_t stride = static_cast<size_t>(width) * 4;
  if (stride * static_cast<size_t>(height) / stride != static_cast<size_t>(height) ||
      stride * static_cast<size_t>(height) > render::kMaxSurfaceBytes)
    return nullptr;
  std::unique_ptr<DibSection> dib(new DibSection());
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // negative: the first row in memory is the top line
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  dib->dc_ = ::CreateCompatibleDC(nullptr);
  if (dib->dc_ == nullptr) return nullptr;
  void* bits = nullptr;
  dib->bitmap_ = ::CreateDIBSection(dib->dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib->bitmap_ == nullptr || bits == nullptr) return nullptr;
  dib->previous_ = ::SelectObject(dib->dc_, dib->bitmap_);
  // 32-bit DIB pixels are B, G, R, unused: the raster layer's 0x00RRGGBB in
  // little-endian memory, so it paints the bitmap's own bits.
  dib->pixels_ = render::Surface::View(static_cast<uint8_t*>(bits), width, height, stride);
  if (dib->pixels_ == nullptr) return nullptr;
  return dib;
}

DibSection::~DibSection() {
  pixels_.reset();
  // The bitmap leaves the DC before either is deleted.
  if (dc_ != nullptr && previous_ != nullptr) ::SelectObject(dc_, previous_);
  if (bitmap_ != nullptr) ::DeleteObject(bitmap_);
  if (dc_ != nullptr) ::DeleteDC(dc_);
}

}  // namespace qm::win32
