// What every face of the control (Qt now, others later) decides the same
// way: whether a paint covers the face, one see-through picture from paints
// over black and white, and the cursor a MousePointer value stands for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/surface.h"

namespace qm {

class ucAniGIF;

// True when painting the current frame onto a face of width x height sets
// every pixel of it, whatever was there: nothing behind needs painting
// first. False with nothing shown or frames still unbuilt, when the picture
// does not reach the face's edges, or where a pixel may be left as it was
// (a transparent index, an offset, a frame short of the GIF's extent).
// The face's own BackStyle fill is not part of this.
bool PaintCoversFace(const ucAniGIF& control, int32_t width, int32_t height);

// One premultiplied 0xAARRGGBB picture from two paints of the same frame,
// over black and over white (32-bit surfaces of one size): where they agree
// the control painted; where they differ the background shows through by
// that much. `out` holds black.Height() rows of black.Width() pixels,
// `outStride` bytes apart.
void CombineOverBlackAndWhite(const render::Surface& black, const render::Surface& white, uint32_t* out,
                              size_t outStride);

// The cursor a MousePointer value shows. The shapes are the control's
// pointers 1..15; Default leaves the face's inherited cursor, Custom is the
// MouseIcon, Unchanged keeps whatever is set now.
enum class CursorShape {
  Default,
  Arrow,
  Cross,
  IBeam,
  SizeAll,
  SizeBDiag,
  SizeVer,
  SizeFDiag,
  SizeHor,
  UpArrow,
  Wait,
  Forbidden,
  Busy,
  WhatsThis,
  Custom,
  Unchanged,
};
// `iconUsable`: a MouseIcon is set and can be shown as a cursor.
CursorShape CursorFor(int32_t mousePointer, bool iconUsable);

}  // namespace qm
