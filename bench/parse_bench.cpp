// Parser throughput over a large animation, and the picture decoder against
// plain giflib on one 507x511 frame.

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstring>
#include <random>
#include <vector>

#include "gif/parser.h"
#include "gif/picture_decoder.h"
#include "support/gif_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Odd sizes that are not powers of two; the decoder benchmarks also use them to count pixels per
// iteration, 507 × 511 = 259,077.
constexpr uint16_t kWidth = 507;
constexpr uint16_t kHeight = 511;

// Each index is the low byte of one draw from the shared generator, so neighbouring pixels rarely
// repeat. Taking the generator by reference makes successive frames differ.
qm::test::Frame NoisyFrame(std::mt19937& rng, bool interlaced) {
  qm::test::Frame f;
  f.image.width = kWidth;
  f.image.height = kHeight;
  f.image.interlaced = interlaced;
  // The product is taken in size_t before resizing, so the buffer holds exactly one index per
  // pixel.
  f.image.indices.resize(size_t{kWidth} * kHeight);
  for (auto& v : f.image.indices) v = static_cast<uint8_t>(rng() & 0xFF);
  f.gce = qm::test::Control(1, 10);
  return f;
}

// Built once on first use from a fixed seed, so every run parses the same stream.
const Bytes& Animation() {
  static const Bytes gif = [] {
    std::mt19937 rng(507511);
    qm::test::GifSpec layout;
    layout.globalTable = qm::test::Gray(256);
    layout.loops = 0;
    // Of the 50 frames, every fifth is interlaced (i = 0, 5, …, 45: ten frames). Those with i % 7
    // == 3 (3, 10, 17, 24, 31, 38, 45: seven frames) carry their own 256-entry table. Frame 45 is
    // both.
    for (int i = 0; i < 50; ++i) {
      qm::test::Frame f = NoisyFrame(rng, i % 5 == 0);
      if (i % 7 == 3) f.image.localTable = qm::test::Gray(256, static_cast<uint8_t>(i));
      layout.frames.push_back(std::move(f));
    }
    return qm::test::MakeGif(layout);
  }();
  return gif;
}

// A single non-interlaced frame with a global table, built once from seed 7. All three decoder
// benchmarks read these same bytes.
const Bytes& OneFrame() {
  static const Bytes gif = [] {
    std::mt19937 rng(7);
    return qm::test::MakeGif({NoisyFrame(rng, false)}, qm::test::Gray(256));
  }();
  return gif;
}

// The stream is copied into g once, outside the timed loop. Each iteration re-parses the same
// GifData, and any count other than the 50 frames built in Animation marks the run as failed.
void BM_ReadGifFile(benchmark::State& state) {
  qm::gif::GifData g;
  g.GifBytes = Animation();
  g.BitValues = {1, 2, 4, 8, 16, 32, 64, 128, 256};
  for (auto _ : state) {
    const int32_t n = qm::gif::ReadGifFile(g);
    if (n != 50) state.SkipWithError("frame count");
    benchmark::DoNotOptimize(g.Frames.Items().data());
  }
  // Throughput is whole passes over the stream: iterations × stream size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g.GifBytes.size()));
}
BENCHMARK(BM_ReadGifFile)->Unit(benchmark::kMillisecond);

// One small frame without a trailer, then zeros (a file padded after its last
// frame): the parse should stop soon after the padding starts, whatever its
// length (argument: MiB of zeros).
void BM_ReadGifFileZeroPadded(benchmark::State& state) {
  qm::gif::GifData g;
  g.GifBytes = qm::test::MakeGif({qm::test::SolidFrame(8, 8, 1)});
  g.GifBytes.pop_back();  // the trailer
  // range(0) << 20 turns the argument into MiB of zeros; Arg(256) appends 268,435,456 bytes.
  g.GifBytes.resize(g.GifBytes.size() + (static_cast<size_t>(state.range(0)) << 20), 0);
  g.BitValues = {1, 2, 4, 8, 16, 32, 64, 128, 256};
  for (auto _ : state) {
    if (qm::gif::ReadGifFile(g) != 1) state.SkipWithError("frame count");
    benchmark::DoNotOptimize(g.ParsePos);
  }
  // ParsePos after the last iteration shows how far into the padding the parse went before
  // stopping.
  state.counters["stopped_at"] = static_cast<double>(g.ParsePos);
}
BENCHMARK(BM_ReadGifFileZeroPadded)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);

// Read cursor over a borrowed buffer for giflib's input callback; at never passes length.
struct MemorySource {
  const uint8_t* data;
  size_t length;
  size_t at;
};

int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int wanted) {
  auto* src = static_cast<MemorySource*>(gif->UserData);
  // Copies at most what remains. For example, length 100, at 90 and wanted 16 copies 10 bytes, and
  // later calls return 0.
  const size_t n = std::min(static_cast<size_t>(wanted), src->length - src->at);
  std::memcpy(buffer, src->data + src->at, n);
  src->at += n;
  return static_cast<int>(n);
}

// The reference: giflib reading the whole stream with DGifSlurp.
void BM_GiflibSlurp(benchmark::State& state) {
  const Bytes& gif = OneFrame();
  for (auto _ : state) {
    // The cursor advances as giflib reads, so each iteration needs a fresh source at 0.
    MemorySource src{gif.data(), gif.size(), 0};
    int error = 0;
    GifFileType* f = DGifOpen(&src, ReadFromMemory, &error);
    if (f == nullptr || DGifSlurp(f) != GIF_OK) state.SkipWithError("giflib refused");
    // A handle that opened but failed to slurp is still closed.
    if (f != nullptr) {
      benchmark::DoNotOptimize(f->SavedImages[0].RasterBits);
      DGifCloseFile(f, &error);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_GiflibSlurp)->Unit(benchmark::kMicrosecond);

void BM_PictureFromBytes(benchmark::State& state) {
  const Bytes& gif = OneFrame();
  for (auto _ : state) {
    qm::PicturePtr p = qm::gif::PictureFromBytes(gif.data(), gif.size());
    if (!p) state.SkipWithError("refused");
    benchmark::DoNotOptimize(p.get());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_PictureFromBytes)->Unit(benchmark::kMicrosecond);

void BM_DecodeFirstImageInto(benchmark::State& state) {
  const Bytes& gif = OneFrame();
  // A strip-like surface: the frame is one column of a wider bitmap.
  const ptrdiff_t stride = 7 * kWidth;
  // Row stride is 7 × 507 = 3549 bytes. The destination starts 1014 bytes in (2 × kWidth), so the
  // frame fills the third of seven columns and its last row ends at byte 1,811,511 of 1,813,539.
  std::vector<uint8_t> strip(static_cast<size_t>(stride) * kHeight);
  for (auto _ : state) {
    if (!qm::gif::DecodeFirstImageInto(gif.data(), gif.size(), strip.data() + 2 * kWidth, stride, kWidth, kHeight)) {
      state.SkipWithError("refused");
    }
    benchmark::DoNotOptimize(strip.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_DecodeFirstImageInto)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
