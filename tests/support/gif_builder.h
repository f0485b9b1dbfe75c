// Writes GIF streams block by block for tests, so that every fixture is a few
// readable lines instead of a binary file.
//
//   GifBuilder b;
//   b.Screen(4, 4, Gray(4))                  // "GIF89a", 4x4, global table of 4
//    .Netscape(0)                            // loop forever
//    .GraphicControl(Control(2, 10, 3))      // disposal 2, 10/100 s, transparent 3
//    .Frame(SolidFrame(4, 4, 1))
//    .Trailer();
//   std::vector<uint8_t> gif = b.bytes;
//
// or, for the common shapes, MakeGif({frame, frame, ...}, Gray(4)).
// (Set struct fields by name after construction: designated initializers that
// leave fields out trip -Wmissing-field-initializers on some compilers.)
//
// The builder writes exactly what it is told: fields that a decoder would
// reject (bad sizes, wrong versions, missing tables) are written as given, so
// the same builder serves the error tests. Pos() gives the 1-based stream
// position of the next byte, the numbering the parser reports.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::test {

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
};

// 0x00RRGGBB, the form colour tables take after parsing.
inline uint32_t ToColor(Rgb c) { return (static_cast<uint32_t>(c.r) << 16) | (static_cast<uint32_t>(c.g) << 8) | c.b; }
inline Rgb FromColor(uint32_t c) {
  return Rgb{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}

// n colours (r, g, b) = (i, 255 - i, i * 7), distinct for n <= 256, so that a
// test can tell every entry (and tables of different sizes) apart.
inline std::vector<Rgb> Gray(int n, uint8_t salt = 0) {
  std::vector<Rgb> t;
  for (int i = 0; i < n; ++i) {
    t.push_back(Rgb{static_cast<uint8_t>(i + salt), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7 + salt)});
  }
  return t;
}

// width * height copies of one index.
inline std::vector<uint8_t> Fill(size_t count, uint8_t index) { return std::vector<uint8_t>(count, index); }

// Indices (x + y * stride) mod modulo, a pattern where every row differs.
inline std::vector<uint8_t> Ramp(int width, int height, int modulo, int stride = 1) {
  std::vector<uint8_t> v(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      v[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          static_cast<uint8_t>((x + y * stride) % modulo);
    }
  }
  return v;
}

// Size field (0..7) of a colour table with n entries: the table holds
// 2^(field + 1) >= n entries.
inline uint8_t TableSizeField(size_t n) {
  uint8_t field = 0;
  while ((size_t{2} << field) < n && field < 7) ++field;
  return field;
}

// Bits needed for a code of an image using indices below `colors`, at least
// 2 as the format requires.
inline int MinCodeSizeFor(size_t colors) {
  int bits = 2;
  while ((size_t{1} << bits) < colors && bits < 8) ++bits;
  return bits;
}

// GIF LZW with literal codes only: a clear code first and again before the
// code table would grow past minCodeSize + 1 bits, so every code has that one
// width. Larger than a real encoder's output but valid for every decoder.
// Indices must be below 2^minCodeSize. Returns the packed code bytes, not yet
// split into sub-blocks.
inline std::vector<uint8_t> LzwEncode(const std::vector<uint8_t>& indices, int minCodeSize) {
  const uint32_t clear = 1u << minCodeSize;
  const uint32_t eoi = clear + 1;
  const int width = minCodeSize + 1;
  // Codes after a clear before the table would reach 2^width: 2^m - 1. One
  // fewer keeps decoders that grow a code early on the same width.
  const uint32_t perClear = (1u << minCodeSize) - 2;
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  auto put = [&](uint32_t code) {
    acc |= code << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  };
  uint32_t sinceClear = perClear;  // forces the opening clear code
  for (uint8_t index : indices) {
    if (sinceClear == perClear) {
      put(clear);
      sinceClear = 0;
    }
    put(static_cast<uint32_t>(index) & (clear - 1));
    ++sinceClear;
  }
  put(eoi);
  if (bits > 0) out.push_back(static_cast<uint8_t>(acc & 0xFF));
  return out;
}

// Rows of a width-wide image in the order an interlaced image stores them:
// every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
inline std::vector<uint8_t> InterlaceRows(const std::vector<uint8_t>& indices, int width, int height) {
  std::vector<uint8_t> out;
  out.reserve(indices.size());
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kStart[pass]; y < height; y += kStep[pass]) {
      auto row = indices.begin() + static_cast<ptrdiff_t>(y) * width;
      out.insert(out.end(), row, row + width);
    }
  }
  return out;
}

