#include "gif/picture_decoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace qm::gif {
namespace {

// Largest picture the decoder makes (16384 x 16384): bounds the memory a
// hostile header can ask for.
constexpr uint64_t kMaxPicturePixels = uint64_t{1} << 28;

std::atomic<bool> g_cleanLzw{true};
std::atomic<uint64_t> g_leftToGiflib{0};

// Image data that is clean LZW, decoded without giflib: the same indices in
// a fraction of the time. It reads its bytes as giflib does (a sub-block at
// a time, a byte only when a code needs it), and stops at anything giflib
// might take differently: a code size outside 2..8, a code not defined yet,
// an end code before the last pixel, data that runs out, or sub-blocks after
// the last pixel that do not end in a terminator. giflib then decodes the
// image from its start, so it decides every stream that is not clean.
class CleanLzw {
 public:
  // data[at - 1] is the code size byte; the first sub-block starts at at.
  bool Start(const uint8_t* data, size_t length, size_t at) {
    if (at < 1 || at > length) return false;
    const int codeSize = data[at - 1];
    if (codeSize < 2 || codeSize > 8) return false;
    data_ = data;
    length_ = length;
    next_ = at;
    blockLeft_ = 0;
    clear_ = 1u << codeSize;
    firstWidth_ = codeSize + 1;
    for (uint32_t i = 0; i < clear_; ++i) {
      suffix_[i] = static_cast<uint8_t>(i);
      first_[i] = static_cast<uint8_t>(i);
      len_[i] = 1;
    }
    Clear();
    bits_ = 0;
    bitCount_ = 0;
    pendingAt_ = pendingEnd_ = 0;
    return true;
  }

  // The next n indices; false when the data is not clean.
  bool Read(uint8_t* out, size_t n) {
    const size_t waiting = std::min(n, pendingEnd_ - pendingAt_);
    std::memcpy(out, pending_ + pendingAt_, waiting);
    pendingAt_ += waiting;
    out += waiting;
    n -= waiting;
    while (n > 0) {
      while (bitCount_ < width_) {
        if (blockLeft_ == 0 && !OpenBlock()) return false;
        bits_ |= uint32_t{data_[next_++]} << bitCount_;
        --blockLeft_;
        bitCount_ += 8;
      }
      const uint32_t code = bits_ & ((1u << width_) - 1);
      bits_ >>= width_;
      bitCount_ -= width_;
      if (code == clear_) {
        Clear();
        continue;
      }
      if (code == clear_ + 1) return false;  // the end before the last pixel
      if (prev_ < 0) {
        if (code > clear_) return false;  // nothing defined yet
      } else {
        if (code > free_ || (code == free_ && free_ >= kCodes)) return false;
        if (free_ < kCodes) {
          // The string before, and the first index of this one (of the
          // string before when the code is the one being defined).
          const uint32_t p = static_cast<uint32_t>(prev_);
          prefix_[free_] = static_cast<uint16_t>(p);
          suffix_[free_] = code == free_ ? first_[p] : first_[code];
          first_[free_] = first_[p];
          len_[free_] = static_cast<uint16_t>(len_[p] + 1);
          if (++free_ == (1u << width_) && width_ < 12) ++width_;
        }
      }
      prev_ = static_cast<int32_t>(code);
      const size_t len = len_[code];
      if (len <= n) {
        Spell(code, out + len - 1);
        out += len;
        n -= len;
      } else {
        Spell(code, pending_ + len - 1);
        std::memcpy(out, pending_, n);
        pendingAt_ = n;
        pendingEnd_ = len;
        n = 0;
      }
    }
    return true;
  }

  // After the last pixel: the image's remaining sub-blocks (giflib skips
  // them from the end of the one it read last) end in a terminator.
  bool EndsCleanly() const {
    size_t at = next_ + blockLeft_;
    for (;;) {
      if (at >= length_) return false;
      const size_t size = data_[at++];
      if (size == 0) return true;
      if (size > length_ - at) return false;
      at += size;
    }
  }

 private:
  static constexpr uint32_t kCodes = 4096;

  void Clear() {
    free_ = clear_ + 2;
    width_ = firstWidth_;
    prev_ = -1;
  }

