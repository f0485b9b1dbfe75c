#include "gif/snapshot_writer.h"

#include <cstdlib>

#include "gif/lzw_encoder.h"

namespace qm::gif {

namespace {

constexpr int32_t kMaxSide = 65535;
constexpr size_t kTableEntries = 256;

void PutLe16(std::vector<uint8_t>& out, int32_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

}  // namespace

SnapshotError CheckSnapshotSource(const SnapshotSource& src) {
  if (src.width < 1 || src.height < 1) return SnapshotError::EmptyFrame;
  if (src.width > kMaxSide || src.height > kMaxSide) return SnapshotError::TooLarge;
  if (src.topLeft == nullptr) return SnapshotError::NoPixels;
  // A strip's rows never share bytes; a shorter step means a wrong caller.
  if (src.height > 1 && std::llabs(static_cast<long long>(src.rowStep)) < src.width) return SnapshotError::RowsOverlap;
  if (src.colorCount < 0 || src.colorCount > static_cast<int32_t>(kTableEntries)) return SnapshotError::BadColorCount;
  if (src.colorCount > 0 && src.colors == nullptr) return SnapshotError::NoColors;
  return SnapshotError::None;
}

const char* SnapshotErrorText(SnapshotError error) {
  switch (error) {
    case SnapshotError::None:
      return "no error";
    case SnapshotError::EmptyFrame:
      return "frame has no pixels (width or height below 1)";
    case SnapshotError::TooLarge:
      return "frame is wider or taller than 65535 pixels";
    case SnapshotError::NoPixels:
      return "frame has no pixel data";
    case SnapshotError::RowsOverlap:
      return "row step is shorter than the frame width";
    case SnapshotError::BadColorCount:
      return "colour count is outside 0..256";
    case SnapshotError::NoColors:
      return "colour count given without colours";
  }
  return "unknown error";
}

std::vector<uint8_t> WriteSnapshotGif(const SnapshotSource& src) {
  std::vector<uint8_t> out;
  if (CheckSnapshotSource(src) != SnapshotError::None) return out;

  const size_t pixels = static_cast<size_t>(src.width) * static_cast<size_t>(src.height);
  out.reserve(pixels + 801);

  // Header and logical screen descriptor.
  static constexpr uint8_t kSignature[] = {'G', 'I', 'F', '8', '9', 'a'};
  out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
  PutLe16(out, src.width);
  PutLe16(out, src.height);
  out.push_back(0x87);  // global table present, resolution 0, unsorted, 2^(7+1) entries
  out.push_back(0);     // background colour index
  out.push_back(0);     // pixel aspect ratio

  // Global colour table: always 256 entries, so every index a frame holds is
  // valid; entries past the frame's own table are black.
  for (size_t k = 0; k < kTableEntries; ++k) {
    const uint32_t v = k < static_cast<size_t>(src.colorCount) ? src.colors[k] : 0u;
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  }

  if (src.transparent) {
    // Graphic control extension: transparent flag, disposal 0, delay 0.
    const uint8_t gce[] = {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, src.transIndex, 0x00};
    out.insert(out.end(), std::begin(gce), std::end(gce));
  }

  // Image descriptor at 0,0 with the frame's size, no local table, not interlaced.
  out.push_back(0x2C);
  PutLe16(out, 0);
  PutLe16(out, 0);
  PutLe16(out, src.width);
  PutLe16(out, src.height);
  out.push_back(0);

  out.push_back(8);  // LZW minimum code size
  LzwEncoder encoder;
  encoder.Encode(src.topLeft, src.rowStep, src.width, src.height, out);
  out.push_back(0x00);  // block terminator
  out.push_back(0x3B);  // trailer
  return out;
}

}  // namespace qm::gif
