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
  return PaintFrame(i, target, render::PresentRect{0, 0, target.Width(), target.Height()});
}

bool ucAniGIF::PaintFrame(int32_t i, render::Surface& target, const render::PresentRect& clip) {
  if (i < 1 || i > s_.g.FrameCount() || i > s_.FramesBuilt || !s_.Strip) return false;
  if (!EnsureFramePixels(i)) return false;
  SyncPresentedToLoad();
  const float rx = s_.g.Info.StretchRatioX;
  const float ry = s_.g.Info.StretchRatioY;
  const bool stretch = rx != 1.0f || ry != 1.0f;
  const gif::FrameInfo& f = s_.g.Frames[i];
  if (!s_.Composite) {
    Show(i, target, stretch, RoundHalfEven(static_cast<double>(rx) * (static_cast<double>(s_.OffsetX) + f.Left)),
         RoundHalfEven(static_cast<double>(ry) * (static_cast<double>(s_.OffsetY) + f.Top)),
         RoundHalfEven(static_cast<double>(rx) * f.Width), RoundHalfEven(static_cast<double>(ry) * f.Height),
         FrameDigest(i), clip);
    return true;
  }
  const uint64_t start = i == 1 ? ClearedComposition() : composeDigest_;
  const uint64_t mid = render::Digest(start).Add(FrameDigest(i)).Value();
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
  const bool keeps = present_.Budget() > 0 && (target.BitCount() == 24 || target.BitCount() == 32);
  render::PresentCache::Entry* kept = keeps ? present_.Find(PresentKey(i, target, mid)) : nullptr;
  if (kept) {
    // Shown from its kept picture: the composition is brought up to date
    // only when a frame has to be drawn from it again. Frame 1 clears it, so
    // nothing before it matters.
    if (i == 1) pending_.clear();
    if (pending_.size() > 4 * static_cast<size_t>(s_.g.FrameCount()) + 8) FlushPending();
    PendingCompose& p = pending_.emplace_back();
    p.frame = i;
    if (f.ColorTable >= 0 && f.ColorTable < s_.g.ColorTables.TableCount())
      p.colors = s_.g.ColorTables.Entries[static_cast<size_t>(f.ColorTable)];
    if (target.BitCount() == 32 && target.Width() == surface_.InnerWidth() &&
        target.Height() == surface_.InnerHeight()) {
      lastPresented_ = kept->key;
      lastPresentedKnown_ = true;
    }
    if (deferPresent_ && !kept->shown.keep) {
      deferred_ = &kept->shown;
    } else {
      render::Present(kept->shown, target, clip);
    }
  } else {
    FlushPending();
    // Frames drawn while flushing may have taken the place of frame i's pixels.
    EnsureFramePixels(i);
    ComposeFrame(i, false);
    BlitFrame(i, *s_.Composite, false, false, f.Left, f.Top, f.Width, f.Height);
    Show(-i, target, stretch, s_.OffsetX, s_.OffsetY, cx, cy, mid, clip);
    if (f.Disposal == 2 || f.Disposal == 3) ComposeFrame(i, true);
  }
  // Restoring to the previous picture gives back exactly what was there.
  composeDigest_ = f.Disposal == 3 ? start : f.Disposal == 2 ? render::Digest(mid).Add(2).Value() : mid;
  return true;
}

void ucAniGIF::SyncPresentedToLoad() {
  if (composeLoad_ == loadGeneration_) return;
  // Another GIF: nothing presented or composed before belongs to it.
  composeLoad_ = loadGeneration_;
  composeDigest_ = render::Digest(0xF7E5).Add(loadGeneration_).Value();
  present_.Clear();
  pending_.clear();
  lastPresentedKnown_ = false;
}

void ucAniGIF::NoteComposed(int32_t i) {
  SyncPresentedToLoad();
  const uint64_t start = i == 1 ? ClearedComposition() : composeDigest_;
  const uint64_t mid = render::Digest(start).Add(FrameDigest(i)).Value();
  const int32_t d = s_.g.Frames[i].Disposal;
  composeDigest_ = d == 3 ? start : d == 2 ? render::Digest(mid).Add(2).Value() : mid;
}

