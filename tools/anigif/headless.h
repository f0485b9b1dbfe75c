// The picture control on a headless surface, loaded with every frame built
// and the animation stopped on frame 1, for the verbs that read its pictures.
#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/ucanigif.h"
#include "host/headless/headless_surface.h"
#include "render/surface.h"
#include "tools/anigif/options.h"

namespace anigif {

// Applies the display options the control takes before a load.
void ApplyOptions(qm::ucAniGIF& c, const Options& o);

class HeadlessControl {
 public:
  // Loads `bytes` (named `name` in messages) on a surface of --size, or of the
  // GIF's extent. Returns 0, or an exit code after printing the error.
  int Load(const Options& o, std::vector<uint8_t> bytes, const std::string& name);

  qm::ucAniGIF& control() { return *control_; }
  int32_t FrameCount() const { return control_->FrameCount(); }
  int Width() const { return surface_.InnerWidth(); }
  int Height() const { return surface_.InnerHeight(); }

  // Moves on to `frame` (1-based, not before the position reached), as the
  // animation steps; the frames passed on the way only advance the
  // composition, as if painted.
  void SkipTo(int32_t frame);
  // What the surface shows at the position reached, painted on an output
  // cleared to black, as RGB888. Null when the output cannot be held.
  QImage Paint();

 private:
  qm::HeadlessSurface surface_;
  std::unique_ptr<qm::ucAniGIF> control_;
  std::unique_ptr<qm::render::Surface> target_;
  // Frames stepped through so far, from 1. The control's current frame says
  // less: in design mode it never steps.
  int32_t position_ = 1;
  // The frame at the position has gone into the composition already.
  bool composed_ = false;
};

}  // namespace anigif
