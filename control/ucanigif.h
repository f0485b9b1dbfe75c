// ucAniGIF: an animated-GIF picture control. It parses a GIF into a frame
// table, keeps every frame as colour indices in one 8-bit strip, composes
// frames by their disposal methods and plays them with its own timer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/frame_pixels.h"
#include "control/frame_scheduler.h"
#include "control/load_outcome.h"
#include "control/modes.h"
#include "gif/gif_data.h"
#include "host/control_surface.h"
#include "host/picture.h"
#include "host/property_bag.h"
#include "quillmere/anigif_export.h"
#include "render/composer.h"
#include "render/mirror.h"
#include "render/present_cache.h"
#include "render/surface.h"

namespace qm {

// The control's events, in their declaration order.
struct ucAniGIFEvents {
  std::function<void()> Click;
  std::function<void(int16_t button, int16_t shift, float x, float y)> MouseDown;
  std::function<void(int16_t button, int16_t shift, float x, float y)> MouseUp;
  std::function<void(int16_t button, int16_t shift, float x, float y)> MouseMove;
  std::function<void()> LoopsEnded;
  std::function<void(int32_t frameIndex, bool& viaTimer)> FrameChanged;
  std::function<void(float gifWidth, float gifHeight, bool& cancel)> RemoteLoadComplete;
  std::function<void()> RemoteLoadFailure;
};

// A byte array argument with its dimensions (element counts per dimension).
struct ByteArrayArg {
  std::vector<int64_t> extents;  // empty: never dimensioned
  std::vector<uint8_t> storage;  // elements in storage order
};

// A palette array: 32-bit entries 0x00RRGGBB with its lower bound.
struct PaletteArray {
  bool dimensioned = false;
  int32_t lowerBound = 0;
  std::vector<int32_t> values;
  int64_t UBound() const { return int64_t{lowerBound} + static_cast<int64_t>(values.size()) - 1; }
};

// Instance state, named as the rest of the control uses it.
struct ucAniGIFState {
  gif::GifData g;  // GifBytes, Frames, ImageSpans, ColorTables, ImageInfo, parse state

  int32_t OffsetX = 0;
  int32_t OffsetY = 0;
  int32_t BackStyle = 0;
  int32_t MinFrameDelay = 50;
  // Wide enough for every loop count a GIF, the property or the bag carries.
  int32_t LoopsRemaining = 0;
  qm::PlayState PlayState = qm::PlayState::Stopped;
  int32_t StretchFlags = 1;  // a render::ScaleMode plus render::kAutoSizeBit
  int32_t CurrentFrame = 0;
  DelayAnimationMode DelayMode = DelayAnimationMode::BuildInBackground;
  // A render::Mirror style plus render::kMirrorFirstFrameMarker.
  int32_t MirrorFlags = 0;
  int32_t SteppedDelay = 0;
  bool IsWindowed = false;
  // Playback speed in percent: every interval, MinFrameDelay applied, is
  // scaled by 100 / SpeedPercent. Not one of the control's own fields.
  int32_t SpeedPercent = 100;

  // The strip, the frame store and the build are FramePixels'
  // (ucAniGIF::Pixels()); the composition, its mask and the mask's table the
  // composer's (ucAniGIF::Composition()).
  gif::ColorTableSet CachedColorTables;
  // The control is setting its own size: a Resize raised meanwhile returns
  // at once.
  bool SizingItself = false;

