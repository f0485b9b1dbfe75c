#include "gif/parser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>

namespace qm::gif {
namespace {

constexpr int32_t kFirstSpanRoom = 10;
constexpr int32_t kSpanGrowth = 5;

// Bytes from ParsePos to the end; 0 (never negative) once ParsePos is past it.
inline int64_t BytesLeft(const GifData& g) {
  return static_cast<int64_t>(g.GifBytes.size()) - (static_cast<int64_t>(g.ParsePos) - 1);
}

inline int32_t EntryCount(const GifData& g, int32_t sizeBits) {
  if (sizeBits >= 0 && static_cast<size_t>(sizeBits) < g.BitValues.size())
    return g.BitValues[static_cast<size_t>(sizeBits)];
  return int32_t{1} << std::clamp(sizeBits, 0, 8);
}

bool EqualsIgnoringCase(const std::vector<uint8_t>& bytes, std::string_view text, bool upper) {
  if (bytes.size() != text.size()) return false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int c = upper ? std::toupper(bytes[i]) : std::tolower(bytes[i]);
    if (c != static_cast<unsigned char>(text[i])) return false;
  }
  return true;
}

// Everything ReadGifFile keeps between blocks.
struct ParseState {
  FrameInfo pending;
  bool hasGlobalTable = false;
  int32_t count = 0;
  ParseRefusal refusal = ParseRefusal::None;  // of the whole stream, once known
};

enum class Step { Continue, End, Refuse };

// 21 F9 04 packed delay(2) transIndex 00
// packed: bits 2..4 disposal, bit 1 user input (ignored), bit 0 transparency.
// The block is taken to have this layout whatever its size byte says.
Step ReadGraphicControl(GifData& g, ParseState& s) {
  s.pending = FrameInfo{};
  s.pending.BlockPos = g.ParsePos - 2;
  if (!ReadGifByte(g)) return Step::End;  // size byte, not trusted
  const auto packed = ReadGifByte(g);
  if (!packed) return Step::End;
  uint8_t disposal = static_cast<uint8_t>((*packed >> 2) & 7);
  // Undefined methods count as "none given"; "restore to previous" has
  // nothing to restore before the first frame.
  if (disposal >= 4 || (disposal == 3 && s.count == 0)) disposal = 0;
  s.pending.Disposal = disposal;
  const auto delay = ReadGifWord(g);
  if (!delay) return Step::End;
  s.pending.Delay = static_cast<int32_t>(*delay) * 10;
  s.pending.TransFlag = *packed & 1;
  if (s.pending.TransFlag) {
    const auto index = ReadGifByte(g);
    if (!index) return Step::End;
    s.pending.TransIndex = *index;
  } else {
    g.ParsePos = s.pending.BlockPos + 7;
  }
  SkipSubBlocks(g);
  return Step::Continue;
}

// 21 FF size identifier(size) sub-blocks 00. Only the looping block is used:
// "NETSCAPE2.0" (any case) 03 <sub-block id> loops(2) 00.
Step ReadApplication(GifData& g) {
  const auto size = ReadGifByte(g);
  if (!size) return Step::End;
  ReadGifBytes(g, *size);
  if (EqualsIgnoringCase(g.ReadBuffer, "NETSCAPE2.0", true)) {
    const auto subSize = ReadGifByte(g);
    if (!subSize) return Step::End;
    if (*subSize == 3) {
      ++g.ParsePos;  // sub-block id, whatever its value
      const auto loops = ReadGifWord(g);
      if (!loops) return Step::End;
      g.Info.Loops = *loops;
    } else {
      --g.ParsePos;  // it was a sub-block size after all
    }
  }
  SkipSubBlocks(g);
  return Step::Continue;
}

// 2C left(2) top(2) width(2) height(2) packed [local table] codeSize data 00
// packed: bit 7 local table, 6 interlace, 5 sort, 0..2 table size field.
Step ReadImage(GifData& g, ParseState& s) {
  // The frame count is 16-bit: keep what is complete and stop.
  if (s.count >= kMaxFrames) return Step::End;
  ImageSpan& span = g.ImageSpans[s.count + 1];
  span.Start = g.ParsePos - 1;
  if (s.pending.BlockPos == 0) s.pending.BlockPos = span.Start;

  int32_t* fields[] = {&s.pending.Left, &s.pending.Top, &s.pending.Width, &s.pending.Height};
  for (int32_t* field : fields) {
    const auto w = ReadGifWord(g);
    if (!w) return Step::End;
    *field = *w;
  }
  const auto packed = ReadGifByte(g);
  if (!packed) return Step::End;
  if (*packed & 0x80) {
    s.pending.ColorTable = g.ColorTables.Stamp + 1;
    if (!ReadColorTable(g, s.pending.ColorTable, (*packed & 7) + 1)) return Step::End;
    g.ColorTables.Stamp = s.pending.ColorTable;
  } else if (!s.hasGlobalTable) {
    s.refusal = ParseRefusal::NoColorTable;
    return Step::Refuse;  // no table the frame could be shown with
  }
  if (!ReadGifByte(g)) return Step::End;  // LZW minimum code size
  SkipSubBlocks(g);

  // The data may run past the end of the stream; the frame still counts
  // (the decoder decides what it makes of it), but its span stays inside
  // GifBytes so that nobody copies beyond it.
  const int32_t n = s.count + 1;
  g.Frames.Resize(n);
  if (n == g.ImageSpans.UBound()) g.ImageSpans.Resize(n + kSpanGrowth);
  s.count = n;
  ImageSpan& done = g.ImageSpans[n];
  const int64_t lastByte = static_cast<int64_t>(g.GifBytes.size());
  const int64_t end = std::min<int64_t>(g.ParsePos, lastByte + 1);
  done.Length = static_cast<int32_t>(end - done.Start);
  g.Frames[n] = s.pending;
  g.Info.GifWidth = std::max(g.Info.GifWidth, s.pending.Left + s.pending.Width);
  g.Info.GifHeight = std::max(g.Info.GifHeight, s.pending.Top + s.pending.Height);
  s.pending = FrameInfo{};
  return Step::Continue;
}

}  // namespace