// The 8-byte graphic control block.
struct Gce {
  uint8_t disposal = 0;           // packed bits 2..4; 0..7 are written as given
  uint16_t delay = 0;             // hundredths of a second
  bool transparent = false;       // packed bit 0
  uint8_t transIndex = 0;         // transparent colour index (written whatever the flag)
  bool userInput = false;         // packed bit 1
  std::optional<uint8_t> packed;  // raw packed byte; overrides the four fields above
  uint8_t blockSize = 4;          // the size byte as written; 4 data bytes follow whatever it says

  uint8_t Packed() const {
    if (packed) return *packed;
    return static_cast<uint8_t>(((disposal & 7) << 2) | (userInput ? 2 : 0) | (transparent ? 1 : 0));
  }
};

// A control block: disposal, delay in hundredths of a second, and a
// transparent index (< 0: no transparency).
inline Gce Control(uint8_t disposal, uint16_t delay, int transIndex = -1) {
  Gce g;
  g.disposal = disposal;
  g.delay = delay;
  g.transparent = transIndex >= 0;
  g.transIndex = static_cast<uint8_t>(transIndex >= 0 ? transIndex : 0);
  return g;
}

// A control block with a raw packed byte.
inline Gce ControlPacked(uint8_t packed, uint16_t delay = 0, uint8_t transIndex = 0) {
  Gce g;
  g.packed = packed;
  g.delay = delay;
  g.transIndex = transIndex;
  return g;
}

// One image: descriptor, optional local table, LZW data.
struct Image {
  uint16_t left = 0;
  uint16_t top = 0;
  uint16_t width = 1;
  uint16_t height = 1;
  std::vector<uint8_t> indices;                 // width * height, top row first (display order)
  std::vector<Rgb> localTable;                  // empty: no local table
  bool interlaced = false;                      // rows are stored interlaced; indices stay in display order
  int minCodeSize = 0;                          // 0: from the table size / largest index
  std::optional<uint8_t> packed;                // raw descriptor packed byte; overrides table and interlace bits
  std::optional<std::vector<uint8_t>> rawData;  // written instead of the LZW data (after the code size byte)
};

// An image with the graphic control block that precedes it, if any.
struct Frame {
  Image image;
  std::optional<Gce> gce;
};

class GifBuilder {
 public:
  std::vector<uint8_t> bytes;

  // 1-based position of the next byte to be written.
  int32_t Pos() const { return static_cast<int32_t>(bytes.size()) + 1; }
  size_t Size() const { return bytes.size(); }

