#include "quillmere/anigif_widget.h"

#include "control/qt/anigif_widget_p.h"

#include <QFile>
#include <QFutureWatcher>
#include <QIODevice>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QPromise>
#include <QRegion>
#include <QThreadPool>
#include <QTransform>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "control/face_rules.h"
#include "gif/parser.h"
#include "gif/sources.h"
#include "host/error.h"
#include "host/qt/event_masks.h"
#include "render/scale.h"

namespace qm {

// The Qt face's enums are the control's own numbers, converted at the boundary.
static_assert(UcAniGifWidget::NotRunning == static_cast<int>(PlayState::Stopped) &&
              UcAniGifWidget::Running == static_cast<int>(PlayState::Playing) &&
              UcAniGifWidget::Paused == static_cast<int>(PlayState::Paused));
static_assert(UcAniGifWidget::StopAction == static_cast<int>(qm::PlayAction::Stop) &&
              UcAniGifWidget::PlayAction == static_cast<int>(qm::PlayAction::Play) &&
              UcAniGifWidget::PauseAction == static_cast<int>(qm::PlayAction::Pause) &&
              UcAniGifWidget::StepAction == static_cast<int>(qm::PlayAction::Step) &&
              UcAniGifWidget::RestartAction == static_cast<int>(qm::PlayAction::Restart));
static_assert(UcAniGifWidget::NoStretch == static_cast<int>(render::ScaleMode::None) &&
              UcAniGifWidget::ScaleToFit == static_cast<int>(render::ScaleMode::Fit) &&
              UcAniGifWidget::StretchToFill == static_cast<int>(render::ScaleMode::Fill) &&
              UcAniGifWidget::ShrinkToFit == static_cast<int>(render::ScaleMode::ShrinkToFit) &&
              UcAniGifWidget::ActualSize == static_cast<int>(render::ScaleMode::GifSize));
static_assert(UcAniGifWidget::NoMirror == static_cast<int>(render::Mirror::None) &&
              UcAniGifWidget::MirrorLeftRight == static_cast<int>(render::Mirror::LeftRight) &&
              UcAniGifWidget::MirrorTopBottom == static_cast<int>(render::Mirror::TopBottom) &&
              UcAniGifWidget::MirrorBoth == static_cast<int>(render::Mirror::Both));
static_assert(UcAniGifWidget::BuildAllThenPlay == static_cast<int>(DelayAnimationMode::BuildThenPlay) &&
              UcAniGifWidget::BuildInBackground == static_cast<int>(DelayAnimationMode::BuildInBackground) &&
              UcAniGifWidget::BuildInBackgroundStopped ==
                  static_cast<int>(DelayAnimationMode::BuildInBackgroundStopped) &&
              UcAniGifWidget::BuildInBackgroundStopped3 ==
                  static_cast<int>(DelayAnimationMode::BuildInBackgroundStopped3));

static_assert(UcAniGifWidget::NoError == static_cast<int>(LoadErrorKind::None) &&
              UcAniGifWidget::FileNotFound == static_cast<int>(LoadErrorKind::FileNotFound) &&
              UcAniGifWidget::ReadError == static_cast<int>(LoadErrorKind::ReadError) &&
              UcAniGifWidget::NotAGif == static_cast<int>(LoadErrorKind::NotAGif) &&
              UcAniGifWidget::NoUsableFrame == static_cast<int>(LoadErrorKind::NoUsableFrame) &&
              UcAniGifWidget::TooLarge == static_cast<int>(LoadErrorKind::TooLarge) &&
              UcAniGifWidget::NetworkError == static_cast<int>(LoadErrorKind::NetworkError));

namespace {
// Set at load time, for the start-up report below.
const std::chrono::steady_clock::time_point kProcessStart = std::chrono::steady_clock::now();

// With QM_REPORT_FIRST_PAINT set, the first painted frame is reported once on
// stderr (used by the start-up benchmark).
void ReportFirstPaint() {
  static bool reported = false;
  if (reported || !std::getenv("QM_REPORT_FIRST_PAINT")) return;
  reported = true;
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kProcessStart).count();
  std::fprintf(stderr, "first-frame-ms %lld\n", static_cast<long long>(ms));
}

// The property name of the control's remote reads.
constexpr char kRemoteName[] = "remoteGIF";

// The core's combine of a paint over black and one over white, as an image
// Qt draws over anything.
QImage CombinedImage(const render::Surface& black, const render::Surface& white) {
  QImage out(black.Width(), black.Height(), QImage::Format_ARGB32_Premultiplied);
  if (out.isNull()) return out;
  CombineOverBlackAndWhite(black, white, reinterpret_cast<uint32_t*>(out.bits()),
                           static_cast<size_t>(out.bytesPerLine()));
  return out;
}

// A kept picture made for the screen as an image over its pixels: it carries
// the top byte Qt reads in RGB32 already.
QImage KeptImage(const render::Presented& kept) {
  return QImage(kept.put->Bits(), kept.rect.w, kept.rect.h, static_cast<qsizetype>(kept.put->Stride()),
                QImage::Format_RGB32);
}

Qt::CursorShape QtShape(CursorShape shape) {
  switch (shape) {
    case CursorShape::Cross:
      return Qt::CrossCursor;
    case CursorShape::IBeam:
      return Qt::IBeamCursor;
    case CursorShape::SizeAll:
      return Qt::SizeAllCursor;
    case CursorShape::SizeBDiag:
      return Qt::SizeBDiagCursor;
    case CursorShape::SizeVer:
      return Qt::SizeVerCursor;
    case CursorShape::SizeFDiag:
      return Qt::SizeFDiagCursor;
    case CursorShape::SizeHor:
      return Qt::SizeHorCursor;
    case CursorShape::UpArrow:
      return Qt::UpArrowCursor;
    case CursorShape::Wait:
      return Qt::WaitCursor;
    case CursorShape::Forbidden:
      return Qt::ForbiddenCursor;
    case CursorShape::Busy:
      return Qt::BusyCursor;
    case CursorShape::WhatsThis:
      return Qt::WhatsThisCursor;
    default:
      return Qt::ArrowCursor;
  }
}

QString Prefixed(const QString& what, const QString& text) { return what.isEmpty() ? text : what + ": " + text; }

// The widget's part of the image the painter draws on (the window's backing
// store), when an opaque paint of the event's rectangle can be written there
// directly: one rectangle to paint, 32 bits a pixel, no scale. Null otherwise.
std::unique_ptr<render::Surface> DirectTarget(QPainter& p, const QWidget& w, const QRegion& region) {
  if (region.rectCount() != 1 || !p.paintEngine() || p.paintEngine()->type() != QPaintEngine::Raster) return {};
  QPaintDevice* device = p.paintEngine()->paintDevice();
  if (!device || device->devType() != QInternal::Image) return {};
  auto* image = static_cast<QImage*>(device);
  const QImage::Format f = image->format();
  if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied) return {};
  const QTransform& t = p.deviceTransform();
  if (t.type() > QTransform::TxTranslate || image->devicePixelRatio() != 1.0) return {};
  const QPoint at(static_cast<int>(t.dx()), static_cast<int>(t.dy()));
  if (at.x() != t.dx() || at.y() != t.dy() || !image->rect().contains(QRect(at, w.size()))) return {};
  // Written where the paint engine writes: bits() would detach a shared
  // image from what is shown.
  auto* bits = const_cast<uchar*>(image->constBits());
  return render::Surface::View(bits + static_cast<qsizetype>(at.y()) * image->bytesPerLine() + at.x() * 4, w.width(),
                               w.height(), static_cast<size_t>(image->bytesPerLine()));
}