void ucAniGIF::FlushPending() {
  if (composeLoad_ != loadGeneration_ || !s_.Composite) pending_.clear();
  for (const PendingCompose& p : pending_) {
    if (p.frame < 1 || p.frame > s_.g.FrameCount() || p.frame > s_.FramesBuilt) continue;
    if (!EnsureFramePixels(p.frame)) continue;
    const gif::FrameInfo& f = s_.g.Frames[p.frame];
    gif::ColorTable* table = f.ColorTable >= 0 && f.ColorTable < s_.g.ColorTables.TableCount()
                                 ? &s_.g.ColorTables.Entries[static_cast<size_t>(f.ColorTable)]
                                 : nullptr;
    gif::ColorTable now{};
    if (table) {
      now = *table;
      *table = p.colors;
    }
    s_.g.ColorTables.Stamp = -1;
    ComposeFrame(p.frame, false);
    BlitFrame(p.frame, *s_.Composite, false, false, f.Left, f.Top, f.Width, f.Height);
    if (f.Disposal == 2 || f.Disposal == 3) ComposeFrame(p.frame, true);
    if (table) *table = now;
  }
  s_.g.ColorTables.Stamp = -1;
  pending_.clear();
}

uint64_t ucAniGIF::NextContent(int32_t i) const {
  if (!s_.Composite) return FrameDigest(i);
  return render::Digest(i == 1 ? ClearedComposition() : composeDigest_).Add(FrameDigest(i)).Value();
}

const render::Presented* ucAniGIF::KeptForPaint(int32_t width, int32_t height) {
  const int32_t i = s_.CurrentFrame;
  if (present_.Budget() == 0 || composeLoad_ != loadGeneration_ || !IsUserMode() || i < 1 || i > s_.g.FrameCount() ||
      i > s_.FramesBuilt || !s_.Strip)
    return nullptr;
  render::PresentCache::Entry* e = present_.Find(PresentKeyFor(i, width, height, 32, NextContent(i)));
  return e && !e->shown.keep ? &e->shown : nullptr;
}

void ucAniGIF::Show(int32_t index, render::Surface& target, bool stretch, int32_t x, int32_t y, int32_t cx, int32_t cy,
                    uint64_t content, const render::PresentRect& clip) {
  const int bits = target.BitCount();
  // The dirty area is worked out for the host's surface: a paint onto
  // anything else (a scratch, a tool's target) does not change what it shows.
  const bool onHost =
      bits == 32 && target.Width() == surface_.InnerWidth() && target.Height() == surface_.InnerHeight();
  if (present_.Budget() == 0 || (bits != 24 && bits != 32)) {
    if (onHost) lastPresentedKnown_ = false;
    BlitFrame(index, target, true, stretch, x, y, cx, cy);
    return;
  }
  const render::PresentCache::Key key = PresentKey(std::abs(index), target, content);
  if (onHost) {
    lastPresented_ = key;
    lastPresentedKnown_ = true;
  }
  if (render::PresentCache::Entry* e = present_.Find(key)) {
    if (deferPresent_ && !e->shown.keep) {
      deferred_ = &e->shown;
    } else {
      render::Present(e->shown, target, clip);
    }
    return;
  }
  // What the paint can touch: the blit and, painting opaquely, the fill.
  const render::PresentRect whole{0, 0, target.Width(), target.Height()};
  render::PresentRect touched;
  bool covered = false;
  if (cx >= 1 && cy >= 1) {
    const render::PresentRect blit = render::Intersect({x, y, cx, cy}, whole);
    touched = blit;
    if (s_.BackStyle == 1 || s_.IsWindowed) {
      const render::PresentRect fill = render::Intersect(
          {0, 0, RoundHalfEven(static_cast<double>(s_.g.Info.StretchRatioX) * s_.g.Info.GifWidth),
           RoundHalfEven(static_cast<double>(s_.g.Info.StretchRatioY) * std::abs(s_.g.Info.GifHeight))},
          whole);
      touched = render::Unite(blit, fill);
      covered = render::Unite(blit, fill) == fill;
    }
  }
  // Room for put at least; keep, when the paint turns out not to cover its
  // rectangle, is checked when the picture is kept.
  const size_t bytes = static_cast<size_t>(std::max(touched.w, 0)) * static_cast<size_t>(std::max(touched.h, 0)) *
                       static_cast<size_t>(bits / 8);
  // Long unused entries make room; a loop's frames are each asked for about
  // three times per round (paint and dirty area).
  const uint64_t stale = 8 * static_cast<uint64_t>(s_.g.FrameCount()) + 64;
  render::Presented shown;
  if (touched.Empty() || !present_.Seen(key) || !present_.Admits(key, bytes, stale) ||
      !render::StartRecording(shown, touched, bits, !covered)) {
    BlitFrame(index, target, true, stretch, x, y, cx, cy);
    return;
  }
  BlitFrame(index, *shown.put, true, stretch, x, y, cx, cy, touched.x, touched.y);
  if (shown.keep) BlitFrame(index, *shown.keep, true, stretch, x, y, cx, cy, touched.x, touched.y);
  render::FinishRecording(shown);
  if (render::PresentCache::Entry* e = present_.Insert(key, shown, stale)) {
    render::Present(e->shown, target, clip);
  } else {
    render::Present(shown, target, clip);
  }
}

