#include "control/qt/anigif_widget.h"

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
#include "host/qt/forms.h"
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

}  // namespace

// The widget's timers: the Qt service, with the widget's state reported
// after every tick (a tick may start, advance or end the animation without
// raising any event).
class UcAniGifWidget::TickTimers : public ITimerService {
 public:
  TickTimers(QtTimerService& inner, UcAniGifWidget* widget) : inner_(inner), widget_(widget) {}
  bool SetTimer(TimerId id, uint32_t intervalMs, TimerCallback callback) override {
    QPointer<UcAniGifWidget> widget = widget_;
    return inner_.SetTimer(id, intervalMs, [widget, callback = std::move(callback)](TimerId t) {
      callback(t);
      if (widget) widget->SyncState();
    });
  }
  bool KillTimer(TimerId id) override { return inner_.KillTimer(id); }

 private:
  QtTimerService& inner_;
  UcAniGifWidget* widget_;
};

// A native child window over the whole widget that the widget paints
// straight into through its DirectOutput. Input goes on to the widget.
class UcAniGifWidget::DirectView : public QWidget {
 public:
  explicit DirectView(UcAniGifWidget* owner) : QWidget(owner), owner_(owner) {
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
  UcAniGifWidget* owner_;
};

UcAniGifWidget::UcAniGifWidget(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  tickTimers_ = std::make_unique<TickTimers>(timers_, this);
  control_ = std::make_unique<ucAniGIF>(controlSurface());
  ucAniGIFEvents& ev = control_->Events();
  ev.Click = [this] { emit clicked(); };
  ev.MouseDown = [this](int16_t b, int16_t s, float x, float y) { emit mouseDown(b, s, x, y); };
  ev.MouseUp = [this](int16_t b, int16_t s, float x, float y) { emit mouseUp(b, s, x, y); };
  ev.MouseMove = [this](int16_t b, int16_t s, float x, float y) { emit mouseMoved(b, s, x, y); };
  ev.LoopsEnded = [this] {
    QPointer<UcAniGifWidget> self(this);
    SyncState();
    if (!self) return;
    emit loopsEnded();
    if (!self) return;
    emit finished();
  };
  ev.FrameChanged = [this](int32_t i, bool& via) {
    QPointer<UcAniGifWidget> self(this);
    SyncState();
    if (!self) return;
    emit frameChanged(i, via);
  };
  ev.RemoteLoadComplete = [this](float w, float h, bool& cancel) {
    QPointer<UcAniGifWidget> self(this);
    const bool outer = inRemoteComplete_;
    inRemoteComplete_ = true;
    cancelRequested_ = false;
    emit remoteLoadComplete(QSizeF(w, h));
    if (!self) return;
    inRemoteComplete_ = outer;
    cancel = cancelRequested_;
    remoteLoadRan_ = !cancelRequested_;
    cancelRequested_ = false;
  };
  ev.RemoteLoadFailure = [this] {
    QPointer<UcAniGifWidget> self(this);
    remoteLoading_ = false;
    const LoadError reason = remoteError_ != NoError ? remoteError_ : NetworkError;
    const QString message =
        remoteMessage_.isEmpty() ? Prefixed(remoteWhat_, QStringLiteral("the remote read failed")) : remoteMessage_;
    remoteError_ = NoError;
    remoteMessage_.clear();
    Fail(reason, message);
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
    remoteLoading_ = false;
    remoteLoadRan_ = false;
    remoteError_ = NoError;
    remoteMessage_.clear();
    const QString text = QString::fromStdString(reason);
    switch (failure) {
      case QtAsyncReader::Failure::None:
        // What the control refuses before its load: too few bytes, no signature.
        if (bytes.size() < 15 || !gif::HasGifSignature(bytes.data(), bytes.size())) {
          remoteError_ = NotAGif;
          const bool signature = !bytes.empty() && gif::HasGifSignature(bytes.data(), bytes.size());
          const LoadReport notGif = DescribeLoad(
              LoadOutcome::Refused(bytes.empty() ? gif::ParseRefusal::EmptyStream : gif::ParseRefusal::BadSignature));
          remoteMessage_ =
              Prefixed(remoteWhat_, signature ? QStringLiteral("too short to be a GIF (%1 bytes)").arg(bytes.size())
                                              : QString::fromStdString(notGif.text));
        }
        break;
      case QtAsyncReader::Failure::NotFound:
        remoteError_ = FileNotFound;
        remoteMessage_ = Prefixed(remoteWhat_, text);
        break;
      case QtAsyncReader::Failure::TooLarge:
        remoteError_ = TooLarge;
        remoteMessage_ = Prefixed(remoteWhat_, text);
        break;
      default:
        remoteError_ = NetworkError;
        remoteMessage_ = Prefixed(remoteWhat_, text);
        break;
    }
  };
  watch.delivered = [this](const std::string& name, bool ok, const std::vector<uint8_t>&) {
    if (name != kRemoteName) return;
    remoteError_ = NoError;
    remoteMessage_.clear();
    if (!ok || !remoteLoadRan_) return;
    // The control's load after the signature check fails without an event.
    remoteLoadRan_ = false;
    QPointer<UcAniGifWidget> self(this);
    if (control_->CurrentFrame() != 0) {
      Succeeded();
    } else {
      Fail(control_->LastLoadOutcome(), remoteWhat_);
    }
    if (self) SyncState();
  };
  reader_.SetObserver(std::move(watch));
  SyncState();
}

UcAniGifWidget::~UcAniGifWidget() {
  // The control stops its timers before the services go.
  control_.reset();
}

ITimerService& UcAniGifWidget::Timers() { return *tickTimers_; }

template <class F>
void UcAniGifWidget::Changing(F&& f) {
  QPointer<UcAniGifWidget> self(this);
  f();
  if (self) SyncState();
}

void UcAniGifWidget::SyncState() {
  if (!control_) return;
  QPointer<UcAniGifWidget> self(this);
  Seen now;
  now.currentFrame = currentFrame();
  now.playState = control_->Action();
  now.frameCount = frameCount();
  now.gifSize = gifSize();
  now.loops = loops();
  now.loopCount = loopCount();
  now.loopsRemaining = loopsRemaining();
  now.stretch = control_->Stretch();
  now.autoSize = autoSize();
  now.mirrored = mirrored();
  now.delayAnimation = control_->DelayAnimation();
  now.minFrameDelay = minFrameDelay();
  now.steppedDelay = steppedDelay();
  now.speed = speed();
  now.offsetX = offsetX();
  now.offsetY = offsetY();
  now.backColor = backColor();
  now.backStyle = control_->BackStyle();
  now.mousePointer = mousePointer();

  if (now.gifSize != seen_.gifSize || now.stretch != seen_.stretch || now.autoSize != seen_.autoSize) updateGeometry();

    // Each field is marked as reported before its signal goes out, so that a
    // handler that changes more (and syncs again) sees no stale difference.
#define QM_REPORT(field, emission) \
  if (now.field != seen_.field) {  \
    seen_.field = now.field;       \
    emission;                      \
    if (!self) return;             \
  }
  QM_REPORT(currentFrame, emit currentFrameChanged(now.currentFrame))
  if (now.playState != seen_.playState) {
    const bool begun = seen_.playState == NotRunning && now.playState == Running;
    seen_.playState = now.playState;
    emit playStateChanged(static_cast<PlayState>(now.playState));
    if (!self) return;
    if (begun) {
      emit started();
      if (!self) return;
    }
  }
  QM_REPORT(frameCount, emit frameCountChanged(now.frameCount))
  QM_REPORT(gifSize, emit gifSizeChanged())
  QM_REPORT(loops, emit loopsChanged(now.loops))
  QM_REPORT(loopCount, emit loopCountChanged(now.loopCount))
  QM_REPORT(loopsRemaining, emit loopsRemainingChanged(now.loopsRemaining))
  QM_REPORT(stretch, emit stretchChanged(static_cast<StretchMode>(now.stretch)))
  QM_REPORT(autoSize, emit autoSizeChanged(now.autoSize))
  QM_REPORT(mirrored, emit mirroredChanged(static_cast<MirrorStyle>(now.mirrored)))
  QM_REPORT(delayAnimation, emit delayAnimationChanged(static_cast<DelayMode>(now.delayAnimation)))
  QM_REPORT(minFrameDelay, emit minFrameDelayChanged(now.minFrameDelay))
  QM_REPORT(steppedDelay, emit steppedDelayChanged(now.steppedDelay))
  QM_REPORT(speed, emit speedChanged(now.speed))
  QM_REPORT(offsetX, emit offsetXChanged(now.offsetX))
  QM_REPORT(offsetY, emit offsetYChanged(now.offsetY))
  QM_REPORT(backColor, emit backColorChanged(now.backColor))
  QM_REPORT(backStyle, emit backStyleChanged(static_cast<BackStyle>(now.backStyle)))
  QM_REPORT(mousePointer, emit mousePointerChanged(now.mousePointer))
#undef QM_REPORT
}

void UcAniGifWidget::ScheduleSync() {
  if (syncQueued_) return;
  syncQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        syncQueued_ = false;
        SyncState();
      },
      Qt::QueuedConnection);
}

