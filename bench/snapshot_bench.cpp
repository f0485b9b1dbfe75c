// The snapshot writer against giflib's own encoder on the same frames.
// Throughput counts pixels (one byte each); "out_bytes" is the stream size
// and "size_vs_giflib" our size over giflib's for the same frame.
//
// Frames: the first frame of assets/animation.gif when it can be found (set
// QM_SOURCE_DIR, or run from the source or build directory), a drawn
// 507x511 picture, a noisy frame and a flat one.

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gif/snapshot_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One 8-bit indexed frame: pixels are row-major, width × height bytes, and colors holds 0xRRGGBB
// entries. name becomes part of the registered benchmark names.
struct BenchFrame {
  std::string name;
  int width = 0, height = 0;
  Bytes pixels;
  std::vector<uint32_t> colors;
};

std::vector<uint32_t> Palette() {
  std::vector<uint32_t> c(256);
  // Red is k, green is 255 − k and blue is 3k modulo 256. For example, k = 100 gives 0x649B2C.
  for (uint32_t k = 0; k < 256; ++k) c[k] = (k << 16) | ((255 - k) << 8) | (k * 3 & 0xFF);
  return c;
}

BenchFrame Drawn(int w, int h) {
  BenchFrame f{"Picture507", w, h, Bytes(static_cast<size_t>(w) * h), Palette()};
  // Rings, bands and a few flat boxes: long runs broken by edges, as a
  // drawn animation frame has.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double r = std::hypot(x - w / 2.0, y - h / 3.0);
      // Ring number modulo 24 plus a band step of 8 every 40 rows. With h = 511 the band reaches
      // 12, so v stays at most 119 here; the overrides below use 200 and 230–232, and every value
      // fits a byte.
      int v = static_cast<int>(r / 9.0) % 24 + (y / 40) * 8;
      if (x > 60 && x < 180 && y > 300 && y < 420) v = 200;
      if ((x / 25 + y / 25) % 7 == 0) v = 230 + (x + y) % 3;
      f.pixels[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v);
    }
  return f;
}

// Fixed seed, one random byte per pixel: the hardest case for LZW.
BenchFrame Noisy(int w, int h) {
  BenchFrame f{"Noisy507", w, h, Bytes(static_cast<size_t>(w) * h), Palette()};
  std::mt19937 rng(7);
  for (uint8_t& p : f.pixels) p = static_cast<uint8_t>(rng());
  return f;
}

// Every pixel is index 17: one long run, the easiest case.
BenchFrame Flat(int w, int h) { return BenchFrame{"Flat507", w, h, Bytes(static_cast<size_t>(w) * h, 17), Palette()}; }

// First frame of the project's own animation, if the file is around.
bool LoadAnimation(BenchFrame& f) {
  std::vector<std::filesystem::path> tries;
  if (const char* src = std::getenv("QM_SOURCE_DIR"))
    tries.emplace_back(std::filesystem::path(src) / "assets/animation.gif");
  tries.emplace_back("assets/animation.gif");
  tries.emplace_back("../assets/animation.gif");
  for (const auto& p : tries) {
    if (!std::filesystem::is_regular_file(p)) continue;
    int err = 0;
    GifFileType* gif = DGifOpenFileName(p.c_str(), &err);
    if (gif == nullptr) continue;
    bool ok = false;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1) {
      const SavedImage& img = gif->SavedImages[0];
      // Uses the image's own table when it has one, otherwise the screen table. If neither exists,
      // colors stays empty.
      const ColorMapObject* map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : gif->SColorMap;
      f.name = "Animation507";
      f.width = img.ImageDesc.Width;
      f.height = img.ImageDesc.Height;
      // Copies the first image's own width × height raster, not the screen size.
      f.pixels.assign(img.RasterBits, img.RasterBits + static_cast<size_t>(f.width) * f.height);
      f.colors.clear();
      for (int k = 0; map != nullptr && k < map->ColorCount; ++k)
        f.colors.push_back(static_cast<uint32_t>(map->Colors[k].Red) << 16 |
                           static_cast<uint32_t>(map->Colors[k].Green) << 8 | map->Colors[k].Blue);
      ok = f.width > 0 && f.height > 0;
    }
    // The handle is closed whether or not the frame was usable.
    DGifCloseFile(gif, &err);
    if (ok) return true;
  }
  return false;
}