// The widget's timers: the Qt service, with the widget's state reported
// after every tick (a tick may start, advance or end the animation without
// raising any event).
class TickTimers : public ITimerService {
 public:
  TickTimers(QtTimerService& inner, UcAniGifWidgetPrivate* d) : inner_(inner), d_(d) {}
  bool SetTimer(TimerId id, uint32_t intervalMs, TimerCallback callback) override {
    if (!callback) return false;
    QPointer<UcAniGifWidget> widget = d_->q_;
    UcAniGifWidgetPrivate* d = d_;
    TimerCallback tick = [widget, d, callback = std::move(callback)](TimerId t) {
      callback(t);
      if (widget) d->SyncState();
    };
    // Kept while the widget cannot be seen, armed when it shows again.
    if (d_->timersHeld_) {
      d_->controlTimers_.insert_or_assign(id, UcAniGifWidgetPrivate::ControlTimer{intervalMs, std::move(tick)});
      return true;
    }
    if (!inner_.SetTimer(id, intervalMs, tick)) {
      d_->controlTimers_.erase(id);
      return false;
    }
    d_->controlTimers_.insert_or_assign(id, UcAniGifWidgetPrivate::ControlTimer{intervalMs, std::move(tick)});
    return true;
  }
  bool KillTimer(TimerId id) override {
    const bool known = d_->controlTimers_.erase(id) > 0;
    return d_->timersHeld_ ? known : inner_.KillTimer(id);
  }

 private:
  QtTimerService& inner_;
  UcAniGifWidgetPrivate* d_;
};

// Follows what tells whether the widget can be seen without its being
// hidden: moves and resizes of the widget and its parents (a scroll area
// moves what it scrolls), the top-level window's exposure and its state.
class SightWatch : public QObject {
 public:
  explicit SightWatch(UcAniGifWidgetPrivate* d) : d_(d) {}

  // Watches the widget's present chain of parents and top-level window.
  void Watch() {
    for (const QPointer<QObject>& o : watched_) {
      if (o) o->removeEventFilter(this);
    }
    watched_.clear();
    if (window_) disconnect(window_.data(), nullptr, this, nullptr);
    for (QWidget* w = d_->q_; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
      w->installEventFilter(this);
      watched_.emplace_back(w);
    }
    QWindow* window = d_->q_->window()->windowHandle();
    if (window != window_) d_->windowExposedOnce_ = false;
    window_ = window;
    if (window_) {
      window_->installEventFilter(this);
      watched_.emplace_back(window_.data());
      connect(window_, &QWindow::windowStateChanged, this, [this] { d_->UpdateWindowSeen(); });
    }
  }
  QWindow* window() const { return window_; }

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
        d_->UpdateClip();
        break;
      case QEvent::Expose:
        // Qt has set what isExposed() answers before the event is sent.
        d_->UpdateWindowSeen();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  UcAniGifWidgetPrivate* d_;
  std::vector<QPointer<QObject>> watched_;
  QPointer<QWindow> window_;
};

}  // namespace

// A native child window over the whole widget that the widget paints
// straight into through its DirectOutput. Input goes on to the widget.
class AniGifDirectView : public QWidget {
 public:
  explicit AniGifDirectView(UcAniGifWidgetPrivate* owner) : QWidget(owner->q_), owner_(owner) {
    // A window of its own, and none for the widget or its parents.
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_NativeWindow);
    // Not painted into Qt's backing store, and nothing under it first.
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
  }
  QPaintEngine* paintEngine() const override { return nullptr; }
  // On its native window: what the window server lost is painted whole,
  // not as the parts of a frame change.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose) {
      owner_->directParts_.clear();
      owner_->directAsked_ = QRect();
    }
    return QWidget::eventFilter(watched, event);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (redirected(nullptr)) {
      // A grab or render: drawn by Qt into its device, as any widget.
      QPainter p(this);
      owner_->PaintOpaque(p, event->rect().intersected(rect()), event->region());
      return;
    }
    owner_->PresentDirect(event->region());
  }
  // Unhandled, so they reach the widget (at its coordinates).
  void mousePressEvent(QMouseEvent* event) override { event->ignore(); }
  void mouseReleaseEvent(QMouseEvent* event) override { event->ignore(); }
  void mouseMoveEvent(QMouseEvent* event) override { event->ignore(); }

 private:
  UcAniGifWidgetPrivate* owner_;
};

UcAniGifWidgetPrivate::UcAniGifWidgetPrivate(UcAniGifWidget* q) : q_(q) {}

UcAniGifWidget::UcAniGifWidget(QWidget* parent) : QWidget(parent), d_(std::make_unique<UcAniGifWidgetPrivate>(this)) {
  setMouseTracking(true);
  d_->tickTimers_ = std::make_unique<TickTimers>(d_->timers_, d_.get());
  d_->control_ = std::make_unique<ucAniGIF>(controlSurface());
  ucAniGIFEvents& ev = d_->control_->Events();
  ev.Click = [this] { emit clicked(); };
  ev.MouseDown = [this](int16_t b, int16_t s, float x, float y) { emit mouseDown(b, s, x, y); };
  ev.MouseUp = [this](int16_t b, int16_t s, float x, float y) { emit mouseUp(b, s, x, y); };
  ev.MouseMove = [this](int16_t b, int16_t s, float x, float y) { emit mouseMoved(b, s, x, y); };
  ev.LoopsEnded = [this] {
    QPointer<UcAniGifWidget> self(this);
    d_->SyncState();
    if (!self) return;
    emit loopsEnded();
    if (!self) return;
    emit finished();
  };
  ev.FrameChanged = [this](int32_t i, bool& via) {
    QPointer<UcAniGifWidget> self(this);
    d_->SyncState();
    if (!self) return;
    emit frameChanged(i, via);
  };
  ev.RemoteLoadComplete = [this](float w, float h, bool& cancel) {
    QPointer<UcAniGifWidget> self(this);
    const bool outer = d_->inRemoteComplete_;
    d_->inRemoteComplete_ = true;
    d_->cancelRequested_ = false;
    emit remoteLoadComplete(QSizeF(w, h));
    if (!self) return;
    d_->inRemoteComplete_ = outer;
    cancel = d_->cancelRequested_;
    d_->remoteLoadRan_ = !d_->cancelRequested_;
    d_->cancelRequested_ = false;
  };
  ev.RemoteLoadFailure = [this] {
    QPointer<UcAniGifWidget> self(this);
    d_->remoteLoading_ = false;
    const LoadError reason = d_->remoteError_ != NoError ? d_->remoteError_ : NetworkError;
    const QString message = d_->remoteMessage_.isEmpty()
                                ? Prefixed(d_->remoteWhat_, QStringLiteral("the remote read failed"))
                                : d_->remoteMessage_;
    d_->remoteError_ = NoError;
    d_->remoteMessage_.clear();
    d_->Fail(reason, message);
    if (!self) return;
    emit remoteLoadFailure();
  };

  QtAsyncReader::Observer watch;
  watch.progress = [this](const std::string& name, int64_t received, int64_t total) {
    if (name != kRemoteName) return;
    // Posted: the reader is inside a network signal here.
    QMetaObject::invokeMethod(
        this, [this, received, total] { emit loadProgress(received, total); }, Qt::QueuedConnection);
  };
  watch.delivering = [this](const std::string& name, QtAsyncReader::Failure failure, const std::string& reason,
                            const std::vector<uint8_t>& bytes) {
    if (name != kRemoteName) return;
    d_->remoteLoading_ = false;
    d_->remoteLoadRan_ = false;
    d_->remoteError_ = NoError;
    d_->remoteMessage_.clear();
    const QString text = QString::fromStdString(reason);
    switch (failure) {
      case QtAsyncReader::Failure::None:
        // What the control refuses before its load: too few bytes, no signature.
        if (bytes.size() < 15 || !gif::HasGifSignature(bytes.data(), bytes.size())) {
          d_->remoteError_ = NotAGif;
          const bool signature = !bytes.empty() && gif::HasGifSignature(bytes.data(), bytes.size());
          const LoadReport notGif = DescribeLoad(
              LoadOutcome::Refused(bytes.empty() ? gif::ParseRefusal::EmptyStream : gif::ParseRefusal::BadSignature));
          d_->remoteMessage_ =
              Prefixed(d_->remoteWhat_, signature ? QStringLiteral("too short to be a GIF (%1 bytes)").arg(bytes.size())
                                                  : QString::fromStdString(notGif.text));
        }
        break;
      case QtAsyncReader::Failure::NotFound:
        d_->remoteError_ = FileNotFound;
        d_->remoteMessage_ = Prefixed(d_->remoteWhat_, text);
        break;
      case QtAsyncReader::Failure::TooLarge:
        d_->remoteError_ = TooLarge;
        d_->remoteMessage_ = Prefixed(d_->remoteWhat_, text);
        break;
      default:
        d_->remoteError_ = NetworkError;
        d_->remoteMessage_ = Prefixed(d_->remoteWhat_, text);
        break;
    }
  };
  watch.delivered = [this](const std::string& name, bool ok, const std::vector<uint8_t>&) {
    if (name != kRemoteName) return;
    d_->remoteError_ = NoError;
    d_->remoteMessage_.clear();
    if (!ok || !d_->remoteLoadRan_) return;
    // The control's load after the signature check fails without an event.
    d_->remoteLoadRan_ = false;
    QPointer<UcAniGifWidget> self(this);
    if (d_->control_->CurrentFrame() != 0) {
      d_->Succeeded();
    } else {
      d_->Fail(d_->control_->LastLoadOutcome(), d_->remoteWhat_);
    }
    if (self) d_->SyncState();
  };
  d_->reader_.SetObserver(std::move(watch));
  d_->SyncState();
}