  // The next sub-block, read whole as giflib reads it.
  bool OpenBlock() {
    if (next_ >= length_) return false;
    const size_t size = data_[next_];
    if (size == 0 || size > length_ - next_ - 1) return false;
    ++next_;
    blockLeft_ = size;
    return true;
  }

  // Writes the string of code backwards, its last index at last.
  void Spell(uint32_t code, uint8_t* last) const {
    while (code > clear_ + 1) {
      *last-- = suffix_[code];
      code = prefix_[code];
    }
    *last = static_cast<uint8_t>(code);
  }

  const uint8_t* data_ = nullptr;
  size_t length_ = 0;
  size_t next_ = 0;       // next byte of the stream
  size_t blockLeft_ = 0;  // bytes left in the sub-block being read
  uint32_t clear_ = 0;
  uint32_t firstWidth_ = 0;
  uint32_t width_ = 0;
  uint32_t free_ = 0;
  int32_t prev_ = -1;
  uint32_t bits_ = 0;
  uint32_t bitCount_ = 0;
  uint16_t prefix_[kCodes] = {};
  uint16_t len_[kCodes] = {};
  uint8_t suffix_[kCodes] = {};
  uint8_t first_[kCodes] = {};
  uint8_t pending_[kCodes] = {};
  size_t pendingAt_ = 0;
  size_t pendingEnd_ = 0;
};

struct MemorySource {
  const uint8_t* data;
  size_t length;
  size_t at;
};

int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int wanted) {
  auto* src = static_cast<MemorySource*>(gif->UserData);
  if (wanted <= 0) return 0;
  const size_t n = std::min(static_cast<size_t>(wanted), src->length - src->at);
  if (n > 0) std::memcpy(buffer, src->data + src->at, n);
  src->at += n;
  return static_cast<int>(n);  // short reads make giflib fail the call
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

struct FirstImage {
  int width = 0;
  int height = 0;
  bool interlaced = false;
  const ColorMapObject* palette = nullptr;  // owned by the GifFileType
  int transIndex = -1;
};

// Opens the stream and reads records up to and including the first image
// descriptor. Null when giflib refuses the stream or it has no image.
GifHandle OpenAtFirstImage(MemorySource& src, FirstImage& image) {
  int error = 0;
  GifHandle gif(DGifOpen(&src, ReadFromMemory, &error));
  if (!gif) return nullptr;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return nullptr;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return nullptr;
      // block: size packed delay(2) transIndex; the last control block
      // before the image is the one that applies.
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        image.transIndex = (block[1] & 1) ? block[4] : -1;
      }
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return nullptr;
      }
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return nullptr;
      const GifImageDesc& desc = gif->Image;
      if (desc.Width <= 0 || desc.Height <= 0) return nullptr;
      image.width = desc.Width;
      image.height = desc.Height;
      image.interlaced = desc.Interlace;
      image.palette = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
      return gif;
    } else {
      return nullptr;  // trailer before any image
    }
  }
}

// Row y of the image for each line in stream order; interlaced images store
// every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
// readLine(row) reads the next line of image.width indices.
template <class RowFor, class RowDone, class ReadLine>
bool ReadRows(const FirstImage& image, RowFor rowFor, RowDone rowDone, ReadLine readLine) {
  auto readRow = [&](int y) {
    GifPixelType* row = rowFor(y);
    if (!readLine(row)) return false;
    rowDone(y, row);
    return true;
  };
  if (!image.interlaced) {
    for (int y = 0; y < image.height; ++y) {
      if (!readRow(y)) return false;
    }
    return true;
  }
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kStart[pass]; y < image.height; y += kStep[pass]) {
      if (!readRow(y)) return false;
    }
  }
  return true;
}

