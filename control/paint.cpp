// Painting: colour tables into the strip, transparency masks, composition by
// disposal method, stretching and mirroring.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "control/ucanigif.h"
#include "render/raster_fast.h"
#include "render/scale.h"

namespace qm {

using render::RasterOp;
using render::RoundHalfEven;

void ucAniGIF::LoadStripTable(const uint32_t* colors, int32_t n) {
  // Entries past the table's count show black, whatever an earlier table left.
  uint32_t table[256] = {};
  n = std::clamp(n, 0, 256);
  if (n > 0) std::memcpy(table, colors, static_cast<size_t>(n) * sizeof(uint32_t));
  s_.Strip->SetColorTable(0, 256, table);
}

bool ucAniGIF::PaintFrame(int32_t i, render::Surface& target) {
  if (i < 1 || i > s_.g.FrameCount() || i > s_.FramesBuilt || !s_.Strip) return false;
  if (!EnsureFramePixels(i)) return false;
  const float rx = s_.g.Info.StretchRatioX;
  const float ry = s_.g.Info.StretchRatioY;
  const bool stretch = rx != 1.0f || ry != 1.0f;
  const gif::FrameInfo& f = s_.g.Frames[i];
  if (!s_.Composite) {
    BlitFrame(i, target, true, stretch,
              RoundHalfEven(static_cast<double>(rx) * (static_cast<double>(s_.OffsetX) + f.Left)),
              RoundHalfEven(static_cast<double>(ry) * (static_cast<double>(s_.OffsetY) + f.Top)),
              RoundHalfEven(static_cast<double>(rx) * f.Width), RoundHalfEven(static_cast<double>(ry) * f.Height));
    return true;
  }
  ComposeFrame(i, false);
  BlitFrame(i, *s_.Composite, false, false, f.Left, f.Top, f.Width, f.Height);
  // The composition keeps the aspect its stretch mode promises: it covers the
  // scaled image, not the whole inner area.
  int32_t cx;
  int32_t cy;
  if (stretch) {
    cx = RoundHalfEven(static_cast<double>(rx) * s_.g.Info.GifWidth);
    cy = RoundHalfEven(static_cast<double>(ry) * std::abs(s_.g.Info.GifHeight));
  } else {
    cx = surface_.InnerWidth();
    cy = surface_.InnerHeight();
  }
  BlitFrame(-i, target, true, stretch, s_.OffsetX, s_.OffsetY, cx, cy);
  if (f.Disposal == 2 || f.Disposal == 3) ComposeFrame(i, true);
  return true;
}

bool ucAniGIF::ComposeFrameOnly(int32_t i) {
  if (i < 1 || i > s_.g.FrameCount() || i > s_.FramesBuilt || !s_.Strip) return false;
  // Without a composition a paint leaves nothing the next frame builds on.
  if (!s_.Composite) return true;
  if (!EnsureFramePixels(i)) return false;
  const gif::FrameInfo& f = s_.g.Frames[i];
  // PaintFrame's steps less its output blit, which only reads the composition.
  ComposeFrame(i, false);
  BlitFrame(i, *s_.Composite, false, false, f.Left, f.Top, f.Width, f.Height);
  if (f.Disposal == 2 || f.Disposal == 3) ComposeFrame(i, true);
  return true;
}

void ucAniGIF::BlitFrame(int32_t index, render::Surface& target, bool toControl, bool stretch, int32_t x, int32_t y,
                         int32_t cx, int32_t cy) {
  if (cx < 1 || cy < 1) return;
  const int32_t fi = std::abs(index);
  const gif::FrameInfo& f = s_.g.Frames[fi];
  const render::StretchMode mode = stretch ? render::StretchMode::Halftone : render::StretchMode::Nearest;
  const int32_t gw = s_.g.Info.GifWidth;
  const int32_t gh = std::abs(s_.g.Info.GifHeight);

  if (toControl && (s_.BackStyle == 1 || s_.IsWindowed)) {
    render::FillRect(target, 0, 0, RoundHalfEven(static_cast<double>(s_.g.Info.StretchRatioX) * gw),
                     RoundHalfEven(static_cast<double>(s_.g.Info.StretchRatioY) * gh), OleToRgb(surface_.BackColor()));
  }

  const render::Surface* source;
  int32_t sx, sy, sw, sh;
  RasterOp op;
  if (index < 0) {
    source = s_.Composite.get();
    sx = 0;
    sy = 0;
    sw = gw;
    sh = gh;
    if (s_.Mask) {
      if (stretch) {
        // Mask AND and colours OR in one pass over the target.
        render::StretchBltMasked(target, x, y, cx, cy, *source, *s_.Mask, sx, sy, sw, sh, mode);
        return;
      } else {
        render::BitBlt(target, x, y, cx, cy, *s_.Mask, 0, 0, RasterOp::And);
      }
      op = RasterOp::Or;
    } else {
      op = RasterOp::Copy;
    }
  } else {
    source = s_.Strip.get();
    sx = f.BlockPos;
    sy = 0;
    sw = f.Width;
    sh = f.Height;
    const int32_t n = s_.g.ColorTables.Count(f.ColorTable);
    const uint32_t* colors = f.ColorTable < s_.g.ColorTables.TableCount()
                                 ? s_.g.ColorTables.Entries[static_cast<size_t>(f.ColorTable)].data()
                                 : nullptr;
    if (f.TransFlag == 1 && !s_.MaskColorTable.empty()) {
      s_.MaskColorTable[f.TransIndex] = 0xFFFFFF;
      LoadStripTable(s_.MaskColorTable.data(), n);
      s_.MaskColorTable[f.TransIndex] = 0;
      if (stretch) {
        render::StretchBlt(target, x, y, cx, cy, *s_.Strip, sx, sy, sw, sh, RasterOp::And, mode);
      } else {
        render::BitBlt(target, x, y, cx, cy, *s_.Strip, sx, sy, RasterOp::And);
      }
      uint32_t table[256] = {};
      if (colors) std::memcpy(table, colors, sizeof(uint32_t) * static_cast<size_t>(std::clamp(n, 0, 256)));
      table[f.TransIndex] = 0;
      LoadStripTable(table, n);
      s_.g.ColorTables.Stamp = -1;
      op = RasterOp::Or;
    } else {
      if (f.ColorTable != s_.g.ColorTables.Stamp) {
        if (colors) {
          LoadStripTable(colors, n);
        } else {
          LoadStripTable(nullptr, 0);
        }
        s_.g.ColorTables.Stamp = f.ColorTable;
      }
      op = RasterOp::Copy;
    }
  }
  if (stretch) {
    render::StretchBlt(target, x, y, cx, cy, *source, sx, sy, sw, sh, op, mode);
  } else {
    render::BitBlt(target, x, y, cx, cy, *source, sx, sy, op);
  }
}

void ucAniGIF::ComposeFrame(int32_t i, bool after) {
  const gif::FrameInfo& f = s_.g.Frames[i];
  render::Surface& comp = *s_.Composite;
  const int32_t gw = comp.Width();
  const int32_t gh = comp.Height();
  // The frame's rectangle within the composition.
  const int32_t left = std::clamp(f.Left, 0, gw);
  const int32_t top = std::clamp(f.Top, 0, gh);
  const int32_t right = std::clamp(static_cast<int32_t>(std::min<int64_t>(int64_t{f.Left} + f.Width, gw)), left, gw);
  const int32_t bottom = std::clamp(static_cast<int32_t>(std::min<int64_t>(int64_t{f.Top} + f.Height, gh)), top, gh);

  if (after) {
    if (f.Disposal == 2) {
      render::FillRect(comp, f.Left, f.Top, f.Left + f.Width, f.Top + f.Height, 0x000000);
      if (s_.Mask) render::FillRect(*s_.Mask, f.Left, f.Top, f.Left + f.Width, f.Top + f.Height, 0xFFFFFF);
    } else if (f.Disposal == 3) {
      const size_t rowBytes = static_cast<size_t>(right - left) * 3;
      size_t k = 0;
      // A frame wholly outside the composition saved nothing.
      for (int32_t y = top; rowBytes > 0 && y < bottom && k + rowBytes <= savedPixels_.size(); ++y, k += rowBytes)
        std::memcpy(comp.Line(y) + 3 * left, &savedPixels_[k], rowBytes);
      if (s_.Mask && right > left) {
        const size_t b0 = static_cast<size_t>(left / 8);
        const size_t mBytes = static_cast<size_t>((right - 1) / 8) - b0 + 1;
        k = 0;
        for (int32_t y = top; y < bottom && k + mBytes <= savedMask_.size(); ++y, k += mBytes)
          std::memcpy(s_.Mask->Line(y) + b0, &savedMask_[k], mBytes);
      }
    }
    return;
  }

  if (i == 1) {
    std::memset(comp.Bits(), 0, comp.SizeBytes());
    if (s_.Mask) std::memset(s_.Mask->Bits(), 0xFF, s_.Mask->SizeBytes());
  }
  if (f.Disposal == 3) {
    const size_t rowBytes = static_cast<size_t>(right - left) * 3;
    savedPixels_.resize(rowBytes * static_cast<size_t>(bottom - top));
    size_t k = 0;
    for (int32_t y = top; rowBytes > 0 && y < bottom; ++y, k += rowBytes)
      std::memcpy(&savedPixels_[k], comp.Line(y) + 3 * left, rowBytes);
    savedMask_.clear();
    if (s_.Mask && right > left) {
      const size_t b0 = static_cast<size_t>(left / 8);
      const size_t mBytes = static_cast<size_t>((right - 1) / 8) - b0 + 1;
      savedMask_.resize(mBytes * static_cast<size_t>(bottom - top));
      k = 0;
      for (int32_t y = top; y < bottom; ++y, k += mBytes) std::memcpy(&savedMask_[k], s_.Mask->Line(y) + b0, mBytes);
    }
  }
  if (s_.Mask && !s_.MaskColorTable.empty()) {
    const int32_t n = s_.g.ColorTables.Count(f.ColorTable);
    if (f.TransFlag == 1) s_.MaskColorTable[f.TransIndex] = 0xFFFFFF;
    LoadStripTable(s_.MaskColorTable.data(), n);
    if (f.TransFlag == 1) s_.MaskColorTable[f.TransIndex] = 0;
    render::BitBlt(*s_.Mask, f.Left, f.Top, f.Width, f.Height, *s_.Strip, f.BlockPos, 0,
                   f.TransFlag == 1 ? RasterOp::And : RasterOp::Copy);
    s_.g.ColorTables.Stamp = -1;
  }
}

void ucAniGIF::MirrorFrames(int32_t newStyle, bool firstFrameOnly, bool includeComposite) {
  // Built frames always carry the stored style (a frame built later takes
  // it as it is built), so the marker only tells readers of Mirrored.
  s_.MirrorFlags &= ~32;
  const int32_t change = (newStyle ^ s_.MirrorFlags) & 3;
  if (change == 0 || !s_.Strip) return;
  const int32_t last = firstFrameOnly ? 1 : std::min(s_.g.FrameCount(), s_.FramesBuilt);
  const int32_t gw = s_.g.Info.GifWidth;
  const int32_t gh = std::abs(s_.g.Info.GifHeight);
  for (int32_t i = 1; i <= last; ++i) MirrorFrame(i, change);
  if (includeComposite && s_.Composite) {
    const int32_t sx = (change & 1) ? gw - 1 : 0;
    const int32_t sw = (change & 1) ? -gw : gw;
    const int32_t sy = (change & 2) ? gh - 1 : 0;
    const int32_t sh = (change & 2) ? -gh : gh;
    render::StretchBlt(*s_.Composite, 0, 0, gw, gh, *s_.Composite, sx, sy, sw, sh, RasterOp::Copy);
    if (s_.Mask) render::StretchBlt(*s_.Mask, 0, 0, gw, gh, *s_.Mask, sx, sy, sw, sh, RasterOp::Copy);
  }
}

}  // namespace qm
