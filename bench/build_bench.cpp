// The build of every frame of the clock screen's 7-frame 507x511 GIF by the
// control (parse, then each frame decoded once into the 8-bit strip), against
// giflib decoding the same file alone from memory (DGifOpen + DGifSlurp).
// The control decodes with giflib too, so the difference is its own work:
// the parse, the one-frame streams it assembles and the strip.
//
// The asset is read from $QM_SOURCE_DIR/assets/animation.gif, or from the
// source tree this file was compiled from.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "control/ucanigif.h"
#include "tests/support/testhost/test_surface.h"

namespace {

std::vector<uint8_t> ReadAsset() {
  namespace fs = std::filesystem;
  const char* src = std::getenv("QM_SOURCE_DIR");
  const fs::path root = src != nullptr ? fs::path(src) : fs::path(__FILE__).parent_path().parent_path();
  std::ifstream in(root / "assets" / "animation.gif", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<uint8_t>& Asset() {
  static const std::vector<uint8_t> bytes = ReadAsset();
  return bytes;
}

struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t at;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  const size_t k = std::min(static_cast<size_t>(n), r->size - r->at);
  std::memcpy(out, r->data + r->at, k);
  r->at += k;
  return static_cast<int>(k);
}

void BM_GiflibSlurp(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = Asset();
  if (bytes.empty()) {
    state.SkipWithError("assets/animation.gif not found");
    return;
  }
  int images = 0;
  for (auto _ : state) {
    MemoryReader r{bytes.data(), bytes.size(), 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&r, ReadFromMemory, &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
      state.SkipWithError("giflib refused the asset");
      if (gif) DGifCloseFile(gif, &error);
      return;
    }
    images = gif->ImageCount;
    benchmark::DoNotOptimize(gif->SavedImages[images - 1].RasterBits);
    DGifCloseFile(gif, &error);
  }
  state.counters["frames"] = images;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// LoadAnimatedGIF_Array in run mode with DelayAnimation 0: every frame is
// built before the call returns.
void BM_ControlBuildAllFrames(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = Asset();
  if (bytes.empty()) {
    state.SkipWithError("assets/animation.gif not found");
    return;
  }
  qm::ByteArrayArg arg;
  arg.extents = {static_cast<int64_t>(bytes.size())};
  arg.storage = bytes;
  int frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      qm::test::TestSurface surface(507, 511);
      surface.SetUserMode(true);
      auto control = std::make_unique<qm::ucAniGIF>(surface);
      control->SetDelayAnimation(0);
      state.ResumeTiming();
      if (!control->LoadAnimatedGIF_Array(arg)) {
        state.SkipWithError("the control refused the asset");
        return;
      }
      frames = control->FrameCount();
      benchmark::DoNotOptimize(control->Pixels().Strip()->Bits());
      state.PauseTiming();
      control.reset();
    }
    state.ResumeTiming();
  }
  state.counters["frames"] = frames;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

}  // namespace

BENCHMARK(BM_GiflibSlurp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ControlBuildAllFrames)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