UcAniGifWidget::~UcAniGifWidget() {
  // The control stops its timers before the services go.
  d_->control_.reset();
}

ucAniGIF& UcAniGifWidget::control() { return *d_->control_; }
const ucAniGIF& UcAniGifWidget::control() const { return *d_->control_; }
void UcAniGifWidget::setUserMode(std::optional<bool> mode) { d_->userMode_ = mode; }
void UcAniGifWidget::setContainerScale(double unitsPerPixel) { d_->unitsPerPixel_ = unitsPerPixel; }
QtTimerService& UcAniGifWidget::timerService() { return d_->timers_; }
QtAsyncReader& UcAniGifWidget::asyncReader() { return d_->reader_; }
int UcAniGifWidget::lastError() const { return d_->lastError_; }
int UcAniGifWidget::currentFrame() const { return d_->control_->CurrentFrame(); }
bool UcAniGifWidget::autoSize() const { return d_->control_->AutoSize(); }
int UcAniGifWidget::frameCount() const { return d_->control_->FrameCount(); }
int UcAniGifWidget::actualWidth() const { return d_->control_->ActualWidth(); }
int UcAniGifWidget::actualHeight() const { return d_->control_->ActualHeight(); }
UcAniGifWidget::StretchMode UcAniGifWidget::stretch() const {
  return static_cast<StretchMode>(d_->control_->Stretch());
}
int UcAniGifWidget::minFrameDelay() const { return d_->control_->MinFrameDelay(); }
int UcAniGifWidget::loops() const { return d_->control_->Loops(); }
int UcAniGifWidget::loopsRemaining() const { return d_->control_->LoopsRemaining(); }
UcAniGifWidget::MirrorStyle UcAniGifWidget::mirrored() const {
  return static_cast<MirrorStyle>(render::MirrorStyleOf(d_->control_->Mirrored()));
}
int UcAniGifWidget::action() const { return d_->control_->Action(); }
UcAniGifWidget::DelayMode UcAniGifWidget::delayAnimation() const {
  return static_cast<DelayMode>(d_->control_->DelayAnimation());
}
int UcAniGifWidget::mousePointer() const { return d_->control_->MousePointer(); }
int UcAniGifWidget::offsetX() const { return d_->control_->OffsetX(); }
int UcAniGifWidget::offsetY() const { return d_->control_->OffsetY(); }
uint UcAniGifWidget::backColor() const { return d_->control_->BackColor(); }
UcAniGifWidget::BackStyle UcAniGifWidget::backStyle() const {
  return static_cast<BackStyle>(d_->control_->BackStyle());
}
int UcAniGifWidget::steppedDelay() const { return d_->control_->SteppedDelay(); }
QString UcAniGifWidget::fileName() const { return d_->fileName_; }
QIODevice* UcAniGifWidget::device() const { return d_->device_.data(); }
QUrl UcAniGifWidget::source() const { return d_->source_; }
bool UcAniGifWidget::isLoading() const {
  return d_->remoteLoading_ || (d_->fileLoadSerial_ != 0 && d_->fileLoadSerial_ == d_->loadSerial_);
}
UcAniGifWidget::LoadError UcAniGifWidget::lastLoadError() const { return d_->loadError_; }
QString UcAniGifWidget::lastErrorString() const { return d_->errorString_; }
UcAniGifWidget::PlayState UcAniGifWidget::playState() const { return static_cast<PlayState>(d_->control_->Action()); }
bool UcAniGifWidget::isValid() const { return d_->control_->CurrentFrame() != 0; }
int UcAniGifWidget::speed() const { return d_->control_->SpeedPercent(); }
bool UcAniGifWidget::cacheColorTables() { return d_->control_->CacheColorTables(); }
bool UcAniGifWidget::restoreColorTables(bool releaseCache) { return d_->control_->RestoreColorTables(releaseCache); }
IControlSurface& UcAniGifWidget::controlSurface() { return *d_; }
const IControlSurface& UcAniGifWidget::controlSurface() const { return *d_; }
void UcAniGifWidget::refresh() { d_->control_->Refresh(); }

ITimerService& UcAniGifWidgetPrivate::Timers() { return *tickTimers_; }

template <class F>
void UcAniGifWidgetPrivate::Changing(F&& f) {
  QPointer<UcAniGifWidget> self(q_);
  f();
  if (self) SyncState();
}

