// Any bytes through the parser and the picture decoder: nothing may crash,
// read outside the input, or record a frame that lies outside it.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gif/parser.h"
#include "gif/picture_decoder.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qm::gif;
  GifData g;
  g.GifBytes.assign(data, data + size);
  g.BitValues = {1, 2, 4, 8, 16, 32, 64, 128, 256};
  const int32_t n = ReadGifFile(g);

  Check(n >= 0 && n <= kMaxFrames);
  Check(g.Frames.UBound() == n);
  Check(g.ImageSpans.UBound() > n);
  for (int32_t i = 1; i <= n; ++i) {
    const ImageSpan& s = g.ImageSpans[i];
    Check(s.Start >= 1 && s.Length >= 1);
    Check(int64_t{s.Start} + s.Length - 1 <= static_cast<int64_t>(size));
    Check(data[s.Start - 1] == 0x2C);
    const FrameInfo& f = g.Frames[i];
    Check(f.BlockPos >= 1 && f.BlockPos <= s.Start);
    Check(f.ColorTable >= 0 && f.ColorTable < g.ColorTables.TableCount());
    Check(f.Disposal <= 3 && f.TransFlag <= 1);
  }

  // The decoder sees the same bytes, whole and into a small buffer.
  qm::PicturePtr picture = PictureFromBytes(data, size);
  if (picture) {
    Check(picture->width > 0 && picture->height > 0);
    Check(picture->indices.size() == static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height));
  }
  std::vector<uint8_t> buffer(16 * 16);
  const bool into = DecodeFirstImageInto(data, size, buffer.data(), 16, 16, 16);
  if (picture) Check(into);
  return 0;
}
