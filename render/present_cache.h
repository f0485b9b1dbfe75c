// Presented frames at the output size. Painting a frame onto a target does,
// to every byte of the target, new = (old & keep) | put: fills and copies
// clear and set, AND keeps, OR sets. Recording keep and put over the
// rectangle a paint touches therefore replays that paint exactly onto any
// target, whatever it held (the container under a transparent control
// included), and an opaque paint needs only put.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "render/surface.h"

namespace qm::render {

struct PresentRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Empty() const { return w <= 0 || h <= 0; }
  bool operator==(const PresentRect&) const = default;
};

// The intersection of two rectangles; empty when they do not meet.
PresentRect Intersect(const PresentRect& a, const PresentRect& b);
// The smallest rectangle holding both (an empty one adds nothing).
PresentRect Unite(const PresentRect& a, const PresentRect& b);

struct Presented {
  PresentRect rect;               // in target coordinates
  std::unique_ptr<Surface> put;   // rect-sized, the target's depth
  std::unique_ptr<Surface> keep;  // null when every byte of the rectangle is set
  // 32-bit put without keep: its reserved bytes are 0xFF, as a screen
  // image wants them, and Present writes them 0, as a paint does.
  bool screenReady = false;
  size_t Bytes() const;
};

// Surfaces for recording a paint over `rect` of a target of depth `bits`:
// put starts all 0 bits, keep all 1 bits. Null on failure.
bool StartRecording(Presented& p, const PresentRect& rect, int bits, bool withKeep);
// After the paint has run on both: drops keep when the paint covers its
// rectangle (no bit depends on what was under it), and makes an opaque
// 32-bit picture ready to be drawn on a screen as it is.
void FinishRecording(Presented& p);
// Replays the paint onto the target, within clip only.
void Present(const Presented& p, Surface& target, const PresentRect& clip);
// The part of the target where presenting b after a can change a pixel
// (the bounding box of the bytes whose effect differs); both rectangles
// whole when the two cannot be compared.
PresentRect Difference(const Presented& a, const Presented& b);
// The same area as rectangles that leave out most of what does not change:
// per band of kChangedBandRows rows, each run of changed columns (runs
// closer than kChangedGapColumns joined) cut to the rows that change in it.
// Together they hold every pixel that can change; their bounding box is
// Difference's. Empty when nothing changes; the one box when the two
// cannot be compared.
constexpr int kChangedBandRows = 16;
constexpr int kChangedGapColumns = 64;
std::vector<PresentRect> ChangedParts(const Presented& a, const Presented& b);
// The smallest rectangle holding all of them.
PresentRect Bounds(const std::vector<PresentRect>& parts);

// A bounded set of presented frames. Keys are two 64-bit digests: the epoch
// (everything that applies to every frame: target, scale, offsets,
// background, the loaded GIF) and the frame's own content (its pixels,
// colours and the composition under it).
//
// Caches of one thread share pictures kept under a shareable key (one whose
// digests mean the same pixels whichever cache made them: controls showing
// the same frames): a cache that lacks such a picture takes another's, and
// the process budget counts each picture once.
struct PresentCachePool;

class PresentCache {
 public:
  struct Key {
    uint64_t epoch = 0;
    uint64_t content = 0;
    bool operator==(const Key&) const = default;
  };
  struct Entry {
    Key key;
    std::shared_ptr<const Presented> shown;  // never null
    // What changes when this entry follows `after` on the same target.
    bool diffKnown = false;
    Key after;
    std::vector<PresentRect> diff;
    uint64_t lastUse = 0;
  };

  explicit PresentCache(size_t budgetBytes = kDefaultBudget);
  ~PresentCache();
  PresentCache(const PresentCache&) = delete;
  PresentCache& operator=(const PresentCache&) = delete;

  static constexpr size_t kDefaultBudget = 96u * 1024u * 1024u;

  // Every cache of the process together keeps at most this many bytes. A
  // picture that would pass it takes the place of pictures of caches whose
  // owner is hidden, or has not been shown for a while (the least recently
  // shown first); a cache whose owner shows as often keeps what it has.
  static constexpr size_t kDefaultProcessBudget = 128u * 1024u * 1024u;
  static void SetProcessBudget(size_t bytes);
  static size_t ProcessBudget();
  static size_t ProcessBytes();
  // What the process budget weighs: whether the owner is hidden, and a
  // stamp of when it was last shown (higher is later).
  void SetStanding(bool hidden, uint64_t shown);

  // 0 turns the cache off (and empties it).
  void SetBudget(size_t bytes);
  size_t Budget() const { return budget_; }
  size_t Bytes() const { return bytes_; }
  size_t Count() const { return entries_.size(); }

  // The entry for key; with `shareable`, one taking over the picture another
  // cache of this thread keeps under the same key, when this cache has room.
  Entry* Find(const Key& key, bool shareable = false);
  // Whether an entry of this size would be kept, after dropping entries of
  // other epochs and entries not asked for in the last staleAfter lookups.
  // A full cache keeps what it has rather than cycling: a loop longer than
  // the budget then still hits on the frames that fit.
  bool Admits(const Key& key, size_t bytes, uint64_t staleAfter);
  // Takes shown over only when it is kept; otherwise shown is left as it was.
  // `shareable`: other caches may take it (see Find).
  Entry* Insert(const Key& key, Presented& shown, uint64_t staleAfter, bool shareable = false);
  // Marks a key as asked for; true when it had been asked for before. A
  // frame is recorded on its second request only, so a single pass over
  // the frames (a render) pays nothing for the cache.
  bool Seen(const Key& key);
  void Clear();

 private:
  // Drops the least recently used picture other than the latest; false
  // when there is none.
  bool DropOldest();
  // Removes one entry, and its picture from the process's count when no
  // other cache holds it.
  std::list<Entry>::iterator Drop(std::list<Entry>::iterator it);
  // Room for `bytes` more of this cache's own budget, dropping entries of
  // other epochs and long unused ones first.
  bool OwnRoom(const Key& key, size_t bytes, uint64_t staleAfter);
  // Room for `bytes` under the process budget, taken from other caches.
  bool ProcessAdmits(size_t bytes);

  size_t budget_;
  bool hidden_ = false;
  uint64_t shown_ = 0;
  size_t bytes_ = 0;
  uint64_t clock_ = 0;
  std::list<Entry> entries_;
  // Each entry by its key: a loop's next frame is the one used longest ago,
  // at the far end of the list.
  struct KeyHash {
    size_t operator()(const Key& k) const { return static_cast<size_t>(k.epoch ^ (k.content * 0x9E3779B97F4A7C15ull)); }
  };
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
  std::unordered_set<uint64_t> seen_;
  // The caches of the thread this one was made on.
  std::shared_ptr<PresentCachePool> pool_;
};

// A 64-bit digest built word by word.
class Digest {
 public:
  explicit Digest(uint64_t seed = 0x9E3779B97F4A7C15ull) : h_(seed) {}
  Digest& Add(uint64_t v);
  Digest& AddBytes(const void* data, size_t n);
  uint64_t Value() const { return h_; }

 private:
  uint64_t h_;
};

}  // namespace qm::render
