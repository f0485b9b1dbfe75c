// Starting inputs of the control, bag, palette, decode and saver options fuzz
// targets, the GIFs built with the test GIF builder. A target given an empty
// corpus directory first on its command line writes these into it before the
// run, so every run starts from the project's own fixtures without binary
// files in the tree.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "host/property_bag.h"
#include "host/qt/bag_codec.h"
#include "tests/support/gif_builder.h"

namespace qm::fuzzseeds {

using Seed = std::pair<std::string, std::vector<uint8_t>>;
using namespace qm::test;

// GIF shapes that reach the build and paint paths: disposals, transparency,
// local tables, offsets, interlace, loops.
inline std::vector<Seed> Gifs() {
  std::vector<Seed> s;
  s.emplace_back("one_pixel", MakeGif({SolidFrame(1, 1, 1)}, Gray(2)));

  Frame local = SolidFrame(6, 4, 3, Control(2, 10, 1));
  local.image.localTable = Gray(8, 9);
  local.image.indices = Ramp(6, 4, 8);
  Frame moved = SolidFrame(3, 3, 2, Control(3, 5));
  moved.image.left = 2;
  moved.image.top = 1;
  GifSpec anim;
  anim.loops = 2;
  anim.frames = {SolidFrame(6, 4, 0, Control(1, 7)), local, moved};
  s.emplace_back("three_frames", MakeGif(anim));

  GifSpec restore;
  restore.screenWidth = 8;
  restore.screenHeight = 8;
  Frame small = SolidFrame(4, 4, 1, Control(3, 2, 0));
  small.image.left = 4;
  small.image.top = 4;
  Frame clear = SolidFrame(5, 3, 2, Control(2, 2, 2));
  clear.image.indices = Ramp(5, 3, 4);
  clear.image.left = 1;
  restore.frames = {SolidFrame(8, 8, 0, Control(0, 1, 3)), small, clear, SolidFrame(2, 2, 3, Control(1, 0))};
  s.emplace_back("restore_and_clear", MakeGif(restore));

  Frame interlaced = SolidFrame(9, 11, 0);
  interlaced.image.indices = Ramp(9, 11, 16, 3);
  interlaced.image.interlaced = true;
  s.emplace_back("interlaced", MakeGif({interlaced, SolidFrame(9, 11, 5, Control(2, 3))}, Gray(16)));

  GifSpec noGlobal;
  noGlobal.globalTable = {};
  Frame a = SolidFrame(3, 2, 1);
  a.image.localTable = Gray(2);
  Frame b = SolidFrame(3, 2, 3, Control(1, 4, 0));
  b.image.localTable = Gray(4, 40);
  noGlobal.frames = {a, b};
  s.emplace_back("local_tables_only", MakeGif(noGlobal));

  // Image data the decoder refuses in the middle frame, and long LZW
  // strings over a full table (codes wider than 9 bits, a clear or two).
  GifSpec damaged;
  damaged.globalTable = Gray(256);
  Frame wide = SolidFrame(40, 9, 0, Control(1, 4));
  wide.image.indices = Ramp(40, 9, 256, 7);
  Frame broken = SolidFrame(7, 5, 2, Control(2, 4));
  broken.image.rawData = std::vector<uint8_t>{0x02, 0xFF, 0xFF, 0x00};
  Frame tall = SolidFrame(3, 30, 0, Control(0, 4));
  tall.image.indices = Ramp(3, 30, 200, 11);
  tall.image.interlaced = true;
  damaged.frames = {wide, broken, tall, SolidFrame(40, 9, 9, Control(3, 4))};
  s.emplace_back("damaged_and_wide", MakeGif(damaged));

  std::vector<uint8_t> cut = MakeGif(anim);
  cut.erase(cut.end() - std::min<std::ptrdiff_t>(9, static_cast<std::ptrdiff_t>(cut.size())), cut.end());
  s.emplace_back("cut_in_data", cut);
  return s;
}

// Control target: seven setting bytes before each GIF (display, then
// budgets; tests/robustness/support/fuzz_harness.h).
inline std::vector<Seed> ControlSeeds() {
  std::vector<Seed> out;
  const uint8_t settings[][7] = {
      {0x01, 0, 0, 31, 31, 0, 0},     // fit, 32x32
      {0x1A, 0xFE, 3, 99, 19, 1, 0},  // fill, AutoSize, mirrored left-right, offsets, opaque
      {0x33, 2, 0xFD, 4, 200, 6, 0},  // shrink, mirrored both ways, stepped delay
      {0x00, 0, 0, 7, 7, 0, 0},       // no stretch, 8x8
      {0x24, 0, 0, 15, 15, 0, 0},     // actual size, mirrored top-bottom
  };
  // The same GIFs under small budgets: frames on demand in one or more
  // slots, the load's budget, a present cache that holds one frame or none,
  // frames built in the background.
  const uint8_t budgets[][7] = {
      {0x01, 0, 0, 31, 31, 0, 0x45},  // 5/8 of the strip, cache of one frame
      {0x00, 0, 0, 11, 8, 0, 0x81},   // 1/8 of the strip, built in the background
      {0x11, 1, 1, 40, 24, 1, 0x6F},  // 7/8 of the strip, memory 7/8, cache of four
      {0x02, 0, 0, 20, 20, 0, 0xB8},  // memory 1/4 (refused), no cache, in the background
      {0x03, 0, 0, 63, 5, 0, 0x52},   // memory 1/2, 2/8 of the strip, cache of one
  };
  size_t k = 0;
  for (const Seed& g : Gifs()) {
    const uint8_t* set = settings[k % (sizeof settings / sizeof settings[0])];
    const uint8_t* small = budgets[k % (sizeof budgets / sizeof budgets[0])];
    ++k;
    std::vector<uint8_t> bytes(set, set + 7);
    bytes.insert(bytes.end(), g.second.begin(), g.second.end());
    out.emplace_back(g.first, std::move(bytes));
    std::vector<uint8_t> budgeted(small, small + 7);
    budgeted.insert(budgeted.end(), g.second.begin(), g.second.end());
    out.emplace_back(g.first + "_budgets", std::move(budgeted));
  }
  return out;
}

// Bag target: mode byte 0 then a saved bag.
inline std::vector<Seed> BagSeeds() {
  std::vector<Seed> out;
  auto add = [&](const std::string& name, const PropertyBag& bag) {
    std::vector<uint8_t> bytes{0};
    const std::vector<uint8_t> body = SerializeBag(bag);
    bytes.insert(bytes.end(), body.begin(), body.end());
    out.emplace_back(name, std::move(bytes));
  };
  PropertyBag empty;
  add("empty", empty);
  const std::vector<Seed> gifs = Gifs();
  PropertyBag full;
  full.Write("GIF", ByteArray{1, gifs[1].second}, std::nullopt);
  full.Write("Delay", int16_t{20}, std::nullopt);
  full.Write("Stretch", int32_t{10}, std::nullopt);
  full.Write("Loops", int16_t{3}, std::nullopt);
  full.Write("DelayLoad", int32_t{0}, std::nullopt);
  full.Write("Mirror", int32_t{3}, std::nullopt);
  full.Write("MousePointer", int32_t{2}, std::nullopt);
  full.Write("Enabled", false, std::nullopt);
  full.Write("OffsetX", int32_t{-4}, std::nullopt);
  full.Write("OffsetY", int32_t{5}, std::nullopt);
  full.Write("BkgFill", int32_t{0x00112233}, std::nullopt);
  full.Write("BkgUsed", int32_t{1}, std::nullopt);
  full.Write("StepDelay", int32_t{70}, std::nullopt);
  add("full", full);
  PropertyBag text;
  text.Write("gif", ByteArray{0, gifs[2].second}, std::nullopt);
  text.Write("STRETCH", std::string(" 2 "), std::nullopt);
  text.Write("delay", 12.5, std::nullopt);
  text.Write("Loops", std::string("70000"), std::nullopt);
  add("text_values", text);
  // Field by field: mode 1, then (key, type, value) triples.
  out.emplace_back("fields",
                   std::vector<uint8_t>{1, 2, 2, 0x0A, 0, 0, 0, 3, 2, 0xFF, 0xFF, 0, 0, 8, 5, 3, '1', '2', 'x'});
  return out;
}

// Decode target: the GIFs as they are.
inline std::vector<Seed> DecodeSeeds() { return Gifs(); }

// Saver options target: a flag byte (bit 0: the first string is
// XSCREENSAVER_WINDOW), then NUL-separated strings.
inline std::vector<Seed> SaverOptionSeeds() {
  auto seed = [](const char* name, uint8_t flags, std::initializer_list<const char*> strings) {
    std::vector<uint8_t> b{flags};
    bool first = true;
    for (const char* s : strings) {
      if (!first) b.push_back(0);
      first = false;
      for (const char* c = s; *c; ++c) b.push_back(static_cast<uint8_t>(*c));
    }
    return Seed(name, std::move(b));
  };
  return {
      seed("none", 0, {}),
      seed("host_window", 1, {"0x400008"}),
      seed("root_in_host", 1, {"4194312", "-root"}),
      seed("window_and_gif", 2, {"--window-id", "0x1e00003", "--gif", "/tmp/a.gif"}),
      seed("joined", 0, {"--window-id=31457283", "--gif=c d.gif", "--root"}),
      seed("windows_style", 0, {"/p", "1234", "/c:5", "/S"}),
      seed("help_late", 0, {"-root", "-gif", "x", "-h"}),
      seed("version", 0, {"-version", "--bogus"}),
      seed("bad_host", 1, {" 0x ", "--root"}),
      seed("too_large", 0, {"--window-id", "0x100000000"}),
  };
}

// Palette target: a GIF choice byte then call records.
inline std::vector<Seed> PaletteSeeds() {
  return {
      {"get_set", {0, 0, 0, 4, 0, 1, 1, 0, 4, 9, 2, 3, 4, 5}},
      {"cache_restore", {1, 2, 3, 0, 1, 2, 0x10, 0, 4, 3, 5, 3, 1, 1, 0, 0}},
      {"short_arrays", {2, 1, 2, 1, 0x80, 1, 2, 0xFF, 0, 3, 0, 0}},
  };
}

// When the first corpus directory on the command line is empty (or missing),
// writes the seeds into it.
inline void SeedFirstCorpusDir(int argc, char** argv, const std::vector<Seed>& seeds) {
  namespace fs = std::filesystem;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.empty() || a[0] == '-') continue;
    std::error_code ec;
    const fs::path dir(a);
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) return;  // a single input run
    fs::create_directories(dir, ec);
    if (!fs::is_empty(dir, ec)) return;
    for (const Seed& s : seeds) {
      std::ofstream out(dir / ("seed_" + s.first), std::ios::binary);
      out.write(reinterpret_cast<const char*>(s.second.data()), static_cast<std::streamsize>(s.second.size()));
    }
    return;
  }
}

}  // namespace qm::fuzzseeds