// Points into f's buffers rather than copying, so f must outlive the source. rowStep equals width
// because rows are packed tightly.
qm::gif::SnapshotSource SourceOf(const BenchFrame& f) {
  qm::gif::SnapshotSource s;
  s.width = f.width;
  s.height = f.height;
  s.topLeft = f.pixels.data();
  s.rowStep = f.width;
  s.colors = f.colors.data();
  s.colorCount = static_cast<int32_t>(f.colors.size());
  return s;
}

// Appends each chunk giflib emits to the vector in UserData and reports the whole length as
// written.
int WriteToVector(GifFileType* gif, const GifByteType* data, int len) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + len);
  return len;
}

// The same single-image stream through giflib: 256-entry global table, one
// image, written line by line.
Bytes GiflibEncode(const BenchFrame& f, ColorMapObject* map) {
  Bytes out;
  out.reserve(f.pixels.size() + 1024);
  int err = 0;
  GifFileType* gif = EGifOpen(&out, WriteToVector, &err);
  if (gif == nullptr) return {};
  EGifSetGifVersion(gif, true);
  bool ok = EGifPutScreenDesc(gif, f.width, f.height, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, f.width, f.height, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < f.height; ++y)
    ok = EGifPutLine(gif, const_cast<GifPixelType*>(f.pixels.data() + static_cast<size_t>(y) * f.width), f.width) ==
         GIF_OK;
  if (EGifCloseFile(gif, &err) != GIF_OK) ok = false;
  return ok ? out : Bytes{};
}

ColorMapObject* MakeMap(const BenchFrame& f) {
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  for (int k = 0; k < 256; ++k) {
    // Frames with fewer than 256 colours are padded with black; extra colours beyond 256 are
    // dropped.
    const uint32_t v = k < static_cast<int>(f.colors.size()) ? f.colors[static_cast<size_t>(k)] : 0u;
    map->Colors[k] =
        GifColorType{static_cast<GifByteType>(v >> 16), static_cast<GifByteType>(v >> 8), static_cast<GifByteType>(v)};
  }
  return map;
}

void BM_Snapshot(benchmark::State& state, const BenchFrame* f) {
  const qm::gif::SnapshotSource src = SourceOf(*f);
  ColorMapObject* map = MakeMap(*f);
  // The giflib size is measured once before timing, and the map is freed right after.
  const double reference = static_cast<double>(GiflibEncode(*f, map).size());
  GifFreeMapObject(map);
  size_t size = 0;
  for (auto _ : state) {
    Bytes gif = qm::gif::WriteSnapshotGif(src);
    size = gif.size();
    benchmark::DoNotOptimize(gif.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f->pixels.size()));
  state.counters["out_bytes"] = static_cast<double>(size);
  // The ratio is only set when giflib produced output. For example, 180,000 bytes against 200,000
  // gives 0.9.
  if (reference > 0) state.counters["size_vs_giflib"] = static_cast<double>(size) / reference;
}

void BM_Giflib(benchmark::State& state, const BenchFrame* f) {
  // One map serves every iteration and is freed after the loop.
  ColorMapObject* map = MakeMap(*f);
  size_t size = 0;
  for (auto _ : state) {
    Bytes gif = GiflibEncode(*f, map);
    size = gif.size();
    benchmark::DoNotOptimize(gif.data());
  }
  GifFreeMapObject(map);
  // size comes from the last iteration; zero means giflib failed.
  if (size == 0) state.SkipWithError("giflib could not encode the frame");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f->pixels.size()));
  state.counters["out_bytes"] = static_cast<double>(size);
}

}  // namespace

int main(int argc, char** argv) {
  // Benchmarks receive pointers to these elements, so the vector is static to outlive the runs.
  // All frames are pushed before any pointer is taken, so no reallocation can invalidate them.
  static std::vector<BenchFrame> frames;
  BenchFrame anim;
  if (LoadAnimation(anim)) frames.push_back(std::move(anim));
  frames.push_back(Drawn(507, 511));
  frames.push_back(Noisy(507, 511));
  frames.push_back(Flat(507, 511));
  for (const BenchFrame& f : frames) {
    benchmark::RegisterBenchmark(("Snapshot/" + f.name).c_str(), BM_Snapshot, &f);
    benchmark::RegisterBenchmark(("Giflib/" + f.name).c_str(), BM_Giflib, &f);
  }
  // Registration happens first, so command-line filters apply to these dynamically named
  // benchmarks.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
