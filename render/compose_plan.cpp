/*
 * Decides from a loaded GIF's frames how it will be drawn. One pass over frames 1..n sizes the
 * strip and notes transparency, disposals and the longest image span; then the first matching case
 * wins, in a fixed order. Only a run-mode GIF of several frames, with some disposal that keeps
 * pixels, gets a composition surface. Of those, only one whose first frame is opaque and
 * full-size, and where nothing restores, goes without a mask.
 */
#include "render/compose_plan.h"

#include <algorithm>

namespace qm::render {

ComposePlan PlanComposition(const gif::GifData& g, bool userMode) {
  ComposePlan p;
  const int32_t n = g.FrameCount();
  bool keeps = false;
  for (int32_t i = 1; i <= n; ++i) {
    const gif::FrameInfo& f = g.Frames[i];
    // Frames sit side by side in the strip: widths 10 and 30 with heights 20 and 15 give a 40 x 20
    // strip.
    p.stripWidth += f.Width;
    p.stripHeight = std::max<int64_t>(p.stripHeight, f.Height);
    if (f.TransFlag == 1) p.anyTransparent = true;
    if (i <= g.ImageSpans.UBound()) p.longestSpan = std::max<int64_t>(p.longestSpan, g.ImageSpans[i].Length);
    const gif::DisposalMethod d = f.Disposes();
    if (d == gif::DisposalMethod::None || d == gif::DisposalMethod::Keep || d == gif::DisposalMethod::RestorePrevious)
      keeps = true;
    if (gif::UndoneAfterShown(d)) p.anyRestores = true;
  }
  // With no frames the plan keeps its defaults, and its sums stay zero.
  if (n < 1) return p;
  const gif::FrameInfo& first = g.Frames[1];
  const int32_t gw = g.Info.GifWidth;
  const int32_t gh = g.Info.GifHeight;

  // These cases replace the loop's sums with frame 1's size alone.
  if (!userMode || n == 1) {
    p.which = ComposeCase::SingleOrDesign;
    p.stripWidth = first.Width;
    p.stripHeight = first.Height;
    return p;
  }
  if (!keeps) {
    p.which = ComposeCase::NothingKept;
    return p;
  }
  p.composite = true;
  p.mask = true;
  if (p.anyRestores) {
    p.which = ComposeCase::RestoresSomething;
  } else if (first.TransFlag == 1) {
    p.which = ComposeCase::FirstTransparent;
  } else if (first.Width < gw || first.Height < gh) {
    p.which = ComposeCase::FirstSmaller;
  } else if (p.anyTransparent && (first.Width != gw || first.Height != gh)) {
    p.which = ComposeCase::LaterTransparentOddFirst;
  } else {
    p.which = ComposeCase::OpaqueFullFirst;
    p.mask = false;
  }
  return p;
}

}  // namespace qm::render