void UcAniGifWidget::setAutoSize(bool v) {
  Changing([&] { control_->SetAutoSize(v); });
}
void UcAniGifWidget::setStretch(int v) {
  Changing([&] { control_->SetStretch(v); });
}
void UcAniGifWidget::setMinFrameDelay(int v) {
  Changing([&] { control_->SetMinFrameDelay(v); });
}
void UcAniGifWidget::setMirrored(int v) {
  Changing([&] { control_->SetMirrored(v); });
}
void UcAniGifWidget::setAction(int v) {
  Changing([&] { control_->SetAction(v); });
}
void UcAniGifWidget::setDelayAnimation(int v) {
  Changing([&] { control_->SetDelayAnimation(v); });
}
void UcAniGifWidget::setMousePointer(int v) {
  Changing([&] { control_->SetMousePointer(v); });
}
void UcAniGifWidget::setOffsetX(int v) {
  Changing([&] { control_->SetOffsetX(v); });
}
void UcAniGifWidget::setOffsetY(int v) {
  Changing([&] { control_->SetOffsetY(v); });
}
void UcAniGifWidget::setBackColor(uint v) {
  Changing([&] { control_->SetBackColor(v); });
}
QColor UcAniGifWidget::backgroundColor() const { return QColor(OleToRgb(backColor()) | 0xFF000000u); }

