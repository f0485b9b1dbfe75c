// Any bytes as a GIF through the whole control in run mode: load, paint every
// frame at a display setting taken from the input, snapshot each frame and
// read the snapshot back, then let the animation run a little.
//
// Input: 6 setting bytes, then the GIF stream.
//   0  stretch mode (low 3 bits, mod 5), AutoSize (0x08), mirror style (bits 4..5)
//   1  offset x (signed), 2  offset y (signed)
//   3  surface width - 1, 4  surface height - 1 (pixels, 1..256)
//   5  back style (bit 0), stepped delay (bits 1..7, x 10 ms)
//
// An empty corpus directory given first on the command line is filled with
// the project's own fixtures before the run starts.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "control/ucanigif.h"
#include "fuzz/seeds/seed_files.h"
#include "gif/parser.h"
#include "gif/picture_decoder.h"
#include "host/testing/test_surface.h"
#include "render/compose_plan.h"
#include "render/raster.h"

namespace {

constexpr size_t kSettingBytes = 6;
// Frames painted one by one; the rest are reached by the timer run.
constexpr int32_t kMaxPaintedFrames = 48;
// Strip and composition bytes of a GIF worth loading, and worth painting
// frame by frame (larger ones are painted once).
constexpr int64_t kMaxLoadBytes = int64_t{16} << 20;
constexpr int64_t kMaxPaintBytes = int64_t{2} << 20;

void Check(bool ok) {
  if (!ok) std::abort();
}

// The snapshot of frame k must decode to exactly the indices in the strip.
void CheckSnapshot(const qm::ucAniGIF& c, int32_t k) {
  const qm::ucAniGIFState& s = c.State();
  const std::vector<uint8_t> gif = c.SnapshotGifBytes(k);
  if (gif.empty()) return;
  qm::PicturePtr pic = qm::gif::PictureFromBytes(gif.data(), gif.size());
  Check(pic != nullptr);
  const qm::gif::FrameInfo& f = s.g.Frames[k];
  Check(pic->width == f.Width && pic->height == f.Height);
  const qm::render::Surface& strip = *s.Strip;
  for (int32_t y = 0; y < f.Height; ++y) {
    const uint8_t* row = strip.Line(y) + f.BlockPos;
    const uint8_t* got = pic->indices.data() + static_cast<size_t>(y) * static_cast<size_t>(f.Width);
    for (int32_t x = 0; x < f.Width; ++x) Check(row[x] == got[x]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qm::fuzzseeds::SeedFirstCorpusDir(*argc, *argv, qm::fuzzseeds::ControlSeeds());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kSettingBytes) return 0;
  const uint8_t* gifBytes = data + kSettingBytes;
  const size_t gifSize = size - kSettingBytes;

  // Plan the surfaces first. Pictures whose surfaces the raster layer
  // refuses must fail their load; pictures that fit but are very large are
  // left out, as they only slow the search down (the limits have tests).
  qm::gif::GifData probe;
  probe.GifBytes.assign(gifBytes, gifBytes + gifSize);
  const int32_t parsed = qm::gif::ReadGifFile(probe);
  const qm::render::ComposePlan plan = qm::render::PlanComposition(probe, true);
  const int64_t stripBytes = plan.stripWidth * plan.stripHeight;
  const int64_t compositeBytes =
      plan.composite ? int64_t{probe.Info.GifWidth} * std::max(probe.Info.GifHeight, 0) * 3 : 0;
  const int64_t limit = static_cast<int64_t>(qm::render::kMaxSurfaceBytes);
  const bool refused = parsed > 0 && (stripBytes > limit || compositeBytes > limit);
  if (!refused && stripBytes + compositeBytes > kMaxLoadBytes) return 0;
  const bool cheap = stripBytes + compositeBytes <= kMaxPaintBytes;

  qm::testing::TestSurface surface(1 + data[3], 1 + data[4]);
  surface.SetUserMode(true);
  auto control = std::make_unique<qm::ucAniGIF>(surface);
  qm::ucAniGIF& c = *control;
  c.SetDelayAnimation(0);
  c.SetStretch((data[0] & 7) % 5);
  c.SetAutoSize((data[0] & 8) != 0);
  c.SetMirrored((data[0] >> 4) & 3);
  c.SetOffsetX(static_cast<int8_t>(data[1]));
  c.SetOffsetY(static_cast<int8_t>(data[2]));
  c.SetBackStyle(data[5] & 1);
  c.SetSteppedDelay((data[5] >> 1) * 10);

  qm::ByteArrayArg arg;
  arg.extents = {static_cast<int64_t>(gifSize)};
  arg.storage.assign(gifBytes, gifBytes + gifSize);
  const bool loaded = c.LoadAnimatedGIF_Array(arg);
  if (!loaded) {
    Check(c.CurrentFrame() == 0 && c.FrameCount() == 0);
    return 0;
  }
  Check(!refused);
  Check(parsed > 0);
  Check(c.FrameCount() >= 1 && c.FrameCount() <= parsed);

  auto target = qm::render::Surface::Create(surface.InnerWidth(), surface.InnerHeight(), 32, true);
  Check(target != nullptr);
  c.SetAction(0);
  Check(c.CurrentFrame() == 1);
  c.UserControl_Paint(*target);
  CheckSnapshot(c, 1);
  if (cheap) {
    const int32_t last = std::min(c.FrameCount(), kMaxPaintedFrames);
    for (int32_t k = 2; k <= last; ++k) {
      c.SetAction(3);
      Check(c.CurrentFrame() == k);
      c.UserControl_Paint(*target);
      CheckSnapshot(c, k);
    }
    // A little of the animation, painting on every refresh.
    surface.SetOnRefresh([&] { c.UserControl_Paint(*target); });
    c.SetAction(4);
    surface.Pump().Advance(500);
    Check(c.CurrentFrame() >= 1 && c.CurrentFrame() <= c.FrameCount());
    surface.SetOnRefresh(nullptr);
  }
  control.reset();
  Check(surface.Pump().ArmedCount() == 0);
  return 0;
}