uint64_t ucAniGIF::ClearedComposition() const { return render::Digest(0xC1EA).Add(loadGeneration_).Value(); }

uint64_t ucAniGIF::FrameDigest(int32_t i) const {
  // Everything that decides frame i's pixels and colours: its place, its
  // strip area, its transparency and its colour table as it is now.
  const gif::FrameInfo& f = s_.g.Frames[i];
  render::Digest d(static_cast<uint64_t>(i));
  d.Add(static_cast<uint32_t>(f.Left)).Add(static_cast<uint32_t>(f.Top));
  d.Add(static_cast<uint32_t>(f.Width)).Add(static_cast<uint32_t>(f.Height));
  d.Add(static_cast<uint32_t>(f.BlockPos)).Add(static_cast<uint32_t>(f.ColorTable));
  d.Add(static_cast<uint64_t>(f.TransFlag) << 32 | static_cast<uint32_t>(f.TransIndex));
  d.Add(static_cast<uint32_t>(f.Disposal)).Add(s_.MaskColorTable.empty() ? 0 : 1).Add(mirrorGeneration_);
  const int32_t n = std::clamp(s_.g.ColorTables.Count(f.ColorTable), 0, 256);
  d.Add(static_cast<uint32_t>(n));
  if (f.ColorTable >= 0 && f.ColorTable < s_.g.ColorTables.TableCount() && n > 0)
    d.AddBytes(s_.g.ColorTables.Entries[static_cast<size_t>(f.ColorTable)].data(),
               sizeof(uint32_t) * static_cast<size_t>(n));
  return d.Value();
}

render::PresentCache::Key ucAniGIF::PresentKey(int32_t i, const render::Surface& target, uint64_t content) const {
  return PresentKeyFor(i, target.Width(), target.Height(), target.BitCount(), content);
}

render::PresentCache::Key ucAniGIF::PresentKeyFor(int32_t i, int32_t width, int32_t height, int bits,
                                                  uint64_t content) const {
  // The epoch: what applies to every frame of this GIF on this target.
  render::Digest e(loadGeneration_);
  e.Add(mirrorGeneration_).Add(static_cast<uint32_t>(width)).Add(static_cast<uint32_t>(height)).Add(bits);
  uint32_t rx;
  uint32_t ry;
  std::memcpy(&rx, &s_.g.Info.StretchRatioX, 4);
  std::memcpy(&ry, &s_.g.Info.StretchRatioY, 4);
  e.Add(rx).Add(ry).Add(static_cast<uint32_t>(s_.OffsetX)).Add(static_cast<uint32_t>(s_.OffsetY));
  e.Add(static_cast<uint32_t>(surface_.InnerWidth())).Add(static_cast<uint32_t>(surface_.InnerHeight()));
  e.Add(static_cast<uint32_t>(s_.g.Info.GifWidth)).Add(static_cast<uint32_t>(s_.g.Info.GifHeight));
  e.Add(static_cast<uint32_t>(s_.BackStyle)).Add(s_.IsWindowed ? 1 : 0).Add(OleToRgb(surface_.BackColor()));
  e.Add(s_.Composite ? 1 : 0).Add(s_.Mask ? 1 : 0);
  return {e.Value(), render::Digest(content).Add(static_cast<uint32_t>(i)).Value()};
}

