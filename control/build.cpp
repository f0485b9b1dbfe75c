// Frame build as the control drives it: the budgets of a load, frame 1 at
// once, frames 2..N on the build timer, decoding ahead on the prefetch timer.
// The pixels themselves are FramePixels'.
#include <algorithm>
#include <optional>

#include "control/ucanigif.h"
#include "render/compose_plan.h"
#include "render/mirror.h"
#include "render/scale.h"

namespace qm {

bool ucAniGIF::BuildFrames(bool firstPass) {
  const int32_t n = s_.g.FrameCount();
  if (n < 1) return false;
  if (!firstPass) {
    pixels_.BuildAll();
    FinishBuild();
    return true;
  }

  const bool userMode = IsUserMode();
  const render::ComposePlan plan = render::PlanComposition(s_.g, userMode);

  // What the load allocates, against the budgets: the strip of every frame
  // while it fits, else a few slots beside the compressed stream; then the
  // composition, its mask and the target painted: the control's inner area,
  // or the GIF's extent when the control takes that size itself.
  const int64_t gw = s_.g.Info.GifWidth;
  const int64_t gh = s_.g.Info.GifHeight;
  const bool sizesItself = !userMode || render::AutoSizeOf(s_.StretchFlags);
  const uint64_t target =
      sizesItself ? SurfaceBytes(32, gw, gh)
                  : SurfaceBytes(32, std::max(surface_.InnerWidth(), 1), std::max(surface_.InnerHeight(), 1));
  const uint64_t fixed =
      (plan.composite ? SurfaceBytes(24, gw, gh) : 0) + (plan.mask ? SurfaceBytes(1, gw, gh) : 0) + target;
  // The process budget of decoded frames: others give theirs back (hidden
  // ones first) to make room for a new strip; without room the frames stay
  // compressed. A strip another control shows already costs nothing more.
  int64_t frameStoreBudget = memory_.frameStoreBudget;
  bool roomShort = false;
  pixels_.NoteShown();
  if (userMode && n > 1) {
    const SharedGif* shared = pixels_.Shared();
    const bool held =
        shared && !shared->strip.expired() && render::MirrorStyleOf(s_.MirrorFlags) == render::Mirror::None;
    const uint64_t need = SurfaceBytes(8, plan.stripWidth, plan.stripHeight);
    if (!held && need <= static_cast<uint64_t>(std::max<int64_t>(frameStoreBudget, 0))) {
      const int64_t room = FramePixels::MakeRoom(need, &pixels_);
      roomShort = room < static_cast<int64_t>(need);
      if (roomShort) frameStoreBudget = std::max<int64_t>(room, 0);
    }
  }
  const std::optional<FramePixels::Layout> layout = FramePixels::Choose(
      s_.g, plan, userMode, fixed, pixels_.StreamBytes().size(), frameStoreBudget, memory_.memoryBudget);
  if (!layout) {
    buildFailure_ = LoadFailure::OverBudget;
    return false;
  }
  buildFailure_ = LoadFailure::NoSurface;  // what any later refusal is

  if (plan.composite && !composer_.CreateSurfaces(static_cast<int32_t>(gw), static_cast<int32_t>(gh), plan.mask))
    return false;
  if (!pixels_.Create(plan, *layout, userMode)) return false;
  if (roomShort) pixels_.NoteGivenBack();
  FramePixels::KeepWithinBudget();
  if (plan.anyTransparent || plan.anyRestores || plan.mask) composer_.UseMaskTable();
  s_.g.ColorTables.ForgetLoadedTable();
  pixels_.BuildFrame(1);
  s_.CurrentFrame = 1;
  pixels_.Ensure(1);

  if (userMode) {
    const uint64_t generation = loadGeneration_;
    std::shared_ptr<bool> alive = alive_;
    UserControl_Resize();
    if (!*alive || generation != loadGeneration_) return true;
    if (BuildsDuringLoad(s_.DelayMode)) {
      BuildFrames(false);
    } else if (n == 1) {
      FinishBuild();
    } else {
      // Frame 1 carries the stored mirror style already; the marker says so
      // to whoever reads Mirrored meanwhile.
      s_.MirrorFlags |= render::kMirrorFirstFrameMarker;
      if (!SetFrameTimer(TimerRequest::StartBuild)) FinishBuild();
    }
  } else {
    // Design mode sizes the control to the GIF for this one resize.
    const int32_t saved = s_.StretchFlags;
    s_.StretchFlags = render::StretchFlagsOf(render::ScaleMode::GifSize, false);
    std::shared_ptr<bool> alive = alive_;
    UserControl_Resize();
    if (!*alive) return true;
    s_.StretchFlags = saved;
    FinishBuild();
  }
  return true;
}

void ucAniGIF::OnBuildTick() {
  if (!pixels_.BuildSlice(memory_.buildSliceMicros)) {
    scheduler_.ContinueBuild();
    return;
  }
  scheduler_.BuildDone();
  FinishBuild();
}

void ucAniGIF::SchedulePrefetch() {
  if (pixels_.WantsPrefetch()) scheduler_.StartPrefetch();
}

void ucAniGIF::OnPrefetchTick() {
  if (!pixels_.OnDemand() || s_.CurrentFrame == 0) return;
  pixels_.PrefetchSlice(memory_.buildSliceMicros);
  SchedulePrefetch();
}

void ucAniGIF::FinishBuild() {
  // Every frame now carries the stored mirror style.
  s_.MirrorFlags &= ~render::kMirrorFirstFrameMarker;
  const bool userMode = IsUserMode();
  s_.g.BitValues.clear();
  pixels_.EndBuild(userMode);
  if (!userMode) return;
  HandOverBytes();
  savesSharedBytes_ = false;
  s_.g.GifBytes.clear();
  s_.g.GifBytes.shrink_to_fit();
  // Frames kept compressed: the next ones are decoded while frame 1 shows,
  // not by the paint of frame 2.
  SchedulePrefetch();
  if (s_.HoldAfterBuild) {
    // The host stopped, paused or stepped meanwhile: that stands.
    s_.HoldAfterBuild = false;
    return;
  }
  if (StaysStoppedAfterBuild(s_.DelayMode)) {
    RaiseFrameChanged(1, false);
    return;
  }
  s_.LoopsRemaining = s_.g.Info.Loops;
  SetFrameTimer(TimerRequest::StartFrame);
}

}  // namespace qm