void UcAniGifWidgetPrivate::SyncState() {
  if (!control_) return;
  QPointer<UcAniGifWidget> self(q_);
  Seen now;
  now.currentFrame = q_->currentFrame();
  now.playState = control_->Action();
  now.frameCount = q_->frameCount();
  now.gifSize = q_->gifSize();
  now.loops = q_->loops();
  now.loopCount = q_->loopCount();
  now.loopsRemaining = q_->loopsRemaining();
  now.stretch = control_->Stretch();
  now.autoSize = q_->autoSize();
  now.mirrored = q_->mirrored();
  now.delayAnimation = control_->DelayAnimation();
  now.minFrameDelay = q_->minFrameDelay();
  now.steppedDelay = q_->steppedDelay();
  now.speed = q_->speed();
  now.offsetX = q_->offsetX();
  now.offsetY = q_->offsetY();
  now.backColor = q_->backColor();
  now.backStyle = control_->BackStyle();
  now.mousePointer = q_->mousePointer();

  if (now.gifSize != seen_.gifSize || now.stretch != seen_.stretch || now.autoSize != seen_.autoSize)
    q_->updateGeometry();

    // Each field is marked as reported before its signal goes out, so that a
    // handler that changes more (and syncs again) sees no stale difference.
#define QM_REPORT(field, emission) \
  if (now.field != seen_.field) {  \
    seen_.field = now.field;       \
    emission;                      \
    if (!self) return;             \
  }
  QM_REPORT(currentFrame, emit q_->currentFrameChanged(now.currentFrame))
  if (now.playState != seen_.playState) {
    const bool begun = seen_.playState == NotRunning && now.playState == Running;
    seen_.playState = now.playState;
    emit q_->playStateChanged(static_cast<PlayState>(now.playState));
    if (!self) return;
    if (begun) {
      emit q_->started();
      if (!self) return;
    }
  }
  QM_REPORT(frameCount, emit q_->frameCountChanged(now.frameCount))
  QM_REPORT(gifSize, emit q_->gifSizeChanged())
  QM_REPORT(loops, emit q_->loopsChanged(now.loops))
  QM_REPORT(loopCount, emit q_->loopCountChanged(now.loopCount))
  QM_REPORT(loopsRemaining, emit q_->loopsRemainingChanged(now.loopsRemaining))
  QM_REPORT(stretch, emit q_->stretchChanged(static_cast<StretchMode>(now.stretch)))
  QM_REPORT(autoSize, emit q_->autoSizeChanged(now.autoSize))
  QM_REPORT(mirrored, emit q_->mirroredChanged(static_cast<MirrorStyle>(now.mirrored)))
  QM_REPORT(delayAnimation, emit q_->delayAnimationChanged(static_cast<DelayMode>(now.delayAnimation)))
  QM_REPORT(minFrameDelay, emit q_->minFrameDelayChanged(now.minFrameDelay))
  QM_REPORT(steppedDelay, emit q_->steppedDelayChanged(now.steppedDelay))
  QM_REPORT(speed, emit q_->speedChanged(now.speed))
  QM_REPORT(offsetX, emit q_->offsetXChanged(now.offsetX))
  QM_REPORT(offsetY, emit q_->offsetYChanged(now.offsetY))
  QM_REPORT(backColor, emit q_->backColorChanged(now.backColor))
  QM_REPORT(backStyle, emit q_->backStyleChanged(static_cast<BackStyle>(now.backStyle)))
  QM_REPORT(mousePointer, emit q_->mousePointerChanged(now.mousePointer))
#undef QM_REPORT
}

void UcAniGifWidgetPrivate::ScheduleSync() {
  if (syncQueued_) return;
  syncQueued_ = true;
  QMetaObject::invokeMethod(
      q_,
      [this] {
        syncQueued_ = false;
        SyncState();
      },
      Qt::QueuedConnection);
}

void UcAniGifWidget::setAutoSize(bool v) {
  d_->Changing([&] { d_->control_->SetAutoSize(v); });
}
void UcAniGifWidget::setStretch(int v) {
  d_->Changing([&] { d_->control_->SetStretch(v); });
}
void UcAniGifWidget::setMinFrameDelay(int v) {
  d_->Changing([&] { d_->control_->SetMinFrameDelay(v); });
}
void UcAniGifWidget::setMirrored(int v) {
  d_->Changing([&] { d_->control_->SetMirrored(v); });
}
void UcAniGifWidget::setAction(int v) {
  d_->Changing([&] { d_->control_->SetAction(v); });
}
void UcAniGifWidget::setDelayAnimation(int v) {
  d_->Changing([&] { d_->control_->SetDelayAnimation(v); });
}
void UcAniGifWidget::setMousePointer(int v) {
  d_->Changing([&] { d_->control_->SetMousePointer(v); });
}
void UcAniGifWidget::setOffsetX(int v) {
  d_->Changing([&] { d_->control_->SetOffsetX(v); });
}
void UcAniGifWidget::setOffsetY(int v) {
  d_->Changing([&] { d_->control_->SetOffsetY(v); });
}
void UcAniGifWidget::setBackColor(uint v) {
  d_->Changing([&] { d_->control_->SetBackColor(v); });
}
QColor UcAniGifWidget::backgroundColor() const { return QColor(OleToRgb(backColor()) | 0xFF000000u); }

void UcAniGifWidget::setBackColor(const QColor& color) {
  if (!color.isValid()) return;
  setBackColor(RgbToOle(color.rgb() & 0xFFFFFFu));
}

void UcAniGifWidget::setBackStyle(int v) {
  d_->Changing([&] { d_->control_->SetBackStyle(v); });
}
void UcAniGifWidget::setSteppedDelay(int v) {
  d_->Changing([&] { d_->control_->SetSteppedDelay(v); });
}

void UcAniGifWidget::setLoops(int v) {
  d_->Changing([&] {
    try {
      d_->control_->SetLoops(v);
      d_->lastError_ = 0;
    } catch (const ControlError& e) {
      d_->lastError_ = e.number();
    }
  });
}

void UcAniGifWidget::setSpeed(int percent) {
  d_->Changing([&] { d_->control_->SetSpeedPercent(percent); });
}

void UcAniGifWidget::setPaused(bool paused) {
  if (paused) {
    if (playState() == Running) setAction(PauseAction);
  } else if (playState() == Paused) {
    setAction(PlayAction);
  }
}

int UcAniGifWidget::loopCount() const {
  if (d_->control_->CurrentFrame() == 0) return 0;
  const int n = d_->control_->Loops();
  return n == 0 ? -1 : n - 1;
}

QSize UcAniGifWidget::gifSize() const {
  if (d_->control_->CurrentFrame() == 0) return {};
  const gif::ImageInfo& info = d_->control_->State().g.Info;
  return {info.GifWidth, info.GifHeight};
}

bool UcAniGifWidget::jumpToFrame(int frameNumber) {
  bool ok = false;
  d_->Changing([&] { ok = d_->control_->JumpToFrame(frameNumber); });
  return ok;
}

QImage UcAniGifWidget::currentImage() const {
  const QSize size = gifSize();
  if (size.isEmpty()) return {};
  std::unique_ptr<render::Surface> black = render::Surface::Create(size.width(), size.height(), 32, true);
  std::unique_ptr<render::Surface> white = render::Surface::Create(size.width(), size.height(), 32, true);
  if (!black || !white) return {};
  render::FillRect(*white, 0, 0, size.width(), size.height(), 0xFFFFFF);
  // Repainting the current frame leaves the composition as it was.
  if (!d_->control_->PaintCurrentFrameUnscaled(*black) || !d_->control_->PaintCurrentFrameUnscaled(*white)) return {};
  return CombinedImage(*black, *white).convertToFormat(QImage::Format_ARGB32);
}

QSize UcAniGifWidget::sizeHint() const {
  const QSize g = gifSize();
  if (g.isEmpty()) return {64, 64};
  return g;
}

QSize UcAniGifWidget::minimumSizeHint() const {
  const QSize g = gifSize();
  if (g.isEmpty()) return {};
  switch (d_->control_->Stretch()) {
    case NoStretch:
    case ActualSize:
      return g;  // drawn unscaled: any less cuts the picture
    default: {
      // Scaled modes draw at any size; keep a thumbnail's worth.
      const QSize small = g.scaled(QSize(16, 16).boundedTo(g), Qt::KeepAspectRatio);
      return small.expandedTo(QSize(1, 1));
    }
  }
}

