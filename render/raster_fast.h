// The raster layer's fast paths: the switch between them and the plain
// reference loop, and the fused paint of a masked picture.
#pragma once

#include "render/surface.h"

namespace qm::render {

// On by default. Off: every blit runs the per-pixel reference loop. Both give
// bit-identical results; the switch exists so that tests can run every blit
// both ways and compare.
void SetRasterFastPaths(bool enabled);
bool RasterFastPaths();

// Exactly StretchBlt(mask, AND) followed by StretchBlt(colour, OR) with the
// same rectangles and mode: the transparent paint of a composition. Onto a
// 32-bit target, with mask and colour of one size, it runs as one pass over
// the target that shares the filter tables of both.
void StretchBltMasked(Surface& dst, int x, int y, int cx, int cy, const Surface& colour, const Surface& mask, int sx,
                      int sy, int sw, int sh, StretchMode mode);

}  // namespace qm::render
