// Reading AnimatedGIF: the current frame written as a single-image GIF.
#include <algorithm>

#include "control/ucanigif.h"
#include "gif/picture_decoder.h"
#include "gif/snapshot_writer.h"

namespace qm {

std::vector<uint8_t> ucAniGIF::SnapshotGifBytes(int32_t k) const {
  // A frame the background build has not reached has no strip column yet.
  if (k < 1 || k > s_.g.FrameCount() || k > pixels_.Built() || !pixels_.Strip()) return {};
  const gif::FrameInfo& f = s_.g.Frames[k];
  const render::Surface& strip = *pixels_.Strip();
  gif::SnapshotSource src{};
  std::vector<uint8_t> decoded;
  if (pixels_.OnDemand() && pixels_.Store()->SlotOf(k) < 0) {
    // Kept compressed: decode the frame apart, in the style the strip would
    // hold it, and leave the slots as they are.
    if (f.Width < 1 || f.Height < 1) return {};
    const size_t w = static_cast<size_t>(f.Width);
    const size_t h = static_cast<size_t>(f.Height);
    decoded.resize(w * h);
    pixels_.DecodeApart(k, decoded.data(), static_cast<ptrdiff_t>(w));
    const render::Mirror style = render::MirrorStyleOf(s_.MirrorFlags);
    if (render::FlipsLeftRight(style))
      for (size_t y = 0; y < h; ++y) std::reverse(decoded.begin() + y * w, decoded.begin() + (y + 1) * w);
    if (render::FlipsTopBottom(style))
      for (size_t y = 0; y < h / 2; ++y)
        std::swap_ranges(decoded.begin() + y * w, decoded.begin() + (y + 1) * w, decoded.begin() + (h - 1 - y) * w);
    src.topLeft = decoded.data();
    src.rowStep = static_cast<ptrdiff_t>(w);
  } else {
    if (f.Width < 1 || f.Height < 1 || f.BlockPos < 0 || int64_t{f.BlockPos} + f.Width > strip.Width() ||
        f.Height > strip.Height())
      return {};
    src.topLeft = strip.Line(0) + f.BlockPos;
    src.rowStep = strip.Line(f.Height > 1 ? 1 : 0) - strip.Line(0);
    if (f.Height == 1)
      src.rowStep = strip.TopDown() ? static_cast<ptrdiff_t>(strip.Stride()) : -static_cast<ptrdiff_t>(strip.Stride());
  }
  src.width = f.Width;
  src.height = f.Height;
  const int32_t t = f.ColorTable;
  src.colors = t < s_.g.ColorTables.TableCount() ? s_.g.ColorTables.Entries[static_cast<size_t>(t)].data() : nullptr;
  src.colorCount = src.colors ? s_.g.ColorTables.Count(t) : 0;
  src.transparent = f.TransFlag == 1;
  src.transIndex = f.TransIndex;
  return gif::WriteSnapshotGif(src);
}

PicturePtr ucAniGIF::AnimatedGIF() const {
  if (s_.CurrentFrame == 0) return nullptr;
  const std::vector<uint8_t> bytes = SnapshotGifBytes(s_.CurrentFrame);
  if (bytes.empty()) return nullptr;
  return gif::PictureFromBytes(bytes.data(), bytes.size());
}

}  // namespace qm
