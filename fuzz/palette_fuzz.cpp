// The palette methods driven by any bytes, on small GIFs built here: arrays of
// any length and lower bound, any frame index, caches taken and restored in
// any order, while the animation runs and paints. Only the subscript error of
// a missing global table may leave a call; a table that was written reads
// back as written.
//
// Input: a byte choosing the GIF and the run mode, then call records:
//   op byte (mod 6), frame index byte (signed), then per op
//   0 GetPalette: lower-bound choice, length byte of the array passed in
//   1 SetPalette: dimensioned bit + lower-bound choice, length byte, seed byte
//   2 CacheColorTables   3 RestoreColorTables(release bit)
//   4 paint and let the timer run (byte x 10 ms)   5 Action (byte mod 6)

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "control/ucanigif.h"
#include "fuzz/seeds/seed_files.h"
#include "host/error.h"
#include "host/testing/test_surface.h"
#include "render/raster.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::vector<uint8_t>> Gifs() {
  using namespace qm::test;
  std::vector<std::vector<uint8_t>> g;
  // Global table of 4, frame 2 with a local table of 8, frame 3 transparent.
  Frame local = SolidFrame(4, 3, 5, Control(2, 3));
  local.image.localTable = Gray(8, 3);
  local.image.indices = Ramp(4, 3, 8);
  g.push_back(MakeGif({SolidFrame(4, 3, 1, Control(1, 2)), local, SolidFrame(2, 2, 3, Control(3, 1, 0))}));
  // Local tables only: frame 0 has no global table to read.
  GifSpec noGlobal;
  noGlobal.globalTable = {};
  Frame a = SolidFrame(3, 3, 1);
  a.image.localTable = Gray(2);
  Frame b = SolidFrame(3, 3, 2, Control(0, 1, 1));
  b.image.localTable = Gray(256, 1);
  noGlobal.frames = {a, b};
  g.push_back(MakeGif(noGlobal));
  // One frame, global table of 256.
  g.push_back(MakeGif({SolidFrame(5, 5, 200)}, Gray(256)));
  return g;
}

int32_t LowerBound(uint8_t choice) {
  switch (choice & 7) {
    case 0: return 0;
    case 1: return 1;
    case 2: return -1;
    case 3: return std::numeric_limits<int32_t>::min();
    case 4: return std::numeric_limits<int32_t>::max();
    case 5: return std::numeric_limits<int32_t>::max() - 3;
    default: return static_cast<int8_t>(choice) * 1000;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qm::fuzzseeds::SeedFirstCorpusDir(*argc, *argv, qm::fuzzseeds::PaletteSeeds());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::vector<uint8_t>> gifs = Gifs();
  if (size < 1) return 0;
  qm::testing::TestSurface surface(12, 9);
  surface.SetUserMode((data[0] & 0x80) == 0);
  auto control = std::make_unique<qm::ucAniGIF>(surface);
  qm::ucAniGIF& c = *control;
  auto target = qm::render::Surface::Create(12, 9, 32, true);
  surface.SetOnRefresh([&] { c.UserControl_Paint(*target); });
  qm::ByteArrayArg arg;
  const std::vector<uint8_t>& gif = gifs[(data[0] & 0x7F) % (gifs.size() + 1) % gifs.size()];
  if ((data[0] & 0x7F) % (gifs.size() + 1) != gifs.size()) {  // the last choice loads nothing
    arg.extents = {static_cast<int64_t>(gif.size())};
    arg.storage = gif;
    Check(c.LoadAnimatedGIF_Array(arg));
  }

  size_t at = 1;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  while (at < size) {
    const uint8_t op = next() % 6;
    const int32_t frame = static_cast<int8_t>(next());
    switch (op) {
      case 0: {
        qm::PaletteArray a;
        a.lowerBound = LowerBound(next());
        a.values.assign(next(), 7);
        a.dimensioned = !a.values.empty();
        const qm::PaletteArray before = a;
        try {
          if (c.GetPalette(frame, a)) {
            Check(a.dimensioned && a.lowerBound == 0 && !a.values.empty() && a.values.size() <= 256);
          } else {
            Check(a.lowerBound == before.lowerBound && a.values == before.values);
          }
        } catch (const qm::ControlError& e) {
          Check(e.number() == 9 && frame == 0);
        }
        break;
      }
      case 1: {
        const uint8_t flags = next();
        qm::PaletteArray a;
        a.dimensioned = (flags & 8) == 0;
        a.lowerBound = LowerBound(flags);
        const uint8_t n = next();
        const uint8_t seed = next();
        for (uint32_t k = 0; k < n; ++k) a.values.push_back(static_cast<int32_t>(k * 0x01030507u + seed * 0x9E3779B9u));
        if (c.SetPalette(frame, a)) {
          qm::PaletteArray back;
          bool read = false;
          try {
            read = c.GetPalette(frame, back);
          } catch (const qm::ControlError& e) {
            Check(e.number() == 9 && frame == 0);
          }
          if (read) {
            Check(back.values.size() <= a.values.size());
            for (size_t k = 0; k < back.values.size(); ++k)
              Check(back.values[k] == (a.values[k] & 0x00FFFFFF));
          }
        }
        break;
      }
      case 2: c.CacheColorTables(); break;
      case 3: c.RestoreColorTables((frame & 1) != 0); break;
      case 4: {
        c.UserControl_Paint(*target);
        surface.Pump().Advance(static_cast<uint64_t>(next()) * 10);
        break;
      }
      default: c.SetAction(next() % 6); break;
    }
  }
  control.reset();
  Check(surface.Pump().ArmedCount() == 0);
  return 0;
}