bool UcAniGifWidget::hasHeightForWidth() const {
  const int mode = d_->control_->Stretch();
  return !gifSize().isEmpty() && (mode == ScaleToFit || mode == ShrinkToFit);
}

int UcAniGifWidget::heightForWidth(int width) const {
  const QSize g = gifSize();
  if (!hasHeightForWidth() || width < 0) return -1;
  if (d_->control_->Stretch() == ShrinkToFit && width >= g.width()) return g.height();
  return std::max(1, render::RoundHalfEven(static_cast<double>(width) * g.height() / g.width()));
}

void UcAniGifWidgetPrivate::Fail(LoadError reason, const QString& message) {
  loadError_ = reason;
  errorString_ = message;
  emit q_->error(reason, message);
}

void UcAniGifWidgetPrivate::Succeeded() {
  loadError_ = NoError;
  errorString_.clear();
}

void UcAniGifWidgetPrivate::Fail(const LoadOutcome& outcome, const QString& what) {
  const LoadReport report = DescribeLoad(outcome);
  Fail(static_cast<LoadError>(report.kind), Prefixed(what, QString::fromStdString(report.text)));
}

bool UcAniGifWidgetPrivate::LoadBytesReporting(const QByteArray& bytes, const QString& what) {
  ++loadSerial_;
  LoadOutcome outcome;
  Changing([&] {
    ByteArrayArg arg;
    arg.extents = {bytes.size()};
    arg.storage.assign(bytes.begin(), bytes.end());
    outcome = control_->LoadArray(std::move(arg));
  });
  if (outcome.Ok()) {
    Succeeded();
  } else {
    Fail(outcome, what);
  }
  return outcome.Ok();
}

bool UcAniGifWidgetPrivate::LoadFileReporting(const QString& name) {
  ++loadSerial_;
  if (name.startsWith(QLatin1Char(':')) || name.startsWith(QLatin1String("qrc:"))) {
    // A Qt resource: only Qt can read it.
    QFile file(name.startsWith(QLatin1Char(':')) ? name : name.mid(3));
    if (!file.exists()) {
      Fail(LoadOutcome::ReadFailed(gif::FileReadStatus::Missing, 0), name);
      return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
      Fail(ReadError, Prefixed(name, file.errorString()));
      return false;
    }
    return LoadBytesReporting(file.readAll(), name);
  }
  // One read and one parse; the outcome says why a failure failed. The read
  // looks at the name before it opens it: a pipe or device is not opened.
  LoadOutcome outcome;
  Changing([&] { outcome = control_->LoadFile(name.toStdString()); });
  if (outcome.Ok()) {
    Succeeded();
    return true;
  }
  Fail(outcome, name);
  return false;
}

void UcAniGifWidgetPrivate::StartRemote(const QString& path) {
  ++loadSerial_;
  if (path.isEmpty()) return;
  QPointer<UcAniGifWidget> self(q_);
  // The control first reports a read still under way as given up for this
  // one, then this one if it cannot start.
  const QString previous = remoteWhat_;
  const bool superseding = remoteLoading_;
  remoteWhat_ = path;
  remoteLoading_ = true;
  remoteLoadRan_ = false;
  remoteError_ = NetworkError;
  remoteMessage_ = superseding
                       ? Prefixed(previous, QStringLiteral("given up for a newer remote load"))
                       : Prefixed(path, QStringLiteral("not a path or URL that can be read (file, http or https)"));
  control_->LoadAnimatedGIF_Remote(path.toStdString());
  if (!self) return;
  // The failure of a read given up has cleared this: the new read goes on.
  remoteLoading_ = reader_.PendingCount() > 0;
  remoteError_ = NoError;
  remoteMessage_.clear();
}

bool UcAniGifWidget::loadFile(const QString& fileName) { return d_->LoadFileReporting(fileName); }

void UcAniGifWidget::loadRemote(const QString& path) { d_->StartRemote(path); }

UcAniGifWidgetPrivate::FileLoadOutcome UcAniGifWidgetPrivate::ReadAndParse(const QString& name) {
  FileLoadOutcome out;
  out.path = name;
  std::vector<uint8_t> bytes;
  if (name.startsWith(QLatin1Char(':')) || name.startsWith(QLatin1String("qrc:"))) {
    QFile file(name.startsWith(QLatin1Char(':')) ? name : name.mid(3));
    if (!file.exists()) {
      out.read = LoadOutcome::ReadFailed(gif::FileReadStatus::Missing, 0);
      return out;
    }
    if (!file.open(QIODevice::ReadOnly)) {
      out.read = LoadOutcome::ReadFailed(gif::FileReadStatus::Unreadable, 0);
      out.qtError = file.errorString();
      return out;
    }
    const QByteArray all = file.readAll();
    bytes.assign(all.begin(), all.end());
  } else {
    out.before = gif::IdentifyFile(name.toStdString());
    out.read = ucAniGIF::ReadFileForLoad(name.toStdString(), bytes);
    // An empty file is refused below as the empty stream.
    if (!out.read.Ok() && out.read.read != gif::FileReadStatus::Empty) return out;
    out.read = LoadOutcome{};
  }
  out.gif = ucAniGIF::ParseGifStream(std::move(bytes));
  out.parsed = true;
  return out;
}

void UcAniGifWidget::loadFileAsync(const QString& fileName) {
  const uint64_t serial = ++d_->loadSerial_;
  d_->fileLoadSerial_ = serial;
  // The promise is shared so that the pool's copyable task can own it; the
  // watcher is a child, so a widget that is gone receives nothing.
  using FileLoadOutcome = UcAniGifWidgetPrivate::FileLoadOutcome;
  auto promise = std::make_shared<QPromise<FileLoadOutcome>>();
  auto* watcher = new QFutureWatcher<FileLoadOutcome>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, serial] {
    watcher->deleteLater();
    QFuture<FileLoadOutcome> future = watcher->future();
    if (future.resultCount() == 0) return;
    d_->FinishFileLoad(serial, future.takeResult());
  });
  watcher->setFuture(promise->future());
  promise->start();
  // A file another widget of this thread holds, unchanged, is not read.
  const bool shared = d_->control_->IsUserMode() && !fileName.startsWith(QLatin1Char(':')) &&
                      !fileName.startsWith(QLatin1String("qrc:")) && ucAniGIF::FileLoadIsShared(fileName.toStdString());
  QThreadPool::globalInstance()->start([promise, fileName, shared] {
    if (shared) {
      FileLoadOutcome out;
      out.path = fileName;
      out.shared = true;
      promise->addResult(std::move(out));
    } else {
      promise->addResult(UcAniGifWidgetPrivate::ReadAndParse(fileName));
    }
    promise->finish();
  });
}

void UcAniGifWidgetPrivate::FinishFileLoad(uint64_t serial, FileLoadOutcome&& outcome) {
  // A newer load of any kind, or cancelLoad(), has given this one up.
  if (serial != fileLoadSerial_) return;
  fileLoadSerial_ = 0;
  if (serial != loadSerial_) return;
  QPointer<UcAniGifWidget> self(q_);
  if (!outcome.parsed && !outcome.shared) {
    if (!outcome.qtError.isEmpty()) {
      Fail(ReadError, Prefixed(outcome.path, outcome.qtError));
    } else {
      Fail(outcome.read, outcome.path);
    }
    if (self) emit q_->loadFinished(false);
    return;
  }
  LoadOutcome loaded;
  Changing([&] {
    if (outcome.shared) {
      loaded = control_->LoadFile(outcome.path.toStdString());
      return;
    }
    loaded = control_->LoadParsed(std::move(outcome.gif));
    if (loaded.Ok()) control_->NoteFileLoaded(outcome.path.toStdString(), outcome.before);
  });
  if (!self) return;
  if (loaded.Ok()) {
    Succeeded();
  } else {
    Fail(loaded, outcome.path);
    if (!self) return;
  }
  emit q_->loadFinished(loaded.Ok());
}

