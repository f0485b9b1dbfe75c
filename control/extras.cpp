// Members beyond the control's own: playback speed, a jump to any built frame
// and the current frame at the GIF's own size. Hosts with another idiom (the
// Qt widget) build their face on these.
#include <algorithm>
#include <cstdlib>

#include "control/ucanigif.h"

namespace qm {

void ucAniGIF::SetSpeedPercent(int32_t percent) { s_.SpeedPercent = std::clamp(percent, 1, 10000); }

bool ucAniGIF::JumpToFrame(int32_t k) {
  if (s_.CurrentFrame == 0 || k < 1 || k > s_.g.FrameCount() || k > pixels_.Built() || !pixels_.Strip()) return false;
  const bool userMode = IsUserMode();
  if (!userMode && k != 1) return false;  // design mode shows frame 1 only
  // The composition holds what the frames painted so far left behind: lay
  // frames 1..k-1 onto it unseen, so that painting k shows what the
  // animation shows there. Frame 1 clears it first.
  if (composer_.Composite() && k > 1) {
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
  return composer_.PaintUnscaled(PaintIn(), s_.CurrentFrame, target);
}

}  // namespace qm