  // The timers (their ids, the frame's deadline, a pending build) are the
  // FrameScheduler's.
  // LoopsRemaining counts this GIF's loops: set once the GIF first plays.
  bool LoopsCounted = false;
  // A stop, pause or step while frames 2..N were still being built: the end
  // of the build leaves that standing instead of starting the animation.
  bool HoldAfterBuild = false;
};

// What a load may allocate. Settings of the instance, not saved; they apply
// from the next load.
struct ucAniGIFMemorySettings {
  // The strip of every frame is kept while it fits; beyond it frames stay
  // compressed and a few are decoded at a time.
  int64_t frameStoreBudget = int64_t{256} << 20;
  // Everything a load allocates: frame store (strip, or slots plus the kept
  // stream), composition, mask and a 32-bit paint target (the inner area, or
  // the GIF's extent when the control sizes itself to it). A load that needs
  // more is refused.
  int64_t memoryBudget = int64_t{512} << 20;
  // Work per turn of the event loop for frames 2..N, in microseconds; 0
  // builds one frame per turn.
  int32_t buildSliceMicros = 8000;
};

// Exported from libquillmere-anigif for users of UcAniGifWidget::control().
class QM_ANIGIF_EXPORT ucAniGIF {
 public:
  explicit ucAniGIF(IControlSurface& surface);
  ~ucAniGIF();
  ucAniGIF(const ucAniGIF&) = delete;
  ucAniGIF& operator=(const ucAniGIF&) = delete;

  ucAniGIFEvents& Events() { return events_; }
  const ucAniGIFState& State() const { return s_; }

  // Run mode of the container; false when it offers no flag.
  bool IsUserMode() const;

  // Notifications from the surface.
  void UserControl_Paint(render::Surface& hdc);
  void UserControl_Resize();
  void UserControl_Show();
  void UserControl_Hide();
  // Answers a HitResult value.
  int UserControl_HitTest(int32_t x, int32_t y) const;
  void UserControl_Click();
  void UserControl_MouseDown(int16_t button, int16_t shift, float x, float y);
  void UserControl_MouseMove(int16_t button, int16_t shift, float x, float y);
  void UserControl_MouseUp(int16_t button, int16_t shift, float x, float y);
  void UserControl_ReadProperties(const PropertyBag& bag);
  void UserControl_WriteProperties(PropertyBag& bag) const;

