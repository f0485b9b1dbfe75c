/*
 * Lets the controls of one thread share the frames of identical GIF streams. Each thread has its
 * own registry of weak entries, found by a digest of the stream plus a byte comparison, or by the
 * file the stream came from. A SharedStrip decodes the frames one after another into a single
 * 8-bit surface, placed side by side and decoded in time slices. Each SharedGif also keeps a few
 * recently decoded frames in a RecentDecodes. The registry counts the strips and the bytes they
 * hold, and FrameCache reports those counts.
 */
#include "control/shared_frames.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "render/frame_stream.h"
#include "render/present_cache.h"

namespace qm {

// The shared streams of one thread: controls share frames only with
// controls of their own thread, which alone writes and reads the strip.
struct SharedRegistry {
  // Guards gifs, strips and stripBytes, and also each entry's file identity.
  std::mutex lock;
  // Weak, so an entry lives only while a control holds it; expired entries are pruned on each
  // lookup and count.
  std::vector<std::weak_ptr<SharedGif>> gifs;
  size_t strips = 0;
  uint64_t stripBytes = 0;
  // Kept apart from the lock: an entry may be freed while the lock is held.
  std::atomic<uint64_t> recentBytes{0};
};

namespace {

using Registry = SharedRegistry;

// Each thread that calls this gets its own registry the first time it does.
const std::shared_ptr<Registry>& ThisThreadsRegistry() {
  // Held by its entries and strips too, so that one freed on another thread
  // still counts itself out of the right registry.
  thread_local const std::shared_ptr<Registry> r = std::make_shared<Registry>();
  return r;
}

Registry& Reg() { return *ThisThreadsRegistry(); }

void Prune(Registry& r) {
  r.gifs.erase(std::remove_if(r.gifs.begin(), r.gifs.end(), [](const auto& w) { return w.expired(); }), r.gifs.end());
}

// The caller holds r.lock. The digest and the length rule out most entries cheaply, and memcmp
// settles any that remain; the first match is returned.
std::shared_ptr<SharedGif> FindLocked(Registry& r, const std::vector<uint8_t>& bytes, uint64_t digest) {
  Prune(r);
  for (const std::weak_ptr<SharedGif>& w : r.gifs) {
    std::shared_ptr<SharedGif> e = w.lock();
    if (!e || e->digest != digest || e->Bytes().size() != bytes.size()) continue;
    if (std::memcmp(e->Bytes().data(), bytes.data(), bytes.size()) == 0) return e;
  }
  return nullptr;
}

}  // namespace

uint64_t StreamDigest(const std::vector<uint8_t>& bytes) {
  // Four independent lanes of 64-bit multiply-mix over 32 bytes a step, so
  // that a stream of tens of megabytes is hashed in a few milliseconds; the
  // lanes and the tail are folded through the splitmix digest.
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t lane[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull};
  const uint8_t* p = bytes.data();
  const size_t n = bytes.size();
  size_t i = 0;
  // A tail shorter than 32 bytes stays outside the lanes. For 70 bytes, two steps cover 64 and the
  // last 6 go through AddBytes.
  for (; i + 32 <= n; i += 32) {
    for (int k = 0; k < 4; ++k) {
      uint64_t v;
      std::memcpy(&v, p + i + 8 * static_cast<size_t>(k), 8);
      lane[k] = (lane[k] ^ v) * kMul;
      lane[k] ^= lane[k] >> 29;
    }
  }
  render::Digest d(n);
  for (uint64_t l : lane) d.Add(l);
  return d.AddBytes(p + i, n - i).Value();
}

// Builds a single-frame stream for job.frame in frameGif and opens the decoder on it. If the frame
// has no span, the stream comes out empty or Open refuses, the job is not running and its rows are
// cleared to index 0.
void OpenFrameJob(FrameDecodeJob& job, const std::vector<uint8_t>& bytes, const gif::OneBased<gif::ImageSpan>& spans,
                  int32_t firstBlock, int32_t colorTable, std::vector<uint8_t>& frameGif) {
  const int32_t i = job.frame;
  size_t length = 0;
  if (i <= spans.UBound()) length = render::AssembleFrameStream(bytes, spans[i], firstBlock, colorTable, frameGif);
  job.running = length > 0 && job.decoder.Open(frameGif.data(), length, job.dst, job.rowStep, job.width, job.height);
  if (!job.running) {
    for (int32_t y = 0; y < job.height; ++y) std::memset(job.dst + y * job.rowStep, 0, static_cast<size_t>(job.width));
  }
}

// Decodes 16 rows at a time and checks the clock between batches, so it can run one batch past
// `until`. Returns true once the job is over, whether it finished, failed or never opened.
bool RunFrameJob(FrameDecodeJob& job, std::chrono::steady_clock::time_point until) {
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

// Only acts when the entry still borrows `from`; it then moves the bytes into the entry itself.
// This happens under the lock because FindLocked reads Bytes() under it.
void SharedGif::TakeBytes(std::vector<uint8_t>& from) {
  if (bytes != &from) return;
  std::lock_guard<std::mutex> hold(registry->lock);
  own = std::move(from);
  from.clear();
  bytes = &own;
  lender = nullptr;
}

SharedGif::~SharedGif() = default;

RecentDecodes::~RecentDecodes() { Clear(); }

void RecentDecodes::Clear() {
  Count(-static_cast<int64_t>(bytes_));
  bytes_ = 0;
  entries_.clear();
}

// A negative change wraps around in the unsigned cast, so fetch_add subtracts it: -4096 takes 4096
// off.
void RecentDecodes::Count(int64_t change) {
  if (change == 0 || !registry_) return;
  registry_->recentBytes.fetch_add(static_cast<uint64_t>(change));
}

// Marks the hit as most recently used by stamping the next clock value into it.
bool RecentDecodes::CopyOut(int32_t frame, int32_t width, int32_t height, uint8_t* dst, ptrdiff_t rowStep) {
  for (Entry& e : entries_) {
    if (e.frame != frame || e.width != width || e.height != height) continue;
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(dst + y * rowStep, e.rows.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
                  static_cast<size_t>(width));
    e.used = ++clock_;
    ++copies_;
    return true;
  }
  return false;
}

// Picks a slot in order of preference: the slot already holding this frame, a new one below
// kCapacity, or else the least recently used.
void RecentDecodes::Keep(int32_t frame, int32_t width, int32_t height, const uint8_t* src, ptrdiff_t rowStep) {
  if (width < 1 || height < 1) return;
  Entry* slot = nullptr;
  for (Entry& e : entries_)
    if (e.frame == frame) slot = &e;
  if (!slot && entries_.size() < kCapacity) slot = &entries_.emplace_back();
  if (!slot) {
    slot = &*std::min_element(entries_.begin(), entries_.end(),
                              [](const Entry& a, const Entry& b) { return a.used < b.used; });
  }
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  const int64_t before = static_cast<int64_t>(slot->rows.capacity());
  // Replacing the vector rather than resizing it keeps the capacity equal to the pixel count. For
  // example, 100x50 growing to 200x100 counts a change of 15000; an unchanged size reallocates
  // nothing and counts 0.
  if (slot->rows.size() != n) std::vector<uint8_t>(n).swap(slot->rows);  // no room to spare
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(slot->rows.data() + static_cast<size_t>(y) * static_cast<size_t>(width), src + y * rowStep,
                static_cast<size_t>(width));
  slot->frame = frame;
  slot->width = width;
  slot->height = height;
  slot->used = ++clock_;
  const int64_t change = static_cast<int64_t>(slot->rows.capacity()) - before;
  bytes_ = static_cast<uint64_t>(static_cast<int64_t>(bytes_) + change);
  Count(change);
}

std::shared_ptr<SharedStrip> SharedStrip::Make(std::shared_ptr<SharedGif> gif, int32_t width, int32_t height) {
  auto s = std::make_shared<SharedStrip>();
  s->pixels = render::Surface::Create(width, height, 8);
  // Returns before registry is set or counted, so a failed strip's destructor subtracts nothing.
  if (!s->pixels || !render::PrepareFrameStream(gif->Bytes(), gif->g.ImageSpans, s->frameGif)) return nullptr;
  const int32_t n = gif->frames;
  s->column.resize(static_cast<size_t>(n));
  // column[i-1] is frame i's x offset in the strip. Widths 10, 20 and 30 give offsets 0, 10 and
  // 30.
  for (int32_t i = 2; i <= n; ++i)
    s->column[static_cast<size_t>(i - 1)] = s->column[static_cast<size_t>(i - 2)] + gif->g.Frames[i - 1].Width;
  s->registry = gif->registry;
  s->gif = std::move(gif);
  std::lock_guard<std::mutex> hold(s->registry->lock);
  ++s->registry->strips;
  s->registry->stripBytes += s->pixels->SizeBytes();
  return s;
}

SharedStrip::~SharedStrip() {
  if (!pixels || !registry) return;
  std::lock_guard<std::mutex> hold(registry->lock);
  --registry->strips;
  registry->stripBytes -= pixels->SizeBytes();
}

// Builds frames in order up to `last`, clamped to the frame count, and resumes a job left
// unfinished by an earlier call. Returns true once `built` reaches `last`.
bool SharedStrip::Advance(int32_t last, std::chrono::steady_clock::time_point until) {
  const SharedGif& sg = *gif;
  last = std::min(last, sg.frames);
  while (built < last) {
    if (!job) {
      const int32_t i = built + 1;
      const gif::FrameInfo& f = sg.g.Frames[i];
      const int32_t col = column[static_cast<size_t>(i - 1)];
      job = std::make_unique<FrameDecodeJob>();
      job->frame = i;
      // Clipped to what is left of the strip, so a frame wider than its share is cut off; if
      // nothing is left, the job never opens and finishes at once.
      job->width = std::min(f.Width, pixels->Width() - col);
      job->height = std::min(f.Height, pixels->Height());
      if (job->width >= 1 && job->height >= 1) {
        // The strip is bottom-up: picture line 0 is the last row in memory.
        job->dst = pixels->Line(0) + col;
        job->rowStep = -static_cast<ptrdiff_t>(pixels->Stride());
        OpenFrameJob(*job, sg.Bytes(), sg.g.ImageSpans, f.BlockPos, f.ColorTable, frameGif);
      }
    }
    if (!RunFrameJob(*job, until)) return false;
    built = job->frame;
    job.reset();
    // Time is checked between frames as well, so a slice stops after a whole frame.
    if (built < last && std::chrono::steady_clock::now() >= until) break;
  }
  return built >= last;
}

// Empty input is never hashed or matched. digestOut hands the digest back so it can be passed to
// Adopt as `known`.
std::shared_ptr<SharedGif> FrameCache::Find(const std::vector<uint8_t>& bytes, uint64_t* digestOut) {
  if (bytes.empty()) return nullptr;
  const uint64_t digest = StreamDigest(bytes);
  if (digestOut) *digestOut = digest;
  Registry& r = Reg();
  std::lock_guard<std::mutex> hold(r.lock);
  return FindLocked(r, bytes, digest);
}

// Returns the existing entry for the same bytes. Otherwise it copies the tables but only points at
// g.GifBytes, recording `lender` as the owner until TakeBytes. A `known` of 0 means the digest is
// computed here.
std::shared_ptr<SharedGif> FrameCache::Adopt(gif::GifData& g, const void* lender, uint64_t known) {
  const uint64_t digest = known != 0 ? known : StreamDigest(g.GifBytes);
  Registry& r = Reg();
  std::lock_guard<std::mutex> hold(r.lock);
  if (std::shared_ptr<SharedGif> hit = FindLocked(r, g.GifBytes, digest)) return hit;
  auto e = std::make_shared<SharedGif>();
  e->g.Frames = g.Frames;
  e->g.ImageSpans = g.ImageSpans;
  e->g.ColorTables = g.ColorTables;
  e->g.Info = g.Info;
  e->frames = g.FrameCount();
  // Shared by all threads, so serials are unique across registries.
  static std::atomic<uint64_t> serials{0};
  e->digest = digest;
  e->serial = ++serials;
  e->bytes = &g.GifBytes;
  e->lender = lender;
  e->registry = ThisThreadsRegistry();
  e->recent = std::make_unique<RecentDecodes>(e->registry);
  r.gifs.push_back(e);
  return e;
}

std::shared_ptr<SharedGif> FrameCache::FindFile(const gif::FileIdentity& file) {
  // An unknown identity never matches, even another unknown one.
  if (!file.known) return nullptr;
  Registry& r = Reg();
  std::lock_guard<std::mutex> hold(r.lock);
  Prune(r);
  for (const std::weak_ptr<SharedGif>& w : r.gifs) {
    std::shared_ptr<SharedGif> e = w.lock();
    if (e && e->file == file) return e;
  }
  return nullptr;
}

void FrameCache::NoteFile(SharedGif& entry, const gif::FileIdentity& file) {
  // Written under the lock that FindFile reads it under.
  std::lock_guard<std::mutex> hold(entry.registry->lock);
  entry.file = file;
}

size_t FrameCache::Entries() {
  Registry& r = Reg();
  std::lock_guard<std::mutex> hold(r.lock);
  Prune(r);
  return r.gifs.size();
}

size_t FrameCache::SharedStrips() {
  Registry& r = Reg();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.strips;
}

uint64_t FrameCache::SharedStripBytes() {
  Registry& r = Reg();
  std::lock_guard<std::mutex> hold(r.lock);
  // recentBytes covers the recent decodes of every entry of this registry, alongside the strips.
  return r.stripBytes + r.recentBytes.load();
}

}  // namespace qm
