// Writes small GIFs that cover the parser's paths, as a starting corpus for
// the fuzz targets: seed_writer DIR.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/seeds/seed_files.h"

using namespace qm::test;

namespace {

// The control targets' GIF seeds, plus streams that reach the parser's odd
// paths: every block kind, a refused stream, a full 256-entry table.
std::vector<qm::fuzzseeds::Seed> Seeds() {
  std::vector<qm::fuzzseeds::Seed> s = qm::fuzzseeds::Gifs();

  GifBuilder blocks;
  blocks.Screen(4, 4, Gray(4), "gif87a")
      .Comment("seed")
      .PlainText("12:00")
      .Extension(0x42, {{1, 2, 3}})
      .Application("NETSCAPE2.0", {{1, 5, 0, 0}})
      .Netscape(9, "netscape2.0")
      .Netscape(4, "ANIMEXTS1.0")
      .GraphicControl(ControlPacked(0x1D, 3, 2))
      .GraphicControl(Control(2, 1, 0))
      .Frame(SolidFrame(4, 4, 1))
      .Byte(0)
      .Frame(SolidFrame(2, 2, 3))
      .Byte(0x99);
  s.emplace_back("blocks", blocks.bytes);

  Frame local = SolidFrame(6, 4, 3, Control(2, 10, 1));
  local.image.localTable = Gray(8, 9);
  local.image.indices = Ramp(6, 4, 8);
  GifBuilder refused;
  refused.Screen(2, 2, {}).Frame(local).Frame(SolidFrame(2, 2, 1)).Trailer();
  s.emplace_back("no_table", refused.bytes);

  Frame wide = SolidFrame(255, 3, 0);
  wide.image.indices = Ramp(255, 3, 256, 7);
  s.emplace_back("full_table", MakeGif({wide}, Gray(256)));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (const auto& [name, bytes] : Seeds()) {
    std::ofstream out(dir / (name + ".gif"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", (dir / (name + ".gif")).c_str());
      return 1;
    }
  }
  return 0;
}
