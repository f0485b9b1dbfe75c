// What controls that load the same bytes share: the stream, its parse and
// the strip of every decoded frame (colour indices only, unmirrored). Each
// control keeps its own frame table, colour tables, strip colours, mirror
// style, position and timing; a control that mirrors takes its own copy of
// the strip. Entries are found by the bytes' length and digest, then
// compared byte for byte, and live while a control holds them.
//
// A control is driven from one thread (the thread of its host's surface and
// timers: a Qt widget's GUI thread). Controls share only with controls of
// their own thread: every thread has a table of its own, so the shared strip
// is written and read without a lock, by that one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gif/gif_data.h"
#include "gif/picture_decoder.h"
#include "gif/sources.h"
#include "render/surface.h"

namespace qm {

// A frame being decoded a slice at a time into an 8-bit area.
struct FrameDecodeJob {
  int32_t frame = 0;
  int32_t slot = -1;
  uint8_t* dst = nullptr;  // top-left pixel of the frame's area
  ptrdiff_t rowStep = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool running = false;  // false once the pixels are in place (or index 0 throughout)
  bool copied = false;   // the pixels came from another control's decode
  gif::ImageRowDecoder decoder;
};

// Opens the job on frame `job.frame` of the stream; an area that cannot be
// decoded is set to index 0.
void OpenFrameJob(FrameDecodeJob& job, const std::vector<uint8_t>& bytes, const gif::OneBased<gif::ImageSpan>& spans,
                  int32_t firstBlock, int32_t colorTable, std::vector<uint8_t>& frameGif);
// Runs the job until `until`; true when its pixels are in place.
bool RunFrameJob(FrameDecodeJob& job, std::chrono::steady_clock::time_point until);

struct SharedStrip;
struct SharedRegistry;

// Frames lately decoded on demand by controls showing one stream, so that
// the others copy them instead of decoding them again (controls playing the
// same GIF side by side want the same frames within milliseconds).
class RecentDecodes {
 public:
  // Frames held at most: a control decodes ahead as many as it has slots.
  static constexpr size_t kCapacity = 5;
  explicit RecentDecodes(std::shared_ptr<SharedRegistry> registry) : registry_(std::move(registry)) {}
  ~RecentDecodes();
  RecentDecodes(const RecentDecodes&) = delete;
  RecentDecodes& operator=(const RecentDecodes&) = delete;

  // Copies frame `frame`'s `width` x `height` indices to dst (row r at
  // dst + r * rowStep) when held at that size; false otherwise.
  bool CopyOut(int32_t frame, int32_t width, int32_t height, uint8_t* dst, ptrdiff_t rowStep);
  // Keeps a copy of a frame just decoded, in place of the one used longest ago.
  void Keep(int32_t frame, int32_t width, int32_t height, const uint8_t* src, ptrdiff_t rowStep);
  // Drops every frame (the stream's strip holds them all again).
  void Clear();
  uint64_t Bytes() const { return bytes_; }
  // Frames handed out instead of being decoded again.
  uint64_t Copies() const { return copies_; }

 private:
  struct Entry {
    int32_t frame = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint64_t used = 0;
    std::vector<uint8_t> rows;  // top-down, `width` bytes a row
  };
  void Count(int64_t change);
  std::shared_ptr<SharedRegistry> registry_;
  std::vector<Entry> entries_;
  uint64_t clock_ = 0;
  uint64_t bytes_ = 0;
  uint64_t copies_ = 0;
};

// One stream and its parse. The frame table's BlockPos are the parsed
// stream positions.
struct SharedGif {
  gif::GifData g;  // everything but GifBytes
  int32_t frames = 0;
  uint64_t digest = 0;
  // Names this entry among all entries ever made (never 0).
  uint64_t serial = 0;
  // The stream: the loading control's GifBytes until its build is over (it
  // hands them over then, or when it loads anew), then `own`.
  const std::vector<uint8_t>* bytes = nullptr;
  std::vector<uint8_t> own;
  const void* lender = nullptr;
  // The decoded frames while some control uses them.
  std::weak_ptr<SharedStrip> strip;
  // The table of the thread that made it.
  std::shared_ptr<SharedRegistry> registry;
  // Frames lately decoded on demand (made with the entry).
  std::unique_ptr<RecentDecodes> recent;
  // The file the bytes were last read from, as it was then (when known):
  // a load of that file as it still is takes the entry without reading it.
  gif::FileIdentity file;

  const std::vector<uint8_t>& Bytes() const { return *bytes; }
  // The lender's vector becomes the entry's own (no copy).
  void TakeBytes(std::vector<uint8_t>& from);
  ~SharedGif();
};

// Every frame of a SharedGif side by side, decoded once, as the control's
// own strip would hold them before any mirroring.
struct SharedStrip {
  std::shared_ptr<SharedGif> gif;
  std::unique_ptr<render::Surface> pixels;
  std::vector<int32_t> column;  // frame i at i - 1
  int32_t built = 0;            // frames 1..built are in place
  std::unique_ptr<FrameDecodeJob> job;
  std::vector<uint8_t> frameGif;
  std::shared_ptr<SharedRegistry> registry;  // its gif's

  // Makes the strip of `width` x `height` (8-bit); null when it cannot.
  static std::shared_ptr<SharedStrip> Make(std::shared_ptr<SharedGif> gif, int32_t width, int32_t height);
  // Decodes frames in order until frame `last` is in place or `until`
  // passes; true once frame `last` is in place.
  bool Advance(int32_t last, std::chrono::steady_clock::time_point until);
  ~SharedStrip();
};

// The table of shared streams of the calling thread.
class FrameCache {
 public:
  // The entry holding these bytes, or null; `digest` receives the bytes'
  // StreamDigest, for an Adopt of the same bytes.
  static std::shared_ptr<SharedGif> Find(const std::vector<uint8_t>& bytes, uint64_t* digest = nullptr);
  // The entry for a stream just parsed into `g`: an existing one with the
  // same bytes, else a new one whose bytes stay g.GifBytes (the lender's)
  // until handed over.
  // `digest`: the bytes' StreamDigest when known (0: work it out).
  static std::shared_ptr<SharedGif> Adopt(gif::GifData& g, const void* lender, uint64_t digest = 0);
  // The entry whose bytes are those of this file as it is now, or null.
  static std::shared_ptr<SharedGif> FindFile(const gif::FileIdentity& file);
  // The bytes of `entry` were read from `file`.
  static void NoteFile(SharedGif& entry, const gif::FileIdentity& file);
  // Live entries, and decoded bytes of the shared strips alive now (each
  // counted once, however many controls show it) with the frames lately
  // decoded on demand that entries hold.
  static size_t Entries();
  static size_t SharedStrips();
  static uint64_t SharedStripBytes();
};

// A digest of a stream's bytes (64-bit, eight bytes a step); equal bytes
// give equal digests, and a hit is confirmed by comparing the bytes.
uint64_t StreamDigest(const std::vector<uint8_t>& bytes);

}  // namespace qm
