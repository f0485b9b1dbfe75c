// Composition and painting: colour tables into the strip, transparency
// masks, the composition surface kept by disposal method, stretching onto
// the target, and the presented frames kept at the output size. The
// composer owns the composition, its mask and what it knows of them; the
// frames, their strip and the settings come in with every call.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "gif/gif_data.h"
#include "render/mirror.h"
#include "render/present_cache.h"
#include "render/raster.h"

namespace qm::render {

// The frames' pixels in the strip, as painting asks for them.
class FramePixelSource {
 public:
  // Puts frame i's pixels in the strip (a frame kept compressed is decoded
  // now); false when it cannot.
  virtual bool Ensure(int32_t i) = 0;
  // Where frame i's pixels are in the strip now, decoding nothing; -1 when
  // they are not there.
  virtual int32_t ColumnOf(int32_t i) const = 0;
  // Whether frames are kept compressed and decoded on demand into a few
  // slots (a frame's pixels are then at hand only for a while).
  virtual bool DecodesOnDemand() const { return false; }
  // The strip's colours: all 256 entries replaced by `table`, and which of
  // the GIF's tables they came from (gif::ColorTableSet::kNoTableLoaded:
  // none), so that a draw with the same table loads nothing.
  virtual void LoadStripColors(const uint32_t* table) = 0;
  virtual int32_t StripColorsTable() const = 0;
  virtual void NoteStripColorsTable(int32_t table) = 0;

 protected:
  ~FramePixelSource() = default;
};

// What painting reads of the control, gathered for each call.
struct PaintInputs {
  // Frames, colour tables and extent, read only: painting changes the
  // strip's colours through `pixels`.
  const gif::GifData* g = nullptr;
  const Surface* strip = nullptr;
  int32_t framesBuilt = 0;  // frames 1..framesBuilt have a place in the strip
  int32_t gifHeight = 0;    // the extent's height, positive
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  int32_t backStyle = 0;  // 1: the background is filled first
  bool isWindowed = false;
  uint32_t backRgb = 0;  // the background colour, 0x00RRGGBB
  // The control's inner area: the size of the target the host paints.
  int32_t innerWidth = 0;
  int32_t innerHeight = 0;
  bool userMode = false;  // asked for by KeptForPaint and PendingDirtyRect only
  uint64_t load = 0;      // the load the frames belong to
  // The frames as every control of this thread showing the same bytes,
  // unmirrored, has them (0: the frames are this control's alone). Kept
  // pictures of such frames are shared between those controls.
  uint64_t sharedFrames = 0;
  // The frames' pixels and the strip's colours. Null: every built frame is
  // in the strip already, and nothing changes the strip's colours.
  FramePixelSource* pixels = nullptr;

  bool Opaque() const { return backStyle == 1 || isWindowed; }
  // Frame i's pixels put in the strip; false when they cannot be.
  bool EnsurePixels(int32_t i) const { return pixels == nullptr || pixels->Ensure(i); }
  int32_t FrameCount() const { return g->FrameCount(); }
  // A frame painting may use: built and with a strip.
  bool Paintable(int32_t i) const { return i >= 1 && i <= FrameCount() && i <= framesBuilt && strip != nullptr; }
};

class Composer {
 public:
  // The composition of a GIF's extent, with a mask when frames leave parts
  // transparent; false when a surface cannot be made.
  bool CreateSurfaces(int32_t width, int32_t height, bool withMask);
  // Frames with a transparent colour, or a mask, need the mask's table.
  void UseMaskTable() { maskColorTable_.assign(256, 0); }
  // Drops the composition and its mask (a reset before a load).
  void Release();

  const Surface* Composite() const { return composite_.get(); }
  const Surface* Mask() const { return mask_.get(); }

  // Paints frame i (with the composition, when there is one) onto target,
  // within clip where it can. False when frame i cannot be painted.
  bool PaintFrame(const PaintInputs& in, int32_t i, Surface& target, const PresentRect& clip);
  // As PaintFrame; a kept picture that covers its part opaquely is not
  // drawn but returned, for the caller to draw from; null otherwise.
  const Presented* PaintDeferred(const PaintInputs& in, int32_t i, Surface& target, const PresentRect& clip);
  // PaintFrame's steps on the composition, drawing nothing.
  bool ComposeFrameOnly(const PaintInputs& in, int32_t i);
  // Frame i at the GIF's extent: no stretch, offsets or background fill.
  bool PaintUnscaled(const PaintInputs& in, int32_t i, Surface& target);

