// The raster layer: copy and stretch blits with three raster operations, and
// fills, onto the surfaces of surface.h.
#pragma once

#include <cstdint>

#include "render/surface.h"

namespace qm::render {

// Fills [left, right) x [top, bottom), clipped to the surface. On a palette
// surface the colour becomes the nearest table entry.
void FillRect(Surface& dst, int left, int top, int right, int bottom, uint32_t rgb);

// Copies a cx x cy block; source and destination are clipped together, so no
// pixel outside either surface is read or written. src may be dst (overlap safe).
void BitBlt(Surface& dst, int x, int y, int cx, int cy, const Surface& src, int sx, int sy, RasterOp op);

// Maps the source rectangle (sx, sy, sw, sh) onto the destination rectangle
// (x, y, cx, cy). A negative sw (sh) mirrors: the source runs from sx leftwards
// (from sy upwards), as does a negative cx (cy). Clipped on both sides.
// Between palette surfaces of equal depth indices are copied unchanged; to a
// 1-bit target a colour becomes the nearer of its two table colours.
void StretchBlt(Surface& dst, int x, int y, int cx, int cy, const Surface& src, int sx, int sy, int sw, int sh,
                RasterOp op, StretchMode mode = StretchMode::Nearest);

}  // namespace qm::render