  GifBuilder& Byte(uint8_t b) {
    bytes.push_back(b);
    return *this;
  }
  // Unsigned 16-bit, little-endian.
  GifBuilder& Word(uint16_t w) {
    bytes.push_back(static_cast<uint8_t>(w & 0xFF));
    bytes.push_back(static_cast<uint8_t>(w >> 8));
    return *this;
  }
  GifBuilder& Raw(const std::vector<uint8_t>& data) {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
  GifBuilder& Text(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }

  // Signature and logical screen descriptor, 13 bytes:
  //   "GIF89a" (any 6 characters are written as given, padded/cut to 6)
  //   width, height (words), packed (bit 7 global table, 4..6 colour
  //   resolution, 3 sort, 0..2 table size field), background index, aspect.
  GifBuilder& Header(std::string_view version, uint16_t width, uint16_t height, uint8_t packed = 0,
                     uint8_t background = 0, uint8_t aspect = 0) {
    std::string v(version.substr(0, 6));
    v.resize(6, ' ');
    Text(v);
    Word(width).Word(height).Byte(packed).Byte(background).Byte(aspect);
    return *this;
  }

  // "GIF89a" header with a global table of `table` (none when empty).
  GifBuilder& Screen(uint16_t width, uint16_t height, const std::vector<Rgb>& table,
                     std::string_view version = "GIF89a", uint8_t background = 0) {
    uint8_t packed = table.empty() ? 0 : static_cast<uint8_t>(0x80 | 0x70 | TableSizeField(table.size()));
    Header(version, width, height, packed, background, 0);
    if (!table.empty()) ColorTable(table);
    return *this;
  }

  // A colour table: 2^(field + 1) RGB triples, `colors` first, zeros after.
  // field < 0 takes the smallest field that holds all colours.
  GifBuilder& ColorTable(const std::vector<Rgb>& colors, int field = -1) {
    const int f = field < 0 ? TableSizeField(colors.size()) : field;
    const size_t n = size_t{2} << f;
    for (size_t i = 0; i < n; ++i) {
      Rgb c = i < colors.size() ? colors[i] : Rgb{};
      Byte(c.r).Byte(c.g).Byte(c.b);
    }
    return *this;
  }

  // data split into sub-blocks of at most 255 bytes, then the 0 terminator.
  GifBuilder& SubBlocks(const std::vector<uint8_t>& data) {
    for (size_t at = 0; at < data.size(); at += 255) {
      size_t n = std::min<size_t>(255, data.size() - at);
      Byte(static_cast<uint8_t>(n));
      bytes.insert(bytes.end(), data.begin() + static_cast<ptrdiff_t>(at),
                   data.begin() + static_cast<ptrdiff_t>(at + n));
    }
    return Byte(0);
  }

  // 21 F9 size packed delay(word) transIndex 00
  GifBuilder& GraphicControl(const Gce& g) {
    Byte(0x21).Byte(0xF9).Byte(g.blockSize).Byte(g.Packed()).Word(g.delay).Byte(g.transIndex).Byte(0);
    return *this;
  }

  // 21 FF 0B "NETSCAPE2.0" 03 <subId> loops(word) 00. The identifier may be
  // given in any case, or as another 11-byte name.
  GifBuilder& Netscape(uint16_t loops, std::string_view id = "NETSCAPE2.0", uint8_t subId = 1) {
    Byte(0x21).Byte(0xFF).Byte(static_cast<uint8_t>(id.size())).Text(id);
    Byte(3).Byte(subId).Word(loops).Byte(0);
    return *this;
  }

  // 21 FF <len(id)> id, then each sub-block as size + bytes, then 00.
  GifBuilder& Application(std::string_view id, const std::vector<std::vector<uint8_t>>& subBlocks) {
    Byte(0x21).Byte(0xFF).Byte(static_cast<uint8_t>(id.size())).Text(id);
    for (const auto& s : subBlocks) Byte(static_cast<uint8_t>(s.size())).Raw(s);
    return Byte(0);
  }

  // 21 FE text in sub-blocks 00
  GifBuilder& Comment(std::string_view text) {
    Byte(0x21).Byte(0xFE);
    return SubBlocks(std::vector<uint8_t>(text.begin(), text.end()));
  }

  // 21 01 0C, 12 header bytes (grid left/top/width/height, cell w/h, fg, bg),
  // text in sub-blocks 00
  GifBuilder& PlainText(std::string_view text) {
    Byte(0x21).Byte(0x01).Byte(12);
    Word(0).Word(0).Word(8).Word(8).Byte(8).Byte(8).Byte(1).Byte(0);
    return SubBlocks(std::vector<uint8_t>(text.begin(), text.end()));
  }

  // 21 <label> followed by the given sub-blocks and 00.
  GifBuilder& Extension(uint8_t label, const std::vector<std::vector<uint8_t>>& subBlocks) {
    Byte(0x21).Byte(label);
    for (const auto& s : subBlocks) Byte(static_cast<uint8_t>(s.size())).Raw(s);
    return Byte(0);
  }

  // 2C left top width height (words) packed: bit 7 local table, 6 interlace,
  // 5 sort, 0..2 table size field.
  GifBuilder& ImageDescriptor(uint16_t left, uint16_t top, uint16_t width, uint16_t height, uint8_t packed) {
    Byte(0x2C).Word(left).Word(top).Word(width).Word(height).Byte(packed);
    return *this;
  }

  // LZW minimum code size byte, then the codes of `indices` in sub-blocks.
  GifBuilder& ImageData(int minCodeSize, const std::vector<uint8_t>& indices) {
    Byte(static_cast<uint8_t>(minCodeSize));
    return SubBlocks(LzwEncode(indices, minCodeSize));
  }

  // Descriptor, local table and data of one image.
  GifBuilder& Image(const struct Image& im) {
    uint8_t packed = 0;
    if (!im.localTable.empty()) packed = static_cast<uint8_t>(0x80 | TableSizeField(im.localTable.size()));
    if (im.interlaced) packed |= 0x40;
    if (im.packed) packed = *im.packed;
    ImageDescriptor(im.left, im.top, im.width, im.height, packed);
    if (packed & 0x80) ColorTable(im.localTable, packed & 7);
    int code = im.minCodeSize;
    if (code == 0) {
      size_t colors = im.localTable.size();
      for (uint8_t i : im.indices) colors = std::max<size_t>(colors, size_t{i} + 1);
      code = MinCodeSizeFor(colors);
    }
    if (im.rawData) {
      Byte(static_cast<uint8_t>(code));
      return Raw(*im.rawData);
    }
    const std::vector<uint8_t> rows = im.interlaced ? InterlaceRows(im.indices, im.width, im.height) : im.indices;
    return ImageData(code, rows);
  }

  GifBuilder& Frame(const struct Frame& f) {
    if (f.gce) GraphicControl(*f.gce);
    return Image(f.image);
  }

  GifBuilder& Trailer() { return Byte(0x3B); }
};

// A whole stream: header, global table, optional looping block, frames,
// trailer.
struct GifSpec {
  std::string version = "GIF89a";
  uint16_t screenWidth = 0;  // 0: the extent of the frames
  uint16_t screenHeight = 0;
  std::vector<Rgb> globalTable = Gray(4);  // empty: no global table
  std::optional<uint16_t> loops;           // a NETSCAPE2.0 block when set
  std::vector<Frame> frames;
  bool trailer = true;
};

inline std::vector<uint8_t> MakeGif(const GifSpec& layout) {
  uint16_t w = layout.screenWidth;
  uint16_t h = layout.screenHeight;
  if (w == 0 || h == 0) {
    int ew = 0;
    int eh = 0;
    for (const auto& f : layout.frames) {
      ew = std::max(ew, f.image.left + f.image.width);
      eh = std::max(eh, f.image.top + f.image.height);
    }
    if (w == 0) w = static_cast<uint16_t>(std::min(ew, 0xFFFF));
    if (h == 0) h = static_cast<uint16_t>(std::min(eh, 0xFFFF));
  }
  GifBuilder b;
  b.Screen(w, h, layout.globalTable, layout.version);
  if (layout.loops) b.Netscape(*layout.loops);
  for (const auto& f : layout.frames) b.Frame(f);
  if (layout.trailer) b.Trailer();
  return std::move(b.bytes);
}

// Frames over a global table (Gray(4) unless given), with a trailer.
inline std::vector<uint8_t> MakeGif(std::vector<Frame> frames, std::vector<Rgb> globalTable = Gray(4)) {
  GifSpec layout;
  layout.frames = std::move(frames);
  layout.globalTable = std::move(globalTable);
  return MakeGif(layout);
}

// A width x height image of one index.
inline Frame SolidFrame(uint16_t width, uint16_t height, uint8_t index, std::optional<Gce> gce = std::nullopt) {
  Frame f;
  f.image.width = width;
  f.image.height = height;
  f.image.indices = Fill(size_t{width} * height, index);
  f.gce = gce;
  return f;
}

// 4x4: index `left` in the left half, the transparent index `clear` in the
// right half, over `table` (which must hold both).
inline std::vector<uint8_t> HalfTransparentGif(std::vector<Rgb> table, uint8_t left = 1, uint8_t clear = 3) {
  Frame f = SolidFrame(4, 4, left, Control(0, 0, clear));
  for (size_t y = 0; y < 4; ++y)
    for (size_t x = 2; x < 4; ++x) f.image.indices[y * 4 + x] = clear;
  return MakeGif({f}, std::move(table));
}

// A whole width x height frame of indices 0..7 that differ from pixel to
// pixel; inside the cw x ch rectangle at (cx, cy) the pattern is shifted by
// `salt`, so that the frame differs from an unsalted one only there. 50 ms.
inline Frame PatternFrame(uint16_t width, uint16_t height, int cx, int cy, int cw, int ch, int salt) {
  Frame f;
  f.image.width = width;
  f.image.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int k = x >= cx && x < cx + cw && y >= cy && y < cy + ch ? salt : 0;
      f.image.indices.push_back(static_cast<uint8_t>((x * 3 + y * 5 + k) % 8));
    }
  f.gce = Control(1, 5);
  return f;
}

}  // namespace qm::test
