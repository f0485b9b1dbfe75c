// Members beyond the control's own: playback speed, a jump to any built frame
// and the current frame at the GIF's own size. Hosts with another idiom (the
// Qt widget) build their face on these.
#include <algorithm>
#include <cstdlib>

#include "control/ucanigif.h"

namespace qm {

void ucAniGIF::SetSpeedPercent(int32_t percent) { s_.SpeedPercent = std::clamp(percent, 1, 10000); }

bool ucAniGIF::JumpToFrame(int32_t k) {
  if (s_.CurrentFrame == 0 || k < 1 || k > s_.g.FrameCount() || k > s_.FramesBuilt || !s_.Strip) return false;
  const bool userMode = IsUserMode();
  if (!userMode && k != 1) return false;  // design mode shows frame 1 only
  // The composition holds what the frames painted so far left behind: lay
  // frames 1..k-1 onto it unseen, so that painting k shows what the
  // animation shows there. Frame 1 clears it first.
  if (s_.Composite && k > 1) {
    std::unique_ptr<render::Surface> scratch = render::Surface::Create(1, 1, 32, true);
    if (!scratch) return false;
    for (int32_t i = 1; i < k; ++i) PaintFrame(i, *scratch);
  }
  if (!userMode) {
    s_.CurrentFrame = 1;
    surface_.Refresh();
    return true;
  }
  if (s_.PlayState == PlayState::Playing) {
    // Re-armed with frame k's own interval, counted from now.
    SetFrameTimer(TimerRequest::Stop);
    s_.CurrentFrame = k;
    SetFrameTimer(TimerRequest::StartFrame);
  } else {
    // Like a step: the end of a build still running leaves it standing.
    if (scheduler_.BuildPending()) s_.HoldAfterBuild = true;
    SetFrameTimer(TimerRequest::Stop);
    s_.CurrentFrame = k;
    s_.PlayState = PlayState::Paused;  // as a step leaves it: a later play goes on from k
  }
  surface_.Refresh();
  RaiseFrameChanged(k, false);
  return true;
}

bool ucAniGIF::PaintCurrentFrameUnscaled(render::Surface& target) {
  const int32_t i = s_.CurrentFrame;
  if (i < 1 || i > s_.g.FrameCount() || i > s_.FramesBuilt || !s_.Strip) return false;
  if (!EnsureFramePixels(i)) return false;
  const gif::FrameInfo& f = s_.g.Frames[i];
  // The blits onto the target are not "to the control": no background fill.
  if (!s_.Composite) {
    BlitFrame(Source::Frame, i, target, Onto::Plain, false, f.Left, f.Top, f.Width, f.Height);
    return true;
  }
  FlushPending();
  EnsureFramePixels(i);
  ComposeFrame(i, ComposeStep::BeforeDraw);
  DrawOntoComposition(i);
  BlitFrame(Source::Composition, i, target, Onto::Plain, false, 0, 0, s_.g.Info.GifWidth, ExtentHeight());
  if (gif::UndoneAfterShown(f.Disposes())) ComposeFrame(i, ComposeStep::AfterShown);
  NoteComposed(i);
  return true;
}

}  // namespace qm
