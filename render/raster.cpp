// Raster layer entry points: a blit is clipped into axis maps, cut into
// windows, and each window runs through the fast-path table or the reference
// loop (raster_blit.h has the steps; the concepts live in their own files:
// raster_surface.cpp surfaces and colour tables, raster_axis.cpp clipping,
// mirroring and scale steps, raster_reference.cpp the reference loop,
// raster_paths.cpp the fast-path table, raster_nearest.cpp and
// raster_filter_*.cpp the fast paths).
//
// Memory: the AxisMaps are cached per thread (a paint of a given size asks
// for the same ones every time) and the fast paths' row buffers are per-thread
// vectors that only grow, so a repeated paint allocates nothing. Only a blit
// whose source is its own destination allocates: a copy of the source
// rectangle. Tables cover at most kWindow destination pixels per axis at a
// time, which bounds them on huge surfaces.
#include "render/raster.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "render/raster_blit.h"
#include "render/raster_fast.h"
#include "render/raster_pixels.h"

namespace qm::render {

namespace {

using namespace raster;

std::atomic<bool> g_fastPaths{true};

// Tables are built for at most this many destination pixels per axis at a
// time, so that a huge surface does not need huge tables.
constexpr int64_t kWindow = int64_t{1} << 20;

// The source rectangle [sxLo, sxHi] x [syLo, syHi] of src in a surface of its
// own, for a blit whose source and destination share pixels: it reads as if
// the source had been copied first. Null when there is no memory.
std::unique_ptr<Surface> CopyOfSource(const Surface& src, int64_t sxLo, int64_t sxHi, int64_t syLo, int64_t syHi) {
  const int w = static_cast<int>(sxHi - sxLo + 1), h = static_cast<int>(syHi - syLo + 1);
  std::unique_ptr<Surface> copy = Surface::Create(w, h, src.BitCount());
  if (!copy) return nullptr;
  copy->SetColorTable(0, src.ColorTableSize(), src.ColorTable());
  for (int row = 0; row < h; ++row) {
    const uint8_t* in = src.Line(static_cast<int>(syLo) + row);
    uint8_t* to = copy->Line(row);
    if (src.BitCount() == 1) {
      for (int col = 0; col < w; ++col) WriteRaw(to, 1, col, ReadRaw(in, 1, sxLo + col));
    } else {
      const size_t bpp = static_cast<size_t>(src.BitCount() / 8);
      std::memcpy(to, in + bpp * static_cast<size_t>(sxLo), bpp * static_cast<size_t>(w));
    }
  }
  return copy;
}

// With a mask (same size as src, neither of them dst, dst 32-bit, fast paths
// on): the mask ANDed and src ORed, in one pass.
void RunBlit(Surface& dst, int64_t x, int64_t y, int64_t cx, int64_t cy, const Surface& src, int64_t sx, int64_t sy,
             int64_t sw, int64_t sh, RasterOp op, StretchMode mode, const Surface* mask = nullptr) {
  if (cx == 0 || cy == 0 || sw == 0 || sh == 0) return;
  int64_t dxLo, dxHi, dyLo, dyHi, sxLo, sxHi, syLo, syHi;
  if (!Span(x, cx, dst.Width(), &dxLo, &dxHi) || !Span(y, cy, dst.Height(), &dyLo, &dyHi) ||
      !Span(sx, sw, src.Width(), &sxLo, &sxHi) || !Span(sy, sh, src.Height(), &syLo, &syHi)) {
    return;
  }
  const bool indexMode = IsPalette(src.BitCount()) && src.BitCount() == dst.BitCount();
  // Indices cannot be averaged: equal-depth palette blits always sample.
  const bool filter = mode == StretchMode::Halftone && !indexMode;
  try {
    const Surface* from = &src;
    int ox = 0, oy = 0;
    std::unique_ptr<Surface> copy;
    if (&src == &dst) {
      copy = CopyOfSource(src, sxLo, sxHi, syLo, syHi);
      if (!copy) return;
      from = copy.get();
      ox = static_cast<int>(sxLo);
      oy = static_cast<int>(syLo);
    }
    const bool fast = g_fastPaths.load(std::memory_order_relaxed);
    for (int64_t wy = dyLo; wy <= dyHi; wy += kWindow) {
      const AxisKey ky{y, cy, wy, std::min(wy + kWindow - 1, dyHi), sy, sh, src.Height(), filter};
      for (int64_t wx = dxLo; wx <= dxHi; wx += kWindow) {
        const AxisKey kx{x, cx, wx, std::min(wx + kWindow - 1, dxHi), sx, sw, src.Width(), filter};
        // y first: the second lookup never evicts the map just used.
        const AxisMap& my = AxisFor(ky);
        const AxisMap& mx = AxisFor(kx);
        if (mx.count == 0 || my.count == 0) continue;
        const Blit b{dst, *from, ox, oy, mx, my, op, indexMode};
        if (mask) {
          const Blit bm{dst, *mask, 0, 0, mx, my, RasterOp::And, false};
          RunJob(BlitJob{b, &bm}, fast);
        } else {
          RunJob(BlitJob{b}, fast);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    // Not enough memory for the tables or the copy: the blit is refused and
    // its target keeps what it had drawn so far.
  }
}

}  // namespace

void SetRasterFastPaths(bool enabled) { g_fastPaths.store(enabled); }
bool RasterFastPaths() { return g_fastPaths.load(); }

void BitBlt(Surface& dst, int x, int y, int cx, int cy, const Surface& src, int sx, int sy, RasterOp op) {
  // A block copy has no mirror; an empty or negative block draws nothing.
  if (cx < 1 || cy < 1) return;
  RunBlit(dst, x, y, cx, cy, src, sx, sy, cx, cy, op, StretchMode::Nearest);
}

void StretchBlt(Surface& dst, int x, int y, int cx, int cy, const Surface& src, int sx, int sy, int sw, int sh,
                RasterOp op, StretchMode mode) {
  RunBlit(dst, x, y, cx, cy, src, sx, sy, sw, sh, op, mode);
}

void StretchBltMasked(Surface& dst, int x, int y, int cx, int cy, const Surface& colour, const Surface& mask, int sx,
                      int sy, int sw, int sh, StretchMode mode) {
  const bool fused = g_fastPaths.load(std::memory_order_relaxed) && dst.BitCount() == 32 && &colour != &dst &&
                     &mask != &dst && colour.Width() == mask.Width() && colour.Height() == mask.Height();
  if (!fused) {
    RunBlit(dst, x, y, cx, cy, mask, sx, sy, sw, sh, RasterOp::And, mode);
    RunBlit(dst, x, y, cx, cy, colour, sx, sy, sw, sh, RasterOp::Or, mode);
    return;
  }
  RunBlit(dst, x, y, cx, cy, colour, sx, sy, sw, sh, RasterOp::Or, mode, &mask);
}

}  // namespace qm::render