bool UcAniGifWidget::loadBytes(const QByteArray& bytes) {
  return d_->LoadBytesReporting(bytes, QStringLiteral("data"));
}

void UcAniGifWidget::setFileName(const QString& fileName) {
  QPointer<UcAniGifWidget> self(this);
  const bool changed = fileName != d_->fileName_;
  d_->fileName_ = fileName;
  d_->device_ = nullptr;
  if (!d_->source_.isEmpty()) {
    d_->source_.clear();
    emit sourceChanged(d_->source_);
    if (!self) return;
  }
  if (changed) {
    emit fileNameChanged(d_->fileName_);
    if (!self) return;
  }
  if (fileName.isEmpty()) {
    // Clearing the name in a designer clears the picture; at run time the
    // control has no way to unload, and nothing is loaded.
    if (!d_->control_->IsUserMode()) d_->Changing([&] { d_->control_->SetAnimatedGIF(nullptr); });
    return;
  }
  d_->LoadFileReporting(fileName);
}

bool UcAniGifWidget::setDevice(QIODevice* device) {
  QPointer<UcAniGifWidget> self(this);
  d_->device_ = device;
  if (!d_->fileName_.isEmpty()) {
    d_->fileName_.clear();
    emit fileNameChanged(d_->fileName_);
    if (!self) return false;
  }
  if (!d_->source_.isEmpty()) {
    d_->source_.clear();
    emit sourceChanged(d_->source_);
    if (!self) return false;
  }
  const QString what = QStringLiteral("device");
  if (!device) {
    d_->Fail(ReadError, Prefixed(what, QStringLiteral("no device")));
    return false;
  }
  bool opened = false;
  if (!device->isOpen()) {
    if (!device->open(QIODevice::ReadOnly)) {
      d_->Fail(ReadError, Prefixed(what, device->errorString()));
      return false;
    }
    opened = true;
  } else if (!device->isReadable()) {
    d_->Fail(ReadError, Prefixed(what, QStringLiteral("not open for reading")));
    return false;
  }
  if (!device->isSequential() && device->size() - device->pos() > gif::kMaxGifBytes) {
    if (opened) device->close();
    d_->Fail(TooLarge, Prefixed(what, QString::fromLatin1(gif::FileReadStatusText(gif::FileReadStatus::TooLarge))));
    return false;
  }
  const QByteArray bytes = device->readAll();
  if (opened) device->close();
  return d_->LoadBytesReporting(bytes, what);
}

void UcAniGifWidget::setSource(const QUrl& url) {
  QPointer<UcAniGifWidget> self(this);
  d_->device_ = nullptr;
  if (!d_->fileName_.isEmpty()) {
    d_->fileName_.clear();
    emit fileNameChanged(d_->fileName_);
    if (!self) return;
  }
  if (url != d_->source_) {
    d_->source_ = url;
    emit sourceChanged(d_->source_);
    if (!self) return;
  }
  if (url.isEmpty()) {
    cancelLoad();
    return;
  }
  if (d_->remoteLoading_) d_->control_->CancelRemoteLoad();
  d_->StartRemote(url.isLocalFile() ? url.toString() : url.toString(QUrl::FullyEncoded));
}

void UcAniGifWidget::cancelLoad() {
  d_->fileLoadSerial_ = 0;
  if (d_->inRemoteComplete_) {
    d_->cancelRequested_ = true;
    return;
  }
  if (!d_->remoteLoading_) return;
  d_->control_->CancelRemoteLoad();
  d_->remoteLoading_ = false;
}

QVector<QRgb> UcAniGifWidget::colorTable(int frameIndex, bool* ok) {
  PaletteArray a;
  bool result = false;
  try {
    result = d_->control_->GetPalette(frameIndex, a);
    d_->lastError_ = 0;
  } catch (const ControlError& e) {
    d_->lastError_ = e.number();
  }
  if (ok) *ok = result;
  QVector<QRgb> out;
  if (result)
    for (int32_t v : a.values) out.push_back(static_cast<QRgb>(v));
  return out;
}

bool UcAniGifWidget::setColorTable(int frameIndex, const QVector<QRgb>& entries) {
  PaletteArray a;
  a.dimensioned = true;
  for (QRgb v : entries) a.values.push_back(static_cast<int32_t>(v));
  return d_->control_->SetPalette(frameIndex, a);
}

QImage UcAniGifWidget::snapshot() const {
  PicturePtr pic = d_->control_->AnimatedGIF();
  if (!pic || !pic->decoded) return {};
  QImage img(pic->width, pic->height, QImage::Format_Indexed8);
  QVector<QRgb> table(256, qRgb(0, 0, 0));
  for (int i = 0; i < pic->paletteSize; ++i) {
    const QRgb rgb = pic->palette[static_cast<size_t>(i)] & 0xFFFFFFu;
    // The snapshot keeps the frame's transparent index: it stays see-through.
    table[i] = i == pic->transIndex ? rgb : 0xFF000000u | rgb;
  }
  img.setColorTable(table);
  for (int y = 0; y < pic->height; ++y)
    std::memcpy(img.scanLine(y), pic->indices.data() + static_cast<size_t>(y) * static_cast<size_t>(pic->width),
                static_cast<size_t>(pic->width));
  return img;
}

bool UcAniGifWidgetPrivate::SetBackColor(uint32_t oleColor) {
  if (!IsAcceptedBackColor(oleColor)) return false;
  backColorOle_ = oleColor;
  return true;
}

void UcAniGifWidgetPrivate::SetOwnBackStyle(int style) {
  ownBackStyle_ = style;
  UpdateOpaque();
}

void UcAniGifWidgetPrivate::UpdateOpaque() {
  // Qt paints what is behind a child that is not opaque before the child's
  // paint; a paint that sets every pixel itself makes that work wasted.
  const bool opaque = ownBackStyle_ == 1 || PaintsOpaque();
  if (q_->testAttribute(Qt::WA_OpaquePaintEvent) != opaque) q_->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
  UpdateDirect(opaque);
}

void UcAniGifWidget::setDirectOutput(DirectOutputFactory factory) {
  d_->directFactory_ = std::move(factory);
  if (d_->direct_) {
    // Back to plain painting: the native window goes with its output (later:
    // this may run inside the window's own paint).
    d_->directOutput_.reset();
    d_->direct_->hide();
    d_->direct_->deleteLater();
    d_->direct_ = nullptr;
    update();
  }
  d_->UpdateOpaque();
}

bool UcAniGifWidget::presentsDirectly() const { return d_->direct_ && d_->direct_->isVisible(); }

void UcAniGifWidgetPrivate::UpdateDirect(bool opaque) {
  if (!directFactory_) return;
  // Made once the widget shows, so that no native window is made early for
  // the widget's top level.
  if (!direct_ && opaque && q_->isVisible()) {
    auto* view = new AniGifDirectView(this);
    view->setGeometry(q_->rect());
    view->winId();
    if (QWindow* window = view->windowHandle()) window->installEventFilter(view);
    directOutput_ = directFactory_(*view);
    if (!directOutput_) {
      // The platform cannot take it: painted as any widget from now on.
      delete view;
      directFactory_ = nullptr;
      return;
    }
    direct_ = view;
  }
  if (!direct_) return;
  if (direct_->geometry() != q_->rect()) direct_->setGeometry(q_->rect());
  // Hidden, the widget's own paint shows again, over its parent.
  if (direct_->isHidden() == opaque) direct_->setVisible(opaque);
}