  // Frames shown from kept pictures are drawn onto the composition now.
  void FlushPending(const PaintInputs& in);
  // The frames were mirrored by `change`; the composition too when asked.
  void Mirrored(const PaintInputs& in, Mirror change, bool includeComposition);

  // For frame i on a 32-bit target of the inner size: the part that painting
  // it now would change after the last such paint (the whole area when that
  // is not known), and the kept picture it would show when that covers its
  // part opaquely.
  PresentRect PendingDirtyRect(const PaintInputs& in, int32_t i);
  // The same area as parts that leave out most of what does not change.
  std::vector<PresentRect> PendingDirtyParts(const PaintInputs& in, int32_t i);
  const Presented* KeptForPaint(const PaintInputs& in, int32_t i, int32_t width, int32_t height);
  // Where painting frame i now onto a 32-bit target of this size sets
  // every pixel opaquely, whatever the target held; empty when not known.
  PresentRect OpaqueAreaOfPaint(const PaintInputs& in, int32_t i, int32_t width, int32_t height);

  void SetPresentCacheBudget(size_t bytes) { present_.SetBudget(bytes); }
  // What the process budget of kept pictures weighs (PresentCache::SetStanding).
  void SetPresentStanding(bool hidden, uint64_t shown) { present_.SetStanding(hidden, shown); }
  const PresentCache& Cache() const { return present_; }

 private:
  // What BlitFrame draws: frame i from the strip, or the composition with
  // frame i the latest drawn onto it.
  enum class Source { Frame, Composition };
  // Onto the control's own target the background fill applies; onto the
  // composition or a tool's target it does not.
  enum class Onto { Control, Plain };
  // The steps of ComposeFrame: before frame i is drawn onto the composition,
  // and its disposal once it has been shown.
  enum class ComposeStep { BeforeDraw, AfterShown };

  void LoadStripTable(const PaintInputs& in, const uint32_t* colors, int32_t n);
  // Frame f's colour table as painting sees it (a pending frame's own while
  // it is composed late), or null.
  const gif::ColorTable* FrameColors(const PaintInputs& in, const gif::FrameInfo& f) const;
  // The strip's table set to frame f's colours, for an opaque copy.
  void UseFrameColors(const PaintInputs& in, const gif::FrameInfo& f);
  // shiftX/shiftY move what is drawn on the control (fill and blit) by
  // minus that much, for drawing into a part of the target.
  void BlitFrame(const PaintInputs& in, Source what, int32_t i, Surface& target, Onto onto, bool stretch, int32_t x,
                 int32_t y, int32_t cx, int32_t cy, int32_t shiftX = 0, int32_t shiftY = 0);
  // Frame i onto the composition at its own place, unscaled.
  void DrawOntoComposition(const PaintInputs& in, int32_t i);
  void ComposeFrame(const PaintInputs& in, int32_t i, ComposeStep step);
  // Brings the composition up to date for drawing frame i onto it.
  void CatchUpBefore(const PaintInputs& in, int32_t i);