  // Public members.
  PicturePtr AnimatedGIF() const;
  void SetAnimatedGIF(PicturePtr gifPicture);
  int32_t CurrentFrame() const { return s_.CurrentFrame; }
  bool AutoSize() const;
  void SetAutoSize(bool value);
  bool Enabled() const;
  void SetEnabled(bool value);
  int32_t FrameCount() const;
  void SetFrameCount(int32_t nrFrames);
  int32_t ActualWidth() const;
  int32_t ActualHeight() const;
  int32_t Stretch() const;
  void SetStretch(int32_t newScale);
  int32_t MinFrameDelay() const { return s_.MinFrameDelay; }
  void SetMinFrameDelay(int32_t delay);
  int32_t Loops() const { return s_.g.Info.Loops; }
  void SetLoops(int32_t count);
  int32_t LoopsRemaining() const;
  int32_t Mirrored() const { return s_.MirrorFlags; }
  void SetMirrored(int32_t mirrorStyle);
  int32_t Action() const { return static_cast<int32_t>(s_.PlayState); }
  void SetAction(int32_t act);  // a PlayAction value; others do nothing
  void SetAction(PlayAction act);
  int32_t DelayAnimation() const { return static_cast<int32_t>(s_.DelayMode); }
  void SetDelayAnimation(int32_t mode);
  PicturePtr MouseIcon() const;
  void SetMouseIcon(PicturePtr mousePic);        // plain assignment
  void SetMouseIconObject(PicturePtr mousePic);  // object assignment
  int32_t MousePointer() const;
  void SetMousePointer(int32_t pointer);
  int32_t OffsetX() const { return s_.OffsetX; }
  void SetOffsetX(int32_t newOffset);
  int32_t OffsetY() const { return s_.OffsetY; }
  void SetOffsetY(int32_t newOffset);
  uint32_t BackColor() const;
  void SetBackColor(uint32_t color);
  int32_t BackStyle() const { return s_.BackStyle; }
  void SetBackStyle(int32_t newStyle);
  int32_t SteppedDelay() const { return s_.SteppedDelay; }
  void SetSteppedDelay(int32_t newDelay);
  bool LoadAnimatedGIF_File(const std::string& fileName);
  void LoadAnimatedGIF_Remote(const std::string& remotePath);
  // Gives the remote read under way up without an event (a host's own cancel).
  void CancelRemoteLoad();
  bool LoadAnimatedGIF_Array(const ByteArrayArg& bytes);
  // The same, taking the storage over instead of copying it.
  bool LoadAnimatedGIF_Array(ByteArrayArg&& bytes);
  // A load in two halves, so that a host can read and parse a large stream
  // away from the UI thread: ParseGifStream touches no control and may run
  // on any thread; LoadParsedGif ends the load on the control's thread as the
  // other loads do (the frame count, or 0 when the stream is refused, which
  // leaves no picture loaded).
  struct ParsedGif {
    gif::GifData g;
    int32_t frames = 0;
    gif::ParseRefusal refusal = gif::ParseRefusal::None;  // why frames is 0
  };
  static ParsedGif ParseGifStream(std::vector<uint8_t> bytes);
  int32_t LoadParsedGif(ParsedGif&& parsed);
  // The same loads with their outcome: the frames accepted, or why none
  // were. The Boolean members above are these, reduced to success.
  LoadOutcome LoadFile(const std::string& fileName);
  LoadOutcome LoadArray(ByteArrayArg&& bytes);
  LoadOutcome LoadParsed(ParsedGif&& parsed);
  // Reads a file as LoadFile does, touching no control (any thread): the
  // read's outcome, with `bytes` filled only when it is Ok.
  static LoadOutcome ReadFileForLoad(const std::string& fileName, std::vector<uint8_t>& bytes);
  // The outcome of the last load of any kind (remote ones too).
  const LoadOutcome& LastLoadOutcome() const { return lastLoad_; }
  bool GetPalette(int32_t frameIndex, PaletteArray& paletteEntries);
  bool SetPalette(int32_t frameIndex, const PaletteArray& paletteEntries);
  void Refresh();
  bool CacheColorTables();
  bool RestoreColorTables(bool releaseCache);

  // Budgets of the whole process, shared by every control (the settings
  // above stay caps on each one). Decoded frames: every control's strip or
  // slots, a strip shared by controls showing the same bytes counted once;
  // beyond it the frames of hidden controls, then of the least recently
  // shown, stay compressed and are decoded a few at a time (raising it
  // brings them back). Kept pictures: every control's present cache. Pixels
  // and timing are the same under any budget. A control shares frames and
  // takes room only from controls of its own thread, so each thread keeps
  // within the budgets on its own; the byte counts are the calling thread's.
  static void SetProcessFrameBudget(int64_t bytes);
  static int64_t ProcessFrameBudget();
  static void SetProcessPictureBudget(int64_t bytes);
  static int64_t ProcessPictureBudget();
  // What the controls hold against them now.
  static uint64_t ProcessFrameBytes();
  static uint64_t ProcessPictureBytes();
  // Streams loaded by some control now (each once, however many show it),
  // and strips of decoded frames shared between controls.
  static size_t SharedStreamCount();
  static size_t SharedStripCount();
  // Files read for loads so far, by any control of any thread.
  static uint64_t FilesRead();
  // Whether a load of this file on this thread would now take the frames
  // another control holds without reading it (run mode).
  static bool FileLoadIsShared(const std::string& fileName);
  // The file `fileName`, as `before` tells it was before it was read, gave
  // this control's frames: a later load of it, unchanged, need not read it.
  void NoteFileLoaded(const std::string& fileName, const gif::FileIdentity& before);

  const ucAniGIFMemorySettings& MemorySettings() const { return memory_; }
  void SetMemorySettings(const ucAniGIFMemorySettings& settings) { memory_ = settings; }
  // True when the loaded GIF's frames are decoded on demand.
  bool FramesOnDemand() const { return pixels_.OnDemand(); }
  // The frames' pixels: the strip, or the frame store and its slots.
  const FramePixels& Pixels() const { return pixels_; }