void UcAniGifWidgetPrivate::PresentDirect(const QRegion& asked) {
  // The parts of the last refresh, when this paint is just for them.
  std::vector<QRect> parts;
  if (asked == QRegion(directAsked_)) parts.swap(directParts_);
  directParts_.clear();
  directAsked_ = QRect();
  if (!(ownBackStyle_ == 1 || PaintsOpaque())) {
    // Changed since the last refresh: the widget paints it over its parent.
    UpdateOpaque();
    q_->update();
    return;
  }
  const QRect area = asked.boundingRect().intersected(q_->rect());
  if (area.isEmpty()) return;
  if (parts.size() > 1 && PresentKeptParts(area, parts)) return;
  // Just the asked-for part, as an image of its own: a window server puts a
  // whole image as one plain copy, where a part of a wider one is clipped
  // and copied through a scratch pixmap.
  QImage image = directOutput_->Image(area.size());
  if (image.isNull()) {
    q_->setDirectOutput(nullptr);
    return;
  }
  {
    QPainter p(&image);
    p.translate(-area.topLeft());
    PaintOpaque(p, area, QRegion(area));
  }
  directOutput_->Show(area.topLeft());
  directOutput_->EndPaint();
  if (control_->CurrentFrame() != 0) ReportFirstPaint();
}

bool UcAniGifWidgetPrivate::PresentKeptParts(const QRect& area, const std::vector<QRect>& parts) {
  const auto covers = [&](const render::Presented* kept) {
    return kept && kept->screenReady && kept->put && kept->put->BitCount() == 32 &&
           QRect(kept->rect.x, kept->rect.y, kept->rect.w, kept->rect.h).contains(area);
  };
  if (!covers(control_->KeptForPaint(q_->width(), q_->height())) || !EnsureBacking()) return false;
  // Painted as any paint is, so that the control knows the frame is shown;
  // nothing is drawn, the kept picture comes back.
  const render::Presented* kept = control_->UserControl_PaintDeferred(
      *backing_, render::PresentRect{area.x(), area.y(), area.width(), area.height()});
  if (!covers(kept)) return false;
  for (const QRect& asked : parts) {
    const QRect part = asked.intersected(area);
    if (part.isEmpty()) continue;
    QImage image = directOutput_->Image(part.size());
    if (image.isNull()) {
      q_->setDirectOutput(nullptr);
      return true;
    }
    const size_t row = static_cast<size_t>(part.width()) * 4;
    for (int y = 0; y < part.height(); ++y)
      std::memcpy(image.scanLine(y), kept->put->Line(part.y() - kept->rect.y + y) + (part.x() - kept->rect.x) * 4, row);
    directOutput_->Show(part.topLeft());
  }
  directOutput_->EndPaint();
  if (control_->CurrentFrame() != 0) ReportFirstPaint();
  return true;
}

bool UcAniGifWidgetPrivate::SetMousePointer(int32_t pointer) {
  if (!IsKnownMousePointer(pointer)) return false;
  pointer_ = static_cast<int16_t>(pointer);
  ApplyCursor();
  return true;
}

bool UcAniGifWidgetPrivate::SetMouseIcon(PicturePtr icon) {
  if (icon) {
    QPixmap pm;
    if (!pm.loadFromData(icon->imageBytes.data(), static_cast<uint>(icon->imageBytes.size()))) return false;
  }
  icon_ = std::move(icon);
  ApplyCursor();
  return true;
}

void UcAniGifWidgetPrivate::ApplyCursor() {
  QPixmap pm;
  const bool iconUsable = pointer_ == kCustomMousePointer && icon_ &&
                          pm.loadFromData(icon_->imageBytes.data(), static_cast<uint>(icon_->imageBytes.size()));
  switch (const CursorShape shape = CursorFor(pointer_, iconUsable)) {
    case CursorShape::Custom:
      q_->setCursor(QCursor(pm));
      break;
    case CursorShape::Default:
      q_->unsetCursor();
      break;
    case CursorShape::Unchanged:
      break;
    default:
      q_->setCursor(QtShape(shape));
      break;
  }
}

void UcAniGifWidgetPrivate::Refresh() {
  UpdateOpaque();
  if (control_ && q_->presentsDirectly()) {
    // The native window is sent only the parts that change, one image each.
    // They are counted from what the window shows, so the last refresh's
    // parts hold what any earlier one asked for too.
    const std::vector<render::PresentRect> parts = control_->PendingDirtyParts();
    directParts_.clear();
    directAsked_ = QRect();
    if (!parts.empty()) {
      const render::PresentRect all = render::Bounds(parts);
      for (const render::PresentRect& p : parts) directParts_.emplace_back(p.x, p.y, p.w, p.h);
      directAsked_ = QRect(all.x, all.y, all.w, all.h);
      direct_->update(directAsked_);
    }
  } else {
    // Only the part the next paint changes (all of it when that is not known).
    const render::PresentRect r =
        control_ ? control_->PendingDirtyRect() : render::PresentRect{0, 0, q_->width(), q_->height()};
    if (!r.Empty()) q_->update(QRect(r.x, r.y, r.w, r.h));
  }
  // The control may have changed state without an event (a direct call
  // through control()): reported once the event loop comes back.
  ScheduleSync();
}

