#pragma once
// Writes the indexed frames as a looping GIF89a animation.

#include <string>
#include <vector>

#include "quantize.h"

namespace animgen {

struct AnimationFormat {
  int delayHundredths = 12;
  int loops = 0;  // 0 = repeat for ever
};

// Frame 1 carries the global colour table, every later frame a local one.
// Returns an empty string on success, else a one-line reason.
std::string writeAnimation(const std::string& path, const std::vector<IndexedImage>& frames,
                           const AnimationFormat& format);

}  // namespace animgen