void UcAniGifWidget::setBackColor(const QColor& color) {
  if (!color.isValid()) return;
  setBackColor(RgbToOle(color.rgb() & 0xFFFFFFu));
}

void UcAniGifWidget::setBackStyle(int v) {
  Changing([&] { control_->SetBackStyle(v); });
}
void UcAniGifWidget::setSteppedDelay(int v) {
  Changing([&] { control_->SetSteppedDelay(v); });
}

void UcAniGifWidget::setLoops(int v) {
  Changing([&] {
    try {
      control_->SetLoops(v);
      lastError_ = 0;
    } catch (const ControlError& e) {
      lastError_ = e.number();
    }
  });
}

void UcAniGifWidget::setSpeed(int percent) {
  Changing([&] { control_->SetSpeedPercent(percent); });
}

void UcAniGifWidget::setPaused(bool paused) {
  if (paused) {
    if (playState() == Running) setAction(PauseAction);
  } else if (playState() == Paused) {
    setAction(PlayAction);
  }
}

int UcAniGifWidget::loopCount() const {
  if (control_->CurrentFrame() == 0) return 0;
  const int n = control_->Loops();
  return n == 0 ? -1 : n - 1;
}

QSize UcAniGifWidget::gifSize() const {
  if (control_->CurrentFrame() == 0) return {};
  const gif::ImageInfo& info = control_->State().g.Info;
  return {info.GifWidth, info.GifHeight};
}

