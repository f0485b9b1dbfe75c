// Painting as the control asks for it: what the composer reads of the
// control, and mirroring, which flips the frames here and the composition
// there.
#include <algorithm>

#include "control/ucanigif.h"

namespace qm {

render::PaintInputs ucAniGIF::PaintIn() {
  render::PaintInputs in;
  in.g = &s_.g;
  in.strip = pixels_.Strip();
  in.framesBuilt = pixels_.Built();
  in.gifHeight = s_.g.Info.GifHeight;
  in.offsetX = s_.OffsetX;
  in.offsetY = s_.OffsetY;
  in.backStyle = s_.BackStyle;
  in.isWindowed = s_.IsWindowed;
  in.backRgb = OleToRgb(surface_.BackColor());
  in.innerWidth = surface_.InnerWidth();
  in.innerHeight = surface_.InnerHeight();
  in.load = loadGeneration_;
  in.sharedFrames = pixels_.SharedFrames();
  in.pixels = &pixels_;
  return in;
}

bool ucAniGIF::PaintFrame(int32_t i, render::Surface& target) {
  return PaintFrame(i, target, render::PresentRect{0, 0, target.Width(), target.Height()});
}

bool ucAniGIF::PaintFrame(int32_t i, render::Surface& target, const render::PresentRect& clip) {
  return composer_.PaintFrame(PaintIn(), i, target, clip);
}

const render::Presented* ucAniGIF::KeptForPaint(int32_t width, int32_t height) {
  render::PaintInputs in = PaintIn();
  in.userMode = IsUserMode();
  return composer_.KeptForPaint(in, s_.CurrentFrame, width, height);
}

render::PresentRect ucAniGIF::OpaqueAreaOfPaint(int32_t width, int32_t height) {
  render::PaintInputs in = PaintIn();
  in.userMode = IsUserMode();
  return composer_.OpaqueAreaOfPaint(in, s_.CurrentFrame, width, height);
}

render::PresentRect ucAniGIF::PendingDirtyRect() {
  render::PaintInputs in = PaintIn();
  in.userMode = IsUserMode();
  return composer_.PendingDirtyRect(in, s_.CurrentFrame);
}

std::vector<render::PresentRect> ucAniGIF::PendingDirtyParts() {
  render::PaintInputs in = PaintIn();
  in.userMode = IsUserMode();
  return composer_.PendingDirtyParts(in, s_.CurrentFrame);
}

bool ucAniGIF::ComposeFrameOnly(int32_t i) { return composer_.ComposeFrameOnly(PaintIn(), i); }

void ucAniGIF::MirrorFrames(render::Mirror newStyle, MirrorScope scope) {
  // Built frames always carry the stored style (a frame built later takes
  // it as it is built), so the marker only tells readers of Mirrored.
  s_.MirrorFlags &= ~render::kMirrorFirstFrameMarker;
  const render::Mirror change = render::MirrorChange(render::MirrorStyleOf(s_.MirrorFlags), newStyle);
  if (change == render::Mirror::None || !pixels_.Strip()) return;
  // Other controls showing the same frames keep them as they are: a copy
  // of its own, or, without memory for one, frames decoded on demand.
  if (!pixels_.Unshare()) pixels_.GiveBack();
  const bool includeComposite = scope == MirrorScope::FramesAndComposition;
  // Frames waiting to be drawn onto the composition go on as they are now.
  const render::PaintInputs in = PaintIn();
  composer_.FlushPending(in);
  const int32_t last = includeComposite ? std::min(s_.g.FrameCount(), pixels_.Built()) : 1;
  for (int32_t i = 1; i <= last; ++i) pixels_.MirrorFrame(i, change);
  composer_.Mirrored(in, change, includeComposite);
  FramePixels::KeepWithinBudget();
}

}  // namespace qm
