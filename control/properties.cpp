// Public properties: ranges, clamps, side effects and change notifications.
#include <cmath>
#include <limits>

#include "control/ucanigif.h"
#include "host/error.h"
#include "render/scale.h"

namespace qm {

bool ucAniGIF::AutoSize() const { return render::AutoSizeOf(s_.StretchFlags); }

// Turning the bit on resizes at once. The resize may end the control, so the notification is sent
// only while the alive flag holds. Turning it off leaves the size as it is.
void ucAniGIF::SetAutoSize(bool value) {
  if (value == AutoSize()) return;
  if (value) {
    s_.StretchFlags |= render::kAutoSizeBit;
    std::shared_ptr<bool> alive = alive_;
    UserControl_Resize();
    if (!*alive) return;
  } else {
    s_.StretchFlags &= ~render::kAutoSizeBit;
  }
  Notify("AutoSize");
}

bool ucAniGIF::Enabled() const { return surface_.Enabled(); }

void ucAniGIF::SetEnabled(bool value) {
  surface_.SetEnabled(value);
  Notify("Enabled");
}

// Reads 0 while nothing is loaded (CurrentFrame 0), whatever the GIF data holds.
int32_t ucAniGIF::FrameCount() const { return s_.CurrentFrame != 0 ? s_.g.FrameCount() : 0; }

void ucAniGIF::SetFrameCount(int32_t) {}  // read only in effect: accepted and ignored

// The GIF's width through the container's Size scale, floored, so a scaled 37.9 reads 37.
int32_t ucAniGIF::ActualWidth() const {
  return static_cast<int32_t>(std::floor(surface_.ScaleX(s_.g.Info.GifWidth, ContainerScale::Size)));
}

int32_t ucAniGIF::ActualHeight() const {
  return static_cast<int32_t>(std::floor(surface_.ScaleY(s_.g.Info.GifHeight, ContainerScale::Size)));
}

int32_t ucAniGIF::Stretch() const { return static_cast<int32_t>(render::ScaleModeOf(s_.StretchFlags)); }

// Out-of-range and unchanged modes are ignored, and the AutoSize bit is kept. The animation is
// paused around the resize and then put back to the state it had.
void ucAniGIF::SetStretch(int32_t newScale) {
  if (!render::IsScaleMode(newScale)) return;
  if (newScale == Stretch()) return;
  s_.StretchFlags =
      render::StretchFlagsOf(static_cast<render::ScaleMode>(newScale), render::AutoSizeOf(s_.StretchFlags));
  const PlayState prior = s_.PlayState;
  // Putting the play state back is no stop or step of the host's: a build
  // still running starts the animation as it would have.
  const bool hold = s_.HoldAfterBuild;
  std::shared_ptr<bool> alive = alive_;
  SetAction(PlayAction::Pause);
  if (!*alive) return;
  UserControl_Resize();
  if (!*alive) return;
  SetAction(ActionRestoring(prior));
  if (!*alive) return;
  s_.HoldAfterBuild = hold;
  // A restored playing state gets no explicit repaint for the new scale here.
  if (prior != PlayState::Playing) surface_.Refresh();
  Notify("Stretch");
}

// Clamped to 10..32700: 5 stores 10 and 40000 stores 32700. A clamped value equal to the current
// one raises no notification.
void ucAniGIF::SetMinFrameDelay(int32_t delay) {
  const int32_t v = delay < 10 ? 10 : (delay > 32700 ? 32700 : delay);
  if (v == s_.MinFrameDelay) return;
  s_.MinFrameDelay = v;
  Notify("Delay");
}

// The equality test comes before the sign is dropped, so SetLoops(-3) with Loops at 3 still stores
// 3, resets LoopsRemaining and notifies. The minimum int32 has no positive counterpart and throws
// Overflow.
void ucAniGIF::SetLoops(int32_t count) {
  if (count == s_.g.Info.Loops) return;
  if (count == std::numeric_limits<int32_t>::min()) throw ControlError(ErrorCode::Overflow);
  s_.g.Info.Loops = count < 0 ? -count : count;
  s_.LoopsRemaining = s_.g.Info.Loops;
  Notify("Loops");
}

// With nothing loaded the style is only stored. Otherwise the animation is paused while frames are
// flipped: all of them in user mode, just frame 1 at design time. It is resumed with Play only
// when it was playing.
void ucAniGIF::SetMirrored(int32_t mirrorStyle) {
  if (!render::IsMirrorStyle(mirrorStyle)) return;
  if (s_.CurrentFrame == 0) {
    s_.MirrorFlags = mirrorStyle;
    Notify("Mirrored");
    return;
  }
  if (mirrorStyle == s_.MirrorFlags) return;
  const PlayState prior = s_.PlayState;
  std::shared_ptr<bool> alive = alive_;
  SetAction(PlayAction::Pause);
  if (!*alive) return;
  MirrorFrames(static_cast<render::Mirror>(mirrorStyle),
               IsUserMode() ? MirrorScope::FramesAndComposition : MirrorScope::FirstFrameOnly);
  s_.MirrorFlags = mirrorStyle;
  if (prior == PlayState::Playing) {
    SetAction(PlayAction::Play);
    if (!*alive) return;
  } else {
    surface_.Refresh();
  }
  Notify("Mirrored");
}

// Values outside 0..3 and the current mode are ignored.
void ucAniGIF::SetDelayAnimation(int32_t mode) {
  if (!IsDelayAnimationMode(mode) || mode == DelayAnimation()) return;
  s_.DelayMode = static_cast<DelayAnimationMode>(mode);
  Notify("DelayAnimation");
}

PicturePtr ucAniGIF::MouseIcon() const { return surface_.MouseIcon(); }

// Clearing the icon also sets the pointer back to 0.
void ucAniGIF::SetMouseIconObject(PicturePtr mousePic) {
  surface_.SetMouseIcon(mousePic);
  if (!mousePic) surface_.SetMousePointer(0);
  Notify("MouseIcon");
}

void ucAniGIF::SetMouseIcon(PicturePtr mousePic) {
  SetMouseIconObject(std::move(mousePic));
  Notify("MouseIcon");
}

int32_t ucAniGIF::MousePointer() const { return surface_.MousePointer(); }

void ucAniGIF::SetMousePointer(int32_t pointer) {
  surface_.SetMousePointer(pointer);  // a kind the surface refuses leaves the old one
  Notify("MousePointer");
}

void ucAniGIF::SetOffsetX(int32_t newOffset) {
  s_.OffsetX = newOffset;
  if (!(IsUserMode() && s_.PlayState == PlayState::Playing)) surface_.Refresh();
  Notify("OffsetX");
}

void ucAniGIF::SetOffsetY(int32_t newOffset) {
  s_.OffsetY = newOffset;
  if (!(IsUserMode() && s_.PlayState == PlayState::Playing)) surface_.Refresh();
  Notify("OffsetY");
}

uint32_t ucAniGIF::BackColor() const { return surface_.BackColor(); }

void ucAniGIF::SetBackColor(uint32_t color) {
  // A colour the surface refuses changes nothing and notifies nothing. A repaint is asked for only
  // at design time, and only for an opaque paint.
  if (!surface_.SetBackColor(color)) return;
  if (!IsUserMode() && PaintsOpaquely()) surface_.Refresh();
  Notify("BackColor");
}

void ucAniGIF::SetBackStyle(int32_t newStyle) {
  // Only 0 and 1 are taken. At design time a windowless control repaints to show the change.
  if (newStyle < 0 || newStyle > 1) return;
  s_.BackStyle = newStyle;
  if (!IsUserMode() && !s_.IsWindowed) surface_.Refresh();
  Notify("BackStyle");
}

void ucAniGIF::SetSteppedDelay(int32_t newDelay) {
  // Values below 1 all store 0, e.g. -5 gives 0, while 1 and above are kept as given.
  s_.SteppedDelay = newDelay < 1 ? 0 : newDelay;
  Notify("SteppedDelay");
}

}  // namespace qm