ControlError ReadPastEndError() { return ControlError(ErrorCode::ReadPastEnd, "ReadGifFile", "End of File"); }

std::optional<uint8_t> ReadGifByte(GifData& g) {
  if (g.ParsePos < 1 || BytesLeft(g) < 1) return std::nullopt;
  return g.GifBytes[static_cast<size_t>(g.ParsePos++ - 1)];
}

std::optional<uint16_t> ReadGifWord(GifData& g) {
  if (g.ParsePos < 1 || BytesLeft(g) < 2) return std::nullopt;
  const size_t at = static_cast<size_t>(g.ParsePos - 1);
  g.ParsePos += 2;
  return static_cast<uint16_t>(g.GifBytes[at] | (g.GifBytes[at + 1] << 8));
}

void ReadGifBytes(GifData& g, int32_t n) {
  g.ReadBuffer.assign(static_cast<size_t>(std::max(n, 0)), 0);
  if (n <= 0 || g.ParsePos < 1 || BytesLeft(g) < n) return;
  std::memcpy(g.ReadBuffer.data(), g.GifBytes.data() + (g.ParsePos - 1), static_cast<size_t>(n));
  g.ParsePos += n;
}

void SkipSubBlocks(GifData& g) {
  if (g.ParsePos < 1) g.ParsePos = 1;
  const uint8_t* data = g.GifBytes.data();
  const int64_t size = static_cast<int64_t>(g.GifBytes.size());
  int64_t pos = g.ParsePos;  // 1-based; ends at most 256 past the last byte
  for (;;) {
    // Image data is mostly full sub-blocks (255 bytes), so their size bytes
    // sit 256 apart: eight of them are read at once and stepped over when
    // all say 255, instead of each read waiting for the one before.
    constexpr int64_t kStride = 256;
    while (pos + 7 * kStride <= size) {
      const uint8_t* at = data + (pos - 1);
      const unsigned all = at[0] & at[kStride] & at[2 * kStride] & at[3 * kStride] & at[4 * kStride] & at[5 * kStride] &
                           at[6 * kStride] & at[7 * kStride];
      if (all != 255) break;
      pos += 8 * kStride;
    }
    if (pos > size || data[pos - 1] == 0) break;
    pos += data[pos - 1] + 1;
  }
  g.ParsePos = static_cast<int32_t>(pos + 1);
}