// Every row of the first image: through CleanLzw where the data is clean,
// else through giflib from the start (rows the first try wrote are written
// again, with the same indices where it got that far).
template <class RowFor, class RowDone>
bool DecodeRows(const uint8_t* bytes, size_t length, MemorySource& src, GifHandle& gif, FirstImage& image,
                RowFor rowFor, RowDone rowDone) {
  if (g_cleanLzw.load(std::memory_order_relaxed)) {
    std::unique_ptr<CleanLzw> lzw(new (std::nothrow) CleanLzw);
    if (lzw && lzw->Start(bytes, length, src.at) &&
        ReadRows(image, rowFor, rowDone,
                 [&](uint8_t* row) { return lzw->Read(row, static_cast<size_t>(image.width)); }) &&
        lzw->EndsCleanly()) {
      return true;
    }
    g_leftToGiflib.fetch_add(1, std::memory_order_relaxed);
    src = MemorySource{bytes, length, 0};
    image = FirstImage{};
    gif = OpenAtFirstImage(src, image);
    if (!gif) return false;
  }
  return ReadRows(image, rowFor, rowDone,
                  [&](uint8_t* row) { return DGifGetLine(gif.get(), row, image.width) != GIF_ERROR; });
}

// No LZW stream of n bytes yields more pixels than this: a code stands for
// at most one pixel more than the number of codes read since the last clear,
// which needs a code width of log2 of that number, so a code of w <= 12 bits
// never yields more than 2^w / w <= 4096 / 12 pixels, under 342 per bit.
uint64_t MostPixelsFrom(size_t length) { return uint64_t{length} * 8 * 342; }

}  // namespace

