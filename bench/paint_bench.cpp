// The control's paint at the clock screen's size: the composition of the
// 7-frame 507x511 GIF stretched to 1152x748 with the filtering mode and its
// mask, through UserControl_Paint onto a 32-bit surface, against Qt's own
// smooth scaling of the same 507x511 picture to 1152x748.
//
// The GIF is the clock screen's asset with disposal 2 on frame 4, so the
// composition carries a mask and every paint goes mask AND, colours OR.
// Each iteration steps to the next frame and paints it, as the animation does.
//
// Qt scales on a thread pool, so CPU time is measured for the whole process.
// allocs_per_paint counts calls of the global operator new in the timed loop.
#include <benchmark/benchmark.h>

#include <QImage>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <vector>

#include "control/ucanigif.h"
#include "gif/parser.h"
#include "render/surface.h"
#include "tests/support/testhost/test_surface.h"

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

constexpr int kGifW = 507, kGifH = 511;
constexpr int kOutW = 1152, kOutH = 748;

std::vector<uint8_t> ReadAsset() {
  namespace fs = std::filesystem;
  const char* src = std::getenv("QM_SOURCE_DIR");
  const fs::path root = src != nullptr ? fs::path(src) : fs::path(__FILE__).parent_path().parent_path();
  std::ifstream in(root / "assets" / "animation.gif", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The asset with disposal 2 (restore to background) on frame 4: the
// composition then needs a mask.
std::vector<uint8_t> MaskedVariant() {
  qm::gif::GifData g;
  g.GifBytes = ReadAsset();
  if (qm::gif::ReadGifFile(g) < 4) return {};
  const qm::gif::FrameInfo& f = g.Frames[4];
  if (f.BlockPos == g.ImageSpans[4].Start) return {};  // no graphic control block to change
  std::vector<uint8_t> bytes = g.GifBytes;
  uint8_t& packed = bytes[static_cast<size_t>(f.BlockPos - 1 + 3)];
  packed = static_cast<uint8_t>((packed & ~0x1C) | (2 << 2));
  return bytes;
}

// A control in run mode, every frame built, stretched over the target.
struct Stage {
  qm::test::TestSurface surface{kOutW, kOutH};
  std::unique_ptr<qm::ucAniGIF> control;
  std::unique_ptr<qm::render::Surface> target = qm::render::Surface::Create(kOutW, kOutH, 32, true);

  bool Load(const std::vector<uint8_t>& bytes) {
    surface.SetUserMode(true);
    control = std::make_unique<qm::ucAniGIF>(surface);
    control->SetDelayAnimation(0);
    control->SetStretch(2);
    qm::ByteArrayArg arg;
    arg.extents = {static_cast<int64_t>(bytes.size())};
    arg.storage = bytes;
    if (!control->LoadAnimatedGIF_Array(arg)) return false;
    control->SetAction(0);
    control->UserControl_Resize();
    return control->Composition().Mask() != nullptr && control->State().g.Info.StretchRatioX != 1.0f;
  }
};

void BM_ControlPaintStretchedWithMask(benchmark::State& state) {
  Stage stage;
  if (!stage.Load(MaskedVariant())) {
    state.SkipWithError("the masked variant of assets/animation.gif did not load with a mask and a stretch");
    return;
  }
  // One round first, so that lazily sized buffers exist.
  for (int i = 0; i < 7; ++i) {
    stage.control->SetAction(3);
    stage.control->UserControl_Paint(*stage.target);
  }
  const long before = g_allocations.load();
  for (auto _ : state) {
    stage.control->SetAction(3);
    stage.control->UserControl_Paint(*stage.target);
    benchmark::DoNotOptimize(stage.target->Bits());
  }
  state.counters["allocs_per_paint"] =
      benchmark::Counter(static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations() * kOutW * kOutH);
}

// The clock's own paint: the GIF as it ships (opaque frames, composition
// without mask) on a windowed control, stepping frame after frame. Argument:
// 1 = presented frames kept (after the first loops every paint is a copy of
// a kept frame), 0 = every paint computed.
void BM_ControlPaintClock(benchmark::State& state) {
  Stage stage;
  stage.surface.SetHasWindow(true);
  // Load() also asks for a mask, which the shipped GIF does not need.
  stage.Load(ReadAsset());
  if (stage.control->FrameCount() != 7 || stage.control->State().g.Info.StretchRatioX == 1.0f) {
    state.SkipWithError("assets/animation.gif did not load");
    return;
  }
  stage.control->UserControl_Show();
  stage.control->SetPresentCacheBudget(state.range(0) != 0 ? qm::render::PresentCache::kDefaultBudget : 0);
  for (int i = 0; i < 3 * 7; ++i) {
    stage.control->SetAction(3);
    stage.control->UserControl_Paint(*stage.target);
  }
  const long before = g_allocations.load();
  for (auto _ : state) {
    stage.control->SetAction(3);
    stage.control->UserControl_Paint(*stage.target);
    benchmark::DoNotOptimize(stage.target->Bits());
  }
  state.counters["allocs_per_paint"] =
      benchmark::Counter(static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
  state.counters["kept_frames"] = static_cast<double>(stage.control->PresentCache().Count());
  state.SetItemsProcessed(state.iterations() * kOutW * kOutH);
}

// Qt's smooth scaling of frame 1 of the same GIF, composed at actual size.
void BM_QtSmoothScale(benchmark::State& state) {
  qm::test::TestSurface surface(kGifW, kGifH);
  surface.SetUserMode(true);
  qm::ucAniGIF control(surface);
  control.SetDelayAnimation(0);
  const std::vector<uint8_t> bytes = MaskedVariant();
  qm::ByteArrayArg arg;
  arg.extents = {static_cast<int64_t>(bytes.size())};
  arg.storage = bytes;
  auto actual = qm::render::Surface::Create(kGifW, kGifH, 32, true);
  if (bytes.empty() || !control.LoadAnimatedGIF_Array(arg) || !actual) {
    state.SkipWithError("assets/animation.gif did not load");
    return;
  }
  control.SetAction(0);
  control.UserControl_Paint(*actual);
  QImage image(actual->Bits(), kGifW, kGifH, static_cast<qsizetype>(actual->Stride()), QImage::Format_RGB32);
  image = image.copy();
  const long before = g_allocations.load();
  for (auto _ : state) {
    QImage scaled = image.scaled(kOutW, kOutH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(scaled.constBits());
  }
  state.counters["allocs_per_paint"] =
      benchmark::Counter(static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations() * kOutW * kOutH);
}

}  // namespace

BENCHMARK(BM_QtSmoothScale)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControlPaintStretchedWithMask)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControlPaintClock)->Arg(1)->Arg(0)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