bool ReadColorTable(GifData& g, int32_t t, int32_t sizeBits) {
  if (t < 0) return false;
  auto& entries = g.ColorTables.Entries;
  if (entries.size() <= static_cast<size_t>(t)) entries.resize(static_cast<size_t>(t) + 1, ColorTable{});
  const int32_t n = EntryCount(g, sizeBits);
  if (g.ParsePos < 1 || BytesLeft(g) < int64_t{3} * n) return false;
  ColorTable& table = entries[static_cast<size_t>(t)];
  table.fill(0);
  const uint8_t* p = g.GifBytes.data() + (g.ParsePos - 1);
  for (int32_t i = 0; i < n; ++i, p += 3) {
    table[static_cast<size_t>(i)] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
  table[kCountRow] = static_cast<uint32_t>(n);
  g.ParsePos += 3 * n;
  return true;
}

namespace {

int32_t Refuse(ParseState& s, ParseRefusal why) {
  s.refusal = why;
  return 0;
}

// Signature, screen descriptor, global table and the block loop.
int32_t Parse(GifData& g, ParseState& s) {
  g.ImageSpans.Resize(kFirstSpanRoom);

  // Positions are 32-bit; a stream they cannot address is refused.
  if (g.GifBytes.size() > static_cast<size_t>(kMaxGifBytes)) return Refuse(s, ParseRefusal::TooLarge);
  if (g.GifBytes.empty()) return Refuse(s, ParseRefusal::EmptyStream);

  // "GIF87a" or "GIF89a" in any letter case; the version changes nothing else.
  ReadGifBytes(g, 6);
  if (!EqualsIgnoringCase(g.ReadBuffer, "gif89a", false) && !EqualsIgnoringCase(g.ReadBuffer, "gif87a", false)) {
    return Refuse(s, ParseRefusal::BadSignature);
  }

  // Logical screen descriptor: width(2) height(2) packed bg aspect. The
  // image's size is the extent of its frames, so only the packed byte's
  // global table bit (7) and size field (0..2) are read.
  g.ParsePos = 11;
  const auto screenPacked = ReadGifByte(g);
  if (!screenPacked) return Refuse(s, ParseRefusal::ScreenTruncated);
  g.ParsePos = 14;
  if (*screenPacked & 0x80) {
    g.ColorTables.Stamp = 0;
    if (!ReadColorTable(g, 0, (*screenPacked & 7) + 1)) return Refuse(s, ParseRefusal::GlobalTableTruncated);
    s.hasGlobalTable = true;
  }

  Step step = Step::Continue;
  int32_t zeros = 0;  // stray terminators in a row
  while (step == Step::Continue) {
    const auto block = ReadGifByte(g);
    if (!block) break;
    zeros = *block == 0x00 ? zeros + 1 : 0;
    switch (*block) {
      case 0x00:  // stray terminator between blocks; a long run is padding
        if (zeros >= kMaxStrayTerminators) step = Step::End;
        break;
      case 0x21: {
        const auto label = ReadGifByte(g);
        if (!label) {
          step = Step::End;
        } else if (*label == 0xFF) {
          step = ReadApplication(g);
        } else if (*label == 0xF9) {
          step = ReadGraphicControl(g, s);
        } else {
          SkipSubBlocks(g);  // comment, plain text, anything else
        }
        break;
      }
      case 0x2C:
        step = ReadImage(g, s);
        break;
      default:  // 0x3B trailer, or a byte that starts no block
        step = Step::End;
        break;
    }
  }

  if (step == Step::Refuse) {
    g.Frames.Clear();
    return 0;
  }
  if (s.count == 0) s.refusal = ParseRefusal::NoImage;
  return s.count;
}

}  // namespace

const char* ParseRefusalText(ParseRefusal reason) {
  switch (reason) {
    case ParseRefusal::None:
      return "accepted";
    case ParseRefusal::EmptyStream:
      return "empty stream";
    case ParseRefusal::TooLarge:
      return "stream too large to address";
    case ParseRefusal::BadSignature:
      return "bad signature (not GIF87a or GIF89a)";
    case ParseRefusal::ScreenTruncated:
      return "stream ends inside the logical screen descriptor";
    case ParseRefusal::GlobalTableTruncated:
      return "stream ends inside the global colour table";
    case ParseRefusal::NoColorTable:
      return "an image has no colour table (no local and no global table)";
    case ParseRefusal::NoImage:
      return "no complete image in the stream";
    case ParseRefusal::OutOfMemory:
      return "out of memory";
  }
  return "unknown refusal";
}

int32_t ReadGifFile(GifData& g) { return ReadGifFile(g, nullptr); }

int32_t ReadGifFile(GifData& g, ParseRefusal* reason) {
  g.Frames.Clear();
  g.ImageSpans.Clear();
  g.ColorTables = ColorTableSet{};
  g.Info.GifWidth = 0;
  g.Info.GifHeight = 0;
  g.Info.Loops = 0;
  g.ParsePos = 1;
  ParseState s;
  int32_t n = 0;
  try {
    n = Parse(g, s);
  } catch (const std::bad_alloc&) {
    // Out of memory ends the parse like the end of the stream: the frames
    // accepted so far stay, and nothing but them.
    if (g.Frames.UBound() > s.count) g.Frames.Resize(s.count);
    n = g.ImageSpans.UBound() > s.count ? s.count : 0;
    s.refusal = ParseRefusal::OutOfMemory;
  }
  if (reason) *reason = n > 0 ? ParseRefusal::None : s.refusal;
  return n;
}

}  // namespace qm::gif
