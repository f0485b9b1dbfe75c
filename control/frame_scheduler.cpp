#include "control/frame_scheduler.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "render/scale.h"

namespace qm {

namespace {
// The shortest interval a host timer honours.
constexpr int64_t kMinTimerMs = 10;

uint32_t MsUntil(uint64_t deadline, uint64_t now) {
  return static_cast<uint32_t>(std::min<uint64_t>(deadline - now, UINT32_MAX));
}
}  // namespace

FrameScheduler::FrameScheduler(const void* owner, IControlSurface& surface, std::function<void(TimerKind)> onTick)
    : owner_(owner), surface_(surface), onTick_(std::move(onTick)) {}

TimerId FrameScheduler::IdOf(TimerKind kind) const {
  const TimerId self = reinterpret_cast<TimerId>(owner_);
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

void FrameScheduler::MakeCallback() {
  // The entry forwards ticks to this instance while it exists and the
  // container runs; releasing it drops any tick still on its way.
  entry_ = std::make_shared<FrameScheduler*>(this);
}

void FrameScheduler::ReleaseCallback() { entry_.reset(); }

TimerCallback FrameScheduler::MakeTick() {
  std::weak_ptr<FrameScheduler*> entry = entry_;
  IControlSurface* surface = &surface_;
  return [entry, surface](TimerId id) {
    std::shared_ptr<FrameScheduler*> e = entry.lock();
    if (!e) return;  // released: the tick is dropped
    if (!surface->AmbientUserMode().value_or(false)) return;
    (*e)->Dispatch(id);
  };
}

void FrameScheduler::Dispatch(TimerId id) {
  // Every timer fires once; the frame timer is armed again by its tick.
  surface_.Timers().KillTimer(id);
  if (id == IdOf(TimerKind::Prefetch)) {
    onTick_(TimerKind::Prefetch);
  } else if (id == IdOf(TimerKind::Build)) {
    onTick_(TimerKind::Build);
  } else {
    onTick_(TimerKind::Frame);
  }
}

void FrameScheduler::StartFrame(uint32_t intervalMs) {
  armed_ = IdOf(TimerKind::Frame);
  deadline_ = surface_.Timers().NowMs() + intervalMs;
  surface_.Timers().SetTimer(armed_, intervalMs, MakeTick());
}

void FrameScheduler::ArmAt(uint64_t deadline) {
  // The frame keeps its deadline: a pause as short as a palette call must
  // not hold the animation back by a whole interval.
  const uint64_t now = surface_.Timers().NowMs();
  deadline_ = std::max(deadline, now);
  surface_.Timers().SetTimer(IdOf(TimerKind::Frame), MsUntil(deadline_, now), MakeTick());
}

void FrameScheduler::ArmAfter(uint64_t due, uint32_t intervalMs) {
  const uint64_t now = surface_.Timers().NowMs();
  uint64_t next = due + intervalMs;
  if (next <= now) next = now + intervalMs;
  deadline_ = next;
  surface_.Timers().SetTimer(IdOf(TimerKind::Frame), MsUntil(next, now), MakeTick());
}

void FrameScheduler::StartBuild() {
  armed_ = IdOf(TimerKind::Build);
  buildPending_ = true;
  surface_.Timers().SetTimer(armed_, kBuildDelayMs, MakeTick());
}

void FrameScheduler::ContinueBuild() { surface_.Timers().SetTimer(IdOf(TimerKind::Build), 1, MakeTick()); }

void FrameScheduler::BuildDone() {
  buildPending_ = false;
  // A frame timer armed meanwhile stays known, so that a later stop kills it.
  if (armed_ != IdOf(TimerKind::Frame)) armed_ = 0;
}

void FrameScheduler::StartPrefetch() {
  if (entry_) surface_.Timers().SetTimer(IdOf(TimerKind::Prefetch), 1, MakeTick());
}

void FrameScheduler::Stop() { Kill(false); }

void FrameScheduler::StopAll() { Kill(true); }

void FrameScheduler::Kill(bool all) {
  const bool any = armed_ != 0 || entry_;
  if (any) surface_.Timers().KillTimer(IdOf(TimerKind::Frame));
  if (all && entry_) surface_.Timers().KillTimer(IdOf(TimerKind::Prefetch));
  if (all || !buildPending_) {
    // A build timer armed beside a frame timer must not outlive a reset.
    if (any) surface_.Timers().KillTimer(IdOf(TimerKind::Build));
    buildPending_ = false;
    armed_ = 0;
  } else {
    armed_ = IdOf(TimerKind::Build);
  }
}

uint32_t FrameScheduler::Interval(int32_t steppedDelay, int32_t frameDelay, int32_t minFrameDelay,
                                  int32_t speedPercent) {
  int64_t ms = render::FrameIntervalMs(steppedDelay, frameDelay, minFrameDelay);
  if (speedPercent != 100) ms = (ms * 100 + speedPercent / 2) / speedPercent;
  return static_cast<uint32_t>(std::clamp<int64_t>(ms, kMinTimerMs, std::numeric_limits<int32_t>::max()));
}

}  // namespace qm
