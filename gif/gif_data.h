// Records the parser fills and the rest of the control works from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace qm::gif {

// A vector addressed from 1, as the frame table and the image spans are.
template <class T>
class OneBased {
 public:
  T& operator[](int32_t i) { return items_[static_cast<std::size_t>(i - 1)]; }
  const T& operator[](int32_t i) const { return items_[static_cast<std::size_t>(i - 1)]; }
  int32_t UBound() const { return static_cast<int32_t>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  void Clear() { items_.clear(); }
  // Grows or shrinks to 1..n, keeping the entries that remain.
  void Resize(int32_t n) { items_.resize(static_cast<std::size_t>(n < 0 ? 0 : n)); }
  std::vector<T>& Items() { return items_; }
  const std::vector<T>& Items() const { return items_; }

 private:
  std::vector<T> items_;
};

// What happens to a frame's area after it has been shown. The parser reads
// undefined values as None.
enum class DisposalMethod : uint8_t {
  None = 0,               // nothing said: left in place
  Keep = 1,               // left in place
  RestoreBackground = 2,  // cleared to the background (transparent)
  RestorePrevious = 3,    // put back as it was before the frame
};

// Whether the frame's area changes again once it has been shown.
constexpr bool UndoneAfterShown(DisposalMethod d) {
  return d == DisposalMethod::RestoreBackground || d == DisposalMethod::RestorePrevious;
}

// One entry of the frame table.
struct FrameInfo {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Delay = 0;       // milliseconds
  int32_t ColorTable = 0;  // 0 = global table, t >= 1 = t-th local table
  // Stream position (1-based) of the frame's first block while parsed; the
  // frame's strip column once the frame is built.
  int32_t BlockPos = 0;
  uint8_t TransIndex = 0;
  uint8_t TransFlag = 0;
  uint8_t Disposal = 0;  // a DisposalMethod value

  DisposalMethod Disposes() const { return static_cast<DisposalMethod>(Disposal); }
};

// Where a frame's image block (0x2C .. data terminator) lies in GifBytes.
struct ImageSpan {
  int32_t Length = 0;
  int32_t Start = 0;  // 1-based position of the 0x2C
};

struct ImageInfo {
  int32_t GifWidth = 0;
  int32_t GifHeight = 0;
  int32_t Loops = 0;
  float StretchRatioX = 0.0f;
  float StretchRatioY = 0.0f;
};

// Colour tables: Entries[t][row], rows 0..255 colours as 0x00RRGGBB, row 256
// the entry count. Table 0 is the global table.
using ColorTable = std::array<uint32_t, 257>;
constexpr int kCountRow = 256;

struct ColorTableSet {
  // While parsing: the highest table number given out. Once loaded: the
  // table the strip's colours were last loaded from, or kNoTableLoaded.
  int32_t Stamp = 0;
  std::vector<ColorTable> Entries;

  static constexpr int32_t kNoTableLoaded = -1;
  // The strip's colours no longer match any table: the next draw reloads them.
  void ForgetLoadedTable() { Stamp = kNoTableLoaded; }

  int32_t TableCount() const { return static_cast<int32_t>(Entries.size()); }
  int32_t Count(int32_t t) const {
    return (t >= 0 && t < TableCount()) ? static_cast<int32_t>(Entries[static_cast<std::size_t>(t)][kCountRow]) : 0;
  }
};

// A GIF stream and everything the parser derives from it. GifBytes position p
// (1-based) is GifBytes[p - 1].
struct GifData {
  std::vector<uint8_t> GifBytes;
  OneBased<FrameInfo> Frames;
  OneBased<ImageSpan> ImageSpans;
  ColorTableSet ColorTables;
  ImageInfo Info;

  // Parser working state.
  int32_t ParsePos = 0;
  std::vector<uint8_t> ReadBuffer;
  std::vector<int32_t> BitValues;  // 2^k for k = 0..8, built before each parse

  int32_t FrameCount() const { return Frames.UBound(); }
};

// The frame count is a signed 16-bit value.
constexpr int32_t kMaxFrames = 32767;

// The longest stream the control takes, from any source. Stream positions are
// 32-bit and the parser may step a sub-block (256 bytes) past the last byte,
// so a little room is kept below the 32-bit limit: 2 GiB less 1 KiB, less 1.
constexpr int64_t kMaxGifBytes = int64_t{std::numeric_limits<int32_t>::max()} - 1024;

// A run of this many zero bytes where a block is expected ends the parse as
// the end of the stream would. Encoders leave at most a few stray
// terminators between blocks; a longer run is padding (a file filled with
// zeros after its last frame), and walking it byte by byte would cost time
// in proportion to the padding for nothing.
constexpr int32_t kMaxStrayTerminators = 65536;

// Why a parse accepted no frame, for a reader of the stream's bytes. The
// control itself only sees the frame count.
enum class ParseRefusal {
  None,                  // frames were accepted
  EmptyStream,           // no byte at all
  TooLarge,              // positions are 32-bit; the stream is beyond them
  BadSignature,          // neither "GIF87a" nor "GIF89a"
  ScreenTruncated,       // ends inside the logical screen descriptor
  GlobalTableTruncated,  // ends inside the global colour table
  NoColorTable,          // an image with neither a local nor a global table
  NoImage,               // no complete image before the trailer or the end
  OutOfMemory,           // memory ran out before the first frame was complete
};

}  // namespace qm::gif
