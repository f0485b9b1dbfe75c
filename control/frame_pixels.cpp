// Frame build: every frame decoded once into the 8-bit strip of indices, or,
// beyond the frame-store budget, kept compressed and decoded on demand.
#include "control/frame_pixels.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "render/compose_plan.h"
#include "render/frame_stream.h"

namespace qm {

namespace {

// Decoded frames a frame store holds at most: the one on screen and the
// next few, decoded ahead while the animation waits.
constexpr int32_t kMaxSlots = 4;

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

std::atomic<int64_t> processBudget{FramePixels::kDefaultProcessBudget};

}  // namespace

// The frames of every control of one thread, for the process budget. A
// control gives memory back only to controls of its own thread, which alone
// may touch its pixels; every thread keeps within the one budget.
struct FramePixelsLedger {
  std::recursive_mutex lock;
  std::set<FramePixels*> all;
  uint64_t shownClock = 0;
};

namespace {

const std::shared_ptr<FramePixelsLedger>& ThisThreadsLedger() {
  // Shared with the controls made here, so that one destroyed on another
  // thread still leaves the right ledger.
  thread_local const std::shared_ptr<FramePixelsLedger> l = std::make_shared<FramePixelsLedger>();
  return l;
}

using Ledger = FramePixelsLedger;

Ledger& TheLedger() { return *ThisThreadsLedger(); }

}  // namespace

uint64_t SurfaceBytes(int bitCount, int64_t width, int64_t height) {
  constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max() / 4;
  if (width < 1 || height < 1) return 0;
  if (width > std::numeric_limits<int32_t>::max() || height > std::numeric_limits<int32_t>::max()) return kNever;
  const size_t row = render::BytesPerRow(bitCount, static_cast<int>(width));
  if (row == 0) return kNever;
  const uint64_t total = uint64_t{row} * static_cast<uint64_t>(height);
  return total / static_cast<uint64_t>(height) == row ? std::min(total, kNever) : kNever;
}

FramePixels::FramePixels(gif::GifData& g, const int32_t& currentFrame, const int32_t& mirrorFlags)
    : g_(g), currentFrame_(currentFrame), mirrorFlags_(mirrorFlags), ledger_(ThisThreadsLedger()) {
  std::lock_guard<std::recursive_mutex> hold(ledger_->lock);
  ledger_->all.insert(this);
}

FramePixels::~FramePixels() {
  std::lock_guard<std::recursive_mutex> hold(ledger_->lock);
  ledger_->all.erase(this);
}

render::Mirror FramePixels::Style() const { return render::MirrorStyleOf(mirrorFlags_); }

std::optional<FramePixels::Layout> FramePixels::Choose(const gif::GifData& g, const render::ComposePlan& plan,
                                                       bool userMode, uint64_t fixedBytes, uint64_t streamBytes,
                                                       int64_t frameStoreBudget, int64_t memoryBudget) {
  const int32_t n = g.FrameCount();
  const uint64_t memory = static_cast<uint64_t>(std::max<int64_t>(memoryBudget, 0));
  const uint64_t store = static_cast<uint64_t>(std::max<int64_t>(frameStoreBudget, 0));
  const uint64_t stripBytes = SurfaceBytes(8, plan.stripWidth, plan.stripHeight);
  Layout layout;
  if (!userMode || n == 1) {
    // The strip is frame 1 alone and cannot be kept any smaller: only the
    // memory budget applies.
    if (stripBytes + fixedBytes > memory) return std::nullopt;
  } else if (stripBytes > store || stripBytes + fixedBytes > memory) {
    for (int32_t i = 1; i <= n; ++i) layout.slotWidth = std::max<int64_t>(layout.slotWidth, g.Frames[i].Width);
    layout.slotCount = std::min(kMaxSlots, n);
    while (layout.slotCount > 1 && SurfaceBytes(8, layout.slotCount * layout.slotWidth, plan.stripHeight) > store)
      --layout.slotCount;
    const uint64_t window = SurfaceBytes(8, layout.slotCount * layout.slotWidth, plan.stripHeight);
    if (window + fixedBytes + streamBytes > memory) return std::nullopt;
  }
  return layout;
}

bool FramePixels::Create(const render::ComposePlan& plan, const Layout& layout, bool userMode) {
  userMode_ = userMode;
  // The strip: every frame side by side (or the slots), indices in an 8-bit
  // surface whose table starts as the identity ramp.
  const int64_t stripWidth = layout.slotCount > 0 ? layout.slotCount * layout.slotWidth : plan.stripWidth;
  if (stripWidth > std::numeric_limits<int32_t>::max() || plan.stripHeight > std::numeric_limits<int32_t>::max())
    return false;
  const int32_t w = static_cast<int32_t>(stripWidth);
  const int32_t h = static_cast<int32_t>(plan.stripHeight);
  if (gif_ && userMode && layout.slotCount == 0 && Style() == render::Mirror::None) {
    // Another control's decoded frames serve this one; its own table only.
    std::shared_ptr<SharedStrip> shared = gif_->strip.lock();
    if (!shared || shared->pixels->Width() != w || shared->pixels->Height() != h) {
      shared = SharedStrip::Make(gif_, w, h);
      if (!shared) return false;
      gif_->strip = shared;
    }
    AttachShared(std::move(shared));
    if (!strip_) return false;
  } else {
    strip_ = render::Surface::Create(w, h, 8);
    if (!strip_) return false;
    LoadRamp(*strip_);
  }

  // A shared strip is decoded through the strip's own stream.
  if (!shared_ && !render::PrepareFrameStream(StreamBytes(), StreamSpans(), frameGif_)) return false;
  if (layout.slotCount > 0) {
    const int32_t n = g_.FrameCount();
    store_ = std::make_unique<FrameStore>();
    store_->slotWidth = static_cast<int32_t>(layout.slotWidth);
    store_->slotFrame.assign(static_cast<size_t>(layout.slotCount), 0);
    store_->firstBlock.reserve(static_cast<size_t>(n));
    for (int32_t i = 1; i <= n; ++i) store_->firstBlock.push_back(g_.Frames[i].BlockPos);
  }
  return true;
}

void FramePixels::Reset() {
  job_.reset();
  strip_.reset();
  built_ = 0;
  store_.reset();
  shared_.reset();
  gif_.reset();
  givenBack_ = false;
}

void FramePixels::AttachShared(std::shared_ptr<SharedStrip> strip) {
  shared_ = std::move(strip);
  strip_ = render::Surface::Alias(*shared_->pixels);
  if (strip_) LoadRamp(*strip_);
}

void FramePixels::TakeSharedFrames(int32_t last) {
  // Held here: a frame that mirrors makes the strip this control's own copy.
  const std::shared_ptr<SharedStrip> shared = shared_;
  last = std::min(last, shared->built);
  while (built_ < last) {
    const int32_t i = built_ + 1;
    g_.Frames[i].BlockPos = shared->column[static_cast<size_t>(i - 1)];
    built_ = i;
    // The shared indices are unmirrored; a control that mirrors has its own.
    MirrorFrame(i, Style());
  }
}

uint64_t FramePixels::SharedFrames() const {
  return userMode_ && gif_ && Style() == render::Mirror::None ? gif_->serial : 0;
}

uint64_t FramePixels::OwnDecodedBytes() const { return strip_ && !shared_ ? strip_->SizeBytes() : 0; }

bool FramePixels::Unshare() {
  if (!shared_ || !strip_) return true;
  // Frames still to be built are decoded into the copy from now on.
  std::vector<uint8_t> frameGif;
  if (built_ < g_.FrameCount() && !render::PrepareFrameStream(StreamBytes(), StreamSpans(), frameGif)) return false;
  std::unique_ptr<render::Surface> own = render::Surface::Create(strip_->Width(), strip_->Height(), 8);
  if (!own) return false;
  std::memcpy(own->Bits(), strip_->Bits(), strip_->SizeBytes());
  own->SetColorTable(0, 256, strip_->ColorTable());
  strip_ = std::move(own);
  shared_.reset();
  if (!frameGif.empty()) frameGif_ = std::move(frameGif);
  return true;
}

void FramePixels::NoteShown() {
  Ledger& l = TheLedger();
  std::lock_guard<std::recursive_mutex> hold(l.lock);
  shown_ = ++l.shownClock;
}

bool FramePixels::CanGiveBack() const {
  return userMode_ && gif_ && strip_ && !store_ && g_.FrameCount() > 1 && g_.FrameCount() == gif_->frames;
}

bool FramePixels::MakeStore(int32_t slotCount) {
  const int32_t n = g_.FrameCount();
  int32_t slotWidth = 0;
  for (int32_t i = 1; i <= n; ++i) slotWidth = std::max(slotWidth, g_.Frames[i].Width);
  const int64_t width = int64_t{slotCount} * slotWidth;
  if (slotWidth < 1 || width > std::numeric_limits<int32_t>::max()) return false;
  std::unique_ptr<render::Surface> slots = render::Surface::Create(static_cast<int32_t>(width), strip_->Height(), 8);
  if (!slots) return false;
  std::vector<uint8_t> frameGif;
  if (!render::PrepareFrameStream(StreamBytes(), StreamSpans(), frameGif)) return false;
  LoadRamp(*slots);
  auto st = std::make_unique<FrameStore>();
  st->slotWidth = slotWidth;
  st->slotFrame.assign(static_cast<size_t>(slotCount), 0);
  st->firstBlock.reserve(static_cast<size_t>(n));
  for (int32_t i = 1; i <= n; ++i) st->firstBlock.push_back(gif_->g.Frames[i].BlockPos);
  job_.reset();
  strip_ = std::move(slots);
  store_ = std::move(st);
  shared_.reset();
  frameGif_ = std::move(frameGif);
  // The slots' table is the ramp: the next draw loads the frame's colours.
  g_.ColorTables.ForgetLoadedTable();
  return true;
}

bool FramePixels::GiveBack() {
  if (!CanGiveBack()) return false;
  if (!MakeStore(std::min(kMaxSlots, g_.FrameCount()))) return false;
  givenBack_ = true;
  return true;
}

bool FramePixels::TakeBack(bool decode, uint64_t room) {
  if (!givenBack_ || !gif_ || !store_ || Style() != render::Mirror::None || built_ < 1) return false;
  std::shared_ptr<SharedStrip> shared = gif_->strip.lock();
  if (!shared) {
    if (!decode) return false;
    // The strip's size as the load planned it: the widest run of frames
    // side by side, as tall as the tallest.
    int64_t w = 0;
    int32_t h = 0;
    for (int32_t i = 1; i <= gif_->frames; ++i) {
      w += gif_->g.Frames[i].Width;
      h = std::max(h, gif_->g.Frames[i].Height);
    }
    if (w > std::numeric_limits<int32_t>::max() || SurfaceBytes(8, w, h) > room) return false;
    shared = SharedStrip::Make(gif_, static_cast<int32_t>(w), h);
    if (!shared) return false;
    gif_->strip = shared;
  }
  if (shared->pixels->Height() < strip_->Height()) return false;
  if (shared->built < built_ && decode) shared->Advance(built_, std::chrono::steady_clock::time_point::max());
  if (shared->built < built_) return false;
  job_.reset();
  store_.reset();
  AttachShared(std::move(shared));
  if (!strip_) return false;
  for (int32_t i = 1; i <= built_; ++i) g_.Frames[i].BlockPos = shared_->column[static_cast<size_t>(i - 1)];
  g_.ColorTables.ForgetLoadedTable();
  givenBack_ = false;
  // The strip holds every frame: what other controls decoded lately is of
  // no more use to this stream.
  if (gif_->recent) gif_->recent->Clear();
  return true;
}

void FramePixels::SetProcessBudget(int64_t bytes) {
  processBudget = std::max<int64_t>(bytes, 0);
  KeepWithinBudget();
  // More room: frames given back return to their strips, the most recently
  // shown first, decoding them anew where no control holds them.
  Ledger& l = TheLedger();
  std::lock_guard<std::recursive_mutex> hold(l.lock);
  std::vector<FramePixels*> back;
  for (FramePixels* p : l.all)
    if (p->givenBack_) back.push_back(p);
  std::sort(back.begin(), back.end(), [](const FramePixels* a, const FramePixels* b) {
    return a->hidden_ != b->hidden_ ? b->hidden_ : a->shown_ > b->shown_;
  });
  for (FramePixels* p : back) {
    const int64_t room =
        processBudget - static_cast<int64_t>(ProcessDecodedBytes()) + static_cast<int64_t>(p->OwnDecodedBytes());
    if (room > 0) p->TakeBack(true, static_cast<uint64_t>(room));
  }
}

int64_t FramePixels::ProcessBudget() { return processBudget; }

uint64_t FramePixels::ProcessDecodedBytes() {
  Ledger& l = TheLedger();
  std::lock_guard<std::recursive_mutex> hold(l.lock);
  uint64_t total = FrameCache::SharedStripBytes();
  for (const FramePixels* p : l.all) total += p->OwnDecodedBytes();
  return total;
}

namespace {

// Controls that can give their frames back, grouped by the strip they
// share (a shared strip is freed only when all of them give it back).
struct Group {
  std::vector<FramePixels*> members;
  bool hidden = true;
  uint64_t shown = 0;
};

}  // namespace

int64_t FramePixels::MakeRoom(uint64_t need, const FramePixels* asking) {
  Ledger& l = TheLedger();
  std::lock_guard<std::recursive_mutex> hold(l.lock);
  for (;;) {
    const int64_t left = processBudget - static_cast<int64_t>(ProcessDecodedBytes());
    if (left >= static_cast<int64_t>(need)) return left;
    std::map<const void*, Group> groups;
    for (FramePixels* p : l.all) {
      if (p == asking || !p->CanGiveBack()) continue;
      Group& grp = groups[p->shared_ ? static_cast<const void*>(p->shared_.get()) : p];
      grp.members.push_back(p);
      grp.hidden = grp.hidden && p->hidden_;
      grp.shown = std::max(grp.shown, p->shown_);
    }
    // A strip the asking control shares is not freed by the others alone.
    if (asking && asking->shared_) groups.erase(asking->shared_.get());
    if (groups.empty()) return left;
    const Group* pick = nullptr;
    for (const auto& [key, grp] : groups) {
      if (!pick || (grp.hidden != pick->hidden ? grp.hidden : grp.shown < pick->shown)) pick = &grp;
    }
    bool gave = false;
    for (FramePixels* p : pick->members) gave = p->GiveBack() || gave;
    if (!gave) return left;
  }
}

void FramePixels::KeepWithinBudget() {
  Ledger& l = TheLedger();
  std::lock_guard<std::recursive_mutex> hold(l.lock);
  MakeRoom(0, nullptr);
  // A complete shared strip costs nothing more to show from.
  for (FramePixels* p : l.all)
    if (p->givenBack_) p->TakeBack(false, 0);
}

bool FramePixels::DecodeApart(int32_t k, uint8_t* dst, ptrdiff_t rowStep) const {
  if (!store_ || k < 1 || k > built_) return false;
  const gif::FrameInfo& f = g_.Frames[k];
  const int32_t w = f.Width;
  const int32_t h = f.Height;
  const bool kept = store_ && store_->ownsStream;
  std::vector<uint8_t> frameGif = kept ? store_->frameGif : frameGif_;
  const int32_t firstBlock = store_->firstBlock[static_cast<size_t>(k - 1)];
  const std::vector<uint8_t>& bytes = kept ? store_->bytes : StreamBytes();
  const gif::OneBased<gif::ImageSpan>& spans = kept ? store_->spans : StreamSpans();
  size_t length = 0;
  if (k <= spans.UBound()) length = render::AssembleFrameStream(bytes, spans[k], firstBlock, f.ColorTable, frameGif);
  // A refused frame shows index 0 throughout, not the rows decoded before
  // the decoder gave up.
  if (length == 0 || !gif::DecodeFirstImageInto(frameGif.data(), length, dst, rowStep, w, h)) {
    for (int32_t y = 0; y < h; ++y) std::memset(dst + y * rowStep, 0, static_cast<size_t>(w));
  }
  return true;
}

void FramePixels::OpenJob(int32_t firstBlock, std::vector<uint8_t>& frameGif) {
  const bool kept = store_ && store_->ownsStream;
  const std::vector<uint8_t>& bytes = kept ? store_->bytes : StreamBytes();
  const gif::OneBased<gif::ImageSpan>& spans = kept ? store_->spans : StreamSpans();
  OpenFrameJob(*job_, bytes, spans, firstBlock, g_.Frames[job_->frame].ColorTable, frameGif);
}

bool FramePixels::RunJob(std::chrono::steady_clock::time_point until) { return RunFrameJob(*job_, until); }

void FramePixels::EndJob() {
  const std::unique_ptr<DecodeJob> job = std::move(job_);
  if (!job || job->running) return;
  const int32_t i = job->frame;
  if (job->slot < 0) {
    built_ = std::max(built_, i);
    // Built frames carry the stored mirror style, whatever changed it while
    // the build went on.
    MirrorFrame(i, Style());
    return;
  }
  if (!store_ || !strip_) return;
  gif::FrameInfo& f = g_.Frames[i];
  const int32_t column = store_->Column(job->slot);
  store_->slotFrame[static_cast<size_t>(job->slot)] = i;
  f.BlockPos = column;
  // Unflipped, as every control showing the stream decodes it; only while
  // another control holds the stream, since a control alone never asks twice.
  if (gif_ && gif_.use_count() > 1 && gif_->recent && !job->copied && job->dst)
    gif_->recent->Keep(i, job->width, job->height, job->dst, job->rowStep);
  // The decoded pixels take the style the frame's position already has.
  if (job->width == f.Width && job->height == f.Height) FlipArea(*strip_, column, f.Width, f.Height, Style());
}

void FramePixels::StartStripFrame(int32_t i) {
  gif::FrameInfo& f = g_.Frames[i];
  const int32_t firstBlock = f.BlockPos;
  const int32_t column = i == 1 ? 0 : g_.Frames[i - 1].Width + g_.Frames[i - 1].BlockPos;
  f.BlockPos = column;
  job_ = std::make_unique<DecodeJob>();
  job_->frame = i;
  job_->slot = -1;
  if (!strip_) return;
  // The strip is bottom-up: picture line 0 is the last row in memory.
  job_->width = std::min(f.Width, strip_->Width() - column);
  job_->height = std::min(f.Height, strip_->Height());
  if (job_->width < 1 || job_->height < 1) return;
  job_->dst = strip_->Line(0) + column;
  job_->rowStep = -static_cast<ptrdiff_t>(strip_->Stride());
  OpenJob(firstBlock, frameGif_);
}

void FramePixels::StartSlotFrame(int32_t i) {
  FrameStore& st = *store_;
  const gif::FrameInfo& f = g_.Frames[i];
  const int32_t slot = st.SlotFor(currentFrame_, g_.FrameCount());
  st.slotFrame[static_cast<size_t>(slot)] = 0;
  const int32_t column = st.Column(slot);
  job_ = std::make_unique<DecodeJob>();
  job_->frame = i;
  job_->slot = slot;
  job_->width = std::min(f.Width, strip_->Width() - column);
  job_->height = std::min(f.Height, strip_->Height());
  if (job_->width < 1 || job_->height < 1) return;
  job_->dst = strip_->Line(0) + column;
  job_->rowStep = -static_cast<ptrdiff_t>(strip_->Stride());
  if (gif_ && gif_->recent && gif_->recent->CopyOut(i, job_->width, job_->height, job_->dst, job_->rowStep)) {
    job_->copied = true;
    return;
  }
  OpenJob(st.firstBlock[static_cast<size_t>(i - 1)], st.ownsStream ? st.frameGif : frameGif_);
}

void FramePixels::BuildFrame(int32_t i) {
  if (shared_) {
    shared_->Advance(i, std::chrono::steady_clock::time_point::max());
    TakeSharedFrames(i);
    return;
  }
  if (store_) {
    // Pixels come on demand; the frame takes the stored mirror style now.
    built_ = std::max(built_, i);
    MirrorFrame(i, Style());
    return;
  }
  StartStripFrame(i);
  RunJob(std::chrono::steady_clock::time_point::max());
  EndJob();
}

void FramePixels::BuildUpTo(int32_t last) {
  last = std::min(last, g_.FrameCount());
  if (shared_ && built_ < last) {
    shared_->Advance(last, std::chrono::steady_clock::time_point::max());
    TakeSharedFrames(last);
    return;
  }
  while (built_ < last) {
    if (job_ && job_->slot < 0) {
      RunJob(std::chrono::steady_clock::time_point::max());
      EndJob();
    } else {
      BuildFrame(built_ + 1);
    }
  }
}

void FramePixels::BuildAll() {
  const int32_t n = g_.FrameCount();
  if (n != 1 && strip_ && !store_) LoadRamp(*strip_);
  g_.ColorTables.ForgetLoadedTable();
  BuildUpTo(n);
}

bool FramePixels::BuildSlice(int32_t sliceMicros) {
  const int32_t n = g_.FrameCount();
  const bool stripJob = job_ && job_->slot < 0;
  if (built_ <= 1 && !stripJob) {
    if (n != 1 && strip_ && !store_) LoadRamp(*strip_);
    g_.ColorTables.ForgetLoadedTable();
  }
  // Frames 2..N in slices of rows, so that painting, input and other timers
  // get their turn between them. A slice of 0 builds one whole frame.
  using Clock = std::chrono::steady_clock;
  if (sliceMicros <= 0) {
    BuildUpTo(built_ + 1);
  } else {
    const Clock::time_point until = Clock::now() + std::chrono::microseconds(sliceMicros);
    while (built_ < n) {
      if (shared_) {
        // Frames another control decoded are taken at once; the rest are
        // decoded for every control showing them.
        shared_->Advance(n, until);
        TakeSharedFrames(n);
        break;
      }
      if (store_) {
        BuildFrame(built_ + 1);
      } else {
        if (!job_) StartStripFrame(built_ + 1);
        if (RunJob(until)) EndJob();
      }
      if (Clock::now() >= until) break;
    }
  }
  return built_ >= n;
}

bool FramePixels::Ensure(int32_t i) {
  if (!store_) return true;
  if (i < 1 || i > built_ || !strip_) return false;
  FrameStore& st = *store_;
  if (st.SlotOf(i) < 0) {
    // Wanted now: finish it if it is on its way, else drop what is.
    if (!job_ || job_->frame != i) StartSlotFrame(i);
    RunJob(std::chrono::steady_clock::time_point::max());
    EndJob();
  }
  const int32_t slot = st.SlotOf(i);
  if (slot < 0) return false;
  g_.Frames[i].BlockPos = st.Column(slot);
  return true;
}

void FramePixels::LoadStripColors(const uint32_t* table) {
  if (strip_) strip_->SetColorTable(0, 256, table);
}

int32_t FramePixels::ColumnOf(int32_t i) const {
  if (i < 1 || i > built_ || !strip_) return -1;
  if (!store_) return g_.Frames[i].BlockPos;
  const int32_t slot = store_->SlotOf(i);
  return slot < 0 ? -1 : store_->Column(slot);
}

void FramePixels::MirrorFrame(int32_t i, render::Mirror change) {
  if (change == render::Mirror::None) return;
  // Other controls show the shared indices as they are: without a copy of
  // its own this control only moves the frame (MirrorFrames gives the strip
  // back before it comes to that).
  Unshare();
  gif::FrameInfo& f = g_.Frames[i];
  const int32_t gw = g_.Info.GifWidth;
  const int32_t gh = g_.Info.GifHeight;
  if (render::FlipsLeftRight(change)) f.Left = gw - (f.Width + f.Left);
  if (render::FlipsTopBottom(change)) f.Top = gh - (f.Top + f.Height);
  if (!strip_ || shared_) return;
  if (store_) {
    const int32_t slot = store_->SlotOf(i);
    if (slot >= 0) FlipArea(*strip_, store_->Column(slot), f.Width, f.Height, change);
  } else {
    FlipArea(*strip_, f.BlockPos, f.Width, f.Height, change);
  }
}

int32_t FramePixels::NextToPrefetch() const {
  const int32_t n = g_.FrameCount();
  const int32_t ahead = std::min<int32_t>(static_cast<int32_t>(store_->slotFrame.size()), n);
  for (int32_t k = 0; k < ahead; ++k) {
    const int32_t i = (currentFrame_ - 1 + k) % n + 1;
    if (i <= built_ && store_->SlotOf(i) < 0) return i;
  }
  return 0;
}

bool FramePixels::WantsPrefetch() const {
  if (!store_ || currentFrame_ == 0) return false;
  return job_ || NextToPrefetch() != 0;
}

void FramePixels::PrefetchSlice(int32_t sliceMicros) {
  if (!store_ || currentFrame_ == 0) return;
  using Clock = std::chrono::steady_clock;
  const bool whole = sliceMicros <= 0;
  const Clock::time_point until =
      whole ? Clock::time_point::max() : Clock::now() + std::chrono::microseconds(sliceMicros);
  for (;;) {
    if (!job_) {
      const int32_t i = NextToPrefetch();
      if (i == 0) break;
      StartSlotFrame(i);
    }
    if (RunJob(until)) EndJob();
    if (whole || Clock::now() >= until) break;
  }
}

void FramePixels::EndBuild(bool userMode) {
  if (gif_) {
    // The stream stays the shared entry's, for decoding on demand now or
    // once the frames are given back.
    if (!store_) {
      frameGif_.clear();
      frameGif_.shrink_to_fit();
    }
    g_.ImageSpans.Clear();
    return;
  }
  if (store_ && userMode) {
    // The compressed frames stay, out of GifBytes, so that a save after a
    // run-mode load still writes no GIF.
    FrameStore& st = *store_;
    st.bytes.swap(g_.GifBytes);
    st.spans = std::move(g_.ImageSpans);
    st.frameGif.swap(frameGif_);
    st.ownsStream = true;
  }
  frameGif_.clear();
  frameGif_.shrink_to_fit();
  g_.ImageSpans.Clear();
}

}  // namespace qm