  // Paints frame i onto a target as the control would (used by tools).
  bool PaintFrame(int32_t i, render::Surface& target);
  // The same, where it can only within clip (target pixels outside it may
  // be painted too, or not).
  bool PaintFrame(int32_t i, render::Surface& target, const render::PresentRect& clip);
  void UserControl_Paint(render::Surface& hdc, const render::PresentRect& clip);
  // As UserControl_Paint, except that a kept frame that covers its part
  // opaquely is not copied into hdc but returned, for the caller to draw
  // straight from (valid until the next paint or property change); null
  // when everything went into hdc.
  const render::Presented* UserControl_PaintDeferred(render::Surface& hdc, const render::PresentRect& clip);
  // Presented frames are kept at the output size within this many bytes
  // (0: none, every paint computes its pixels). Pixels are the same either way.
  void SetPresentCacheBudget(size_t bytes) { composer_.SetPresentCacheBudget(bytes); }
  const render::PresentCache& PresentCache() const { return composer_.Cache(); }
  // The composition surface and its mask (null without them).
  const render::Composer& Composition() const { return composer_; }
  // The part of a 32-bit surface of the inner size that painting the
  // current frame now would change, after the last paint onto such a
  // surface; the whole inner area when that is not known.
  render::PresentRect PendingDirtyRect();
  // The same area as parts that leave out most of what does not change
  // (one part when no finer split is known; none when nothing changes).
  std::vector<render::PresentRect> PendingDirtyParts();
  // The kept picture the next paint of the current frame onto a 32-bit
  // surface of this size would show, when it covers its part opaquely.
  const render::Presented* KeptForPaint(int32_t width, int32_t height);
  // The part of such a surface that the next paint of the current frame
  // sets opaquely whatever it held: the kept picture's rectangle, or where a
  // frame is copied whole from the strip; empty when not known.
  render::PresentRect OpaqueAreaOfPaint(int32_t width, int32_t height);
  // Moves the composition through frame i as PaintFrame does, drawing
  // nothing: a tool that shows only a later frame skips the output of the
  // frames before it.
  bool ComposeFrameOnly(int32_t i);

  // Beyond the control's own members (extras.cpp), for hosts that speak
  // another idiom: playback speed, a jump to any built frame, and the
  // current frame at the GIF's own size.
  // Speed in percent, clamped to 1..10000; applies from the next interval.
  void SetSpeedPercent(int32_t percent);
  int32_t SpeedPercent() const { return s_.SpeedPercent; }
  // Shows built frame k (1-based) as the animation would, composed over
  // frames 1..k-1; a running animation goes on from k, a stopped one stays
  // paused there. Raises FrameChanged(k, false). False when nothing is
  // loaded, in design mode past frame 1, or k is not a built frame.
  bool JumpToFrame(int32_t k);
  // Paints the current frame at the GIF's extent onto target: no stretch, no
  // offsets, no background fill, mirrored as shown.
  bool PaintCurrentFrameUnscaled(render::Surface& target);
  // The snapshot of frame k as a single-image GIF stream; empty when frame k
  // is not built.
  std::vector<uint8_t> SnapshotGifBytes(int32_t k) const;

 private:
  // Load pipeline and reset.
  int32_t LoadGifBytes();
  LoadOutcome LoadGifBytesOutcome();
  // A load of a stream whose parse `shared` already holds (null: a parse of
  // its own).
  LoadOutcome LoadShared(ParsedGif&& parsed, std::shared_ptr<SharedGif> shared);
  // A load of the stream `entry` holds, from its parse.
  LoadOutcome LoadEntry(std::shared_ptr<SharedGif> entry);
  // GifBytes lent to the shared stream become the stream's own, before
  // anything changes them.
  void HandOverBytes() { pixels_.HandOverBytes(s_.g.GifBytes); }
  // What a save writes: GifBytes, or the shared stream's bytes while this
  // control's copy of them is not held (a load of bytes already shared, until
  // its build ends as GifBytes would).
  const std::vector<uint8_t>& SavedGifBytes() const;
  // The control was painted: what the process budgets weigh.
  void NoteShown();
  void ResetImage();
  void OnRemoteProgress(const std::string& name, int status);
  void OnRemoteComplete(const std::vector<uint8_t>& bytes, int64_t bytesRead);

