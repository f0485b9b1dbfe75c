// The widget's private part: the control, the surface the control paints
// through and the Qt services behind it. Not installed; a change here
// recompiles the library, never a user of quillmere/anigif_widget.h.
#pragma once

#include <QIODevice>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "control/ucanigif.h"
#include "host/control_surface.h"
#include "host/qt/async_reader.h"
#include "host/qt/qt_timer_service.h"
#include "host/surface_rules.h"
#include "quillmere/anigif_widget.h"

class QPainter;

namespace qm {

class AniGifDirectView;

class UcAniGifWidgetPrivate final : public IControlSurface {
 public:
  // The widget's enums, by their names.
  using LoadError = UcAniGifWidget::LoadError;
  using PlayState = UcAniGifWidget::PlayState;
  using StretchMode = UcAniGifWidget::StretchMode;
  using MirrorStyle = UcAniGifWidget::MirrorStyle;
  using DelayMode = UcAniGifWidget::DelayMode;
  using BackStyle = UcAniGifWidget::BackStyle;
  using enum UcAniGifWidget::LoadError;
  using enum UcAniGifWidget::PlayState;

  explicit UcAniGifWidgetPrivate(UcAniGifWidget* q);

  // IControlSurface
  bool Enabled() const override { return q_->isEnabled(); }
  void SetEnabled(bool enabled) override { q_->setEnabled(enabled); }
  uint32_t BackColor() const override { return backColorOle_; }
  bool SetBackColor(uint32_t oleColor) override;
  int16_t MousePointer() const override { return pointer_; }
  bool SetMousePointer(int32_t pointer) override;
  PicturePtr MouseIcon() const override { return icon_; }
  bool SetMouseIcon(PicturePtr icon) override;
  int OwnBackStyle() const override { return ownBackStyle_; }
  void SetOwnBackStyle(int style) override;
  // A top-level or native widget has a window of its own; a plain child
  // draws into its parent's and shows it where the control paints nothing.
  bool HasWindow() const override { return q_->isWindow() || q_->internalWinId() != 0; }
  int32_t InnerWidth() const override { return q_->width(); }
  int32_t InnerHeight() const override { return q_->height(); }
  // Only the part of the widget the next paint changes.
  void Refresh() override;
  void SetSize(int32_t widthPx, int32_t heightPx) override { q_->resize(widthPx, heightPx); }
  bool SetExtenderSize(double, double) override { return false; }
  double ScaleX(double pixels, ContainerScale) const override { return pixels * unitsPerPixel_; }
  double ScaleY(double pixels, ContainerScale) const override { return pixels * unitsPerPixel_; }
  std::optional<bool> AmbientUserMode() const override { return userMode_; }
  void PropertyNotify(std::string_view name) override;
  ITimerService& Timers() override;
  IAsyncReader* AsyncReader() override { return &reader_; }

  // What the NOTIFY signals last reported.
  struct Seen {
    int currentFrame = 0;
    bool autoSize = false;
    int frameCount = 0;
    QSize gifSize;
    int stretch = 1;
    int minFrameDelay = 50;
    int loops = 0;
    int loopsRemaining = 0;
    int mirrored = 0;
    int playState = 0;
    int delayAnimation = 1;
    int mousePointer = 0;
    int offsetX = 0;
    int offsetY = 0;
    uint backColor = 0;
    int backStyle = 0;
    int steppedDelay = 0;
    int speed = 100;
    int loopCount = 0;
  };