render::PresentRect ucAniGIF::PendingDirtyRect() {
  const render::PresentRect whole{0, 0, surface_.InnerWidth(), surface_.InnerHeight()};
  const int32_t i = s_.CurrentFrame;
  if (!lastPresentedKnown_ || present_.Budget() == 0 || composeLoad_ != loadGeneration_ || !IsUserMode() || i < 1 ||
      i > s_.g.FrameCount() || i > s_.FramesBuilt || !s_.Strip)
    return whole;
  const render::PresentCache::Key key = PresentKeyFor(i, whole.w, whole.h, 32, NextContent(i));
  if (key == lastPresented_) return whole;
  render::PresentCache::Entry* next = present_.Find(key);
  render::PresentCache::Entry* last = next ? present_.Find(lastPresented_) : nullptr;
  if (!next || !last) return whole;
  if (!next->diffKnown || !(next->after == lastPresented_)) {
    next->diff = render::Difference(last->shown, next->shown);
    next->after = lastPresented_;
    next->diffKnown = true;
  }
  return next->diff;
}

bool ucAniGIF::ComposeFrameOnly(int32_t i) {
  if (i < 1 || i > s_.g.FrameCount() || i > s_.FramesBuilt || !s_.Strip) return false;
  // Without a composition a paint leaves nothing the next frame builds on.
  if (!s_.Composite) return true;
  if (!EnsureFramePixels(i)) return false;
  const gif::FrameInfo& f = s_.g.Frames[i];
  // PaintFrame's steps less its output blit, which only reads the composition.
  FlushPending();
  EnsureFramePixels(i);
  ComposeFrame(i, false);
  BlitFrame(i, *s_.Composite, false, false, f.Left, f.Top, f.Width, f.Height);
  if (f.Disposal == 2 || f.Disposal == 3) ComposeFrame(i, true);
  NoteComposed(i);
  return true;
}

void ucAniGIF::BlitFrame(int32_t index, render::Surface& target, bool toControl, bool stretch, int32_t x, int32_t y,
                         int32_t cx, int32_t cy, int32_t shiftX, int32_t shiftY) {
  if (cx < 1 || cy < 1) return;
  x -= shiftX;
  y -= shiftY;
  const int32_t fi = std::abs(index);
  const gif::FrameInfo& f = s_.g.Frames[fi];
  const render::StretchMode mode = stretch ? render::StretchMode::Halftone : render::StretchMode::Nearest;
  const int32_t gw = s_.g.Info.GifWidth;
  const int32_t gh = std::abs(s_.g.Info.GifHeight);

  if (toControl && (s_.BackStyle == 1 || s_.IsWindowed)) {
    const int32_t right = RoundHalfEven(static_cast<double>(s_.g.Info.StretchRatioX) * gw) - shiftX;
    const int32_t bottom = RoundHalfEven(static_cast<double>(s_.g.Info.StretchRatioY) * gh) - shiftY;
    // An unmasked composition copied over the whole fill leaves none of it
    // to see (unstretched, the copy ends with the composition).
    const bool covered = index < 0 && !s_.Mask && x <= -shiftX && y <= -shiftY &&
                         int64_t{x} + (stretch ? cx : std::min(cx, gw)) >= right &&
                         int64_t{y} + (stretch ? cy : std::min(cy, gh)) >= bottom;
    if (!covered) render::FillRect(target, -shiftX, -shiftY, right, bottom, OleToRgb(surface_.BackColor()));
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
  // Frames waiting to be drawn onto the composition go on as they are now.
  FlushPending();
  // Frames (and perhaps the composition) change: nothing presented so far
  // shows them any more.
  ++mirrorGeneration_;
  if (includeComposite && s_.Composite) composeDigest_ = render::Digest(composeDigest_).Add(0x3A1 + change).Value();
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