  // Frame build, driven by the control's timers; the pixels are pixels_'.
  bool BuildFrames(bool firstPass);
  // One slice of the background build; re-arms itself until all are built.
  void OnBuildTick();
  void FinishBuild();
  void SchedulePrefetch();
  void OnPrefetchTick();

  // Painting, through the composer: what it reads of the control, now.
  render::PaintInputs PaintIn();
  // Design mode mirrors frame 1, the only one built there; run mode every
  // built frame and the composition.
  enum class MirrorScope { FirstFrameOnly, FramesAndComposition };
  void MirrorFrames(render::Mirror newStyle, MirrorScope scope);
  void ComputeScale(int32_t* wantedWidth, int32_t* wantedHeight);
  void DrawDesignOutline(render::Surface& hdc);
  // BackStyle 1 (opaque), or a surface with a window of its own: the
  // background is filled before a frame is drawn.
  bool PaintsOpaquely() const { return s_.BackStyle == 1 || s_.IsWindowed; }

  // Scheduler.
  enum class TimerRequest {
    StartFrame,  // arm the frame timer with the current frame's interval
    StartBuild,  // arm the build timer for frames 2..N
    Stop,        // kill the frame timer; a pending build goes on on its own tick
    StopAll,     // kill every timer, a pending build's too: only a reset does
  };
  bool SetFrameTimer(TimerRequest request);
  // A tick of one of the scheduler's timers.
  void OnTimerTick(TimerKind kind);
  // The frame timer's tick: the next frame, loops counted.
  void OnFrameTimer();
  uint32_t CurrentInterval() const;
  // Resumes a paused animation with the frame keeping the deadline it had.
  void ResumeAt(uint64_t deadline);

  // Events, raised synchronously; each returns false when the handler
  // destroyed the control, so the caller must return at once.
  bool RaiseFrameChanged(int32_t frameIndex, bool viaTimer);
  bool RaiseLoopsEnded();

  void Notify(const char* name) { surface_.PropertyNotify(name); }

  IControlSurface& surface_;
  ucAniGIFState s_;
  ucAniGIFEvents events_;
  // The frames' pixels, over s_'s frame table.
  FramePixels pixels_{s_.g, s_.CurrentFrame, s_.MirrorFlags};

  // Lives as long as the control; handlers that may destroy the control are
  // followed by a check of this flag.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // The frame, build and prefetch timers and the routing of their ticks.
  FrameScheduler scheduler_;
  // Bumped by every load; a tick or completion from an older load is dropped.
  uint64_t loadGeneration_ = 0;
  // Serial of the remote read under way, 0 for none; notifications of any
  // other read are dropped.
  uint64_t remoteRead_ = 0;
  uint64_t remoteReads_ = 0;
  static constexpr const char* kRemoteReadName = "remoteGIF";

  ucAniGIFMemorySettings memory_;
  // Why the last BuildFrames(true) returned false.
  LoadFailure buildFailure_ = LoadFailure::NoSurface;
  LoadOutcome lastLoad_;
  // GifBytes of this load are the shared stream's (see SavedGifBytes).
  bool savesSharedBytes_ = false;
  // The digest of the bytes a load just looked up, so that they are hashed once.
  uint64_t knownDigest_ = 0;
  bool hidden_ = false;

  // Composition and painting.
  render::Composer composer_;
};

}  // namespace qm
