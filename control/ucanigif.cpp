// Creation, end, surface notifications and mouse forwarding.
#include "control/ucanigif.h"

#include <algorithm>
#include <cmath>

#include "render/scale.h"

namespace qm {

// The scheduler sends each tick of its timers to OnTimerTick with the kind of timer that fired.
// Members start in declaration order, so s_, pixels_ and alive_ already exist when the scheduler
// is made.
ucAniGIF::ucAniGIF(IControlSurface& surface)
    : surface_(surface), scheduler_(this, surface, [this](TimerKind kind) { OnTimerTick(kind); }) {
  // Creation values other than zero: MinFrameDelay 50, StretchFlags 1,
  // DelayMode 1 (set in the state record). The surface keeps its own
  // settings (pixels, dotted outline, window-frame colour).
}

// The shared flag is cleared first. A handler still on the stack (RaiseFrameChanged,
// RaiseLoopsEnded, UserControl_Resize) holds its own copy of the flag, so it sees the control is
// gone once the handler returns.
ucAniGIF::~ucAniGIF() {
  *alive_ = false;
  // Stop the timer before anything it could reach is released.
  ResetImage();
  scheduler_.ReleaseCallback();
}

// A container that offers no run-mode flag counts as design mode. The outline is then drawn, and
// deferred painting falls back to a full paint.
bool ucAniGIF::IsUserMode() const {
  const std::optional<bool> mode = surface_.AmbientUserMode();
  return mode.value_or(false);
}

int ucAniGIF::UserControl_HitTest(int32_t, int32_t) const {
  // The whole rectangle takes input, transparent pixels included.
  return static_cast<int>(HitResult::Hit);
}

void ucAniGIF::UserControl_Click() {
  if (auto h = events_.Click) h();
}

namespace {
// Container coordinates are floored, not truncated: 12.7 becomes 12 and -0.5 becomes -1.
float ToContainer(double v) { return static_cast<float>(std::floor(v)); }
}  // namespace

// Coordinates are scaled as positions into container units before the handler sees them. The
// handler is copied first, so a handler that replaces itself does not pull the callable out from
// under the call.
void ucAniGIF::UserControl_MouseDown(int16_t button, int16_t shift, float x, float y) {
  const float cx = ToContainer(surface_.ScaleX(x, ContainerScale::Position));
  const float cy = ToContainer(surface_.ScaleY(y, ContainerScale::Position));
  if (auto h = events_.MouseDown) h(button, shift, cx, cy);
}

void ucAniGIF::UserControl_MouseMove(int16_t button, int16_t shift, float x, float y) {
  const float cx = ToContainer(surface_.ScaleX(x, ContainerScale::Position));
  const float cy = ToContainer(surface_.ScaleY(y, ContainerScale::Position));
  if (auto h = events_.MouseMove) h(button, shift, cx, cy);
}

void ucAniGIF::UserControl_MouseUp(int16_t button, int16_t shift, float x, float y) {
  const float cx = ToContainer(surface_.ScaleX(x, ContainerScale::Position));
  const float cy = ToContainer(surface_.ScaleY(y, ContainerScale::Position));
  if (auto h = events_.MouseUp) h(button, shift, cx, cy);
}

// The handler and the alive flag are both copied before the call, so either stays valid if the
// handler reassigns events_ or destroys the control. The handler's writes to viaTimer land in a
// local and are dropped. With no handler, nothing can have destroyed the control, hence true.
bool ucAniGIF::RaiseFrameChanged(int32_t frameIndex, bool viaTimer) {
  auto h = events_.FrameChanged;
  if (!h) return true;
  std::shared_ptr<bool> alive = alive_;
  bool arg = viaTimer;
  h(frameIndex, arg);
  return *alive;
}

// Same pattern as RaiseFrameChanged: a false return means the caller must return without touching
// any member.
bool ucAniGIF::RaiseLoopsEnded() {
  auto h = events_.LoopsEnded;
  if (!h) return true;
  std::shared_ptr<bool> alive = alive_;
  h();
  return *alive;
}

// The clip covers the whole surface, so nothing is left out.
void ucAniGIF::UserControl_Paint(render::Surface& hdc) {
  UserControl_Paint(hdc, render::PresentRect{0, 0, hdc.Width(), hdc.Height()});
}

// The frame pixels learn the control was shown, then the composer gets the hidden state with that
// showing's stamp, which the process budgets weigh.
void ucAniGIF::NoteShown() {
  pixels_.NoteShown();
  composer_.SetPresentStanding(hidden_, pixels_.ShownStamp());
}

void ucAniGIF::SetProcessFrameBudget(int64_t bytes) { FramePixels::SetProcessBudget(bytes); }
int64_t ucAniGIF::ProcessFrameBudget() { return FramePixels::ProcessBudget(); }
// A negative budget is clamped to 0 before the unsigned conversion, so -5 becomes 0 rather than a
// huge size.
void ucAniGIF::SetProcessPictureBudget(int64_t bytes) {
  render::PresentCache::SetProcessBudget(static_cast<size_t>(std::max<int64_t>(bytes, 0)));
}
int64_t ucAniGIF::ProcessPictureBudget() { return static_cast<int64_t>(render::PresentCache::ProcessBudget()); }
uint64_t ucAniGIF::ProcessFrameBytes() { return FramePixels::ProcessDecodedBytes(); }
uint64_t ucAniGIF::ProcessPictureBytes() { return render::PresentCache::ProcessBytes(); }
size_t ucAniGIF::SharedStreamCount() { return FrameCache::Entries(); }

// The file is identified as it is now. Only an entry on this thread whose bytes came from that
// file in that same state is a hit.
bool ucAniGIF::FileLoadIsShared(const std::string& fileName) {
  return FrameCache::FindFile(gif::IdentifyFile(fileName)) != nullptr;
}
size_t ucAniGIF::SharedStripCount() { return FrameCache::SharedStrips(); }

// NoteShown comes first so the budgets weigh this control as shown. In design mode the dotted
// outline is drawn over the frame.
void ucAniGIF::UserControl_Paint(render::Surface& hdc, const render::PresentRect& clip) {
  NoteShown();
  PaintFrame(s_.CurrentFrame, hdc, clip);
  if (!IsUserMode()) DrawDesignOutline(hdc);
}

// Only run mode may get a kept picture back; design mode paints everything into hdc and returns
// null.
const render::Presented* ucAniGIF::UserControl_PaintDeferred(render::Surface& hdc, const render::PresentRect& clip) {
  if (!IsUserMode()) {
    UserControl_Paint(hdc, clip);
    return nullptr;
  }
  NoteShown();
  return composer_.PaintDeferred(PaintIn(), s_.CurrentFrame, hdc, clip);
}

void ucAniGIF::DrawDesignOutline(render::Surface& hdc) {
  // A dotted rectangle in the window-frame colour around the inner area.
  const int32_t w = surface_.InnerWidth();
  const int32_t h = surface_.InnerHeight();
  if (w < 1 || h < 1) return;
  const uint32_t rgb = OleToRgb(0x80000006u);
  // Alternate pixels along each edge: for w = 5, the top and bottom rows get x = 0, 2 and 4, one
  // pixel per FillRect.
  for (int32_t x = 0; x < w; x += 2) {
    render::FillRect(hdc, x, 0, x + 1, 1, rgb);
    render::FillRect(hdc, x, h - 1, x + 1, h, rgb);
  }
  for (int32_t y = 0; y < h; y += 2) {
    render::FillRect(hdc, 0, y, 1, y + 1, rgb);
    render::FillRect(hdc, w - 1, y, w, y + 1, rgb);
  }
}

// With no frame shown, the out values stay as the caller set them; UserControl_Resize relies on
// this, treating them as its current size. Either pointer may be null. Unscaled modes keep both
// ratios at 1, whatever ComputeScaleFor returned.
void ucAniGIF::ComputeScale(int32_t* wantedWidth, int32_t* wantedHeight) {
  if (s_.CurrentFrame == 0) return;
  const int32_t w = surface_.InnerWidth();
  const int32_t h = surface_.InnerHeight();
  const render::ScaleResult r = render::ComputeScaleFor(s_.StretchFlags, w, h, s_.g.Info.GifWidth, s_.g.Info.GifHeight);
  if (render::Unscaled(render::ScaleModeOf(s_.StretchFlags))) {
    s_.g.Info.StretchRatioX = 1.0f;
    s_.g.Info.StretchRatioY = 1.0f;
  } else {
    s_.g.Info.StretchRatioX = r.ratioX;
    s_.g.Info.StretchRatioY = r.ratioY;
  }
  if (wantedWidth) *wantedWidth = r.wantedWidth;
  if (wantedHeight) *wantedHeight = r.wantedHeight;
}

void ucAniGIF::UserControl_Resize() {
  if (s_.CurrentFrame == 0 || s_.SizingItself) return;
  const int32_t w = surface_.InnerWidth();
  const int32_t h = surface_.InnerHeight();
  int32_t w2 = w;
  int32_t h2 = h;
  ComputeScale(&w2, &h2);
  // A size that already matches the scale only repaints.
  if (w == w2 && h == h2) {
    surface_.Refresh();
    return;
  }
  // A Resize raised by our own size change returns at once.
  s_.SizingItself = true;
  std::shared_ptr<bool> alive = alive_;
  surface_.SetSize(w2, h2);
  // If the size change destroyed the control, nothing of s_ may be touched.
  if (!*alive) return;
  // When the surface did not take the size, the extender is given it in container size units.
  if (surface_.InnerWidth() != w2 || surface_.InnerHeight() != h2) {
    surface_.SetExtenderSize(surface_.ScaleX(w2, ContainerScale::Size), surface_.ScaleY(h2, ContainerScale::Size));
  }
  s_.SizingItself = false;
}

// Showing drops the hidden standing with stamp 0. The first show on a surface with its own window
// makes the control windowed and opaque. A ratio of 0 means the scale was never computed.
void ucAniGIF::UserControl_Show() {
  hidden_ = false;
  pixels_.SetHidden(false);
  composer_.SetPresentStanding(false, 0);
  if (surface_.HasWindow() && !s_.IsWindowed) {
    s_.IsWindowed = true;
    surface_.SetOwnBackStyle(1);
  }
  if (s_.g.Info.StretchRatioX == 0.0f) ComputeScale(nullptr, nullptr);
  if (s_.PlayState == PlayState::Paused) SetFrameTimer(TimerRequest::StartFrame);
}

// Hiding pauses playback through SetAction, the same path as a caller's pause.
void ucAniGIF::UserControl_Hide() {
  // Hidden controls give memory back first under the process budgets.
  hidden_ = true;
  pixels_.SetHidden(true);
  composer_.SetPresentStanding(true, 0);
  SetAction(PlayAction::Pause);
}

void ucAniGIF::Refresh() { surface_.Refresh(); }

}  // namespace qm
