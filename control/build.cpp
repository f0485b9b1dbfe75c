// Frame build: every frame decoded once into the 8-bit strip of indices, or,
// beyond the frame-store budget, kept compressed and decoded on demand.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

#include "control/ucanigif.h"
#include "gif/picture_decoder.h"
#include "render/compose_plan.h"
#include "render/frame_stream.h"
#include "render/scale.h"

namespace qm {

namespace {

// Decoded frames a frame store holds at most: the one on screen and the
// next few, decoded ahead while the animation waits.
constexpr int32_t kMaxSlots = 4;

// Bytes of a surface as the raster layer lays it out; the largest value for
// sizes it cannot make, so that every budget refuses them.
uint64_t SurfaceBytes(int bitCount, int64_t width, int64_t height) {
  constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max() / 4;
  if (width < 1 || height < 1) return 0;
  if (width > std::numeric_limits<int32_t>::max() || height > std::numeric_limits<int32_t>::max()) return kNever;
  const size_t row = render::BytesPerRow(bitCount, static_cast<int>(width));
  if (row == 0) return kNever;
  const uint64_t total = uint64_t{row} * static_cast<uint64_t>(height);
  return total / static_cast<uint64_t>(height) == row ? std::min(total, kNever) : kNever;
}

// Flips the indices of one frame's area of the strip in place.
void FlipArea(render::Surface& strip, int32_t column, int32_t w, int32_t h, render::Mirror change) {
  if (change == render::Mirror::None || w < 1 || h < 1) return;
  int32_t sx = column, sw = w, sy = 0, sh = h;
  if (render::FlipsLeftRight(change)) {
    sx = column + w - 1;
    sw = -w;
  }
  if (render::FlipsTopBottom(change)) {
    sy = h - 1;
    sh = -h;
  }
  render::StretchBlt(strip, column, 0, w, h, strip, sx, sy, sw, sh, render::RasterOp::Copy);
}

void LoadRamp(render::Surface& strip) {
  uint32_t ramp[256];
  for (uint32_t i = 0; i < 256; ++i) ramp[i] = i;
  strip.SetColorTable(0, 256, ramp);
}

}  // namespace

bool ucAniGIF::BuildFrames(bool firstPass) {
  const int32_t n = s_.g.FrameCount();
  if (n < 1) return false;
  if (!firstPass) {
    if (n != 1 && s_.Strip && !s_.Store) LoadRamp(*s_.Strip);
    s_.g.ColorTables.ForgetLoadedTable();
    BuildUpTo(n);
    FinishBuild();
    return true;
  }

  const bool userMode = IsUserMode();
  const render::ComposePlan plan = render::PlanComposition(s_.g, userMode);

  // What the load allocates, against the budgets: the strip of every frame
  // while it fits, else a few slots beside the compressed stream; then the
  // composition, its mask and the target painted: the control's inner area,
  // or the GIF's extent when the control takes that size itself.
  const int64_t gw = s_.g.Info.GifWidth;
  const int64_t gh = ExtentHeight();
  const uint64_t memoryBudget = static_cast<uint64_t>(std::max<int64_t>(memory_.memoryBudget, 0));
  const uint64_t storeBudget = static_cast<uint64_t>(std::max<int64_t>(memory_.frameStoreBudget, 0));
  const bool sizesItself = !userMode || render::AutoSizeOf(s_.StretchFlags);
  const uint64_t target =
      sizesItself ? SurfaceBytes(32, gw, gh)
                  : SurfaceBytes(32, std::max(surface_.InnerWidth(), 1), std::max(surface_.InnerHeight(), 1));
  const uint64_t fixed =
      (plan.composite ? SurfaceBytes(24, gw, gh) : 0) + (plan.mask ? SurfaceBytes(1, gw, gh) : 0) + target;
  const uint64_t stripBytes = SurfaceBytes(8, plan.stripWidth, plan.stripHeight);
  int32_t slots = 0;  // 0: the strip of every frame
  int64_t slotWidth = 0;
  if (!userMode || n == 1) {
    // The strip is frame 1 alone and cannot be kept any smaller: only the
    // memory budget applies.
    if (stripBytes + fixed > memoryBudget) {
      buildFailure_ = LoadFailure::OverBudget;
      return false;
    }
  } else if (stripBytes > storeBudget || stripBytes + fixed > memoryBudget) {
    for (int32_t i = 1; i <= n; ++i) slotWidth = std::max<int64_t>(slotWidth, s_.g.Frames[i].Width);
    slots = std::min(kMaxSlots, n);
    while (slots > 1 && SurfaceBytes(8, slots * slotWidth, plan.stripHeight) > storeBudget) --slots;
    const uint64_t window = SurfaceBytes(8, slots * slotWidth, plan.stripHeight);
    if (window + fixed + s_.g.GifBytes.size() > memoryBudget) {
      buildFailure_ = LoadFailure::OverBudget;
      return false;
    }
  }
  buildFailure_ = LoadFailure::NoSurface;  // what any later refusal is

  if (plan.composite && !composer_.CreateSurfaces(static_cast<int32_t>(gw), static_cast<int32_t>(gh), plan.mask))
    return false;

  // The strip: every frame side by side (or the slots), indices in an 8-bit
  // surface whose table starts as the identity ramp.
  const int64_t stripWidth = slots > 0 ? slots * slotWidth : plan.stripWidth;
  if (stripWidth > std::numeric_limits<int32_t>::max() || plan.stripHeight > std::numeric_limits<int32_t>::max())
    return false;
  s_.Strip = render::Surface::Create(static_cast<int32_t>(stripWidth), static_cast<int32_t>(plan.stripHeight), 8);
  if (!s_.Strip) return false;
  LoadRamp(*s_.Strip);
  if (plan.anyTransparent || plan.anyRestores || plan.mask) composer_.UseMaskTable();

  if (!render::PrepareFrameStream(s_.g, s_.FrameGif)) return false;
  if (slots > 0) {
    s_.Store = std::make_unique<FrameStore>();
    s_.Store->slotWidth = static_cast<int32_t>(slotWidth);
    s_.Store->slotFrame.assign(static_cast<size_t>(slots), 0);
    s_.Store->firstBlock.reserve(static_cast<size_t>(n));
    for (int32_t i = 1; i <= n; ++i) s_.Store->firstBlock.push_back(s_.g.Frames[i].BlockPos);
  }
  s_.g.ColorTables.ForgetLoadedTable();
  BuildFrame(1);
  s_.CurrentFrame = 1;
  EnsureFramePixels(1);

  if (userMode) {
    const uint64_t generation = loadGeneration_;
    std::shared_ptr<bool> alive = alive_;
    UserControl_Resize();
    if (!*alive || generation != loadGeneration_) return true;
    if (BuildsDuringLoad(s_.DelayMode)) {
      BuildFrames(false);
    } else if (n == 1) {
      FinishBuild();
    } else {
      // Frame 1 carries the stored mirror style already; the marker says so
      // to whoever reads Mirrored meanwhile.
      s_.MirrorFlags |= render::kMirrorFirstFrameMarker;
      if (!SetFrameTimer(TimerRequest::StartBuild)) FinishBuild();
    }
  } else {
    // Design mode sizes the control to the GIF for this one resize.
    const int32_t saved = s_.StretchFlags;
    s_.StretchFlags = render::StretchFlagsOf(render::ScaleMode::GifSize, false);
    std::shared_ptr<bool> alive = alive_;
    UserControl_Resize();
    if (!*alive) return true;
    s_.StretchFlags = saved;
    FinishBuild();
  }
  return true;
}

void ucAniGIF::DecodeFrame(int32_t i, int32_t firstBlock, std::vector<uint8_t>& frameGif, uint8_t* dst,
                           ptrdiff_t rowStep, int32_t w, int32_t h) const {
  const gif::FrameInfo& f = s_.g.Frames[i];
  const bool kept = s_.Store && s_.Store->ownsStream;
  const std::vector<uint8_t>& bytes = kept ? s_.Store->bytes : s_.g.GifBytes;
  const gif::OneBased<gif::ImageSpan>& spans = kept ? s_.Store->spans : s_.g.ImageSpans;
  size_t length = 0;
  if (i <= spans.UBound()) length = render::AssembleFrameStream(bytes, spans[i], firstBlock, f.ColorTable, frameGif);
  // A refused frame shows index 0 throughout, not the rows decoded before
  // the decoder gave up.
  if (length == 0 || !gif::DecodeFirstImageInto(frameGif.data(), length, dst, rowStep, w, h)) {
    for (int32_t y = 0; y < h; ++y) std::memset(dst + y * rowStep, 0, static_cast<size_t>(w));
  }
}

void ucAniGIF::OpenJob(int32_t firstBlock, std::vector<uint8_t>& frameGif) {
  DecodeJob& job = *job_;
  const bool kept = s_.Store && s_.Store->ownsStream;
  const std::vector<uint8_t>& bytes = kept ? s_.Store->bytes : s_.g.GifBytes;
  const gif::OneBased<gif::ImageSpan>& spans = kept ? s_.Store->spans : s_.g.ImageSpans;
  const int32_t i = job.frame;
  size_t length = 0;
  if (i <= spans.UBound())
    length = render::AssembleFrameStream(bytes, spans[i], firstBlock, s_.g.Frames[i].ColorTable, frameGif);
  job.running = length > 0 && job.decoder.Open(frameGif.data(), length, job.dst, job.rowStep, job.width, job.height);
  if (!job.running) {
    for (int32_t y = 0; y < job.height; ++y) std::memset(job.dst + y * job.rowStep, 0, static_cast<size_t>(job.width));
  }
}

bool ucAniGIF::RunJob(std::chrono::steady_clock::time_point until) {
  DecodeJob& job = *job_;
  // Rows per check of the clock: a few hundred microseconds of a wide frame.
  constexpr int kRows = 16;
  while (job.running) {
    const gif::ImageRowDecoder::Status status = job.decoder.Decode(kRows);
    if (status == gif::ImageRowDecoder::Status::Failed) {
      // A refused frame shows index 0 throughout, not the rows decoded
      // before the decoder gave up.
      for (int32_t y = 0; y < job.height; ++y)
        std::memset(job.dst + y * job.rowStep, 0, static_cast<size_t>(job.width));
    }
    if (status != gif::ImageRowDecoder::Status::More) {
      job.running = false;
      break;
    }
    if (std::chrono::steady_clock::now() >= until) break;
  }
  return !job.running;
}

void ucAniGIF::EndJob() {
  const std::unique_ptr<DecodeJob> job = std::move(job_);
  if (!job || job->running) return;
  const int32_t i = job->frame;
  if (job->slot < 0) {
    s_.FramesBuilt = std::max(s_.FramesBuilt, i);
    // Built frames carry the stored mirror style, whatever changed it while
    // the build went on.
    MirrorFrame(i, render::MirrorStyleOf(s_.MirrorFlags));
    return;
  }
  if (!s_.Store || !s_.Strip) return;
  gif::FrameInfo& f = s_.g.Frames[i];
  const int32_t column = s_.Store->Column(job->slot);
  s_.Store->slotFrame[static_cast<size_t>(job->slot)] = i;
  f.BlockPos = column;
  // The decoded pixels take the style the frame's position already has.
  if (job->width == f.Width && job->height == f.Height)
    FlipArea(*s_.Strip, column, f.Width, f.Height, render::MirrorStyleOf(s_.MirrorFlags));
}

void ucAniGIF::StartStripFrame(int32_t i) {
  gif::FrameInfo& f = s_.g.Frames[i];
  const int32_t firstBlock = f.BlockPos;
  const int32_t column = i == 1 ? 0 : s_.g.Frames[i - 1].Width + s_.g.Frames[i - 1].BlockPos;
  f.BlockPos = column;
  job_ = std::make_unique<DecodeJob>();
  job_->frame = i;
  job_->slot = -1;
  if (!s_.Strip) return;
  // The strip is bottom-up: picture line 0 is the last row in memory.
  job_->width = std::min(f.Width, s_.Strip->Width() - column);
  job_->height = std::min(f.Height, s_.Strip->Height());
  if (job_->width < 1 || job_->height < 1) return;
  job_->dst = s_.Strip->Line(0) + column;
  job_->rowStep = -static_cast<ptrdiff_t>(s_.Strip->Stride());
  OpenJob(firstBlock, s_.FrameGif);
}

void ucAniGIF::StartSlotFrame(int32_t i) {
  FrameStore& st = *s_.Store;
  const gif::FrameInfo& f = s_.g.Frames[i];
  const int32_t slot = st.SlotFor(s_.CurrentFrame, s_.g.FrameCount());
  st.slotFrame[static_cast<size_t>(slot)] = 0;
  const int32_t column = st.Column(slot);
  job_ = std::make_unique<DecodeJob>();
  job_->frame = i;
  job_->slot = slot;
  job_->width = std::min(f.Width, s_.Strip->Width() - column);
  job_->height = std::min(f.Height, s_.Strip->Height());
  if (job_->width < 1 || job_->height < 1) return;
  job_->dst = s_.Strip->Line(0) + column;
  job_->rowStep = -static_cast<ptrdiff_t>(s_.Strip->Stride());
  OpenJob(st.firstBlock[static_cast<size_t>(i - 1)], st.ownsStream ? st.frameGif : s_.FrameGif);
}

void ucAniGIF::BuildFrame(int32_t i) {
  if (s_.Store) {
    // Pixels come on demand; the frame takes the stored mirror style now.
    s_.FramesBuilt = std::max(s_.FramesBuilt, i);
    MirrorFrame(i, render::MirrorStyleOf(s_.MirrorFlags));
    return;
  }
  StartStripFrame(i);
  RunJob(std::chrono::steady_clock::time_point::max());
  EndJob();
}

void ucAniGIF::BuildUpTo(int32_t last) {
  last = std::min(last, s_.g.FrameCount());
  while (s_.FramesBuilt < last) {
    if (job_ && job_->slot < 0) {
      RunJob(std::chrono::steady_clock::time_point::max());
      EndJob();
    } else {
      BuildFrame(s_.FramesBuilt + 1);
    }
  }
}

void ucAniGIF::OnBuildTick() {
  const int32_t n = s_.g.FrameCount();
  const bool stripJob = job_ && job_->slot < 0;
  if (s_.FramesBuilt <= 1 && !stripJob) {
    if (n != 1 && s_.Strip && !s_.Store) LoadRamp(*s_.Strip);
    s_.g.ColorTables.ForgetLoadedTable();
  }
  // Frames 2..N in slices of rows, so that painting, input and other timers
  // get their turn between them. A slice of 0 builds one whole frame.
  using Clock = std::chrono::steady_clock;
  if (memory_.buildSliceMicros <= 0) {
    BuildUpTo(s_.FramesBuilt + 1);
  } else {
    const Clock::time_point until = Clock::now() + std::chrono::microseconds(memory_.buildSliceMicros);
    while (s_.FramesBuilt < n) {
      if (s_.Store) {
        BuildFrame(s_.FramesBuilt + 1);
      } else {
        if (!job_) StartStripFrame(s_.FramesBuilt + 1);
        if (RunJob(until)) EndJob();
      }
      if (Clock::now() >= until) break;
    }
  }
  if (s_.FramesBuilt < n) {
    scheduler_.ContinueBuild();
    return;
  }
  scheduler_.BuildDone();
  FinishBuild();
}

bool ucAniGIF::EnsureFramePixels(int32_t i) {
  if (!s_.Store) return true;
  if (i < 1 || i > s_.FramesBuilt || !s_.Strip) return false;
  FrameStore& st = *s_.Store;
  if (st.SlotOf(i) < 0) {
    // Wanted now: finish it if it is on its way, else drop what is.
    if (!job_ || job_->frame != i) StartSlotFrame(i);
    RunJob(std::chrono::steady_clock::time_point::max());
    EndJob();
  }
  const int32_t slot = st.SlotOf(i);
  if (slot < 0) return false;
  s_.g.Frames[i].BlockPos = st.Column(slot);
  return true;
}

int32_t ucAniGIF::StripColumnOf(int32_t i) const {
  if (i < 1 || i > s_.FramesBuilt || !s_.Strip) return -1;
  if (!s_.Store) return s_.g.Frames[i].BlockPos;
  const int32_t slot = s_.Store->SlotOf(i);
  return slot < 0 ? -1 : s_.Store->Column(slot);
}

void ucAniGIF::MirrorFrame(int32_t i, render::Mirror change) {
  if (change == render::Mirror::None) return;
  gif::FrameInfo& f = s_.g.Frames[i];
  const int32_t gw = s_.g.Info.GifWidth;
  const int32_t gh = ExtentHeight();
  if (render::FlipsLeftRight(change)) f.Left = gw - (f.Width + f.Left);
  if (render::FlipsTopBottom(change)) f.Top = gh - (f.Top + f.Height);
  if (!s_.Strip) return;
  if (s_.Store) {
    const int32_t slot = s_.Store->SlotOf(i);
    if (slot >= 0) FlipArea(*s_.Strip, s_.Store->Column(slot), f.Width, f.Height, change);
  } else {
    FlipArea(*s_.Strip, f.BlockPos, f.Width, f.Height, change);
  }
}

namespace {
// The frame on screen and the next ones, nearest first: the first of them
// that is built but not held by a slot, or 0.
int32_t NextToPrefetch(const ucAniGIFState& s) {
  const int32_t n = s.g.FrameCount();
  const int32_t ahead = std::min<int32_t>(static_cast<int32_t>(s.Store->slotFrame.size()), n);
  for (int32_t k = 0; k < ahead; ++k) {
    const int32_t i = (s.CurrentFrame - 1 + k) % n + 1;
    if (i <= s.FramesBuilt && s.Store->SlotOf(i) < 0) return i;
  }
  return 0;
}
}  // namespace

void ucAniGIF::SchedulePrefetch() {
  if (!s_.Store || s_.CurrentFrame == 0) return;
  if (job_ || NextToPrefetch(s_) != 0) scheduler_.StartPrefetch();
}

void ucAniGIF::OnPrefetchTick() {
  if (!s_.Store || s_.CurrentFrame == 0) return;
  using Clock = std::chrono::steady_clock;
  const bool whole = memory_.buildSliceMicros <= 0;
  const Clock::time_point until =
      whole ? Clock::time_point::max() : Clock::now() + std::chrono::microseconds(memory_.buildSliceMicros);
  for (;;) {
    if (!job_) {
      const int32_t i = NextToPrefetch(s_);
      if (i == 0) break;
      StartSlotFrame(i);
    }
    if (RunJob(until)) EndJob();
    if (whole || Clock::now() >= until) break;
  }
  SchedulePrefetch();
}

void ucAniGIF::FinishBuild() {
  // Every frame now carries the stored mirror style.
  s_.MirrorFlags &= ~render::kMirrorFirstFrameMarker;
  const bool userMode = IsUserMode();
  s_.g.BitValues.clear();
  if (s_.Store && userMode) {
    // The compressed frames stay, out of GifBytes, so that a save after a
    // run-mode load still writes no GIF.
    FrameStore& st = *s_.Store;
    st.bytes.swap(s_.g.GifBytes);
    st.spans = std::move(s_.g.ImageSpans);
    st.frameGif.swap(s_.FrameGif);
    st.ownsStream = true;
  }
  s_.FrameGif.clear();
  s_.FrameGif.shrink_to_fit();
  s_.g.ImageSpans.Clear();
  if (!userMode) return;
  s_.g.GifBytes.clear();
  s_.g.GifBytes.shrink_to_fit();
  // Frames kept compressed: the next ones are decoded while frame 1 shows,
  // not by the paint of frame 2.
  SchedulePrefetch();
  if (s_.HoldAfterBuild) {
    // The host stopped, paused or stepped meanwhile: that stands.
    s_.HoldAfterBuild = false;
    return;
  }
  if (StaysStoppedAfterBuild(s_.DelayMode)) {
    RaiseFrameChanged(1, false);
    return;
  }
  s_.LoopsRemaining = s_.g.Info.Loops;
  SetFrameTimer(TimerRequest::StartFrame);
}

}  // namespace qm
