// The control's paint at the clock screen's size: a 507x511 picture stretched
// to 1152x748 with the filtering mode, against Qt's own smooth scaling of the
// same picture in the same binary.
//
// Qt scales on a thread pool, so CPU time is measured for the whole process:
// it counts the work of every thread, and is less disturbed than wall time by
// other loads on the machine.
//
// The allocs_per_paint counter counts calls of the global operator new during
// the timed loop: the raster layer keeps its filter tables and row buffers per
// thread and reuses them, so a repeated paint should not allocate.
#include <benchmark/benchmark.h>

#include <QImage>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "render/raster.h"
#include "render/raster_fast.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using qm::render::RasterOp;
using qm::render::StretchMode;
using qm::render::Surface;

constexpr int kGifW = 507, kGifH = 511;
constexpr int kOutW = 1152, kOutH = 748;

// A picture with some structure (gradients and noise), not a flat colour.
void Fill(Surface& s, uint32_t seed) {
  std::mt19937 rng(seed);
  if (s.ColorTableSize() > 0) {
    uint32_t table[256];
    for (auto& c : table) c = rng() & 0xFFFFFF;
    if (s.BitCount() == 1) {
      table[0] = 0x000000;
      table[1] = 0xFFFFFF;
    }
    s.SetColorTable(0, s.ColorTableSize(), table);
  }
  for (int y = 0; y < s.Height(); ++y) {
    for (int x = 0; x < s.Width(); ++x) {
      uint32_t v = static_cast<uint32_t>(x * 255 / s.Width()) << 16 | static_cast<uint32_t>(y * 255 / s.Height()) << 8 |
                   (rng() & 0xFF);
      if (s.BitCount() == 1) v = ((x / 17 + y / 13) % 3 == 0) ? 1 : 0;  // blobs of transparency
      if (s.BitCount() == 8) v = rng() & 0xFF;
      s.SetPixelValue(x, y, v);
    }
  }
}

struct Paint {
  std::unique_ptr<Surface> composition = Surface::Create(kGifW, kGifH, 24);
  std::unique_ptr<Surface> mask = Surface::Create(kGifW, kGifH, 1);
  // The strip of the clock's 7-frame GIF; the frame blitted is frame 4.
  std::unique_ptr<Surface> strip = Surface::Create(kGifW * 7, kGifH, 8);
  std::unique_ptr<Surface> target = Surface::Create(kOutW, kOutH, 32, true);
  Paint() {
    Fill(*composition, 1);
    Fill(*mask, 2);
    Fill(*strip, 3);
  }
};

void Report(benchmark::State& state, long allocations) {
  state.counters["allocs_per_paint"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations() * kOutW * kOutH);
}

void BM_QtSmoothScale(benchmark::State& state) {
  QImage image(kGifW, kGifH, QImage::Format_RGB32);
  std::mt19937 rng(1);
  for (int y = 0; y < kGifH; ++y) {
    auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int x = 0; x < kGifW; ++x) line[x] = 0xFF000000u | (rng() & 0xFFFFFF);
  }
  for (auto _ : state) {
    QImage scaled = image.scaled(kOutW, kOutH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(scaled.constBits());
  }
  state.SetItemsProcessed(state.iterations() * kOutW * kOutH);
}

// Composition with mask: AND the mask, then OR the colours, as two blits.
void BM_PaintMaskAndColour(benchmark::State& state) {
  qm::render::SetRasterFastPaths(state.range(0) != 0);
  Paint p;
  StretchBlt(*p.target, 0, 0, kOutW, kOutH, *p.mask, 0, 0, kGifW, kGifH, RasterOp::And, StretchMode::Halftone);
  const long before = g_allocations.load();
  for (auto _ : state) {
    StretchBlt(*p.target, 0, 0, kOutW, kOutH, *p.mask, 0, 0, kGifW, kGifH, RasterOp::And, StretchMode::Halftone);
    StretchBlt(*p.target, 0, 0, kOutW, kOutH, *p.composition, 0, 0, kGifW, kGifH, RasterOp::Or, StretchMode::Halftone);
    benchmark::DoNotOptimize(p.target->Bits());
  }
  Report(state, g_allocations.load() - before);
  qm::render::SetRasterFastPaths(true);
}