  void ApplyCursor();
  // Emits the NOTIFY signal of every value that differs from what was last
  // reported. Runs where a handler may do anything: after the widget's own
  // calls into the control, inside the control's events, after each tick.
  void SyncState();
  void ScheduleSync();
  // Runs a call into the control, then reports what it changed (unless a
  // handler destroyed the widget on the way).
  template <class F>
  void Changing(F&& f);
  bool LoadFileReporting(const QString& fileName);
  bool LoadBytesReporting(const QByteArray& bytes, const QString& what);
  void StartRemote(const QString& path);
  void Fail(LoadError reason, const QString& message);
  // A failed load's outcome in the face's words, after the source's name.
  void Fail(const LoadOutcome& outcome, const QString& what);
  void Succeeded();
  struct FileLoadOutcome {
    QString path;
    LoadOutcome read;  // why the file could not be read (when not parsed)
    QString qtError;   // Qt's words for a resource that could not be opened
    bool parsed = false;
    ucAniGIF::ParsedGif gif;
    // The file as it was before it was read.
    gif::FileIdentity before;
    // Not read: another widget holds the file's frames (FinishFileLoad
    // loads them, or reads the file then if it changed meanwhile).
    bool shared = false;
  };
  // Reads and parses a file for loadFileAsync; runs on a pool thread.
  static FileLoadOutcome ReadAndParse(const QString& fileName);
  void FinishFileLoad(uint64_t serial, FileLoadOutcome&& outcome);
  // The paint of the control over a background that lets transparent pixels
  // be told apart; false when nothing shows through.
  bool PaintsOpaque() const;
  // Tells Qt whether the next paint sets every pixel of the widget.
  void UpdateOpaque();
  // The surface the widget's paints go through, at the widget's size.
  bool EnsureBacking();
  // The opaque paint of `area` (within the widget, part of the painted
  // `region`) onto `p`.
  void PaintOpaque(QPainter& p, const QRect& area, const QRegion& region);
  // The see-through paint drawn from the current frame's kept picture when
  // that is opaque within its rectangle and sets nothing outside it: the
  // picture is drawn alone, the parent shows everywhere else. False, having
  // drawn nothing, when there is no such picture.
  bool PaintSeeThroughFromKept(QPainter& p);
  // Shows or hides the native child window by whether the paint is opaque.
  void UpdateDirect(bool opaque);
  // The native child window's paint of `asked`.
  void PresentDirect(const QRegion& asked);
  // Shows `parts` (within `area`) from the kept picture of the current
  // frame, one image each; false, having shown nothing, when no kept
  // picture covers `area`.
  bool PresentKeptParts(const QRect& area, const std::vector<QRect>& parts);

  UcAniGifWidget* const q_;
  QtTimerService timers_;
  std::unique_ptr<ITimerService> tickTimers_;
  // Every timer the control has armed, so that a widget that cannot be seen
  // (hidden, or of no size, after its first show) holds them unarmed: no
  // frame moves and no frame is decoded until it shows again, and then the
  // animation goes on where it stopped.
  struct ControlTimer {
    uint32_t intervalMs = 0;
    TimerCallback callback;
  };
  std::map<TimerId, ControlTimer> controlTimers_;
  bool timersHeld_ = false;
  bool everShown_ = false;
  bool shown_ = false;
  // Out of sight without a hide: the top-level window minimised or not
  // exposed (unmapped, or covered where the window server says so), or the
  // widget clipped away by its parents (scrolled out of a scroll area).
  bool windowUnseen_ = false;
  bool clippedAway_ = false;
  // The window has been exposed since it was last shown: before that, not
  // being exposed yet is no reason to hold.
  bool windowExposedOnce_ = false;
  // Watches the widget, its parents and its top-level window for what
  // changes the above, so that no widget polls.
  std::unique_ptr<QObject> sightWatch_;
  // Holds or arms the control's timers by whether the widget can be seen.
  void UpdateHold();
  // Follows the parents and the top-level window the widget shows in now.
  void WatchSight();
  void UpdateWindowSeen();
  void UpdateClip();
  // No part of the widget inside its parents, as visibleRegion() clips it
  // (not counting its own children: the native window of a direct output
  // covers it whole).
  bool ClippedAway() const;
  QtAsyncReader reader_;
  std::optional<bool> userMode_ = true;
  double unitsPerPixel_ = 1.0;
  uint32_t backColorOle_ = kDefaultBackColor;
  int16_t pointer_ = 0;
  PicturePtr icon_;
  int ownBackStyle_ = 0;
  int lastError_ = 0;
  bool pressedInside_ = false;
  std::unique_ptr<render::Surface> backing_;
  std::unique_ptr<render::Surface> backingWhite_;
  std::unique_ptr<ucAniGIF> control_;
  UcAniGifWidget::DirectOutputFactory directFactory_;
  AniGifDirectView* direct_ = nullptr;  // a child of the widget, deleted with it
  std::unique_ptr<UcAniGifWidget::DirectOutput> directOutput_;
  // What changed with the frame the native window was last asked to show,
  // as parts, and the rectangle it was asked for.
  std::vector<QRect> directParts_;
  QRect directAsked_;

  Seen seen_;
  bool syncQueued_ = false;
  QString fileName_;
  QUrl source_;
  QPointer<QIODevice> device_;
  LoadError loadError_ = UcAniGifWidget::NoError;
  QString errorString_;
  // The remote read under way, and what its delivery said.
  bool remoteLoading_ = false;
  QString remoteWhat_;
  bool inRemoteComplete_ = false;
  bool cancelRequested_ = false;
  bool remoteLoadRan_ = false;
  LoadError remoteError_ = UcAniGifWidget::NoError;
  QString remoteMessage_;
  uint64_t loadSerial_ = 0;
  // The loadFileAsync under way (its load serial), or 0.
  uint64_t fileLoadSerial_ = 0;
};

}  // namespace qm
