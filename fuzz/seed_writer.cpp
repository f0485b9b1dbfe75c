// Writes small GIFs that cover the parser's paths, as a starting corpus for
// the fuzz targets: seed_writer DIR.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/gif_builder.h"

using namespace qm::test;

namespace {

std::vector<std::pair<std::string, std::vector<uint8_t>>> Seeds() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> s;
  s.emplace_back("one_pixel", MakeGif({SolidFrame(1, 1, 1)}, Gray(2)));

  Frame local = SolidFrame(6, 4, 3, Control(2, 10, 1));
  local.image.localTable = Gray(8, 9);
  local.image.indices = Ramp(6, 4, 8);
  Frame moved = SolidFrame(3, 3, 2, Control(3, 5));
  moved.image.left = 2;
  moved.image.top = 1;
  GifSpec anim;
  anim.loops = 3;
  anim.frames = {SolidFrame(6, 4, 0, Control(1, 7)), local, moved};
  s.emplace_back("three_frames", MakeGif(anim));

  Frame interlaced = SolidFrame(9, 11, 0);
  interlaced.image.indices = Ramp(9, 11, 16, 3);
  interlaced.image.interlaced = true;
  s.emplace_back("interlaced", MakeGif({interlaced}, Gray(16)));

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

  Frame noTable = SolidFrame(2, 2, 1);
  GifBuilder refused;
  refused.Screen(2, 2, {}).Frame(local).Frame(noTable).Trailer();
  s.emplace_back("no_table", refused.bytes);

  std::vector<uint8_t> cut = MakeGif(anim);
  cut.resize(cut.size() - 9);
  s.emplace_back("cut_in_data", cut);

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
