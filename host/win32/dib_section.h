// A 32-bit top-down DIB section selected into its own memory DC: GDI draws
// into it and reads from it (BitBlt to a window, GetPixel), and the raster
// layer paints it through a render::Surface over the same bits. One object
// owns the DC, the bitmap and the selection, so each is released once.
#pragma once

#include <cstdint>
#include <memory>

#include "host/win32/win32_api.h"
#include "render/raster.h"

namespace qm::win32 {

class DibSection {
 public:
  // Null for a size the raster layer refuses or when GDI cannot make it.
  static std::unique_ptr<DibSection> Create(int32_t width, int32_t height);
  ~DibSection();
  DibSection(const DibSection&) = delete;
  DibSection& operator=(const DibSection&) = delete;

  HDC Dc() const { return dc_; }
  HBITMAP Bitmap() const { return bitmap_; }
  render::Surface& Pixels() { return *pixels_; }
  int32_t Width() const { return pixels_->Width(); }
  int32_t Height() const { return pixels_->Height(); }

 private:
  DibSection() = default;

  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  std::unique_ptr<render::Surface> pixels_;
};

}  // namespace qm::win32
