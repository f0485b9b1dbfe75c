/*
 * Holds the choices every face of the control makes from its state alone. PaintCoversFace tells a
 * face whether it may skip painting what lies behind the control. CombineOverBlackAndWhite turns
 * two paints of one frame, one over black and one over white, into a single premultiplied picture
 * with alpha. CursorFor maps a MousePointer value to a cursor shape. The functions share no state
 * and need no order of calls.
 */
#include "control/face_rules.h"

#include <algorithm>

#include "control/ucanigif.h"
#include "host/surface_rules.h"
#include "render/scale.h"

namespace qm {

bool PaintCoversFace(const ucAniGIF& control, int32_t width, int32_t height) {
  const ucAniGIFState& s = control.State();
  if (s.CurrentFrame == 0 || control.Pixels().Built() < 1) return false;
  const int32_t gw = s.g.Info.GifWidth;
  const int32_t gh = s.g.Info.GifHeight;
  // The picture's area; the rest of the face shows what is behind it.
  const int32_t cw = render::RoundHalfEven(static_cast<double>(s.g.Info.StretchRatioX) * gw);
  const int32_t ch = render::RoundHalfEven(static_cast<double>(s.g.Info.StretchRatioY) * gh);
  if (cw < width || ch < height) return false;
  if (s.BackStyle == 1) return true;  // the control fills the picture's area first
  // An offset moves the picture away from the face's edges, and a mask leaves some pixels as they
  // were.
  if (s.OffsetX != 0 || s.OffsetY != 0 || control.Composition().Mask()) return false;
  // A composition without a mask is opaque all over, whatever its frames
  // cover, and it is what is shown.
  if (control.Composition().Composite()) return true;
  // Without a composition each frame is painted alone, so every frame must be opaque and span the
  // whole GIF.
  for (int32_t i = 1; i <= s.g.FrameCount(); ++i) {
    const gif::FrameInfo& f = s.g.Frames[i];
    if (f.TransFlag == 1 || f.Left != 0 || f.Top != 0 || f.Width != gw || f.Height != gh) return false;
  }
  return true;
}

void CombineOverBlackAndWhite(const render::Surface& black, const render::Surface& white, uint32_t* out,
                              size_t outStride) {
  const int w = black.Width();
  const int h = black.Height();
  for (int y = 0; y < h; ++y) {
    const uint32_t* a = reinterpret_cast<const uint32_t*>(black.Line(y));
    const uint32_t* b = reinterpret_cast<const uint32_t*>(white.Line(y));
    uint32_t* o = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + static_cast<size_t>(y) * outStride);
    for (int x = 0; x < w; ++x) {
      const uint32_t pa = a[x] & 0xFFFFFFu;
      const uint32_t pb = b[x] & 0xFFFFFFu;
      // Same colour over both backgrounds: the control painted this pixel fully.
      if (pa == pb) {
        o[x] = 0xFF000000u | pa;
        continue;
      }
      // The largest white-minus-black difference over the three channels is how much background
      // came through. Example: 0x40 over black and 0xC0 over white give 128, so alpha is 127, and
      // the channel keeps min(0x40, 127) = 0x40, already premultiplied.
      int through = 0;  // how much of the background shows, 0..255
      for (int shift = 0; shift <= 16; shift += 8) {
        const int d = static_cast<int>((pb >> shift) & 0xFF) - static_cast<int>((pa >> shift) & 0xFF);
        through = std::max(through, d);
      }
      const uint32_t alpha = static_cast<uint32_t>(255 - through);
      uint32_t px = alpha << 24;
      for (int shift = 0; shift <= 16; shift += 8) px |= std::min((pa >> shift) & 0xFF, alpha) << shift;
      o[x] = px;
    }
  }
}

CursorShape CursorFor(int32_t mousePointer, bool iconUsable) {
  static constexpr CursorShape kShapes[16] = {
      CursorShape::Default,   CursorShape::Arrow,   CursorShape::Cross,     CursorShape::IBeam,
      CursorShape::Arrow,     CursorShape::SizeAll, CursorShape::SizeBDiag, CursorShape::SizeVer,
      CursorShape::SizeFDiag, CursorShape::SizeHor, CursorShape::UpArrow,   CursorShape::Wait,
      CursorShape::Forbidden, CursorShape::Busy,    CursorShape::WhatsThis, CursorShape::SizeAll};
  // A custom pointer without a usable icon falls through to the range check below.
  if (mousePointer == kCustomMousePointer && iconUsable) return CursorShape::Custom;
  if (mousePointer >= 0 && mousePointer < 16) return kShapes[mousePointer];
  return CursorShape::Unchanged;
}

}  // namespace qm
