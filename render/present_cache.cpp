#include "render/present_cache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <unordered_map>

namespace qm::render {

PresentRect Intersect(const PresentRect& a, const PresentRect& b) {
  const int64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int64_t x1 = std::min<int64_t>(int64_t{a.x} + a.w, int64_t{b.x} + b.w);
  const int64_t y1 = std::min<int64_t>(int64_t{a.y} + a.h, int64_t{b.y} + b.h);
  if (a.Empty() || b.Empty() || x1 <= x0 || y1 <= y0) return {};
  return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

PresentRect Unite(const PresentRect& a, const PresentRect& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int64_t x1 = std::max<int64_t>(int64_t{a.x} + a.w, int64_t{b.x} + b.w);
  const int64_t y1 = std::max<int64_t>(int64_t{a.y} + a.h, int64_t{b.y} + b.h);
  return {x0, y0, static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

size_t Presented::Bytes() const {
  return (put ? put->SizeBytes() : 0) + (keep ? keep->SizeBytes() : 0) + sizeof(Presented);
}

bool StartRecording(Presented& p, const PresentRect& rect, int bits, bool withKeep) {
  p.rect = rect;
  p.keep.reset();
  p.put = Surface::Create(rect.w, rect.h, bits, true);
  if (!p.put) return false;
  if (withKeep) {
    p.keep = Surface::Create(rect.w, rect.h, bits, true);
    if (!p.keep) return false;
    std::memset(p.keep->Bits(), 0xFF, p.keep->SizeBytes());
  }
  return true;
}

void FinishRecording(Presented& p) {
  if (p.keep) {
    // A bit depends on what was under the paint only where keep has it and
    // put has not; with no such bit the paint covers its rectangle.
    const size_t used = static_cast<size_t>(p.rect.w) * static_cast<size_t>(p.keep->BitCount() / 8);
    for (int y = 0; y < p.rect.h; ++y) {
      const uint8_t* keep = p.keep->Line(y);
      const uint8_t* put = p.put->Line(y);
      for (size_t i = 0; i < used; ++i)
        if (keep[i] & ~put[i]) return;
    }
    p.keep.reset();
  }
  if (!p.put || p.put->BitCount() != 32) return;
  for (int y = 0; y < p.rect.h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(p.put->Line(y));
    for (int x = 0; x < p.rect.w; ++x) row[x] |= 0xFF000000u;
  }
  p.screenReady = true;
}

void Present(const Presented& p, Surface& target, const PresentRect& clip) {
  if (!p.put || target.BitCount() != p.put->BitCount()) return;
  const PresentRect r = Intersect(Intersect(p.rect, clip), PresentRect{0, 0, target.Width(), target.Height()});
  if (r.Empty()) return;
  const size_t bpp = static_cast<size_t>(target.BitCount() / 8);
  const size_t n = static_cast<size_t>(r.w) * bpp;
  const size_t from = static_cast<size_t>(r.x - p.rect.x) * bpp;
  for (int y = r.y; y < r.y + r.h; ++y) {
    uint8_t* out = target.Line(y) + static_cast<size_t>(r.x) * bpp;
    const uint8_t* put = p.put->Line(y - p.rect.y) + from;
    if (p.screenReady) {
      // 32-bit pixels with their reserved byte back to 0.
      for (size_t i = 0; i < n; i += 4) {
        uint32_t v;
        std::memcpy(&v, put + i, 4);
        v &= 0x00FFFFFFu;
        std::memcpy(out + i, &v, 4);
      }
      continue;
    }
    if (!p.keep) {
      std::memcpy(out, put, n);
      continue;
    }
    const uint8_t* keep = p.keep->Line(y - p.rect.y) + from;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t o, k, s;
      std::memcpy(&o, out + i, 8);
      std::memcpy(&k, keep + i, 8);
      std::memcpy(&s, put + i, 8);
      o = (o & k) | s;
      std::memcpy(out + i, &o, 8);
    }
    for (; i < n; ++i) out[i] = static_cast<uint8_t>((out[i] & keep[i]) | put[i]);
  }
}

PresentRect Difference(const Presented& a, const Presented& b) { return Bounds(ChangedParts(a, b)); }

std::vector<PresentRect> ChangedParts(const Presented& a, const Presented& b) {
  if (!a.put || !b.put || a.rect != b.rect || !a.keep != !b.keep || a.screenReady != b.screenReady ||
      a.put->BitCount() != b.put->BitCount()) {
    const PresentRect both = Unite(a.rect, b.rect);
    if (both.Empty()) return {};
    return {both};
  }
  const size_t bpp = static_cast<size_t>(a.put->BitCount() / 8);
  const size_t n = static_cast<size_t>(a.rect.w) * bpp;
  const size_t span = static_cast<size_t>(kChangedGapColumns) * bpp;
  const size_t spans = (n + span - 1) / span;
  // Per span of columns within the band: the changed columns and rows.
  struct Extent {
    int x0, x1, y0, y1;
  };
  std::vector<Extent> ext(spans);
  std::vector<PresentRect> parts;
  auto scan = [&](const Surface& p, const Surface& q, int y) {
    const uint8_t* r0 = p.Line(y);
    const uint8_t* r1 = q.Line(y);
    if (std::memcmp(r0, r1, n) == 0) return;
    for (size_t s = 0; s < spans; ++s) {
      const size_t from = s * span;
      const size_t to = std::min(n, from + span);
      if (std::memcmp(r0 + from, r1 + from, to - from) == 0) continue;
      size_t first = from, last = to - 1;
      while (r0[first] == r1[first]) ++first;
      while (r0[last] == r1[last]) --last;
      Extent& e = ext[s];
      e.x0 = std::min(e.x0, static_cast<int>(first / bpp));
      e.x1 = std::max(e.x1, static_cast<int>(last / bpp));
      e.y0 = std::min(e.y0, y);
      e.y1 = std::max(e.y1, y);
    }
  };
  for (int band = 0; band < a.rect.h; band += kChangedBandRows) {
    for (Extent& e : ext) e = {a.rect.w, -1, a.rect.h, -1};
    const int end = std::min(a.rect.h, band + kChangedBandRows);
    for (int y = band; y < end; ++y) {
      scan(*a.put, *b.put, y);
      if (a.keep) scan(*a.keep, *b.keep, y);
    }
    // Changed spans side by side make one part; an unchanged one between
    // two splits them.
    for (size_t s = 0; s < spans;) {
      if (ext[s].x1 < 0) {
        ++s;
        continue;
      }
      Extent run = ext[s];
      for (++s; s < spans && ext[s].x1 >= 0; ++s) {
        run.x1 = ext[s].x1;
        run.y0 = std::min(run.y0, ext[s].y0);
        run.y1 = std::max(run.y1, ext[s].y1);
      }
      parts.push_back({a.rect.x + run.x0, a.rect.y + run.y0, run.x1 - run.x0 + 1, run.y1 - run.y0 + 1});
    }
  }
  return parts;
}

PresentRect Bounds(const std::vector<PresentRect>& parts) {
  PresentRect all;
  for (const PresentRect& r : parts) all = Unite(all, r);
  return all;
}

// Every cache of one thread, for the process budget: a cache takes room
// only from caches of its own thread, the one thread that draws from them;
// every thread keeps within the one budget. Pictures kept under a shareable
// key are found here by key, and counted once however many caches hold them.
struct PresentCachePool {
  std::recursive_mutex lock;
  std::set<PresentCache*> all;
  std::unordered_map<uint64_t, std::weak_ptr<const Presented>> shared;
  size_t bytes = 0;
};

namespace {

std::atomic<size_t> processBudget{PresentCache::kDefaultProcessBudget};

const std::shared_ptr<PresentCachePool>& ThisThreadsPool() {
  // Shared with the caches made here, so that one destroyed on another
  // thread still leaves the right pool.
  thread_local const std::shared_ptr<PresentCachePool> p = std::make_shared<PresentCachePool>();
  return p;
}

using Pool = PresentCachePool;

Pool& ThePool() { return *ThisThreadsPool(); }

uint64_t PoolKey(const PresentCache::Key& key) { return Digest(key.epoch).Add(key.content).Value(); }

}  // namespace

PresentCache::PresentCache(size_t budgetBytes) : budget_(budgetBytes), pool_(ThisThreadsPool()) {
  std::lock_guard<std::recursive_mutex> hold(pool_->lock);
  pool_->all.insert(this);
}

PresentCache::~PresentCache() {
  std::lock_guard<std::recursive_mutex> hold(pool_->lock);
  Clear();
  pool_->all.erase(this);
}

std::list<PresentCache::Entry>::iterator PresentCache::Drop(std::list<Entry>::iterator it) {
  const size_t size = it->shown->Bytes();
  bytes_ -= size;
  if (it->shown.use_count() == 1) {
    std::lock_guard<std::recursive_mutex> hold(pool_->lock);
    pool_->bytes -= size;
    const auto s = pool_->shared.find(PoolKey(it->key));
    if (s != pool_->shared.end() && s->second.lock() == it->shown) pool_->shared.erase(s);
  }
  index_.erase(it->key);
  return entries_.erase(it);
}

void PresentCache::SetProcessBudget(size_t bytes) {
  processBudget = bytes;
  Pool& p = ThePool();
  std::lock_guard<std::recursive_mutex> hold(p.lock);
  // Hidden owners' pictures go first, then those of the least recently shown.
  while (ProcessBytes() > processBudget) {
    PresentCache* victim = nullptr;
    for (PresentCache* c : p.all) {
      if (c->entries_.empty()) continue;
      if (!victim || (c->hidden_ != victim->hidden_ ? c->hidden_ : c->shown_ < victim->shown_)) victim = c;
    }
    if (!victim) break;
    victim->Drop(std::prev(victim->entries_.end()));
  }
}

size_t PresentCache::ProcessBudget() { return processBudget; }

size_t PresentCache::ProcessBytes() {
  Pool& p = ThePool();
  std::lock_guard<std::recursive_mutex> hold(p.lock);
  return p.bytes;
}

void PresentCache::SetStanding(bool hidden, uint64_t shown) {
  hidden_ = hidden;
  shown_ = std::max(shown_, shown);
}

bool PresentCache::DropOldest() {
  // The latest picture stays: its owner may be drawing from it now.
  if (entries_.size() < 2) return false;
  Drop(std::prev(entries_.end()));
  return true;
}

bool PresentCache::ProcessAdmits(size_t bytes) {
  Pool& p = ThePool();
  std::lock_guard<std::recursive_mutex> hold(p.lock);
  const size_t budget = processBudget;
  if (bytes > budget) return false;
  size_t total = ProcessBytes();
  if (total + bytes <= budget) return true;
  // A cache shown within about the last two rounds of every cache is in
  // use as much as this one: taking its pictures would only make the two
  // take turns recording.
  const uint64_t recent = 2 * static_cast<uint64_t>(p.all.size());
  while (total + bytes > budget) {
    PresentCache* victim = nullptr;
    for (PresentCache* c : p.all) {
      if (c == this || c->entries_.size() < 2) continue;
      if (!c->hidden_ && (hidden_ || c->shown_ + recent >= shown_)) continue;
      if (!victim || (c->hidden_ != victim->hidden_ ? c->hidden_ : c->shown_ < victim->shown_)) victim = c;
    }
    if (!victim || !victim->DropOldest()) return false;
    total = ProcessBytes();
  }
  return true;
}

void PresentCache::SetBudget(size_t bytes) {
  budget_ = bytes;
  if (budget_ == 0) Clear();
  while (bytes_ > budget_ && !entries_.empty()) Drop(std::prev(entries_.end()));
}

PresentCache::Entry* PresentCache::Find(const Key& key, bool shareable) {
  ++clock_;
  if (const auto found = index_.find(key); found != index_.end()) {
    // Most recently used first, for the order in which entries are dropped.
    const auto it = found->second;
    if (it != entries_.begin()) entries_.splice(entries_.begin(), entries_, it);
    entries_.front().lastUse = clock_;
    return &entries_.front();
  }
  if (!shareable || budget_ == 0) return nullptr;
  std::shared_ptr<const Presented> picture;
  {
    std::lock_guard<std::recursive_mutex> hold(pool_->lock);
    const auto s = pool_->shared.find(PoolKey(key));
    if (s == pool_->shared.end()) return nullptr;
    picture = s->second.lock();
  }
  // Held by another cache: taking it costs the process nothing more.
  if (!picture || !OwnRoom(key, picture->Bytes(), std::numeric_limits<uint64_t>::max())) return nullptr;
  Entry e;
  e.key = key;
  e.lastUse = clock_;
  e.shown = std::move(picture);
  bytes_ += e.shown->Bytes();
  entries_.push_front(std::move(e));
  index_[key] = entries_.begin();
  return &entries_.front();
}

bool PresentCache::OwnRoom(const Key& key, size_t bytes, uint64_t staleAfter) {
  if (budget_ == 0 || bytes > budget_) return false;
  // Entries of another epoch (another size, scale, background, GIF) can no
  // longer be shown, and entries long unused (colours since changed) are
  // unlikely to be; they go first.
  for (auto it = entries_.begin(); it != entries_.end() && bytes_ + bytes > budget_;) {
    if (it->key.epoch != key.epoch || clock_ - it->lastUse > staleAfter) {
      it = Drop(it);
    } else {
      ++it;
    }
  }
  return bytes_ + bytes <= budget_;
}

bool PresentCache::Admits(const Key& key, size_t bytes, uint64_t staleAfter) {
  return OwnRoom(key, bytes, staleAfter) && ProcessAdmits(bytes);
}

PresentCache::Entry* PresentCache::Insert(const Key& key, Presented& shown, uint64_t staleAfter, bool shareable) {
  const size_t size = shown.Bytes();
  if (!Admits(key, size, staleAfter)) return nullptr;
  // A key stands for one picture: a new one replaces the old.
  if (const auto old = index_.find(key); old != index_.end()) Drop(old->second);
  Entry e;
  e.key = key;
  e.lastUse = clock_;
  auto picture = std::make_shared<const Presented>(std::move(shown));
  {
    std::lock_guard<std::recursive_mutex> hold(pool_->lock);
    pool_->bytes += size;
    if (shareable) pool_->shared[PoolKey(key)] = picture;
  }
  e.shown = std::move(picture);
  entries_.push_front(std::move(e));
  index_[key] = entries_.begin();
  bytes_ += size;
  return &entries_.front();
}

bool PresentCache::Seen(const Key& key) {
  if (budget_ == 0) return false;
  const uint64_t k = PoolKey(key);
  if (seen_.size() >= 4096) seen_.clear();
  return !seen_.insert(k).second;
}

void PresentCache::Clear() {
  while (!entries_.empty()) Drop(entries_.begin());
  seen_.clear();
}

Digest& Digest::Add(uint64_t v) {
  // splitmix64 of the running value combined with the word.
  uint64_t z = h_ ^ (v + 0x9E3779B97F4A7C15ull + (h_ << 6) + (h_ >> 2));
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  h_ = z ^ (z >> 31);
  return *this;
}

Digest& Digest::AddBytes(const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, p + i, 8);
    Add(v);
  }
  uint64_t tail = n;
  for (; i < n; ++i) tail = (tail << 8) | p[i];
  return Add(tail);
}

}  // namespace qm::render