PicturePtr PictureFromBytes(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length == 0) return nullptr;
  MemorySource src{bytes, length, 0};
  FirstImage image;
  GifHandle gif = OpenAtFirstImage(src, image);
  if (!gif) return nullptr;

  const uint64_t pixels = uint64_t(image.width) * uint64_t(image.height);
  if (pixels > kMaxPicturePixels || pixels > MostPixelsFrom(length - src.at)) return nullptr;

  try {
    auto picture = std::make_shared<Picture>();
    picture->indices.resize(static_cast<size_t>(pixels));
    uint8_t* base = picture->indices.data();
    const size_t stride = static_cast<size_t>(image.width);
    if (!DecodeRows(
            bytes, length, src, gif, image, [&](int y) { return base + static_cast<size_t>(y) * stride; },
            [](int, uint8_t*) {})) {
      return nullptr;
    }
    picture->imageBytes.assign(bytes, bytes + length);
    picture->decoded = true;
    picture->width = image.width;
    picture->height = image.height;
    picture->transIndex = image.transIndex;
    if (image.palette != nullptr && image.palette->Colors != nullptr) {
      const int n = std::clamp(image.palette->ColorCount, 0, 256);
      for (int i = 0; i < n; ++i) {
        const GifColorType& c = image.palette->Colors[i];
        picture->palette[static_cast<size_t>(i)] =
            (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | uint32_t{c.Blue};
      }
      picture->paletteSize = n;
    }
    return picture;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool DecodeFirstImageInto(const uint8_t* bytes, size_t length, uint8_t* dst, ptrdiff_t dstRowStep, int width,
                          int height) {
  if (bytes == nullptr || length == 0 || dst == nullptr || width < 0 || height < 0) return false;
  MemorySource src{bytes, length, 0};
  FirstImage image;
  GifHandle gif = OpenAtFirstImage(src, image);
  if (!gif) return false;

  // Rows the caller's buffer holds whole are decoded in place; others go
  // through one scratch row (cut to width, or dropped below height).
  std::vector<uint8_t> scratch;
  const bool fitsWidth = image.width <= width;
  if (!fitsWidth || image.height > height) {
    try {
      scratch.resize(static_cast<size_t>(image.width));
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  const size_t copyWidth = static_cast<size_t>(std::min(image.width, width));
  auto rowFor = [&](int y) { return (fitsWidth && y < height) ? dst + y * dstRowStep : scratch.data(); };
  auto rowDone = [&](int y, uint8_t* row) {
    if (row == scratch.data() && y < height) std::memcpy(dst + y * dstRowStep, row, copyWidth);
  };
  return DecodeRows(bytes, length, src, gif, image, rowFor, rowDone);
}

struct ImageRowDecoder::State {
  const uint8_t* bytes = nullptr;
  size_t length = 0;
  MemorySource src{nullptr, 0, 0};
  FirstImage image;
  GifHandle gif;
  std::unique_ptr<CleanLzw> lzw;
  bool clean = false;  // rows come from lzw, else from gif
  std::vector<uint8_t> scratch;
  uint8_t* dst = nullptr;
  ptrdiff_t step = 0;
  int width = 0;
  int height = 0;
  // Stream order: interlace pass and image row next to read.
  int pass = 0;
  int y = 0;
  Status status = Status::Failed;
};

namespace {

// The data is not clean: giflib reads the image again from its start.
bool FallBackToGiflib(ImageRowDecoder::State& st) {
  g_leftToGiflib.fetch_add(1, std::memory_order_relaxed);
  st.clean = false;
  st.src = MemorySource{st.bytes, st.length, 0};
  st.image = FirstImage{};
  st.gif = OpenAtFirstImage(st.src, st.image);
  st.pass = 0;
  st.y = 0;
  return st.gif != nullptr;
}

}  // namespace

ImageRowDecoder::ImageRowDecoder() : state_(new State) {}

ImageRowDecoder::~ImageRowDecoder() { delete state_; }

bool ImageRowDecoder::Open(const uint8_t* bytes, size_t length, uint8_t* dst, ptrdiff_t dstRowStep, int width,
                           int height) {
  State& st = *state_;
  st.gif.reset();
  st.clean = false;
  st.status = Status::Failed;
  if (bytes == nullptr || length == 0 || dst == nullptr || width < 0 || height < 0) return false;
  st.bytes = bytes;
  st.length = length;
  st.src = MemorySource{bytes, length, 0};
  st.image = FirstImage{};
  st.gif = OpenAtFirstImage(st.src, st.image);
  if (!st.gif) return false;
  try {
    st.scratch.resize(static_cast<size_t>(st.image.width));
    if (g_cleanLzw.load(std::memory_order_relaxed) && !st.lzw) st.lzw = std::make_unique<CleanLzw>();
  } catch (const std::bad_alloc&) {
    st.gif.reset();
    return false;
  }
  st.clean = st.lzw && g_cleanLzw.load(std::memory_order_relaxed) && st.lzw->Start(bytes, length, st.src.at);
  st.dst = dst;
  st.step = dstRowStep;
  st.width = width;
  st.height = height;
  st.pass = 0;
  st.y = 0;
  st.status = Status::More;
  return true;
}

ImageRowDecoder::Status ImageRowDecoder::Decode(int rows) {
  State& st = *state_;
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  const size_t copyWidth = static_cast<size_t>(std::min(st.image.width, st.width));
  const bool fitsWidth = st.image.width <= st.width;
  // Every row read: done, unless the clean decoder leaves the rest to giflib.
  auto finish = [&] {
    if (!st.clean || st.lzw->EndsCleanly()) {
      st.status = Status::Done;
    } else if (!FallBackToGiflib(st)) {
      st.status = Status::Failed;
    }
  };
  while (st.status == Status::More && rows-- > 0) {
    if (st.y >= st.image.height) {
      // The next interlace pass, or the end.
      if (!st.image.interlaced || ++st.pass >= 4) {
        finish();
        if (st.status != Status::More) break;
        ++rows;
        continue;
      }
      st.y = kStart[st.pass];
      ++rows;
      continue;
    }
    const bool direct = fitsWidth && st.y < st.height;
    uint8_t* row = direct ? st.dst + st.y * st.step : st.scratch.data();
    const bool read = st.clean ? st.lzw->Read(row, static_cast<size_t>(st.image.width))
                               : DGifGetLine(st.gif.get(), row, st.image.width) != GIF_ERROR;
    if (!read) {
      if (!st.clean || !FallBackToGiflib(st)) {
        st.status = Status::Failed;
        break;
      }
      continue;
    }
    if (!direct && st.y < st.height) std::memcpy(st.dst + st.y * st.step, row, copyWidth);
    st.y += st.image.interlaced ? kStep[st.pass] : 1;
  }
  if (st.status == Status::More && !st.image.interlaced && st.y >= st.image.height) finish();
  if (st.status != Status::More) st.gif.reset();
  return st.status;
}

void SetCleanLzw(bool enabled) { g_cleanLzw.store(enabled); }
bool CleanLzwEnabled() { return g_cleanLzw.load(); }
uint64_t CleanLzwLeftToGiflib() { return g_leftToGiflib.load(); }

}  // namespace qm::gif
