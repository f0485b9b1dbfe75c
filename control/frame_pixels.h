// The frames' pixels: every frame decoded once into the 8-bit strip of
// indices, or, beyond the frame-store budget, kept compressed and decoded on
// demand into a few slots. The control drives the build (its timers decide
// when a slice runs); painting asks for pixels through render's
// FramePixelSource.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "control/frame_store.h"
#include "control/shared_frames.h"
#include "gif/gif_data.h"
#include "gif/picture_decoder.h"
#include "render/composer.h"
#include "render/mirror.h"
#include "render/raster.h"

namespace qm::render {
struct ComposePlan;
}  // namespace qm::render

namespace qm {

struct FramePixelsLedger;

// Bytes of a surface as the raster layer lays it out; the largest value for
// sizes it cannot make, so that every budget refuses them.
uint64_t SurfaceBytes(int bitCount, int64_t width, int64_t height);

class FramePixels final : public render::FramePixelSource {
 public:
  // `g` is the frame table the pixels belong to: a built frame's BlockPos
  // names its column in the strip (or its slot's). `currentFrame` (the frame
  // on screen: its slot is spared, prefetch starts there) and `mirrorFlags`
  // (the stored mirror style, which built frames take) are read at each call.
  FramePixels(gif::GifData& g, const int32_t& currentFrame, const int32_t& mirrorFlags);
  ~FramePixels();
  FramePixels(const FramePixels&) = delete;
  FramePixels& operator=(const FramePixels&) = delete;

  // Where frames live: the strip of every frame (no slots), or a few slots
  // beside the compressed stream.
  struct Layout {
    int32_t slotCount = 0;
    int64_t slotWidth = 0;
  };
  // The layout within the budgets, given what else the load allocates
  // (`fixedBytes`); none when the load passes the memory budget.
  // `streamBytes`: the compressed stream's size, which slots keep beside them.
  static std::optional<Layout> Choose(const gif::GifData& g, const render::ComposePlan& plan, bool userMode,
                                      uint64_t fixedBytes, uint64_t streamBytes, int64_t frameStoreBudget,
                                      int64_t memoryBudget);
  // The same with the frame table's own stream (GifBytes).
  static std::optional<Layout> Choose(const gif::GifData& g, const render::ComposePlan& plan, bool userMode,
                                      uint64_t fixedBytes, int64_t frameStoreBudget, int64_t memoryBudget) {
    return Choose(g, plan, userMode, fixedBytes, g.GifBytes.size(), frameStoreBudget, memoryBudget);
  }
  // Makes the strip (its table the identity ramp), the one-frame stream and,
  // with slots, the frame store; false when one cannot be made. A strip of
  // every frame in run mode is the shared one of the stream, unless the
  // frames are mirrored.
  bool Create(const render::ComposePlan& plan, const Layout& layout, bool userMode);
  bool Create(const render::ComposePlan& plan, const Layout& layout) { return Create(plan, layout, false); }
  // Drops everything (a reset before a load).
  void Reset();

  // The stream and its parse as other controls with the same bytes see
  // them; set before Create. Null for a load of its own (design mode).
  void Share(std::shared_ptr<SharedGif> gif) { gif_ = std::move(gif); }
  const SharedGif* Shared() const { return gif_.get(); }
  // What names these frames among controls of this thread that show the
  // same bytes unmirrored: the shared stream's serial; 0 when the frames
  // are this control's alone (design mode, or mirrored).
  uint64_t SharedFrames() const;
  // Whether the strip's indices are the shared strip's.
  bool SharesStrip() const { return shared_ != nullptr; }
  // The compressed stream the frames come from.
  const std::vector<uint8_t>& StreamBytes() const { return gif_ ? gif_->Bytes() : g_.GifBytes; }
  // The shared stream's bytes are those of `file` as it is now.
  void NoteFile(const gif::FileIdentity& file) {
    if (gif_) FrameCache::NoteFile(*gif_, file);
  }
  // The bytes lent to the shared stream by `from` become its own.
  void HandOverBytes(std::vector<uint8_t>& from) {
    if (gif_) gif_->TakeBytes(from);
  }
  // Bytes of the decoded frames (strip or slots) this control alone holds;
  // a shared strip is counted apart, once.
  uint64_t OwnDecodedBytes() const;
  // The strip's indices become the control's own copy (before it mirrors
  // them); false when the copy cannot be made.
  bool Unshare();
  // Gives the strip of every frame back: frames stay compressed and are
  // decoded on demand into a few slots, with the same pixels. False when
  // it cannot (no strip of every frame, or no stream to decode from).
  bool GiveBack();
  bool CanGiveBack() const;
  // Frames given back return to the strip: at once when the shared strip of
  // the stream is complete, or, with `decode`, by decoding it anew within
  // `room` bytes.
  bool TakeBack(bool decode, uint64_t room);
  bool GivenBack() const { return givenBack_; }
  // Frames a load keeps compressed for want of room under the process
  // budget count as given back: they return when there is room.
  void NoteGivenBack() { givenBack_ = store_ != nullptr && gif_ != nullptr; }

