// The control's states and requests by name. Each keeps the number the
// control stores, saves and shows through its public members (Action,
// DelayAnimation), so conversions happen only at that boundary.
#pragma once

#include <cstdint>

namespace qm {

// PlayState: what Action reads.
enum class PlayState : int32_t {
  Stopped = 0,
  Playing = 1,  // the frame timer is armed
  Paused = 2,
};

// What Action takes.
enum class PlayAction : int32_t {
  Stop = 0,     // back to frame 1, loops counted afresh
  Play = 1,     // from frame 1 when stopped, from the current frame when paused
  Pause = 2,    // only a playing animation
  Step = 3,     // the next frame, paused
  Restart = 4,  // back to frame 1 and playing
};

constexpr bool IsPlayAction(int32_t act) { return act >= 0 && act <= 4; }

// The action that puts a play state back as it was: stopped stops, playing
// plays on, paused pauses.
constexpr PlayAction ActionRestoring(PlayState state) {
  switch (state) {
    case PlayState::Playing:
      return PlayAction::Play;
    case PlayState::Paused:
      return PlayAction::Pause;
    case PlayState::Stopped:
      break;
  }
  return PlayAction::Stop;
}

// DelayMode: when frames 2..N are built after a load (DelayAnimation).
enum class DelayAnimationMode : int32_t {
  BuildThenPlay = 0,              // every frame during the load, then playing
  BuildInBackground = 1,          // frame 1 at once, the rest on the build timer, then playing
  BuildInBackgroundStopped = 2,   // as 1, then stopped on frame 1
  BuildInBackgroundStopped3 = 3,  // the same as 2
};

constexpr bool IsDelayAnimationMode(int32_t mode) { return mode >= 0 && mode <= 3; }
// Frames 2..N are built before the load returns (any other stored value defers).
constexpr bool BuildsDuringLoad(DelayAnimationMode m) { return m == DelayAnimationMode::BuildThenPlay; }
// The end of the build leaves the animation stopped on frame 1 (bit value 2,
// as the stored value is read).
constexpr bool StaysStoppedAfterBuild(DelayAnimationMode m) { return (static_cast<int32_t>(m) & 2) != 0; }

// The host's hit test answers.
enum class HitResult : int {
  None = 0,
  Outside = 1,
  Transparent = 2,
  Hit = 3,
};

// The control's timers. Each id carries the instance's address, so that
// several controls share one timer service: the frame timer +this, the
// build timer -this, the prefetch timer this + 1.
enum class TimerKind { Frame, Build, Prefetch };

}  // namespace qm
