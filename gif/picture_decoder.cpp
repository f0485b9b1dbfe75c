#include "gif/picture_decoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace qm::gif {
namespace {

// Largest picture the decoder makes (16384 x 16384): bounds the memory a
// hostile header can ask for.
constexpr uint64_t kMaxPicturePixels = uint64_t{1} << 28;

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
template <class RowFor, class RowDone>
bool ReadRows(GifFileType* gif, const FirstImage& image, RowFor rowFor, RowDone rowDone) {
  auto readRow = [&](int y) {
    GifPixelType* row = rowFor(y);
    if (DGifGetLine(gif, row, image.width) == GIF_ERROR) return false;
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
    if (!ReadRows(
            gif.get(), image, [&](int y) { return base + static_cast<size_t>(y) * stride; }, [](int, uint8_t*) {})) {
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
  return ReadRows(gif.get(), image, rowFor, rowDone);
}

struct ImageRowDecoder::State {
  MemorySource src{nullptr, 0, 0};
  FirstImage image;
  GifHandle gif;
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

ImageRowDecoder::ImageRowDecoder() : state_(new State) {}

ImageRowDecoder::~ImageRowDecoder() { delete state_; }

bool ImageRowDecoder::Open(const uint8_t* bytes, size_t length, uint8_t* dst, ptrdiff_t dstRowStep, int width,
                           int height) {
  State& st = *state_;
  st.gif.reset();
  st.status = Status::Failed;
  if (bytes == nullptr || length == 0 || dst == nullptr || width < 0 || height < 0) return false;
  st.src = MemorySource{bytes, length, 0};
  st.image = FirstImage{};
  st.gif = OpenAtFirstImage(st.src, st.image);
  if (!st.gif) return false;
  try {
    st.scratch.resize(static_cast<size_t>(st.image.width));
  } catch (const std::bad_alloc&) {
    st.gif.reset();
    return false;
  }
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
  while (st.status == Status::More && rows-- > 0) {
    if (st.y >= st.image.height) {
      // The next interlace pass, or the end.
      if (!st.image.interlaced || ++st.pass >= 4) {
        st.status = Status::Done;
        break;
      }
      st.y = kStart[st.pass];
      ++rows;
      continue;
    }
    const bool direct = fitsWidth && st.y < st.height;
    uint8_t* row = direct ? st.dst + st.y * st.step : st.scratch.data();
    if (DGifGetLine(st.gif.get(), row, st.image.width) == GIF_ERROR) {
      st.status = Status::Failed;
      break;
    }
    if (!direct && st.y < st.height) std::memcpy(st.dst + st.y * st.step, row, copyWidth);
    st.y += st.image.interlaced ? kStep[st.pass] : 1;
  }
  if (st.status == Status::More && !st.image.interlaced && st.y >= st.image.height) st.status = Status::Done;
  if (st.status != Status::More) st.gif.reset();
  return st.status;
}

}  // namespace qm::gif