  // What the process budget weighs: whether the control is hidden, and a
  // stamp of when it was last shown (higher is later).
  void SetHidden(bool hidden) { hidden_ = hidden; }
  void NoteShown();
  uint64_t ShownStamp() const { return shown_; }

  // The process-wide budget of decoded frames, in bytes; every control's
  // strip or slots count, a shared strip once.
  static constexpr int64_t kDefaultProcessBudget = int64_t{512} << 20;
  static void SetProcessBudget(int64_t bytes);
  static int64_t ProcessBudget();
  static uint64_t ProcessDecodedBytes();
  // Room for `need` more bytes, made by giving back the frames of other
  // controls (hidden first, then the least recently shown) as far as
  // needed: the bytes left under the budget (possibly below `need`).
  static int64_t MakeRoom(uint64_t need, const FramePixels* asking);
  // Gives frames back until the decoded bytes are within the budget, then
  // lets controls whose shared strip is complete take it back.
  static void KeepWithinBudget();

  const render::Surface* Strip() const { return strip_.get(); }
  // Painting loads colour tables into the strip.
  render::Surface* Strip() { return strip_.get(); }
  // The frame store; null while the strip holds every frame.
  const FrameStore* Store() const { return store_.get(); }
  bool OnDemand() const { return store_ != nullptr; }
  // Frames 1..Built() have a place in the strip, or are decoded on demand.
  int32_t Built() const { return built_; }

  // Builds frame i whole (decoded into the strip; with a store, only marked
  // built, its pixels come on demand).
  void BuildFrame(int32_t i);
  // Builds frames in order up to frame `last`, so that it has pixels.
  void BuildUpTo(int32_t last);
  // Builds every frame not built yet at once.
  void BuildAll();
  // One slice of the background build, of `sliceMicros` (0: one whole
  // frame); true once every frame is built.
  bool BuildSlice(int32_t sliceMicros);
  // Frames kept compressed: whether the frame on screen or the next ones
  // wait to be decoded ahead.
  bool WantsPrefetch() const;
  // One slice of decoding ahead, of `sliceMicros` (0: one whole frame).
  void PrefetchSlice(int32_t sliceMicros);
  // The build is over: with a store in run mode, the compressed stream moves
  // out of the frame table into the store; the one-frame stream and the
  // table's image spans go.
  void EndBuild(bool userMode);
  // Flips frame i's position and, where held, its pixels by `change`.
  void MirrorFrame(int32_t i, render::Mirror change);
  // Frames kept compressed: decodes built frame k apart into dst (row r at
  // dst + r * rowStep), unmirrored, leaving the slots as they are; false
  // without a frame store.
  bool DecodeApart(int32_t k, uint8_t* dst, ptrdiff_t rowStep) const;

  // render::FramePixelSource.
  bool Ensure(int32_t i) override;
  int32_t ColumnOf(int32_t i) const override;
  bool DecodesOnDemand() const override { return store_ != nullptr; }
  void LoadStripColors(const uint32_t* table) override;
  int32_t StripColorsTable() const override { return g_.ColorTables.Stamp; }
  void NoteStripColorsTable(int32_t table) override { g_.ColorTables.Stamp = table; }

 private:
  // A frame being decoded a slice at a time: into the strip of every frame
  // (slot -1) while frames 2..N are built, or into a slot of the frame store.
  using DecodeJob = FrameDecodeJob;

  // StartStripFrame places frame i in the strip; StartSlotFrame takes a slot
  // for it.
  void StartStripFrame(int32_t i);
  void StartSlotFrame(int32_t i);
  void OpenJob(int32_t firstBlock, std::vector<uint8_t>& frameGif);
  // Runs the job until `until`; true when its pixels are in place.
  bool RunJob(std::chrono::steady_clock::time_point until);
  // Completes a finished job: the frame counts as built, or held by its slot.
  void EndJob();
  // The frame on screen and the next ones, nearest first: the first of them
  // that is built but not held by a slot, or 0.
  int32_t NextToPrefetch() const;
  render::Mirror Style() const;
  const gif::OneBased<gif::ImageSpan>& StreamSpans() const { return gif_ ? gif_->g.ImageSpans : g_.ImageSpans; }
  // Shared strip: frames decoded there count as built here, up to `last`.
  void TakeSharedFrames(int32_t last);
  // Frames kept compressed from now on, in slots of the widest frame.
  bool MakeStore(int32_t slotCount);
  void AttachShared(std::shared_ptr<SharedStrip> strip);

  gif::GifData& g_;
  const int32_t& currentFrame_;
  const int32_t& mirrorFlags_;

  std::unique_ptr<render::Surface> strip_;  // 8-bit strip of colour indices
  std::unique_ptr<FrameStore> store_;
  std::vector<uint8_t> frameGif_;  // the one-frame stream handed to the decoder
  int32_t built_ = 0;
  std::unique_ptr<DecodeJob> job_;

  std::shared_ptr<SharedGif> gif_;
  std::shared_ptr<SharedStrip> shared_;  // strip_ aliases its pixels
  // The controls of the thread this one was made on.
  std::shared_ptr<FramePixelsLedger> ledger_;
  bool userMode_ = false;
  bool givenBack_ = false;
  bool hidden_ = false;
  uint64_t shown_ = 0;
};

}  // namespace qm
