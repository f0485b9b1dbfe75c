// Animation: frame and build timers, loop counting, Action.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "control/ucanigif.h"
#include "render/scale.h"

namespace qm {

namespace {
// The shortest interval a host timer honours.
constexpr int64_t kMinTimerMs = 10;
// The build timer's first tick after frame 1 is shown.
constexpr uint32_t kBuildTimerMs = 20;
}  // namespace

void ucAniGIF::MakeCallback() {
  // The entry forwards ticks to this instance's OnFrameTimer while it exists
  // and the container runs; releasing it drops any tick still on its way.
  callbackEntry_ = std::make_shared<ucAniGIF*>(this);
}

void ucAniGIF::ReleaseCallback() { callbackEntry_.reset(); }

TimerCallback ucAniGIF::MakeTick() {
  std::weak_ptr<ucAniGIF*> entry = callbackEntry_;
  IControlSurface* surface = &surface_;
  return [entry, surface](TimerId id) {
    std::shared_ptr<ucAniGIF*> e = entry.lock();
    if (!e) return;  // released: the tick is dropped
    if (!surface->AmbientUserMode().value_or(false)) return;
    (*e)->OnFrameTimer(id);
  };
}

uint32_t ucAniGIF::CurrentInterval() const {
  int32_t delay = 0;
  if (s_.CurrentFrame >= 1 && s_.CurrentFrame <= s_.g.FrameCount()) delay = s_.g.Frames[s_.CurrentFrame].Delay;
  int64_t ms = render::FrameIntervalMs(s_.SteppedDelay, delay, s_.MinFrameDelay);
  if (s_.SpeedPercent != 100) ms = (ms * 100 + s_.SpeedPercent / 2) / s_.SpeedPercent;
  return static_cast<uint32_t>(std::clamp<int64_t>(ms, kMinTimerMs, std::numeric_limits<int32_t>::max()));
}

TimerId ucAniGIF::TimerIdOf(TimerKind kind) const {
  const TimerId self = reinterpret_cast<TimerId>(this);
  switch (kind) {
    case TimerKind::Build:
      return -self;
    case TimerKind::Prefetch:
      return self + 1;
    case TimerKind::Frame:
      break;
  }
  return self;
}

bool ucAniGIF::SetFrameTimer(TimerRequest request) {
  if (request == TimerRequest::Stop || request == TimerRequest::StopAll) {
    const bool all = request == TimerRequest::StopAll;
    if (s_.TimerIdValue != 0 || callbackEntry_) surface_.Timers().KillTimer(TimerIdOf(TimerKind::Frame));
    if (all && callbackEntry_) surface_.Timers().KillTimer(TimerIdOf(TimerKind::Prefetch));
    if (all || !s_.BuildPending) {
      // A reset: a build timer armed beside a frame timer must not outlive it.
      if (s_.TimerIdValue != 0 || callbackEntry_) surface_.Timers().KillTimer(TimerIdOf(TimerKind::Build));
      s_.BuildPending = false;
      s_.TimerIdValue = 0;
    } else {
      // Stop, pause and step leave a pending build to its own tick: frames
      // 2..N would otherwise never get their pixels.
      s_.TimerIdValue = TimerIdOf(TimerKind::Build);
    }
    s_.PlayState = PlayState::Stopped;
    return true;
  }
  if (!IsUserMode()) return false;
  if (s_.PlayState == PlayState::Playing) return false;
  s_.PlayState = PlayState::Stopped;
  if (s_.CurrentFrame == 0 || s_.g.FrameCount() <= 1) return false;
  if (!callbackEntry_) MakeCallback();
  TimerCallback tick = MakeTick();
  if (request == TimerRequest::StartBuild) {
    s_.TimerIdValue = TimerIdOf(TimerKind::Build);
    s_.BuildPending = true;
    surface_.Timers().SetTimer(s_.TimerIdValue, kBuildTimerMs, tick);
    return true;
  }
  // A GIF that has not played since its load counts its loops from Loops,
  // whatever an earlier GIF or a deferred start left in LoopsRemaining.
  if (!s_.LoopsCounted) {
    s_.LoopsRemaining = s_.g.Info.Loops;
    s_.LoopsCounted = true;
  }
  s_.TimerIdValue = TimerIdOf(TimerKind::Frame);
  const uint32_t interval = CurrentInterval();
  s_.FrameDeadline = surface_.Timers().NowMs() + interval;
  surface_.Timers().SetTimer(s_.TimerIdValue, interval, tick);
  s_.PlayState = PlayState::Playing;
  return true;
}

void ucAniGIF::ResumeAt(uint64_t deadline) {
  std::shared_ptr<bool> alive = alive_;
  SetAction(PlayAction::Play);
  if (!*alive) return;
  const TimerId self = TimerIdOf(TimerKind::Frame);
  if (s_.PlayState != PlayState::Playing || s_.TimerIdValue != self) return;
  // The frame keeps its deadline: a pause as short as a palette call must
  // not hold the animation back by a whole interval.
  const uint64_t now = surface_.Timers().NowMs();
  s_.FrameDeadline = std::max(deadline, now);
  surface_.Timers().SetTimer(self, static_cast<uint32_t>(std::min<uint64_t>(s_.FrameDeadline - now, UINT32_MAX)),
                             MakeTick());
}

void ucAniGIF::OnFrameTimer(TimerId timerId) {
  surface_.Timers().KillTimer(timerId);
  const TimerId self = TimerIdOf(TimerKind::Frame);
  if (timerId == TimerIdOf(TimerKind::Prefetch)) {
    OnPrefetchTick();
    return;
  }
  if (timerId == TimerIdOf(TimerKind::Build)) {
    OnBuildTick();
    return;
  }
  const int32_t n = s_.g.FrameCount();
  if (s_.CurrentFrame == 0 || n == 0) return;
  const uint64_t due = s_.FrameDeadline;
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
  BuildUpTo(s_.CurrentFrame);
  surface_.Refresh();
  SchedulePrefetch();
  const uint64_t generation = loadGeneration_;
  if (!RaiseFrameChanged(p, true)) return;
  if (rearm) {
    // Honour what the handler did: a stop, pause, step or reload keeps the
    // timer off; a restart or resume has armed it already.
    if (generation == loadGeneration_ && s_.PlayState == PlayState::Playing && s_.TimerIdValue == self &&
        s_.FrameDeadline == due) {
      // The next deadline follows from this one, not from when the tick's
      // work ended. More than one frame behind (that deadline passed too),
      // the schedule starts again from now instead of rushing frames out.
      const uint64_t interval = CurrentInterval();
      const uint64_t now = surface_.Timers().NowMs();
      uint64_t next = due + interval;
      if (next <= now) next = now + interval;
      s_.FrameDeadline = next;
      surface_.Timers().SetTimer(timerId, static_cast<uint32_t>(std::min<uint64_t>(next - now, UINT32_MAX)),
                                 MakeTick());
    }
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
      if (s_.BuildPending) s_.HoldAfterBuild = true;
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
        if (s_.BuildPending) s_.HoldAfterBuild = true;
        SetFrameTimer(TimerRequest::Stop);
        s_.PlayState = PlayState::Paused;
      }
      break;
    case PlayAction::Step: {
      if (s_.BuildPending) s_.HoldAfterBuild = true;
      SetFrameTimer(TimerRequest::Stop);
      if (++s_.CurrentFrame > s_.g.FrameCount()) s_.CurrentFrame = 1;
      BuildUpTo(s_.CurrentFrame);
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
