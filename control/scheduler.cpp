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
}  // namespace

bool ucAniGIF::MakeCallback() {
  // The entry forwards ticks to this instance's OnFrameTimer while it exists
  // and the container runs; releasing it drops any tick still on its way.
  callbackEntry_ = std::make_shared<ucAniGIF*>(this);
  return true;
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

bool ucAniGIF::SetFrameTimer(bool start, bool buildTimer) {
  if (!start) {
    const TimerId self = reinterpret_cast<TimerId>(this);
    if (s_.TimerIdValue != 0 || callbackEntry_) surface_.Timers().KillTimer(self);
    if (buildTimer && callbackEntry_) surface_.Timers().KillTimer(PrefetchTimerId());
    if (buildTimer || !s_.BuildPending) {
      // A reset: a build timer armed beside a frame timer must not outlive it.
      if (s_.TimerIdValue != 0 || callbackEntry_) surface_.Timers().KillTimer(-self);
      s_.BuildPending = false;
      s_.TimerIdValue = 0;
    } else {
      // Stop, pause and step leave a pending build to its own tick: frames
      // 2..N would otherwise never get their pixels.
      s_.TimerIdValue = -self;
    }
    s_.PlayState = 0;
    return true;
  }
  if (!IsUserMode()) return false;
  if (s_.PlayState == 1) return false;
  s_.PlayState = 0;
  if (s_.CurrentFrame == 0 || s_.g.FrameCount() <= 1) return false;
  if (!callbackEntry_ && !MakeCallback()) {
    s_.g.Frames.Resize(1);
    s_.g.Frames[1].Disposal = 0;
    return false;
  }
  TimerCallback tick = MakeTick();
  const TimerId self = reinterpret_cast<TimerId>(this);
  if (buildTimer) {
    s_.TimerIdValue = -self;
    s_.BuildPending = true;
    surface_.Timers().SetTimer(s_.TimerIdValue, 20, tick);
    return true;
  }
  s_.TimerIdValue = self;
  const uint32_t interval = CurrentInterval();
  s_.FrameDeadline = surface_.Timers().NowMs() + interval;
  surface_.Timers().SetTimer(s_.TimerIdValue, interval, tick);
  s_.PlayState = 1;
  return true;
}

void ucAniGIF::ResumeAt(uint64_t deadline) {
  std::shared_ptr<bool> alive = alive_;
  SetAction(1);
  if (!*alive) return;
  const TimerId self = reinterpret_cast<TimerId>(this);
  if (s_.PlayState != 1 || s_.TimerIdValue != self) return;
  // The frame keeps its deadline: a pause as short as a palette call must
  // not hold the animation back by a whole interval.
  const uint64_t now = surface_.Timers().NowMs();
  s_.FrameDeadline = std::max(deadline, now);
  surface_.Timers().SetTimer(self, static_cast<uint32_t>(std::min<uint64_t>(s_.FrameDeadline - now, UINT32_MAX)),
                             MakeTick());
}

void ucAniGIF::OnFrameTimer(TimerId timerId) {
  surface_.Timers().KillTimer(timerId);
  const TimerId self = reinterpret_cast<TimerId>(this);
  if (timerId == PrefetchTimerId()) {
    OnPrefetchTick();
    return;
  }
  if (timerId < 0) {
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
    s_.PlayState = 0;
    rearm = false;
  } else if (wrap && s_.g.Info.Loops != 0) {
    --s_.LoopsRemaining;
    if (s_.LoopsRemaining == 0) {
      rearm = false;
      s_.PlayState = 0;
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
    if (generation == loadGeneration_ && s_.PlayState == 1 && s_.TimerIdValue == self && s_.FrameDeadline == due) {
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
  } else if (generation == loadGeneration_) {
    RaiseLoopsEnded();
  }
}

void ucAniGIF::SetAction(int32_t act) {
  if (s_.CurrentFrame == 0 || !IsUserMode()) return;
  switch (act) {
    case 0: {
      if (s_.BuildPending) s_.HoldAfterBuild = true;
      SetFrameTimer(false, false);
      s_.LoopsRemaining = s_.g.Info.Loops;
      s_.CurrentFrame = 1;
      surface_.Refresh();
      RaiseFrameChanged(1, false);
      break;
    }
    case 1:
      s_.HoldAfterBuild = false;
      if (s_.PlayState == 0) s_.CurrentFrame = 1;
      SetFrameTimer(true, false);
      break;
    case 2:
      if (s_.PlayState != 0) {
        if (s_.BuildPending) s_.HoldAfterBuild = true;
        SetFrameTimer(false, false);
        s_.PlayState = 2;
      }
      break;
    case 3: {
      if (s_.BuildPending) s_.HoldAfterBuild = true;
      SetFrameTimer(false, false);
      if (++s_.CurrentFrame > s_.g.FrameCount()) s_.CurrentFrame = 1;
      BuildUpTo(s_.CurrentFrame);
      s_.PlayState = 2;
      surface_.Refresh();
      RaiseFrameChanged(s_.CurrentFrame, false);
      break;
    }
    case 4: {
      s_.HoldAfterBuild = false;
      SetFrameTimer(false, false);
      s_.LoopsRemaining = s_.g.Info.Loops;
      s_.CurrentFrame = 1;
      surface_.Refresh();
      if (!RaiseFrameChanged(1, false)) return;
      SetFrameTimer(true, false);
      break;
    }
    default:
      break;
  }
}

int32_t ucAniGIF::LoopsRemaining() const {
  if (s_.CurrentFrame == 0) return 0;
  if (s_.g.Info.Loops == 0) return 2147483647;
  return s_.LoopsRemaining;
}

}  // namespace qm
