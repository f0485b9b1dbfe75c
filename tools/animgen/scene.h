#pragma once
// The animation's picture: a gilded frame on black holding a forest stream
// that spills over the frame's lower edge and falls to the bottom as a waterfall.

#include "canvas.h"

namespace animgen {

constexpr int kSceneWidth = 507;
constexpr int kSceneHeight = 511;

// Paints frame `index` of a loop of `count` frames. The water moves with
// phase index / count, so frame `count` would equal frame 0.
void paintScene(Canvas& canvas, int index, int count);

}  // namespace animgen