bool UcAniGifWidget::jumpToFrame(int frameNumber) {
  bool ok = false;
  Changing([&] { ok = control_->JumpToFrame(frameNumber); });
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
  if (!control_->PaintCurrentFrameUnscaled(*black) || !control_->PaintCurrentFrameUnscaled(*white)) return {};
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
  switch (control_->Stretch()) {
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
  const int mode = control_->Stretch();
  return !gifSize().isEmpty() && (mode == ScaleToFit || mode == ShrinkToFit);
}

int UcAniGifWidget::heightForWidth(int width) const {
  const QSize g = gifSize();
  if (!hasHeightForWidth() || width < 0) return -1;
  if (control_->Stretch() == ShrinkToFit && width >= g.width()) return g.height();
  return std::max(1, render::RoundHalfEven(static_cast<double>(width) * g.height() / g.width()));
}

void UcAniGifWidget::Fail(LoadError reason, const QString& message) {
  loadError_ = reason;
  errorString_ = message;
  emit error(reason, message);
}

void UcAniGifWidget::Succeeded() {
  loadError_ = NoError;
  errorString_.clear();
}

void UcAniGifWidget::Fail(const LoadOutcome& outcome, const QString& what) {
  const LoadReport report = DescribeLoad(outcome);
  Fail(static_cast<LoadError>(report.kind), Prefixed(what, QString::fromStdString(report.text)));
}

bool UcAniGifWidget::LoadBytesReporting(const QByteArray& bytes, const QString& what) {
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

bool UcAniGifWidget::LoadFileReporting(const QString& name) {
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

void UcAniGifWidget::StartRemote(const QString& path) {
  ++loadSerial_;
  if (path.isEmpty()) return;
  QPointer<UcAniGifWidget> self(this);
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

bool UcAniGifWidget::loadFile(const QString& fileName) { return LoadFileReporting(fileName); }

void UcAniGifWidget::loadRemote(const QString& path) { StartRemote(path); }

struct UcAniGifWidget::FileLoadOutcome {
  QString path;
  LoadOutcome read;  // why the file could not be read (when not parsed)
  QString qtError;   // Qt's words for a resource that could not be opened
  bool parsed = false;
  ucAniGIF::ParsedGif gif;
};

UcAniGifWidget::FileLoadOutcome UcAniGifWidget::ReadAndParse(const QString& name) {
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
  const uint64_t serial = ++loadSerial_;
  fileLoadSerial_ = serial;
  // The promise is shared so that the pool's copyable task can own it; the
  // watcher is a child, so a widget that is gone receives nothing.
  auto promise = std::make_shared<QPromise<FileLoadOutcome>>();
  auto* watcher = new QFutureWatcher<FileLoadOutcome>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, serial] {
    watcher->deleteLater();
    QFuture<FileLoadOutcome> future = watcher->future();
    if (future.resultCount() == 0) return;
    FinishFileLoad(serial, future.takeResult());
  });
  watcher->setFuture(promise->future());
  promise->start();
  QThreadPool::globalInstance()->start([promise, fileName] {
    promise->addResult(ReadAndParse(fileName));
    promise->finish();
  });
}

void UcAniGifWidget::FinishFileLoad(uint64_t serial, FileLoadOutcome&& outcome) {
  // A newer load of any kind, or cancelLoad(), has given this one up.
  if (serial != fileLoadSerial_) return;
  fileLoadSerial_ = 0;
  if (serial != loadSerial_) return;
  QPointer<UcAniGifWidget> self(this);
  if (!outcome.parsed) {
    if (!outcome.qtError.isEmpty()) {
      Fail(ReadError, Prefixed(outcome.path, outcome.qtError));
    } else {
      Fail(outcome.read, outcome.path);
    }
    if (self) emit loadFinished(false);
    return;
  }
  LoadOutcome loaded;
  Changing([&] { loaded = control_->LoadParsed(std::move(outcome.gif)); });
  if (!self) return;
  if (loaded.Ok()) {
    Succeeded();
  } else {
    Fail(loaded, outcome.path);
    if (!self) return;
  }
  emit loadFinished(loaded.Ok());
}

bool UcAniGifWidget::loadBytes(const QByteArray& bytes) { return LoadBytesReporting(bytes, QStringLiteral("data")); }

void UcAniGifWidget::setFileName(const QString& fileName) {
  QPointer<UcAniGifWidget> self(this);
  const bool changed = fileName != fileName_;
  fileName_ = fileName;
  device_ = nullptr;
  if (!source_.isEmpty()) {
    source_.clear();
    emit sourceChanged(source_);
    if (!self) return;
  }
  if (changed) {
    emit fileNameChanged(fileName_);
    if (!self) return;
  }
  if (fileName.isEmpty()) {
    // Clearing the name in a designer clears the picture; at run time the
    // control has no way to unload, and nothing is loaded.
    if (!control_->IsUserMode()) Changing([&] { control_->SetAnimatedGIF(nullptr); });
    return;
  }
  LoadFileReporting(fileName);
}

bool UcAniGifWidget::setDevice(QIODevice* device) {
  QPointer<UcAniGifWidget> self(this);
  device_ = device;
  if (!fileName_.isEmpty()) {
    fileName_.clear();
    emit fileNameChanged(fileName_);
    if (!self) return false;
  }
  if (!source_.isEmpty()) {
    source_.clear();
    emit sourceChanged(source_);
    if (!self) return false;
  }
  const QString what = QStringLiteral("device");
  if (!device) {
    Fail(ReadError, Prefixed(what, QStringLiteral("no device")));
    return false;
  }
  bool opened = false;
  if (!device->isOpen()) {
    if (!device->open(QIODevice::ReadOnly)) {
      Fail(ReadError, Prefixed(what, device->errorString()));
      return false;
    }
    opened = true;
  } else if (!device->isReadable()) {
    Fail(ReadError, Prefixed(what, QStringLiteral("not open for reading")));
    return false;
  }
  if (!device->isSequential() && device->size() - device->pos() > gif::kMaxGifBytes) {
    if (opened) device->close();
    Fail(TooLarge, Prefixed(what, QString::fromLatin1(gif::FileReadStatusText(gif::FileReadStatus::TooLarge))));
    return false;
  }
  const QByteArray bytes = device->readAll();
  if (opened) device->close();
  return LoadBytesReporting(bytes, what);
}

void UcAniGifWidget::setSource(const QUrl& url) {
  QPointer<UcAniGifWidget> self(this);
  device_ = nullptr;
  if (!fileName_.isEmpty()) {
    fileName_.clear();
    emit fileNameChanged(fileName_);
    if (!self) return;
  }
  if (url != source_) {
    source_ = url;
    emit sourceChanged(source_);
    if (!self) return;
  }
  if (url.isEmpty()) {
    cancelLoad();
    return;
  }
  if (remoteLoading_) control_->CancelRemoteLoad();
  StartRemote(url.isLocalFile() ? url.toString() : url.toString(QUrl::FullyEncoded));
}

void UcAniGifWidget::cancelLoad() {
  fileLoadSerial_ = 0;
  if (inRemoteComplete_) {
    cancelRequested_ = true;
    return;
  }
  if (!remoteLoading_) return;
  control_->CancelRemoteLoad();
  remoteLoading_ = false;
}

QVector<QRgb> UcAniGifWidget::colorTable(int frameIndex, bool* ok) {
  PaletteArray a;
  bool result = false;
  try {
    result = control_->GetPalette(frameIndex, a);
    lastError_ = 0;
  } catch (const ControlError& e) {
    lastError_ = e.number();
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
  return control_->SetPalette(frameIndex, a);
}

QImage UcAniGifWidget::snapshot() const {
  PicturePtr pic = control_->AnimatedGIF();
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

bool UcAniGifWidget::SetBackColor(uint32_t oleColor) {
  if (!IsAcceptedBackColor(oleColor)) return false;
  backColorOle_ = oleColor;
  return true;
}

void UcAniGifWidget::SetOwnBackStyle(int style) {
  ownBackStyle_ = style;
  UpdateOpaque();
}

void UcAniGifWidget::UpdateOpaque() {
  // Qt paints what is behind a child that is not opaque before the child's
  // paint; a paint that sets every pixel itself makes that work wasted.
  const bool opaque = ownBackStyle_ == 1 || PaintsOpaque();
  if (testAttribute(Qt::WA_OpaquePaintEvent) != opaque) setAttribute(Qt::WA_OpaquePaintEvent, opaque);
  UpdateDirect(opaque);
}

void UcAniGifWidget::setDirectOutput(DirectOutputFactory factory) {
  directFactory_ = std::move(factory);
  if (direct_) {
    // Back to plain painting: the native window goes with its output (later:
    // this may run inside the window's own paint).
    directOutput_.reset();
    direct_->hide();
    direct_->deleteLater();
    direct_ = nullptr;
    update();
  }
  UpdateOpaque();
}

bool UcAniGifWidget::presentsDirectly() const { return direct_ && direct_->isVisible(); }

void UcAniGifWidget::UpdateDirect(bool opaque) {
  if (!directFactory_) return;
  // Made once the widget shows, so that no native window is made early for
  // the widget's top level.
  if (!direct_ && opaque && isVisible()) {
    auto* view = new DirectView(this);
    view->setGeometry(rect());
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
  if (direct_->geometry() != rect()) direct_->setGeometry(rect());
  // Hidden, the widget's own paint shows again, over its parent.
  if (direct_->isHidden() == opaque) direct_->setVisible(opaque);
}

void UcAniGifWidget::PresentDirect(const QRegion& asked) {
  // The parts of the last refresh, when this paint is just for them.
  std::vector<QRect> parts;
  if (asked == QRegion(directAsked_)) parts.swap(directParts_);
  directParts_.clear();
  directAsked_ = QRect();
  if (!(ownBackStyle_ == 1 || PaintsOpaque())) {
    // Changed since the last refresh: the widget paints it over its parent.
    UpdateOpaque();
    update();
    return;
  }
  const QRect area = asked.boundingRect().intersected(rect());
  if (area.isEmpty()) return;
  if (parts.size() > 1 && PresentKeptParts(area, parts)) return;
  // Just the asked-for part, as an image of its own: a window server puts a
  // whole image as one plain copy, where a part of a wider one is clipped
  // and copied through a scratch pixmap.
  QImage image = directOutput_->Image(area.size());
  if (image.isNull()) {
    setDirectOutput(nullptr);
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

bool UcAniGifWidget::PresentKeptParts(const QRect& area, const std::vector<QRect>& parts) {
  const auto covers = [&](const render::Presented* kept) {
    return kept && kept->screenReady && kept->put && kept->put->BitCount() == 32 &&
           QRect(kept->rect.x, kept->rect.y, kept->rect.w, kept->rect.h).contains(area);
  };
  if (!covers(control_->KeptForPaint(width(), height())) || !EnsureBacking()) return false;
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
      setDirectOutput(nullptr);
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

bool UcAniGifWidget::SetMousePointer(int32_t pointer) {
  if (!IsKnownMousePointer(pointer)) return false;
  pointer_ = static_cast<int16_t>(pointer);
  ApplyCursor();
  return true;
}

bool UcAniGifWidget::SetMouseIcon(PicturePtr icon) {
  if (icon) {
    QPixmap pm;
    if (!pm.loadFromData(icon->imageBytes.data(), static_cast<uint>(icon->imageBytes.size()))) return false;
  }
  icon_ = std::move(icon);
  ApplyCursor();
  return true;
}

void UcAniGifWidget::ApplyCursor() {
  QPixmap pm;
  const bool iconUsable = pointer_ == kCustomMousePointer && icon_ &&
                          pm.loadFromData(icon_->imageBytes.data(), static_cast<uint>(icon_->imageBytes.size()));
  switch (const CursorShape shape = CursorFor(pointer_, iconUsable)) {
    case CursorShape::Custom:
      setCursor(QCursor(pm));
      break;
    case CursorShape::Default:
      unsetCursor();
      break;
    case CursorShape::Unchanged:
      break;
    default:
      setCursor(QtShape(shape));
      break;
  }
}

void UcAniGifWidget::Refresh() {
  UpdateOpaque();
  if (control_ && presentsDirectly()) {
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
        control_ ? control_->PendingDirtyRect() : render::PresentRect{0, 0, width(), height()};
    if (!r.Empty()) update(QRect(r.x, r.y, r.w, r.h));
  }
  // The control may have changed state without an event (a direct call
  // through control()): reported once the event loop comes back.
  ScheduleSync();
}

void UcAniGifWidget::PropertyNotify(std::string_view name) {
  emit propertyChanged(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  ScheduleSync();
}

bool UcAniGifWidget::PaintsOpaque() const { return PaintCoversFace(*control_, width(), height()); }

bool UcAniGifWidget::EnsureBacking() {
  const int w = width();
  const int h = height();
  if (w < 1 || h < 1) return false;
  if (!backing_ || backing_->Width() != w || backing_->Height() != h)
    backing_ = render::Surface::Create(w, h, 32, true);
  return backing_ != nullptr;
}

void UcAniGifWidget::PaintOpaque(QPainter& p, const QRect& area, const QRegion& region) {
  const int w = width();
  const int h = height();
  // An opaque surface shows its background colour where the control
  // paints nothing. Only the asked-for part is drawn, and under a kept
  // picture that covers its part nothing is filled or copied: the picture
  // is drawn straight from where it is kept, one copy per frame.
  if (area.isEmpty()) return;
  // Painted where Qt keeps the window's picture when it can be, else on a
  // scratch surface drawn from afterwards.
  const std::unique_ptr<render::Surface> direct = DirectTarget(p, *this, region);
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
    // Kept pictures for the screen carry that top byte already.
    const QImage frame(kept->put->Bits(), kept->rect.w, kept->rect.h, static_cast<qsizetype>(kept->put->Stride()),
                       QImage::Format_RGB32);
    p.drawImage(part, frame, part.translated(-at.topLeft()));
  }
}

void UcAniGifWidget::paintEvent(QPaintEvent* event) {
  const int w = width();
  const int h = height();
  if (w < 1 || h < 1) return;
  const bool opaque = ownBackStyle_ == 1 || PaintsOpaque();
  if (!opaque && testAttribute(Qt::WA_OpaquePaintEvent)) {
    // Changed since the last refresh: what is behind was not painted this
    // time, so the whole widget is painted again over it.
    UpdateOpaque();
    update();
    return;
  }
  QPainter p(this);
  if (opaque) {
    PaintOpaque(p, event->rect().intersected(rect()), event->region());
  } else {
    // A transparent surface without a window: the parent shows wherever
    // the control leaves the surface as it was.
    if (!EnsureBacking()) return;
    if (!backingWhite_ || backingWhite_->Width() != w || backingWhite_->Height() != h) {
      backingWhite_ = render::Surface::Create(w, h, 32, true);
      if (!backingWhite_) return;
    }
    render::FillRect(*backing_, 0, 0, w, h, 0u);
    render::FillRect(*backingWhite_, 0, 0, w, h, 0xFFFFFFu);
    control_->UserControl_Paint(*backing_);
    control_->UserControl_Paint(*backingWhite_);
    p.drawImage(0, 0, CombinedImage(*backing_, *backingWhite_));
  }
  if (control_->CurrentFrame() != 0) ReportFirstPaint();
}

void UcAniGifWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  control_->UserControl_Resize();
  UpdateOpaque();
}

void UcAniGifWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Changing([&] { control_->UserControl_Show(); });
  UpdateOpaque();
}

void UcAniGifWidget::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  Changing([&] { control_->UserControl_Hide(); });
}

void UcAniGifWidget::mousePressEvent(QMouseEvent* event) {
  pressedInside_ = true;
  const QPointF p = event->position();
  control_->UserControl_MouseDown(forms::ButtonMask(event->buttons() | event->button()),
                                  forms::ShiftMask(event->modifiers()), static_cast<float>(p.x()),
                                  static_cast<float>(p.y()));
}

void UcAniGifWidget::mouseReleaseEvent(QMouseEvent* event) {
  const QPointF p = event->position();
  control_->UserControl_MouseUp(forms::ButtonMask(event->button()), forms::ShiftMask(event->modifiers()),
                                static_cast<float>(p.x()), static_cast<float>(p.y()));
  if (pressedInside_ && rect().contains(p.toPoint())) {
    pressedInside_ = false;
    control_->UserControl_Click();
  }
}

void UcAniGifWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPointF p = event->position();
  control_->UserControl_MouseMove(forms::ButtonMask(event->buttons()), forms::ShiftMask(event->modifiers()),
                                  static_cast<float>(p.x()), static_cast<float>(p.y()));
}

}  // namespace qm