void UcAniGifWidgetPrivate::PropertyNotify(std::string_view name) {
  emit q_->propertyChanged(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  ScheduleSync();
}

bool UcAniGifWidgetPrivate::PaintsOpaque() const { return PaintCoversFace(*control_, q_->width(), q_->height()); }

bool UcAniGifWidgetPrivate::EnsureBacking() {
  const int w = q_->width();
  const int h = q_->height();
  if (w < 1 || h < 1) return false;
  if (!backing_ || backing_->Width() != w || backing_->Height() != h)
    backing_ = render::Surface::Create(w, h, 32, true);
  return backing_ != nullptr;
}

void UcAniGifWidgetPrivate::PaintOpaque(QPainter& p, const QRect& area, const QRegion& region) {
  const int w = q_->width();
  const int h = q_->height();
  // An opaque surface shows its background colour where the control
  // paints nothing. Only the asked-for part is drawn, and under a kept
  // picture that covers its part nothing is filled or copied: the picture
  // is drawn straight from where it is kept, one copy per frame.
  if (area.isEmpty()) return;
  // Painted where Qt keeps the window's picture when it can be, else on a
  // scratch surface drawn from afterwards.
  const std::unique_ptr<render::Surface> direct = DirectTarget(p, *q_, region);
  render::Surface* target = direct ? direct.get() : EnsureBacking() ? backing_.get() : nullptr;
  if (!target) return;
  const uint32_t bg = ownBackStyle_ == 1 ? OleToRgb(backColorOle_) : 0u;
  const render::PresentRect covered = control_->OpaqueAreaOfPaint(w, h);
  const QRegion fill = QRegion(area).subtracted(QRect(covered.x, covered.y, covered.w, covered.h));
  for (const QRect& r : fill) render::FillRect(*target, r.left(), r.top(), r.right() + 1, r.bottom() + 1, bg);
  const render::Presented* kept = control_->UserControl_PaintDeferred(
      *target, render::PresentRect{area.x(), area.y(), area.width(), area.height()});
  const QRect at = kept ? QRect(kept->rect.x, kept->rect.y, kept->rect.w, kept->rect.h) : QRect();
  for (const QRect& r : QRegion(area).subtracted(at)) {
    // Qt reads RGB32 as 0xffRRGGBB; the surface leaves the top byte 0.
    for (int y = r.top(); y <= r.bottom(); ++y) {
      uint32_t* line = reinterpret_cast<uint32_t*>(target->Line(y));
      for (int x = r.left(); x <= r.right(); ++x) line[x] |= 0xFF000000u;
    }
    if (!direct) {
      const QImage img(target->Bits(), w, h, static_cast<qsizetype>(target->Stride()), QImage::Format_RGB32);
      p.drawImage(r, img, r);
    }
  }
  const QRect part = area.intersected(at);
  if (!part.isEmpty()) {
    p.drawImage(part, KeptImage(*kept), part.translated(-at.topLeft()));
  }
}

bool UcAniGifWidgetPrivate::PaintSeeThroughFromKept(QPainter& p) {
  // Such a picture paints over black and over white alike within its
  // rectangle and leaves both as they were outside: combined, it is itself,
  // opaque, with nothing around it.
  const auto alone = [](const render::Presented* kept) {
    return kept && kept->screenReady && !kept->keep && kept->put && kept->put->BitCount() == 32;
  };
  const int w = q_->width();
  const int h = q_->height();
  if (!alone(control_->KeptForPaint(w, h)) || !EnsureBacking()) return false;
  // Painted as any paint is, so that the control knows the frame is shown;
  // nothing is drawn, the kept picture comes back.
  const render::Presented* kept = control_->UserControl_PaintDeferred(*backing_, render::PresentRect{0, 0, w, h});
  if (!alone(kept)) return false;
  p.drawImage(QPoint(kept->rect.x, kept->rect.y), KeptImage(*kept));
  return true;
}

void UcAniGifWidget::paintEvent(QPaintEvent* event) {
  const int w = width();
  const int h = height();
  if (w < 1 || h < 1) return;
  const bool opaque = d_->ownBackStyle_ == 1 || d_->PaintsOpaque();
  if (!opaque && testAttribute(Qt::WA_OpaquePaintEvent)) {
    // Changed since the last refresh: what is behind was not painted this
    // time, so the whole widget is painted again over it.
    d_->UpdateOpaque();
    update();
    return;
  }
  QPainter p(this);
  if (opaque) {
    d_->PaintOpaque(p, event->rect().intersected(rect()), event->region());
  } else if (!d_->PaintSeeThroughFromKept(p)) {
    // A transparent surface without a window: the parent shows wherever
    // the control leaves the surface as it was.
    if (!d_->EnsureBacking()) return;
    if (!d_->backingWhite_ || d_->backingWhite_->Width() != w || d_->backingWhite_->Height() != h) {
      d_->backingWhite_ = render::Surface::Create(w, h, 32, true);
      if (!d_->backingWhite_) return;
    }
    render::FillRect(*d_->backing_, 0, 0, w, h, 0u);
    render::FillRect(*d_->backingWhite_, 0, 0, w, h, 0xFFFFFFu);
    d_->control_->UserControl_Paint(*d_->backing_);
    d_->control_->UserControl_Paint(*d_->backingWhite_);
    p.drawImage(0, 0, CombinedImage(*d_->backing_, *d_->backingWhite_));
  }
  if (d_->control_->CurrentFrame() != 0) ReportFirstPaint();
}

void UcAniGifWidgetPrivate::WatchSight() {
  if (!sightWatch_) sightWatch_ = std::make_unique<SightWatch>(this);
  static_cast<SightWatch*>(sightWatch_.get())->Watch();
  clippedAway_ = ClippedAway();
  UpdateWindowSeen();
}

void UcAniGifWidgetPrivate::UpdateWindowSeen() {
  const QWindow* window = sightWatch_ ? static_cast<SightWatch*>(sightWatch_.get())->window() : nullptr;
  bool unseen = false;
  if (window) {
    // A window shown again is not exposed until the window server maps it:
    // only a window exposed since its show and then no longer counts.
    if (!window->isVisible()) windowExposedOnce_ = false;
    if (window->isExposed()) windowExposedOnce_ = true;
    unseen = (window->windowStates() & Qt::WindowMinimized) || (windowExposedOnce_ && !window->isExposed());
  }
  if (unseen == windowUnseen_) return;
  windowUnseen_ = unseen;
  UpdateHold();
}

void UcAniGifWidgetPrivate::UpdateClip() {
  const bool clipped = ClippedAway();
  if (clipped == clippedAway_) return;
  clippedAway_ = clipped;
  UpdateHold();
}

bool UcAniGifWidgetPrivate::ClippedAway() const {
  QRect r = q_->rect();
  for (const QWidget* w = q_; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
    r = r.translated(w->pos()).intersected(w->parentWidget()->rect());
    if (r.isEmpty()) return true;
  }
  return r.isEmpty();
}

void UcAniGifWidgetPrivate::UpdateHold() {
  const bool hold = everShown_ && (!shown_ || q_->size().isEmpty() || windowUnseen_ || clippedAway_);
  if (hold == timersHeld_) return;
  timersHeld_ = hold;
  for (const auto& [id, timer] : controlTimers_) {
    if (hold) {
      timers_.KillTimer(id);
    } else {
      timers_.SetTimer(id, timer.intervalMs, timer.callback);
    }
  }
}

void UcAniGifWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  d_->control_->UserControl_Resize();
  d_->UpdateOpaque();
  d_->UpdateHold();
}

void UcAniGifWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  d_->everShown_ = true;
  d_->shown_ = true;
  d_->WatchSight();
  d_->UpdateHold();
  d_->Changing([&] { d_->control_->UserControl_Show(); });
  d_->UpdateOpaque();
}

void UcAniGifWidget::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  d_->shown_ = false;
  QPointer<UcAniGifWidget> self(this);
  d_->Changing([&] { d_->control_->UserControl_Hide(); });
  if (self) d_->UpdateHold();
}

void UcAniGifWidget::mousePressEvent(QMouseEvent* event) {
  d_->pressedInside_ = true;
  const QPointF p = event->position();
  d_->control_->UserControl_MouseDown(ButtonMask(event->buttons() | event->button()), ShiftMask(event->modifiers()),
                                      static_cast<float>(p.x()), static_cast<float>(p.y()));
}

void UcAniGifWidget::mouseReleaseEvent(QMouseEvent* event) {
  const QPointF p = event->position();
  d_->control_->UserControl_MouseUp(ButtonMask(event->button()), ShiftMask(event->modifiers()),
                                    static_cast<float>(p.x()), static_cast<float>(p.y()));
  if (d_->pressedInside_ && rect().contains(p.toPoint())) {
    d_->pressedInside_ = false;
    d_->control_->UserControl_Click();
  }
}

void UcAniGifWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPointF p = event->position();
  d_->control_->UserControl_MouseMove(ButtonMask(event->buttons()), ShiftMask(event->modifiers()),
                                      static_cast<float>(p.x()), static_cast<float>(p.y()));
}

void UcAniGifWidget::setProcessFrameBudget(qint64 bytes) { ucAniGIF::SetProcessFrameBudget(bytes); }
qint64 UcAniGifWidget::processFrameBudget() { return ucAniGIF::ProcessFrameBudget(); }
void UcAniGifWidget::setProcessPictureBudget(qint64 bytes) { ucAniGIF::SetProcessPictureBudget(bytes); }
qint64 UcAniGifWidget::processPictureBudget() { return ucAniGIF::ProcessPictureBudget(); }

}  // namespace qm
