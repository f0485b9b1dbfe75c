// Composition and painting: the frame or the composition onto the target, the
// composition kept by disposal method, presented frames replayed.
#include "render/composer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "render/raster_fast.h"
#include "render/scale.h"

namespace qm::render {

namespace {
// The composition's digest once a frame has been shown over `start`, the
// frame drawn onto it giving `mid`.
uint64_t DigestAfter(gif::DisposalMethod d, uint64_t start, uint64_t mid) {
  switch (d) {
    case gif::DisposalMethod::RestorePrevious:
      return start;  // exactly what was there before
    case gif::DisposalMethod::RestoreBackground:
      return Digest(mid).Add(2).Value();
    case gif::DisposalMethod::None:
    case gif::DisposalMethod::Keep:
      break;
  }
  return mid;
}
// The bounding box of the indices that differ between two w x h areas of
// an 8-bit surface starting at columns a and b. The first and last rows
// that differ bound it vertically; rows between them are only looked at
// outside the columns already known to differ.
PresentRect IndexDifference(const Surface& s, int32_t a, int32_t b, int32_t w, int32_t h) {
  const size_t n = static_cast<size_t>(w);
  auto row = [&](int32_t y, size_t from, size_t to) {  // first differing column in [from, to), else to
    const uint8_t* p = s.Line(y) + a;
    const uint8_t* q = s.Line(y) + b;
    size_t x = from;
    for (; x + 8 <= to; x += 8) {
      uint64_t u, v;
      std::memcpy(&u, p + x, 8);
      std::memcpy(&v, q + x, 8);
      if (u != v) break;
    }
    for (; x < to && p[x] == q[x]; ++x) {
    }
    return x;
  };
  auto rowBack = [&](int32_t y, size_t from, size_t to) {  // last differing column in [from, to), else from - 1
    const uint8_t* p = s.Line(y) + a;
    const uint8_t* q = s.Line(y) + b;
    size_t x = to;
    for (; x >= from + 8; x -= 8) {
      uint64_t u, v;
      std::memcpy(&u, p + x - 8, 8);
      std::memcpy(&v, q + x - 8, 8);
      if (u != v) break;
    }
    for (; x > from && p[x - 1] == q[x - 1]; --x) {
    }
    return static_cast<int64_t>(x) - 1;
  };
  auto same = [&](int32_t y) { return std::memcmp(s.Line(y) + a, s.Line(y) + b, n) == 0; };
  int32_t y0 = 0;
  while (y0 < h && same(y0)) ++y0;
  if (y0 == h) return {};
  int32_t y1 = h - 1;
  while (y1 > y0 && same(y1)) --y1;
  size_t x0 = n;
  int64_t x1 = -1;
  for (int32_t y = y0; y <= y1; ++y) {
    if (x0 > 0) x0 = std::min(x0, row(y, 0, x0));
    if (x1 < static_cast<int64_t>(n) - 1)
      x1 = std::max(x1, rowBack(y, static_cast<size_t>(std::max<int64_t>(x1 + 1, 0)), n));
  }
  return {static_cast<int>(x0), y0, static_cast<int>(x1 - static_cast<int64_t>(x0) + 1), y1 - y0 + 1};
}
}  // namespace

void Composer::LoadStripTable(const PaintInputs& in, const uint32_t* colors, int32_t n) {
  // Entries past the table's count show black, whatever an earlier table left.
  uint32_t table[256] = {};
  n = std::clamp(n, 0, 256);
  if (n > 0) std::memcpy(table, colors, static_cast<size_t>(n) * sizeof(uint32_t));
  if (in.pixels) in.pixels->LoadStripColors(table);
}

const gif::ColorTable* Composer::FrameColors(const PaintInputs& in, const gif::FrameInfo& f) const {
  if (f.ColorTable < 0 || f.ColorTable >= in.g->ColorTables.TableCount()) return nullptr;
  if (lateColors_ && f.ColorTable == lateTable_) return lateColors_;
  return &in.g->ColorTables.Entries[static_cast<size_t>(f.ColorTable)];
}

namespace {
int32_t CountOf(const gif::ColorTable* t) { return t ? static_cast<int32_t>((*t)[gif::kCountRow]) : 0; }
void NoteTable(const PaintInputs& in, int32_t table) {
  if (in.pixels) in.pixels->NoteStripColorsTable(table);
}
}  // namespace

bool Composer::CreateSurfaces(int32_t width, int32_t height, bool withMask) {
  composite_ = Surface::Create(width, height, 24);
  if (!composite_) return false;
  if (withMask) {
    mask_ = Surface::Create(width, height, 1);
    if (!mask_) return false;
    const uint32_t bw[2] = {0x000000, 0xFFFFFF};
    mask_->SetColorTable(0, 2, bw);
  }
  return true;
}

void Composer::Release() {
  composite_.reset();
  mask_.reset();
  maskColorTable_.clear();
}

const Presented* Composer::PaintDeferred(const PaintInputs& in, int32_t i, Surface& target, const PresentRect& clip) {
  deferPresent_ = true;
  deferred_ = nullptr;
  PaintFrame(in, i, target, clip);
  deferPresent_ = false;
  const Presented* out = deferred_;
  deferred_ = nullptr;
  return out;
}

bool Composer::PaintFrame(const PaintInputs& in, int32_t i, Surface& target, const PresentRect& clip) {
  if (!in.Paintable(i)) return false;
  if (!in.EnsurePixels(i)) return false;
  SyncPresentedToLoad(in);
  const float rx = in.g->Info.StretchRatioX;
  const float ry = in.g->Info.StretchRatioY;
  const bool stretch = rx != 1.0f || ry != 1.0f;
  const gif::FrameInfo& f = in.g->Frames[i];
  if (ShowsFromStrip(in, i, target.BitCount())) {
    const uint64_t content = NextContent(in, i);
    if (composite_) {
      // The composition is brought up to date only when a frame has to be
      // drawn from it again. This frame replaces all of it, so what waited
      // before it no longer matters, unless the frame puts that back.
      if (i == 1 || f.Disposes() != gif::DisposalMethod::RestorePrevious) pending_.clear();
      if (pending_.size() > 4 * static_cast<size_t>(in.g->FrameCount()) + 8) FlushPending(in);
      PendingCompose& p = pending_.emplace_back();
      p.frame = i;
      if (const gif::ColorTable* t = FrameColors(in, f)) p.colors = *t;
      const uint64_t start = StartOf(in, i);
      NoteAfter(i, start, DigestAfter(f.Disposes(), start, content));
    }
    if (target.BitCount() == 32 && target.Width() == in.innerWidth && target.Height() == in.innerHeight) {
      lastPresented_ = PresentKey(in, i, target, content);
      lastPresentedKnown_ = true;
      lastStripFrame_ = i;
      lastStripColors_ = ColorsDigest(in, f);
    }
    DrawFromStrip(in, i, target, clip);
    NoteShown(in, i, target);
    return true;
  }
  if (!composite_) {
    Show(in, Source::Frame, i, target, stretch,
         RoundHalfEven(static_cast<double>(rx) * (static_cast<double>(in.offsetX) + f.Left)),
         RoundHalfEven(static_cast<double>(ry) * (static_cast<double>(in.offsetY) + f.Top)),
         RoundHalfEven(static_cast<double>(rx) * f.Width), RoundHalfEven(static_cast<double>(ry) * f.Height),
         FrameDigest(in, i), clip);
    NoteShown(in, i, target);
    return true;
  }
  const uint64_t start = StartOf(in, i);
  const uint64_t mid = Digest(start).Add(FrameDigest(in, i)).Value();
  // The composition keeps the aspect its stretch mode promises: it covers the
  // scaled image, not the whole inner area.
  int32_t cx;
  int32_t cy;
  if (stretch) {
    cx = RoundHalfEven(static_cast<double>(rx) * in.g->Info.GifWidth);
    cy = RoundHalfEven(static_cast<double>(ry) * in.gifHeight);
  } else {
    cx = in.innerWidth;
    cy = in.innerHeight;
  }
  const bool keeps = present_.Budget() > 0 && (target.BitCount() == 24 || target.BitCount() == 32);
  PresentCache::Entry* kept = keeps ? present_.Find(PresentKey(in, i, target, mid), Shares(in)) : nullptr;
  if (kept) {
    // Shown from its kept picture: the composition is brought up to date
    // only when a frame has to be drawn from it again. Frame 1 clears it, so
    // nothing before it matters.
    if (i == 1) pending_.clear();
    if (pending_.size() > 4 * static_cast<size_t>(in.g->FrameCount()) + 8) FlushPending(in);
    PendingCompose& p = pending_.emplace_back();
    p.frame = i;
    if (const gif::ColorTable* t = FrameColors(in, f)) p.colors = *t;
    // Frames decoded on demand soon leave their slots: drawn later, each
    // would be decoded again, and a paint that comes to draw from the
    // composition would decode all that waited at once.
    if (in.pixels && in.pixels->DecodesOnDemand() && in.pixels->ColumnOf(i) >= 0) FlushPending(in);
    if (target.BitCount() == 32 && target.Width() == in.innerWidth && target.Height() == in.innerHeight) {
      lastPresented_ = kept->key;
      lastPresentedKnown_ = true;
      lastStripFrame_ = 0;
    }
    if (deferPresent_ && !kept->shown->keep) {
      deferred_ = kept->shown.get();
    } else {
      Present(*kept->shown, target, clip);
    }
  } else {
    CatchUpBefore(in, i);
    // Frames drawn while flushing may have taken the place of frame i's pixels.
    in.EnsurePixels(i);
    ComposeFrame(in, i, ComposeStep::BeforeDraw);
    DrawOntoComposition(in, i);
    Show(in, Source::Composition, i, target, stretch, in.offsetX, in.offsetY, cx, cy, mid, clip);
    if (gif::UndoneAfterShown(f.Disposes())) ComposeFrame(in, i, ComposeStep::AfterShown);
  }
  NoteAfter(i, start, DigestAfter(f.Disposes(), start, mid));
  NoteShown(in, i, target);
  return true;
}

uint64_t Composer::StartOf(const PaintInputs& in, int32_t i) const {
  if (i == 1) return ClearedComposition(in);
  // Drawn again right after it was drawn, a frame leaves the composition as
  // the first drawing did, and shows the same: its own pixels over what was
  // there, or, where it was undone, what was there. Only a frame whose area
  // went to the background shows that cleared area through its transparent
  // pixels the second time. Counted from where the first drawing began, the
  // two share their key (a see-through paint draws each frame twice).
  const gif::FrameInfo& f = in.g->Frames[i];
  if (i == againFrame_ && composeDigest_ == againAfter_ &&
      !(f.Disposes() == gif::DisposalMethod::RestoreBackground && f.TransFlag == 1))
    return againStart_;
  return composeDigest_;
}

void Composer::NoteAfter(int32_t i, uint64_t start, uint64_t after) {
  composeDigest_ = after;
  againFrame_ = i;
  againStart_ = start;
  againAfter_ = after;
}

void Composer::NoteShown(const PaintInputs& in, int32_t i, const Surface& target) {
  if (target.BitCount() != 32 || target.Width() != in.innerWidth || target.Height() != in.innerHeight) return;
  lastShownFrame_ = i;
  lastComposedAfter_ = composeDigest_;
}

PresentRect Composer::ComposedBox(const PaintInputs& in, int32_t i, const PresentCache::Key& key) const {
  // Unstretched, a paint after the last one on the host changes at most the
  // new frame's rectangle and, where the last frame was undone after it was
  // shown, that one's: frames are drawn whole, the fill stays the same.
  const PresentRect whole{0, 0, in.innerWidth, in.innerHeight};
  const int32_t j = lastShownFrame_;
  if (j < 1 || j > in.FrameCount() || key.epoch != lastPresented_.epoch) return whole;
  if (in.g->Info.StretchRatioX != 1.0f || in.g->Info.StretchRatioY != 1.0f) return whole;
  auto at = [&](const gif::FrameInfo& f) {
    return PresentRect{in.offsetX + f.Left, in.offsetY + f.Top, f.Width, f.Height};
  };
  const gif::FrameInfo& fi = in.g->Frames[i];
  const gif::FrameInfo& fj = in.g->Frames[j];
  if (!composite_) return Intersect(Unite(at(fi), at(fj)), whole);
  // Only when the composition is as that paint left it (frame 1 clears it).
  if (i == 1 || composeDigest_ != lastComposedAfter_) return whole;
  const PresentRect extent{in.offsetX, in.offsetY, in.g->Info.GifWidth, in.gifHeight};
  PresentRect box = Intersect(at(fi), extent);
  if (gif::UndoneAfterShown(fj.Disposes())) box = Unite(box, Intersect(at(fj), extent));
  return Intersect(box, Intersect(StripCopy(in), whole));
}

void Composer::SyncPresentedToLoad(const PaintInputs& in) {
  if (composeLoad_ == in.load) return;
  // Another GIF: nothing presented or composed before belongs to it.
  composeLoad_ = in.load;
  composeDigest_ = Digest(0xF7E5).Add(in.load).Add(instance_).Value();
  againFrame_ = 0;
  present_.Clear();
  pending_.clear();
  lastPresentedKnown_ = false;
  lastStripFrame_ = 0;
  lastShownFrame_ = 0;
  stripDiffs_.clear();
}

void Composer::NoteComposed(const PaintInputs& in, int32_t i) {
  SyncPresentedToLoad(in);
  const uint64_t start = StartOf(in, i);
  const uint64_t mid = Digest(start).Add(FrameDigest(in, i)).Value();
  NoteAfter(i, start, DigestAfter(in.g->Frames[i].Disposes(), start, mid));
}

void Composer::CatchUpBefore(const PaintInputs& in, int32_t i) {
  // Frame 1 starts from a cleared composition: what waited before it would
  // be drawn only to be cleared (a loop of frames shown from kept pictures
  // leaves up to all of them waiting).
  if (i == 1) {
    pending_.clear();
  } else {
    FlushPending(in);
  }
}

void Composer::FlushPending(const PaintInputs& in) {
  if (composeLoad_ != in.load || !composite_) pending_.clear();
  for (const PendingCompose& p : pending_) {
    if (p.frame < 1 || p.frame > in.g->FrameCount() || p.frame > in.framesBuilt) continue;
    if (!in.EnsurePixels(p.frame)) continue;
    const gif::FrameInfo& f = in.g->Frames[p.frame];
    if (f.ColorTable >= 0 && f.ColorTable < in.g->ColorTables.TableCount()) {
      lateTable_ = f.ColorTable;
      lateColors_ = &p.colors;
    }
    NoteTable(in, gif::ColorTableSet::kNoTableLoaded);
    ComposeFrame(in, p.frame, ComposeStep::BeforeDraw);
    DrawOntoComposition(in, p.frame);
    if (gif::UndoneAfterShown(f.Disposes())) ComposeFrame(in, p.frame, ComposeStep::AfterShown);
    lateTable_ = -1;
    lateColors_ = nullptr;
  }
  NoteTable(in, gif::ColorTableSet::kNoTableLoaded);
  pending_.clear();
}

uint64_t Composer::NextContent(const PaintInputs& in, int32_t i) const {
  if (!composite_) return FrameDigest(in, i);
  return Digest(StartOf(in, i)).Add(FrameDigest(in, i)).Value();
}

const Presented* Composer::KeptForPaint(const PaintInputs& in, int32_t i, int32_t width, int32_t height) {
  if (present_.Budget() == 0 || composeLoad_ != in.load || !in.userMode || !in.Paintable(i)) return nullptr;
  PresentCache::Entry* e = present_.Find(PresentKeyFor(in, i, width, height, 32, NextContent(in, i)), Shares(in));
  return e && !e->shown->keep ? e->shown.get() : nullptr;
}

PresentRect Composer::OpaqueAreaOfPaint(const PaintInputs& in, int32_t i, int32_t width, int32_t height) {
  if (const Presented* kept = KeptForPaint(in, i, width, height)) return kept->rect;
  // A frame from the strip: its copy, when its pixels are there to copy.
  if (!in.userMode || width != in.innerWidth || height != in.innerHeight || !ShowsFromStrip(in, i, 32) || !in.pixels ||
      in.pixels->ColumnOf(i) < 0)
    return {};
  return Intersect(StripCopy(in), {0, 0, width, height});
}

void Composer::Show(const PaintInputs& in, Source what, int32_t i, Surface& target, bool stretch, int32_t x, int32_t y,
                    int32_t cx, int32_t cy, uint64_t content, const PresentRect& clip) {
  const int bits = target.BitCount();
  // The dirty area is worked out for the host's surface: a paint onto
  // anything else (a scratch, a tool's target) does not change what it shows.
  const bool onHost = bits == 32 && target.Width() == in.innerWidth && target.Height() == in.innerHeight;
  if (onHost) lastStripFrame_ = 0;
  if (present_.Budget() == 0 || (bits != 24 && bits != 32)) {
    if (onHost) lastPresentedKnown_ = false;
    BlitFrame(in, what, i, target, Onto::Control, stretch, x, y, cx, cy);
    return;
  }
  const PresentCache::Key key = PresentKey(in, i, target, content);
  if (onHost) {
    lastPresented_ = key;
    lastPresentedKnown_ = true;
  }
  if (PresentCache::Entry* e = present_.Find(key, Shares(in))) {
    if (deferPresent_ && !e->shown->keep) {
      deferred_ = e->shown.get();
    } else {
      Present(*e->shown, target, clip);
    }
    return;
  }
  // What the paint can touch: the blit and, painting opaquely, the fill.
  const PresentRect whole{0, 0, target.Width(), target.Height()};
  PresentRect touched;
  bool covered = false;
  if (cx >= 1 && cy >= 1) {
    const PresentRect blit = Intersect({x, y, cx, cy}, whole);
    touched = blit;
    if (in.Opaque()) {
      const PresentRect fill =
          Intersect({0, 0, RoundHalfEven(static_cast<double>(in.g->Info.StretchRatioX) * in.g->Info.GifWidth),
                     RoundHalfEven(static_cast<double>(in.g->Info.StretchRatioY) * in.gifHeight)},
                    whole);
      touched = Unite(blit, fill);
      covered = Unite(blit, fill) == fill;
    }
  }
  // Room for put at least; keep, when the paint turns out not to cover its
  // rectangle, is checked when the picture is kept.
  const size_t bytes = static_cast<size_t>(std::max(touched.w, 0)) * static_cast<size_t>(std::max(touched.h, 0)) *
                       static_cast<size_t>(bits / 8);
  // Long unused entries make room; a loop's frames are each asked for about
  // three times per round (paint and dirty area).
  const uint64_t stale = 8 * static_cast<uint64_t>(in.g->FrameCount()) + 64;
  Presented shown;
  if (touched.Empty() || !present_.Seen(key) || !present_.Admits(key, bytes, stale) ||
      !StartRecording(shown, touched, bits, !covered)) {
    const PresentRect part = Intersect(clip, whole);
    if (!stretch && bits == 32 && target.TopDown() && part != whole) {
      // Unstretched, only the asked-for part: drawn into a view of it.
      if (part.Empty()) return;
      if (std::unique_ptr<Surface> view =
              Surface::View(target.Line(part.y) + static_cast<size_t>(part.x) * 4, part.w, part.h, target.Stride())) {
        BlitFrame(in, what, i, *view, Onto::Control, false, x, y, cx, cy, part.x, part.y);
        return;
      }
    }
    BlitFrame(in, what, i, target, Onto::Control, stretch, x, y, cx, cy);
    return;
  }
  BlitFrame(in, what, i, *shown.put, Onto::Control, stretch, x, y, cx, cy, touched.x, touched.y);
  if (shown.keep) BlitFrame(in, what, i, *shown.keep, Onto::Control, stretch, x, y, cx, cy, touched.x, touched.y);
  FinishRecording(shown);
  if (PresentCache::Entry* e = present_.Insert(key, shown, stale, Shares(in))) {
    Present(*e->shown, target, clip);
  } else {
    Present(shown, target, clip);
  }
}

uint64_t Composer::NextInstance() {
  static std::atomic<uint64_t> count{0};
  return ++count;
}

uint64_t Composer::Frames(const PaintInputs& in) const {
  return Shares(in) ? Digest(0x5EA1).Add(in.sharedFrames).Value() : in.load;
}

uint64_t Composer::ClearedComposition(const PaintInputs& in) const { return Digest(0xC1EA).Add(Frames(in)).Value(); }

uint64_t Composer::FrameDigest(const PaintInputs& in, int32_t i) const {
  // Everything that decides frame i's pixels and colours: its place, its
  // strip area, its transparency and its colour table as it is now.
  const gif::FrameInfo& f = in.g->Frames[i];
  Digest d(static_cast<uint64_t>(i));
  d.Add(static_cast<uint32_t>(f.Left)).Add(static_cast<uint32_t>(f.Top));
  d.Add(static_cast<uint32_t>(f.Width)).Add(static_cast<uint32_t>(f.Height));
  d.Add(static_cast<uint32_t>(f.BlockPos)).Add(static_cast<uint32_t>(f.ColorTable));
  d.Add(static_cast<uint64_t>(f.TransFlag) << 32 | static_cast<uint32_t>(f.TransIndex));
  d.Add(static_cast<uint32_t>(f.Disposal)).Add(maskColorTable_.empty() ? 0 : 1).Add(mirrorGeneration_);
  const gif::ColorTable* colors = FrameColors(in, f);
  const int32_t n = std::clamp(CountOf(colors), 0, 256);
  d.Add(static_cast<uint32_t>(n));
  if (colors && n > 0) d.AddBytes(colors->data(), sizeof(uint32_t) * static_cast<size_t>(n));
  return d.Value();
}

PresentCache::Key Composer::PresentKey(const PaintInputs& in, int32_t i, const Surface& target,
                                       uint64_t content) const {
  return PresentKeyFor(in, i, target.Width(), target.Height(), target.BitCount(), content);
}

PresentCache::Key Composer::PresentKeyFor(const PaintInputs& in, int32_t i, int32_t width, int32_t height, int bits,
                                          uint64_t content) const {
  // The epoch: what applies to every frame of this GIF on this target.
  Digest e(Frames(in));
  e.Add(mirrorGeneration_).Add(static_cast<uint32_t>(width)).Add(static_cast<uint32_t>(height)).Add(bits);
  uint32_t rx;
  uint32_t ry;
  std::memcpy(&rx, &in.g->Info.StretchRatioX, 4);
  std::memcpy(&ry, &in.g->Info.StretchRatioY, 4);
  e.Add(rx).Add(ry).Add(static_cast<uint32_t>(in.offsetX)).Add(static_cast<uint32_t>(in.offsetY));
  e.Add(static_cast<uint32_t>(in.innerWidth)).Add(static_cast<uint32_t>(in.innerHeight));
  e.Add(static_cast<uint32_t>(in.g->Info.GifWidth)).Add(static_cast<uint32_t>(in.g->Info.GifHeight));
  e.Add(static_cast<uint32_t>(in.backStyle)).Add(in.isWindowed ? 1 : 0).Add(in.backRgb);
  e.Add(composite_ ? 1 : 0).Add(mask_ ? 1 : 0);
  return {e.Value(), Digest(content).Add(static_cast<uint32_t>(i)).Value()};
}

PresentRect Composer::PendingDirtyRect(const PaintInputs& in, int32_t i) { return Bounds(PendingDirtyParts(in, i)); }

std::vector<PresentRect> Composer::PendingDirtyParts(const PaintInputs& in, int32_t i) {
  const PresentRect whole{0, 0, in.innerWidth, in.innerHeight};
  const auto one = [](const PresentRect& r) { return r.Empty() ? std::vector<PresentRect>{} : std::vector{r}; };
  if (!lastPresentedKnown_ || present_.Budget() == 0 || composeLoad_ != in.load || !in.userMode || !in.Paintable(i))
    return one(whole);
  const PresentCache::Key key = PresentKeyFor(in, i, whole.w, whole.h, 32, NextContent(in, i));
  if (key == lastPresented_) return one(whole);
  if (lastStripFrame_ != 0 && ShowsFromStrip(in, i, 32)) {
    const PresentRect r = StripDifference(in, i, key);
    return one(r == whole ? ComposedBox(in, i, key) : r);
  }
  PresentCache::Entry* next = present_.Find(key, Shares(in));
  PresentCache::Entry* last = next ? present_.Find(lastPresented_, Shares(in)) : nullptr;
  if (!next || !last) return one(ComposedBox(in, i, key));
  if (!next->diffKnown || !(next->after == lastPresented_)) {
    next->diff = ChangedParts(*last->shown, *next->shown);
    next->after = lastPresented_;
    next->diffKnown = true;
  }
  return next->diff;
}

bool Composer::ComposeFrameOnly(const PaintInputs& in, int32_t i) {
  if (!in.Paintable(i)) return false;
  // Without a composition a paint leaves nothing the next frame builds on.
  if (!composite_) return true;
  if (!in.EnsurePixels(i)) return false;
  const gif::FrameInfo& f = in.g->Frames[i];
  // PaintFrame's steps less its output blit, which only reads the composition.
  CatchUpBefore(in, i);
  in.EnsurePixels(i);
  ComposeFrame(in, i, ComposeStep::BeforeDraw);
  DrawOntoComposition(in, i);
  if (gif::UndoneAfterShown(f.Disposes())) ComposeFrame(in, i, ComposeStep::AfterShown);
  NoteComposed(in, i);
  return true;
}

bool Composer::PaintUnscaled(const PaintInputs& in, int32_t i, Surface& target) {
  if (!in.Paintable(i)) return false;
  if (!in.EnsurePixels(i)) return false;
  const gif::FrameInfo& f = in.g->Frames[i];
  // The blits onto the target are not "to the control": no background fill.
  if (!composite_) {
    BlitFrame(in, Source::Frame, i, target, Onto::Plain, false, f.Left, f.Top, f.Width, f.Height);
    return true;
  }
  CatchUpBefore(in, i);
  in.EnsurePixels(i);
  ComposeFrame(in, i, ComposeStep::BeforeDraw);
  DrawOntoComposition(in, i);
  BlitFrame(in, Source::Composition, i, target, Onto::Plain, false, 0, 0, in.g->Info.GifWidth, in.gifHeight);
  if (gif::UndoneAfterShown(f.Disposes())) ComposeFrame(in, i, ComposeStep::AfterShown);
  NoteComposed(in, i);
  return true;
}

void Composer::DrawOntoComposition(const PaintInputs& in, int32_t i) {
  const gif::FrameInfo& f = in.g->Frames[i];
  BlitFrame(in, Source::Frame, i, *composite_, Onto::Plain, false, f.Left, f.Top, f.Width, f.Height);
}

void Composer::BlitFrame(const PaintInputs& in, Source what, int32_t i, Surface& target, Onto onto, bool stretch,
                         int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t shiftX, int32_t shiftY) {
  if (cx < 1 || cy < 1) return;
  x -= shiftX;
  y -= shiftY;
  const gif::FrameInfo& f = in.g->Frames[i];
  const StretchMode mode = stretch ? StretchMode::Halftone : StretchMode::Nearest;
  const int32_t gw = in.g->Info.GifWidth;
  const int32_t gh = in.gifHeight;

  if (onto == Onto::Control && in.Opaque()) {
    const int32_t right = RoundHalfEven(static_cast<double>(in.g->Info.StretchRatioX) * gw) - shiftX;
    const int32_t bottom = RoundHalfEven(static_cast<double>(in.g->Info.StretchRatioY) * gh) - shiftY;
    // An unmasked composition copied over the whole fill leaves none of it
    // to see (unstretched, the copy ends with the composition).
    const bool covered = what == Source::Composition && !mask_ && x <= -shiftX && y <= -shiftY &&
                         int64_t{x} + (stretch ? cx : std::min(cx, gw)) >= right &&
                         int64_t{y} + (stretch ? cy : std::min(cy, gh)) >= bottom;
    if (!covered) FillRect(target, -shiftX, -shiftY, right, bottom, in.backRgb);
  }

  const Surface* source;
  int32_t sx, sy, sw, sh;
  RasterOp op;
  if (what == Source::Composition) {
    source = composite_.get();
    sx = 0;
    sy = 0;
    sw = gw;
    sh = gh;
    if (mask_) {
      if (stretch) {
        // Mask AND and colours OR in one pass over the target.
        StretchBltMasked(target, x, y, cx, cy, *source, *mask_, sx, sy, sw, sh, mode);
        return;
      } else {
        BitBlt(target, x, y, cx, cy, *mask_, 0, 0, RasterOp::And);
      }
      op = RasterOp::Or;
    } else {
      op = RasterOp::Copy;
    }
  } else {
    source = in.strip;
    sx = f.BlockPos;
    sy = 0;
    sw = f.Width;
    sh = f.Height;
    const gif::ColorTable* frameColors = FrameColors(in, f);
    const int32_t n = CountOf(frameColors);
    const uint32_t* colors = frameColors ? frameColors->data() : nullptr;
    if (f.TransFlag == 1 && !maskColorTable_.empty()) {
      maskColorTable_[f.TransIndex] = 0xFFFFFF;
      LoadStripTable(in, maskColorTable_.data(), n);
      maskColorTable_[f.TransIndex] = 0;
      if (stretch) {
        StretchBlt(target, x, y, cx, cy, *in.strip, sx, sy, sw, sh, RasterOp::And, mode);
      } else {
        BitBlt(target, x, y, cx, cy, *in.strip, sx, sy, RasterOp::And);
      }
      uint32_t table[256] = {};
      if (colors) std::memcpy(table, colors, sizeof(uint32_t) * static_cast<size_t>(std::clamp(n, 0, 256)));
      table[f.TransIndex] = 0;
      LoadStripTable(in, table, n);
      NoteTable(in, gif::ColorTableSet::kNoTableLoaded);
      op = RasterOp::Or;
    } else {
      UseFrameColors(in, f);
      op = RasterOp::Copy;
    }
  }
  if (stretch) {
    StretchBlt(target, x, y, cx, cy, *source, sx, sy, sw, sh, op, mode);
  } else {
    BitBlt(target, x, y, cx, cy, *source, sx, sy, op);
  }
}

void Composer::UseFrameColors(const PaintInputs& in, const gif::FrameInfo& f) {
  if (in.pixels && f.ColorTable == in.pixels->StripColorsTable()) return;
  const gif::ColorTable* colors = FrameColors(in, f);
  LoadStripTable(in, colors ? colors->data() : nullptr, CountOf(colors));
  NoteTable(in, f.ColorTable);
}

bool Composer::ShowsFromStrip(const PaintInputs& in, int32_t i, int bits) const {
  if (present_.Budget() == 0 || (bits != 24 && bits != 32) || !in.Paintable(i)) return false;
  if (in.g->Info.StretchRatioX != 1.0f || in.g->Info.StretchRatioY != 1.0f) return false;
  const gif::FrameInfo& f = in.g->Frames[i];
  return f.TransFlag != 1 && f.Left == 0 && f.Top == 0 && f.Width == in.g->Info.GifWidth && f.Height == in.gifHeight;
}

PresentRect Composer::StripCopy(const PaintInputs& in) const {
  // As the composition is copied: at the offsets, the inner size cut to the
  // extent (nothing at all when that is empty); without a composition, as
  // the frame is: all of it.
  const int32_t gw = in.g->Info.GifWidth;
  const int32_t gh = in.gifHeight;
  if (!composite_) return {in.offsetX, in.offsetY, gw, gh};
  return {in.offsetX, in.offsetY, std::min(in.innerWidth, gw), std::min(in.innerHeight, gh)};
}

void Composer::DrawFromStrip(const PaintInputs& in, int32_t i, Surface& target, const PresentRect& clip) {
  const gif::FrameInfo& f = in.g->Frames[i];
  const int32_t gw = in.g->Info.GifWidth;
  const int32_t gh = in.gifHeight;
  const PresentRect at = StripCopy(in);
  if (at.Empty()) return;
  const int32_t cw = at.w;
  const int32_t ch = at.h;
  const PresentRect whole{0, 0, target.Width(), target.Height()};
  const PresentRect area = Intersect(clip, whole);
  if (area.Empty()) return;
  if (in.Opaque()) {
    // The background under the extent shows where the copy leaves it.
    const bool covered =
        in.offsetX <= 0 && in.offsetY <= 0 && int64_t{in.offsetX} + cw >= gw && int64_t{in.offsetY} + ch >= gh;
    const PresentRect fill = Intersect({0, 0, gw, gh}, area);
    if (!covered && !fill.Empty()) FillRect(target, fill.x, fill.y, fill.x + fill.w, fill.y + fill.h, in.backRgb);
  }
  const PresentRect copy = Intersect({in.offsetX, in.offsetY, cw, ch}, area);
  if (copy.Empty()) return;
  UseFrameColors(in, f);
  BitBlt(target, copy.x, copy.y, copy.w, copy.h, *in.strip, f.BlockPos + (copy.x - in.offsetX), copy.y - in.offsetY,
         RasterOp::Copy);
}

uint64_t Composer::ColorsDigest(const PaintInputs& in, const gif::FrameInfo& f) const {
  const gif::ColorTable* colors = FrameColors(in, f);
  const int32_t n = std::clamp(CountOf(colors), 0, 256);
  Digest d(static_cast<uint32_t>(n));
  if (colors && n > 0) d.AddBytes(colors->data(), sizeof(uint32_t) * static_cast<size_t>(n));
  return d.Value();
}

PresentRect Composer::StripDifference(const PaintInputs& in, int32_t i, const PresentCache::Key& key) {
  const PresentRect whole{0, 0, in.innerWidth, in.innerHeight};
  const int32_t j = lastStripFrame_;
  // Both from the strip, on the same target with the same settings, and
  // both frames' pixels still there to compare.
  if (j == 0 || !ShowsFromStrip(in, i, 32) || !in.Paintable(j) || key.epoch != lastPresented_.epoch || !in.pixels)
    return whole;
  // The same two pictures again (a later loop): the same difference.
  const uint64_t pair = Digest(lastPresented_.epoch).Add(lastPresented_.content).Add(key.content).Value();
  if (const auto known = stripDiffs_.find(pair); known != stripDiffs_.end()) return known->second;
  const int32_t a = in.pixels->ColumnOf(j);
  const int32_t b = in.pixels->ColumnOf(i);
  if (a < 0 || b < 0) return whole;
  const int32_t gw = in.g->Info.GifWidth;
  const int32_t gh = in.gifHeight;
  const PresentRect copy = Intersect(StripCopy(in), whole);
  PresentRect diff = copy;
  if (ColorsDigest(in, in.g->Frames[i]) == lastStripColors_) {
    // The same colours: a pixel changes where its index does.
    diff = {};
    const PresentRect changed = IndexDifference(*in.strip, a, b, gw, gh);
    if (!changed.Empty())
      diff = Intersect({in.offsetX + changed.x, in.offsetY + changed.y, changed.w, changed.h}, copy);
  }
  if (stripDiffs_.size() >= 4096) stripDiffs_.clear();
  stripDiffs_.emplace(pair, diff);
  return diff;
}

void Composer::ComposeFrame(const PaintInputs& in, int32_t i, ComposeStep step) {
  const gif::FrameInfo& f = in.g->Frames[i];
  Surface& comp = *composite_;
  const int32_t gw = comp.Width();
  const int32_t gh = comp.Height();
  // The frame's rectangle within the composition.
  const int32_t left = std::clamp(f.Left, 0, gw);
  const int32_t top = std::clamp(f.Top, 0, gh);
  const int32_t right = std::clamp(static_cast<int32_t>(std::min<int64_t>(int64_t{f.Left} + f.Width, gw)), left, gw);
  const int32_t bottom = std::clamp(static_cast<int32_t>(std::min<int64_t>(int64_t{f.Top} + f.Height, gh)), top, gh);

  if (step == ComposeStep::AfterShown) {
    if (f.Disposes() == gif::DisposalMethod::RestoreBackground) {
      FillRect(comp, f.Left, f.Top, f.Left + f.Width, f.Top + f.Height, 0x000000);
      if (mask_) FillRect(*mask_, f.Left, f.Top, f.Left + f.Width, f.Top + f.Height, 0xFFFFFF);
    } else if (f.Disposes() == gif::DisposalMethod::RestorePrevious) {
      const size_t rowBytes = static_cast<size_t>(right - left) * 3;
      size_t k = 0;
      // A frame wholly outside the composition saved nothing.
      for (int32_t y = top; rowBytes > 0 && y < bottom && k + rowBytes <= savedPixels_.size(); ++y, k += rowBytes)
        std::memcpy(comp.Line(y) + 3 * left, &savedPixels_[k], rowBytes);
      if (mask_ && right > left) {
        const size_t b0 = static_cast<size_t>(left / 8);
        const size_t mBytes = static_cast<size_t>((right - 1) / 8) - b0 + 1;
        k = 0;
        for (int32_t y = top; y < bottom && k + mBytes <= savedMask_.size(); ++y, k += mBytes)
          std::memcpy(mask_->Line(y) + b0, &savedMask_[k], mBytes);
      }
    }
    return;
  }

  if (i == 1) {
    std::memset(comp.Bits(), 0, comp.SizeBytes());
    if (mask_) std::memset(mask_->Bits(), 0xFF, mask_->SizeBytes());
  }
  if (f.Disposes() == gif::DisposalMethod::RestorePrevious) {
    const size_t rowBytes = static_cast<size_t>(right - left) * 3;
    savedPixels_.resize(rowBytes * static_cast<size_t>(bottom - top));
    size_t k = 0;
    for (int32_t y = top; rowBytes > 0 && y < bottom; ++y, k += rowBytes)
      std::memcpy(&savedPixels_[k], comp.Line(y) + 3 * left, rowBytes);
    savedMask_.clear();
    if (mask_ && right > left) {
      const size_t b0 = static_cast<size_t>(left / 8);
      const size_t mBytes = static_cast<size_t>((right - 1) / 8) - b0 + 1;
      savedMask_.resize(mBytes * static_cast<size_t>(bottom - top));
      k = 0;
      for (int32_t y = top; y < bottom; ++y, k += mBytes) std::memcpy(&savedMask_[k], mask_->Line(y) + b0, mBytes);
    }
  }
  if (mask_ && !maskColorTable_.empty()) {
    const int32_t n = CountOf(FrameColors(in, f));
    if (f.TransFlag == 1) maskColorTable_[f.TransIndex] = 0xFFFFFF;
    LoadStripTable(in, maskColorTable_.data(), n);
    if (f.TransFlag == 1) maskColorTable_[f.TransIndex] = 0;
    BitBlt(*mask_, f.Left, f.Top, f.Width, f.Height, *in.strip, f.BlockPos, 0,
           f.TransFlag == 1 ? RasterOp::And : RasterOp::Copy);
    NoteTable(in, gif::ColorTableSet::kNoTableLoaded);
  }
}

void Composer::Mirrored(const PaintInputs& in, Mirror change, bool includeComposition) {
  // Frames (and perhaps the composition) change: nothing presented so far
  // shows them any more.
  ++mirrorGeneration_;
  if (!includeComposition || !composite_) return;
  composeDigest_ = Digest(composeDigest_).Add(0x3A1 + static_cast<uint64_t>(change)).Value();
  const int32_t gw = in.g->Info.GifWidth;
  const int32_t gh = in.gifHeight;
  const bool lr = FlipsLeftRight(change);
  const bool tb = FlipsTopBottom(change);
  const int32_t sx = lr ? gw - 1 : 0;
  const int32_t sw = lr ? -gw : gw;
  const int32_t sy = tb ? gh - 1 : 0;
  const int32_t sh = tb ? -gh : gh;
  StretchBlt(*composite_, 0, 0, gw, gh, *composite_, sx, sy, sw, sh, RasterOp::Copy);
  if (mask_) StretchBlt(*mask_, 0, 0, gw, gh, *mask_, sx, sy, sw, sh, RasterOp::Copy);
}

}  // namespace qm::render
