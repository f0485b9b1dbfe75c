// animgen OUT.gif: draws the clock screen's animation and writes it as a GIF.

#include <cstdio>
#include <string>
#include <vector>

#include "gif_out.h"
#include "quantize.h"
#include "scene.h"

// Paints seven frames of the scene at phases 0/7 to 6/7, quantises each to its own palette with
// default dithering, and writes them to the single argument as a looping GIF. Exit code 2 means
// bad usage, 1 a failed write.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: animgen OUT.gif\n");
    return 2;
  }
  constexpr int kFrames = 7;
  std::vector<animgen::IndexedImage> frames;
  for (int i = 0; i < kFrames; ++i) {
    animgen::Canvas canvas(animgen::kSceneWidth, animgen::kSceneHeight);
    animgen::paintScene(canvas, i, kFrames);
    frames.push_back(animgen::quantize(canvas, animgen::QuantizeOptions{}));
  }
  const std::string failure = animgen::writeAnimation(argv[1], frames, animgen::AnimationFormat{});
  if (!failure.empty()) {
    std::fprintf(stderr, "animgen: %s\n", failure.c_str());
    return 1;
  }
  return 0;
}
