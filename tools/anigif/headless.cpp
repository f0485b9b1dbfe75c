/*
 * Builds the picture control on a headless surface sized from --size or from the GIF's own extent,
 * applies the display options, loads the bytes and stops the animation on frame 1. SkipTo then
 * steps the control forward, composing each frame it passes so that the composition matches an
 * animation that painted it. Paint draws the current position on a surface cleared to black and
 * returns it as RGB888. Load must come first, because the other members use the control it
 * creates. position_ and composed_ track the stepping apart from the control's own frame.
 */
#include "tools/anigif/headless.h"

#include <algorithm>
#include <cstdio>

#include "gif/gif_data.h"
#include "gif/parser.h"
#include "host/control_surface.h"

namespace anigif {

void ApplyOptions(qm::ucAniGIF& c, const Options& o) {
  if (o.stretch) c.SetStretch(*o.stretch);
  if (o.autosize) c.SetAutoSize(true);
  if (o.mirror) c.SetMirrored(*o.mirror);
  if (o.offset) {
    c.SetOffsetX(o.offset->first);
    c.SetOffsetY(o.offset->second);
  }
  if (o.backstyle) c.SetBackStyle(*o.backstyle);
  if (o.backcolor) c.SetBackColor(qm::RgbToOle(*o.backcolor));
}

int HeadlessControl::Load(const Options& o, std::vector<uint8_t> bytes, const std::string& name) {
  int w = 0;
  int h = 0;
  if (o.size) {
    w = o.size->first;
    h = o.size->second;
  } else {
    qm::gif::GifData g;
    g.GifBytes = bytes;
    // When the parse finds no frame, w and h stay 0, and the max below still gives a 1x1 surface.
    if (qm::gif::ReadGifFile(g) > 0) {
      w = g.Info.GifWidth;
      h = g.Info.GifHeight;
    }
  }
  surface_.SetInnerSize(std::max(w, 1), std::max(h, 1));
  surface_.SetUserMode(!o.design);
  control_ = std::make_unique<qm::ucAniGIF>(surface_);
  control_->SetDelayAnimation(0);
  ApplyOptions(*control_, o);
  control_->UserControl_Show();
  qm::ByteArrayArg arg;
  // The extent is read before the move below, which leaves bytes with unspecified contents.
  arg.extents = {static_cast<int64_t>(bytes.size())};
  arg.storage = std::move(bytes);
  if (!control_->LoadAnimatedGIF_Array(arg)) {
    std::fprintf(stderr, "anigif: %s: the GIF could not be loaded (no usable frame, or a frame too large to hold)\n",
                 name.c_str());
    return 1;
  }
  // Action 0 stops the animation, the same action play's key 0 sends; the position starts at frame
  // 1 with nothing composed yet.
  control_->SetAction(0);
  position_ = 1;
  composed_ = false;
  return 0;
}

void HeadlessControl::SkipTo(int32_t frame) {
  while (position_ < frame) {
    // A frame not yet painted is composed before the step, so the next frame builds on it; after a
    // Paint at this position it is not composed a second time.
    if (!composed_) control_->ComposeFrameOnly(control_->CurrentFrame());
    control_->SetAction(3);
    ++position_;
    composed_ = false;
  }
}

QImage HeadlessControl::Paint() {
  const int w = Width();
  const int h = Height();
  // The target is kept while the size stays the same and rebuilt when the size changes.
  if (!target_ || target_->Width() != w || target_->Height() != h)
    target_ = qm::render::Surface::Create(w, h, 32, true);
  if (!target_) return {};
  // Like a container under a windowless control: cleared before every paint.
  qm::render::FillRect(*target_, 0, 0, w, h, 0x000000);
  control_->UserControl_Paint(*target_);
  composed_ = true;
  // The view wraps target_'s pixels without copying them; convertToFormat returns an image with
  // its own data, so the result outlives the next paint.
  const QImage view(target_->Bits(), w, h, static_cast<qsizetype>(target_->Stride()), QImage::Format_RGB32);
  return view.convertToFormat(QImage::Format_RGB888);
}

}  // namespace anigif