  // Presented frames.
  uint64_t FrameDigest(const PaintInputs& in, int32_t i) const;
  PresentCache::Key PresentKey(const PaintInputs& in, int32_t i, const Surface& target, uint64_t content) const;
  PresentCache::Key PresentKeyFor(const PaintInputs& in, int32_t i, int32_t width, int32_t height, int bits,
                                  uint64_t content) const;
  uint64_t ClearedComposition(const PaintInputs& in) const;
  // The content digest of painting frame i now.
  uint64_t NextContent(const PaintInputs& in, int32_t i) const;
  // Starts the presented frames and the composition's digest afresh for a
  // new load (once per load).
  void SyncPresentedToLoad(const PaintInputs& in);
  // For code that draws frame i onto the composition itself (flushing the
  // waiting frames first): the composition's digest follows.
  void NoteComposed(const PaintInputs& in, int32_t i);
  // Frame i is an unstretched opaque copy of the whole extent onto a target
  // the cache could keep: it is drawn straight from the strip, as cheap as a
  // kept picture, and none is kept for it.
  bool ShowsFromStrip(const PaintInputs& in, int32_t i, int bits) const;
  // Draws such a frame within clip: exactly what the composition, with the
  // frame drawn onto it, would show.
  void DrawFromStrip(const PaintInputs& in, int32_t i, Surface& target, const PresentRect& clip);
  // Where such a frame is copied onto the control's target, uncut.
  PresentRect StripCopy(const PaintInputs& in) const;
  uint64_t ColorsDigest(const PaintInputs& in, const gif::FrameInfo& f) const;
  // The part of the host's target where showing frame i from the strip
  // after the last one shown from it changes a pixel.
  PresentRect StripDifference(const PaintInputs& in, int32_t i, const PresentCache::Key& key);
  // A paint of frame i onto the host's target: what ComposedBox starts from.
  void NoteShown(const PaintInputs& in, int32_t i, const Surface& target);
  // Where on the host's target showing frame i after the last frame shown
  // there can change a pixel, by the frames' rectangles.
  PresentRect ComposedBox(const PaintInputs& in, int32_t i, const PresentCache::Key& key) const;
  // Draws frame i (or the composition) onto the control's target as
  // BlitFrame does, through the presented frames where it can.
  void Show(const PaintInputs& in, Source what, int32_t i, Surface& target, bool stretch, int32_t x, int32_t y,
            int32_t cx, int32_t cy, uint64_t content, const PresentRect& clip);

  std::unique_ptr<Surface> composite_;    // 24-bit composition
  std::unique_ptr<Surface> mask_;         // 1-bit: 0 opaque, 1 transparent
  std::vector<uint32_t> maskColorTable_;  // 256 entries while a GIF needs it

  // Buffers of one paint, kept to avoid an allocation per paint.
  std::vector<uint8_t> savedPixels_;
  std::vector<uint8_t> savedMask_;

  // Presented frames, and what the composition holds: a digest of the
  // frames drawn onto it since it was last cleared, with their colours and
  // disposals, for the load it belongs to.
  PresentCache present_;
  uint64_t composeDigest_ = 0;
  uint64_t composeLoad_ = UINT64_MAX;
  uint64_t mirrorGeneration_ = 0;
  // The last frame drawn onto the composition, the digest it was drawn
  // over and the digest it left (see StartOf).
  int32_t againFrame_ = 0;
  uint64_t againStart_ = 0;
  uint64_t againAfter_ = 0;
  // The composition's digest to draw frame i over.
  uint64_t StartOf(const PaintInputs& in, int32_t i) const;
  // Frame i drawn over `start` left `after`.
  void NoteAfter(int32_t i, uint64_t start, uint64_t after);
  // Sets this composer's compositions apart until frame 1 clears them.
  const uint64_t instance_ = NextInstance();
  static uint64_t NextInstance();
  // Whether this paint's pictures mean the same to every control with the
  // same shared frames, and what names its GIF in their keys.
  bool Shares(const PaintInputs& in) const { return in.sharedFrames != 0 && mirrorGeneration_ == 0; }
  uint64_t Frames(const PaintInputs& in) const;
  bool lastPresentedKnown_ = false;
  // Frames shown from kept pictures whose drawing onto the composition
  // waits until a frame is drawn from it again.
  struct PendingCompose {
    int32_t frame = 0;
    gif::ColorTable colors{};
  };
  std::vector<PendingCompose> pending_;
  // While a pending frame is composed: its table number and its colours as
  // they were when it was shown, which painting uses for that table.
  int32_t lateTable_ = -1;
  const gif::ColorTable* lateColors_ = nullptr;
  bool deferPresent_ = false;
  const Presented* deferred_ = nullptr;
  PresentCache::Key lastPresented_;
  // The frame last shown on the host straight from the strip (0: the last
  // one was not), with its colours then.
  int32_t lastStripFrame_ = 0;
  // The frame last painted on the host, and the composition's digest after it.
  int32_t lastShownFrame_ = 0;
  uint64_t lastComposedAfter_ = 0;
  uint64_t lastStripColors_ = 0;
  // StripDifference's results, by the digest of the two keys.
  std::unordered_map<uint64_t, PresentRect> stripDiffs_;
};

}  // namespace qm::render
