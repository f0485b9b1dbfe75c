// Animation: Action, the frame timer's tick and loop counting, over the
// control's FrameScheduler.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "control/ucanigif.h"
#include "render/scale.h"

namespace qm {

uint32_t ucAniGIF::CurrentInterval() const {
  int32_t delay = 0;
  if (s_.CurrentFrame >= 1 && s_.CurrentFrame <= s_.g.FrameCount()) delay = s_.g.Frames[s_.CurrentFrame].Delay;
  return FrameScheduler::Interval(s_.SteppedDelay, delay, s_.MinFrameDelay, s_.SpeedPercent);
}

bool ucAniGIF::SetFrameTimer(TimerRequest request) {
  if (request == TimerRequest::Stop || request == TimerRequest::StopAll) {
    if (request == TimerRequest::StopAll) {
      scheduler_.StopAll();
    } else {
      scheduler_.Stop();
    }
    s_.PlayState = PlayState::Stopped;
    return true;
  }
  if (!IsUserMode()) return false;
  if (s_.PlayState == PlayState::Playing) return false;
  s_.PlayState = PlayState::Stopped;
  if (s_.CurrentFrame == 0 || s_.g.FrameCount() <= 1) return false;
  if (!scheduler_.HasCallback()) scheduler_.MakeCallback();
  if (request == TimerRequest::StartBuild) {
    scheduler_.StartBuild();
    return true;
  }
  // A GIF that has not played since its load counts its loops from Loops,
  // whatever an earlier GIF or a deferred start left in LoopsRemaining.
  if (!s_.LoopsCounted) {
    s_.LoopsRemaining = s_.g.Info.Loops;
    s_.LoopsCounted = true;
  }
  scheduler_.StartFrame(CurrentInterval());
  s_.PlayState = PlayState::Playing;
  return true;
}

void ucAniGIF::ResumeAt(uint64_t deadline) {
  std::shared_ptr<bool> alive = alive_;
  SetAction(PlayAction::Play);
  if (!*alive) return;
  if (s_.PlayState != PlayState::Playing || !scheduler_.FrameArmed()) return;
  scheduler_.ArmAt(deadline);
}

void ucAniGIF::OnTimerTick(TimerKind kind) {
  switch (kind) {
    case TimerKind::Frame:
      OnFrameTimer();
      return;
    case TimerKind::Build:
      OnBuildTick();
      return;
    case TimerKind::Prefetch:
      OnPrefetchTick();
      return;
  }
}

void ucAniGIF::OnFrameTimer() {
  const int32_t n = s_.g.FrameCount();
  if (s_.CurrentFrame == 0 || n == 0) return;
  const uint64_t due = scheduler_.Deadline();
  const int32_t p = s_.CurrentFrame;
  bool wrap = false;
  if (++s_.CurrentFrame > n) {
    s_.CurrentFrame = 1;
    wrap = true;
  }
  bool rearm = true;
  if (n == 1) {
    s_.LoopsRemaining = 0;
    s_.PlayState = PlayState::Stopped;
    rearm = false;
  } else if (wrap && s_.g.Info.Loops != 0) {
    --s_.LoopsRemaining;
    if (s_.LoopsRemaining == 0) {
      rearm = false;
      s_.PlayState = PlayState::Stopped;
      s_.LoopsRemaining = s_.g.Info.Loops;
      s_.CurrentFrame = n;
    }
  }
  // A frame the background build has not reached yet is built now.
  pixels_.BuildUpTo(s_.CurrentFrame);
  surface_.Refresh();
  SchedulePrefetch();
  const uint64_t generation = loadGeneration_;
  if (!RaiseFrameChanged(p, true)) return;
  if (rearm) {
    // Honour what the handler did: a stop, pause, step or reload keeps the
    // timer off; a restart or resume has armed it already.
    if (generation == loadGeneration_ && s_.PlayState == PlayState::Playing && scheduler_.FrameArmed() &&
        scheduler_.Deadline() == due)
      scheduler_.ArmAfter(due, CurrentInterval());
  } else if (generation == loadGeneration_ && s_.PlayState != PlayState::Playing) {
    // Only when the handler left the animation ended: a restart or play from
    // the handler has started it again.
    RaiseLoopsEnded();
  }
}

void ucAniGIF::SetAction(int32_t act) {
  if (IsPlayAction(act)) SetAction(static_cast<PlayAction>(act));
}

void ucAniGIF::SetAction(PlayAction act) {
  if (s_.CurrentFrame == 0 || !IsUserMode()) return;
  switch (act) {
    case PlayAction::Stop: {
      if (scheduler_.BuildPending()) s_.HoldAfterBuild = true;
      SetFrameTimer(TimerRequest::Stop);
      s_.LoopsRemaining = s_.g.Info.Loops;
      s_.CurrentFrame = 1;
      surface_.Refresh();
      RaiseFrameChanged(1, false);
      break;
    }
    case PlayAction::Play:
      s_.HoldAfterBuild = false;
      if (s_.PlayState == PlayState::Stopped) s_.CurrentFrame = 1;
      SetFrameTimer(TimerRequest::StartFrame);
      break;
    case PlayAction::Pause:
      if (s_.PlayState != PlayState::Stopped) {
        if (scheduler_.BuildPending()) s_.HoldAfterBuild = true;
        SetFrameTimer(TimerRequest::Stop);
        s_.PlayState = PlayState::Paused;
      }
      break;
    case PlayAction::Step: {
      if (scheduler_.BuildPending()) s_.HoldAfterBuild = true;
      SetFrameTimer(TimerRequest::Stop);
      if (++s_.CurrentFrame > s_.g.FrameCount()) s_.CurrentFrame = 1;
      pixels_.BuildUpTo(s_.CurrentFrame);
      s_.PlayState = PlayState::Paused;
      surface_.Refresh();
      RaiseFrameChanged(s_.CurrentFrame, false);
      break;
    }
    case PlayAction::Restart: {
      s_.HoldAfterBuild = false;
      SetFrameTimer(TimerRequest::Stop);
      s_.LoopsRemaining = s_.g.Info.Loops;
      s_.CurrentFrame = 1;
      surface_.Refresh();
      if (!RaiseFrameChanged(1, false)) return;
      SetFrameTimer(TimerRequest::StartFrame);
      break;
    }
  }
}

int32_t ucAniGIF::LoopsRemaining() const {
  if (s_.CurrentFrame == 0) return 0;
  if (s_.g.Info.Loops == 0) return std::numeric_limits<int32_t>::max();  // forever
  return s_.LoopsRemaining;
}

}  // namespace qm
