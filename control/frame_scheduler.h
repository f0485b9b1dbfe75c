// The control's timers: the frame timer with its deadline, the build timer of
// frames 2..N and the prefetch timer of a frame store, armed one tick at a
// time on the host's timer service, and the routing of their ticks back to
// the instance that armed them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "control/modes.h"
#include "host/control_surface.h"
#include "host/timer.h"

namespace qm {

class FrameScheduler {
 public:
  // owner: the instance whose address the timer ids carry. onTick: called
  // with the kind of each tick that reaches the instance (the timer already
  // killed), while the routing entry exists and the container runs.
  FrameScheduler(const void* owner, IControlSurface& surface, std::function<void(TimerKind)> onTick);
  FrameScheduler(const FrameScheduler&) = delete;
  FrameScheduler& operator=(const FrameScheduler&) = delete;

  TimerId IdOf(TimerKind kind) const;

  // The routing entry: made on the first start after a load, released by
  // the reset after every timer is stopped, so that a tick still on its way
  // is dropped.
  void MakeCallback();
  void ReleaseCallback();
  bool HasCallback() const { return entry_ != nullptr; }

  // The frame timer, due `intervalMs` from now.
  void StartFrame(uint32_t intervalMs);
  // Armed for the frame on screen (a stop or another start clears it).
  bool FrameArmed() const { return armed_ == IdOf(TimerKind::Frame); }
  // When the frame on screen gives way, on the timer service's clock (ms).
  uint64_t Deadline() const { return deadline_; }
  // Re-arms the frame timer for the deadline `deadline` (now, if past).
  void ArmAt(uint64_t deadline);
  // The next frame's deadline follows from the last one, not from when the
  // tick's work ended; more than one frame behind, it counts from now.
  void ArmAfter(uint64_t due, uint32_t intervalMs);

  // The build timer: its first tick after kBuildDelayMs, then one per turn.
  void StartBuild();
  void ContinueBuild();
  // Frames 2..N are built: a frame timer armed meanwhile stays known.
  void BuildDone();
  bool BuildPending() const { return buildPending_; }

  void StartPrefetch();

  // Kills the frame timer. A pending build goes on on its own tick: frames
  // 2..N would otherwise never get their pixels.
  void Stop();
  // Kills every timer, a pending build's and the prefetch too (a reset).
  void StopAll();

  // Frame interval in ms: SteppedDelay when set, else the frame's delay
  // raised to MinFrameDelay; scaled by 100 / speedPercent; within what a
  // host timer honours.
  static uint32_t Interval(int32_t steppedDelay, int32_t frameDelay, int32_t minFrameDelay, int32_t speedPercent);

  static constexpr uint32_t kBuildDelayMs = 20;

 private:
  TimerCallback MakeTick();
  void Dispatch(TimerId id);
  void Kill(bool all);

  const void* owner_;
  IControlSurface& surface_;
  std::function<void(TimerKind)> onTick_;
  // The entry ticks go through; the tick holds it weakly.
  std::shared_ptr<FrameScheduler*> entry_;
  TimerId armed_ = 0;  // the id of the frame or build timer, 0 none
  bool buildPending_ = false;
  uint64_t deadline_ = 0;
};

}  // namespace qm
