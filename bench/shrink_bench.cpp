// Shrinking with the filtering stretch: a 4000x4000 picture painted into
// 1920x1080 (fill) and into 1080x1080 (fit), against Qt's smooth scaling of
// the same picture to the same sizes, in one binary.
//
// Sources: the 24-bit composition, the same with its 1-bit mask (mask AND,
// colours OR in one call, as the control paints a composition with
// transparency) and an 8-bit strip frame through its colour table. Argument 1
// of the paints: 1 = the shrink path, 0 = the general filter loops it
// replaces (both under the fast-path switch).
//
// Qt scales on a thread pool, so CPU time is measured for the whole process.
#include <benchmark/benchmark.h>

#include <QImage>
#include <random>

#include "render/raster.h"
#include "render/raster_fast.h"
#include "render/raster_shrink.h"

namespace {

using qm::render::RasterOp;
using qm::render::StretchMode;
using qm::render::Surface;

constexpr int kSrc = 4000;

// Gradients with noise, and blobs of transparency in the mask.
void Fill(Surface& s, uint32_t seed) {
  std::mt19937 rng(seed);
  if (s.BitCount() == 8) {
    uint32_t table[256];
    for (auto& c : table) c = rng() & 0xFFFFFF;
    s.SetColorTable(0, 256, table);
  }
  if (s.BitCount() == 1) {
    const uint32_t bw[] = {0x000000, 0xFFFFFF};
    s.SetColorTable(0, 2, bw);
  }
  for (int y = 0; y < s.Height(); ++y) {
    for (int x = 0; x < s.Width(); ++x) {
      uint32_t v = static_cast<uint32_t>(x * 255 / s.Width()) << 16 | static_cast<uint32_t>(y * 255 / s.Height()) << 8 |
                   (rng() & 0xFF);
      if (s.BitCount() == 1) v = ((x / 37 + y / 29) % 3 == 0) ? 1 : 0;
      if (s.BitCount() == 8) v = (x / 16 + y / 16 + (rng() & 7)) & 0xFF;
      s.SetPixelValue(x, y, v);
    }
  }
}

struct Sources {
  std::unique_ptr<Surface> colour = Surface::Create(kSrc, kSrc, 24);
  std::unique_ptr<Surface> mask = Surface::Create(kSrc, kSrc, 1);
  std::unique_ptr<Surface> strip = Surface::Create(kSrc, kSrc, 8);
  Sources() {
    Fill(*colour, 1);
    Fill(*mask, 2);
    Fill(*strip, 3);
  }
};

const Sources& Shared() {
  static const Sources s;
  return s;
}

void Sized(benchmark::State& state, int* w, int* h) {
  *w = static_cast<int>(state.range(0));
  *h = static_cast<int>(state.range(1));
}

void BM_QtSmoothShrink(benchmark::State& state) {
  int w, h;
  Sized(state, &w, &h);
  QImage image(kSrc, kSrc, QImage::Format_RGB32);
  std::mt19937 rng(1);
  for (int y = 0; y < kSrc; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int x = 0; x < kSrc; ++x)
      line[x] = 0xFF000000u | static_cast<uint32_t>(x * 255 / kSrc) << 16 | static_cast<uint32_t>(y * 255 / kSrc) << 8 |
                (rng() & 0xFF);
  }
  for (auto _ : state) {
    QImage scaled = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(scaled.constBits());
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}

template <int Kind>  // 0 composition, 1 composition with mask, 2 strip frame
void BM_Shrink(benchmark::State& state) {
  int w, h;
  Sized(state, &w, &h);
  qm::render::SetShrinkFastPath(state.range(2) != 0);
  const Sources& s = Shared();
  auto target = Surface::Create(w, h, 32, true);
  for (auto _ : state) {
    if (Kind == 1) {
      qm::render::StretchBltMasked(*target, 0, 0, w, h, *s.colour, *s.mask, 0, 0, kSrc, kSrc, StretchMode::Halftone);
    } else {
      StretchBlt(*target, 0, 0, w, h, Kind == 0 ? *s.colour : *s.strip, 0, 0, kSrc, kSrc, RasterOp::Copy,
                 StretchMode::Halftone);
    }
    benchmark::DoNotOptimize(target->Bits());
  }
  state.SetItemsProcessed(state.iterations() * w * h);
  qm::render::SetShrinkFastPath(true);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (auto [w, h] : {std::pair{1920, 1080}, {1080, 1080}}) b->Args({w, h});
}

void SizesAndPaths(benchmark::internal::Benchmark* b) {
  for (auto [w, h] : {std::pair{1920, 1080}, {1080, 1080}})
    for (int path : {1, 0}) b->Args({w, h, path});
}

}  // namespace

BENCHMARK(BM_QtSmoothShrink)->Apply(Sizes)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Shrink, 0)->Apply(SizesAndPaths)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Shrink, 1)->Apply(SizesAndPaths)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Shrink, 2)->Apply(SizesAndPaths)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
