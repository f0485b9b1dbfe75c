// Writes a large animated GIF for the play benchmark (scripts/bench_present.sh):
// every frame a whole-screen image of varied pixels (grain over soft colour
// fields, no flat areas), as screen grabs and video clips turned into GIFs
// are stored. Where the frames differ is chosen:
//   --moving PERCENT  a centred block of that share of the width and height
//                     scrolls from frame to frame, the rest keeps still (a
//                     screen recording); 100 makes every pixel change (a clip).
// Usage: playgif_gen OUT.gif [--size WxH] [--frames N] [--delay MS] [--moving PERCENT]
#include <gif_lib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options {
  std::string out;
  int width = 1920;
  int height = 1080;
  int frames = 8;
  int delayMs = 100;
  int movingPercent = 50;
};

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

// Colour index at a scene position: 8 hues x 32 shades, the shade a slow
// field plus grain, so neighbouring pixels rarely repeat.
uint8_t SceneIndex(int x, int y, uint32_t seed) {
  const int hue = ((x / 160) + (y / 120) * 3 + static_cast<int>(seed)) & 7;
  const int field = ((x * 7 + y * 5) >> 5) & 15;
  const int grain = static_cast<int>(Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed) & 15u);
  return static_cast<uint8_t>(hue * 32 + field + grain);
}

bool ParseArgs(int argc, char** argv, Options& o) {
  if (argc < 2) return false;
  o.out = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    if (a == "--size") {
      if (std::sscanf(v, "%dx%d", &o.width, &o.height) != 2) return false;
    } else if (a == "--frames") {
      o.frames = std::atoi(v);
    } else if (a == "--delay") {
      o.delayMs = std::atoi(v);
    } else if (a == "--moving") {
      o.movingPercent = std::atoi(v);
    } else {
      return false;
    }
  }
  return o.width > 0 && o.height > 0 && o.width <= 65535 && o.height <= 65535 && o.frames > 0 && o.delayMs >= 0 &&
         o.movingPercent >= 0 && o.movingPercent <= 100;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, o)) {
    std::fprintf(stderr, "usage: playgif_gen OUT.gif [--size WxH] [--frames N] [--delay MS] [--moving PERCENT]\n");
    return 2;
  }
  GifColorType colors[256];
  for (int k = 0; k < 256; ++k) {
    // Hue k / 32 from a small wheel, shade k % 32.
    static const int kHues[8][3] = {{230, 90, 60},  {240, 190, 70}, {120, 200, 90},  {60, 180, 190},
                                    {70, 110, 230}, {160, 90, 220}, {220, 100, 160}, {180, 180, 180}};
    const int s = 40 + (k % 32) * 6;
    colors[k].Red = static_cast<GifByteType>(kHues[k / 32][0] * s / 226);
    colors[k].Green = static_cast<GifByteType>(kHues[k / 32][1] * s / 226);
    colors[k].Blue = static_cast<GifByteType>(kHues[k / 32][2] * s / 226);
  }
  int err = 0;
  GifFileType* gif = EGifOpenFileName(o.out.c_str(), false, &err);
  if (!gif) {
    std::fprintf(stderr, "playgif_gen: cannot create %s: %s\n", o.out.c_str(), GifErrorString(err));
    return 1;
  }
  ColorMapObject* map = GifMakeMapObject(256, colors);
  EGifSetGifVersion(gif, true);
  bool ok = map && EGifPutScreenDesc(gif, o.width, o.height, 8, 0, map) == GIF_OK;
  // "NETSCAPE2.0", then sub-block 01 <loop count 0: for ever>.
  static const GifByteType kAppId[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const GifByteType kLoop[] = {1, 0, 0};
  ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(gif, sizeof kAppId, kAppId) == GIF_OK &&
       EGifPutExtensionBlock(gif, sizeof kLoop, kLoop) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;

  const int mw = o.width * o.movingPercent / 100, mh = o.height * o.movingPercent / 100;
  const int mx = (o.width - mw) / 2, my = (o.height - mh) / 2;
  std::vector<GifByteType> line(static_cast<size_t>(o.width));
  for (int f = 0; f < o.frames && ok; ++f) {
    // Graphic control: no disposal, delay in 1/100 s, no transparency.
    const int cs = o.delayMs / 10;
    const GifByteType control[4] = {0, static_cast<GifByteType>(cs & 0xFF), static_cast<GifByteType>(cs >> 8), 0};
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK &&
         EGifPutImageDesc(gif, 0, 0, o.width, o.height, false, nullptr) == GIF_OK;
    const int shift = f * 24;  // how far the moving block has scrolled
    for (int y = 0; y < o.height && ok; ++y) {
      for (int x = 0; x < o.width; ++x) {
        const bool moving = x >= mx && x < mx + mw && y >= my && y < my + mh;
        line[static_cast<size_t>(x)] = moving ? SceneIndex(x + shift, y + shift / 2, 7) : SceneIndex(x, y, 1);
      }
      ok = EGifPutLine(gif, line.data(), o.width) == GIF_OK;
    }
  }
  if (!ok) std::fprintf(stderr, "playgif_gen: writing %s failed: %s\n", o.out.c_str(), GifErrorString(gif->Error));
  GifFreeMapObject(map);
  if (EGifCloseFile(gif, &err) != GIF_OK && ok) {
    std::fprintf(stderr, "playgif_gen: closing %s failed: %s\n", o.out.c_str(), GifErrorString(err));
    ok = false;
  }
  return ok ? 0 : 1;
}