// The same paint through the fused entry: one pass over the target.
void BM_PaintMasked(benchmark::State& state) {
  qm::render::SetRasterFastPaths(state.range(0) != 0);
  Paint p;
  StretchBltMasked(*p.target, 0, 0, kOutW, kOutH, *p.composition, *p.mask, 0, 0, kGifW, kGifH, StretchMode::Halftone);
  const long before = g_allocations.load();
  for (auto _ : state) {
    StretchBltMasked(*p.target, 0, 0, kOutW, kOutH, *p.composition, *p.mask, 0, 0, kGifW, kGifH, StretchMode::Halftone);
    benchmark::DoNotOptimize(p.target->Bits());
  }
  Report(state, g_allocations.load() - before);
  qm::render::SetRasterFastPaths(true);
}

// Composition without mask: one copy.
void BM_PaintOpaque(benchmark::State& state) {
  qm::render::SetRasterFastPaths(state.range(0) != 0);
  Paint p;
  StretchBlt(*p.target, 0, 0, kOutW, kOutH, *p.composition, 0, 0, kGifW, kGifH, RasterOp::Copy, StretchMode::Halftone);
  const long before = g_allocations.load();
  for (auto _ : state) {
    StretchBlt(*p.target, 0, 0, kOutW, kOutH, *p.composition, 0, 0, kGifW, kGifH, RasterOp::Copy,
               StretchMode::Halftone);
    benchmark::DoNotOptimize(p.target->Bits());
  }
  Report(state, g_allocations.load() - before);
  qm::render::SetRasterFastPaths(true);
}

// An opaque frame straight from the 8-bit strip, through its colour table.
void BM_PaintStripFrame(benchmark::State& state) {
  qm::render::SetRasterFastPaths(state.range(0) != 0);
  Paint p;
  const int column = 3 * kGifW;
  StretchBlt(*p.target, 0, 0, kOutW, kOutH, *p.strip, column, 0, kGifW, kGifH, RasterOp::Copy, StretchMode::Halftone);
  const long before = g_allocations.load();
  for (auto _ : state) {
    StretchBlt(*p.target, 0, 0, kOutW, kOutH, *p.strip, column, 0, kGifW, kGifH, RasterOp::Copy, StretchMode::Halftone);
    benchmark::DoNotOptimize(p.target->Bits());
  }
  Report(state, g_allocations.load() - before);
  qm::render::SetRasterFastPaths(true);
}

// Adding a transparent frame to the composition: the strip through the mask
// table onto the 1-bit mask (AND), then through the colour table onto the
// 24-bit composition (OR), unstretched.
void BM_ComposeFrame(benchmark::State& state) {
  qm::render::SetRasterFastPaths(state.range(0) != 0);
  Paint p;
  const int column = 3 * kGifW;
  const long before = g_allocations.load();
  for (auto _ : state) {
    BitBlt(*p.mask, 0, 0, kGifW, kGifH, *p.strip, column, 0, RasterOp::And);
    BitBlt(*p.composition, 0, 0, kGifW, kGifH, *p.strip, column, 0, RasterOp::Or);
    benchmark::DoNotOptimize(p.composition->Bits());
  }
  state.counters["allocs_per_paint"] =
      benchmark::Counter(static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
  qm::render::SetRasterFastPaths(true);
}

// Mirroring one frame of the strip in place, left to right.
void BM_MirrorFrame(benchmark::State& state) {
  qm::render::SetRasterFastPaths(state.range(0) != 0);
  Paint p;
  const int column = 3 * kGifW;
  for (auto _ : state) {
    StretchBlt(*p.strip, column, 0, kGifW, kGifH, *p.strip, column + kGifW - 1, 0, -kGifW, kGifH, RasterOp::Copy);
    benchmark::DoNotOptimize(p.strip->Bits());
  }
  qm::render::SetRasterFastPaths(true);
}

BENCHMARK(BM_QtSmoothScale)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
// Argument: 1 = fast paths, 0 = reference loop.
BENCHMARK(BM_PaintMaskAndColour)->Arg(1)->Arg(0)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintMasked)->Arg(1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintOpaque)->Arg(1)->Arg(0)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintStripFrame)->Arg(1)->Arg(0)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeFrame)->Arg(1)->Arg(0)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MirrorFrame)->Arg(1)->Arg(0)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
