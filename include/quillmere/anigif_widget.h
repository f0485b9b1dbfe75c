// ucAniGIF as a Qt widget: the widget is the control's surface, its members
// are reachable as Qt properties, slots and signals as well as through control().
//
// Two faces share the one control. The control's own names (loadFile,
// setAction, frameChanged, propertyChanged ...) keep their meaning. Beside
// them the widget speaks Qt's idiom: typed enums, a NOTIFY signal for every
// property that can change (emitted only when the value really changed),
// size hints, file/device/URL sources with error texts, and playback in
// QMovie's words. Frame numbers are 1-based throughout, as the control counts.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVector>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "quillmere/anigif_export.h"

class QIODevice;

namespace qm {

// The control, its surface and the Qt services behind the widget. Their
// headers are the control's own (control/ucanigif.h and what it includes),
// not part of this installed API; docs/qt_widget.md says who may use them.
class ucAniGIF;
class IControlSurface;
class QtTimerService;
class QtAsyncReader;
class UcAniGifWidgetPrivate;

// The control's surface is the private part's: its members (Refresh,
// BackColor, SetEnabled ...) are the control's business, not the widget's API
// beside refresh(), backColor(), setEnabled(). controlSurface() reaches it.
class QM_ANIGIF_EXPORT UcAniGifWidget : public QWidget {
  Q_OBJECT
  // The control's own properties, typed where the values have names.
  Q_PROPERTY(int currentFrame READ currentFrame NOTIFY currentFrameChanged)
  Q_PROPERTY(bool autoSize READ autoSize WRITE setAutoSize NOTIFY autoSizeChanged)
  Q_PROPERTY(int frameCount READ frameCount NOTIFY frameCountChanged)
  Q_PROPERTY(int actualWidth READ actualWidth NOTIFY gifSizeChanged)
  Q_PROPERTY(int actualHeight READ actualHeight NOTIFY gifSizeChanged)
  Q_PROPERTY(StretchMode stretch READ stretch WRITE setStretch NOTIFY stretchChanged)
  Q_PROPERTY(int minFrameDelay READ minFrameDelay WRITE setMinFrameDelay NOTIFY minFrameDelayChanged)
  Q_PROPERTY(int loops READ loops WRITE setLoops NOTIFY loopsChanged)
  Q_PROPERTY(int loopsRemaining READ loopsRemaining NOTIFY loopsRemainingChanged)
  Q_PROPERTY(MirrorStyle mirrored READ mirrored WRITE setMirrored NOTIFY mirroredChanged)
  Q_PROPERTY(int action READ action WRITE setAction NOTIFY playStateChanged DESIGNABLE false STORED false)
  Q_PROPERTY(DelayMode delayAnimation READ delayAnimation WRITE setDelayAnimation NOTIFY delayAnimationChanged)
  Q_PROPERTY(int mousePointer READ mousePointer WRITE setMousePointer NOTIFY mousePointerChanged)
  Q_PROPERTY(int offsetX READ offsetX WRITE setOffsetX NOTIFY offsetXChanged)
  Q_PROPERTY(int offsetY READ offsetY WRITE setOffsetY NOTIFY offsetYChanged)
  // A QColor for Designer and QML; backColor() reads the control's OLE value
  // (system colours too), backgroundColor() what it shows as.
  Q_PROPERTY(QColor backColor READ backgroundColor WRITE setBackColor NOTIFY backColorChanged)
  Q_PROPERTY(BackStyle backStyle READ backStyle WRITE setBackStyle NOTIFY backStyleChanged)
  Q_PROPERTY(int steppedDelay READ steppedDelay WRITE setSteppedDelay NOTIFY steppedDelayChanged)
  // Qt's idiom.
  Q_PROPERTY(QString fileName READ fileName WRITE setFileName NOTIFY fileNameChanged)
  Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged DESIGNABLE false)
  Q_PROPERTY(PlayState playState READ playState NOTIFY playStateChanged)
  Q_PROPERTY(int speed READ speed WRITE setSpeed NOTIFY speedChanged)
  Q_PROPERTY(int loopCount READ loopCount NOTIFY loopCountChanged)
  Q_PROPERTY(QSize gifSize READ gifSize NOTIFY gifSizeChanged)

 public:
  // How the picture takes the widget's area (the control's Stretch 0..4).
  enum StretchMode {
    NoStretch = 0,      // drawn at its size from the top left; the widget keeps its size
    ScaleToFit = 1,     // scaled up or down to fit, aspect kept
    StretchToFill = 2,  // stretched over the whole area
    ShrinkToFit = 3,    // scaled down to fit when larger, aspect kept; never enlarged
    ActualSize = 4,     // drawn at its size; with autoSize the widget takes that size
  };
  Q_ENUM(StretchMode)
  // Bit 1 flips left to right, bit 2 top to bottom.
  enum MirrorStyle { NoMirror = 0, MirrorLeftRight = 1, MirrorTopBottom = 2, MirrorBoth = 3 };
  Q_ENUM(MirrorStyle)
  // What `action` reads.
  enum PlayState { NotRunning = 0, Running = 1, Paused = 2 };
  Q_ENUM(PlayState)
  // What `action` takes.
  enum Action { StopAction = 0, PlayAction = 1, PauseAction = 2, StepAction = 3, RestartAction = 4 };
  Q_ENUM(Action)
  // When frames 2..N are built after a load, and whether playing starts.
  enum DelayMode {
    BuildAllThenPlay = 0,           // every frame built during the load, then playing
    BuildInBackground = 1,          // frame 1 shown at once, the rest built on a short timer, then playing
    BuildInBackgroundStopped = 2,   // as 1, but stays stopped on frame 1
    BuildInBackgroundStopped3 = 3,  // the same as 2
  };
  Q_ENUM(DelayMode)
  enum BackStyle { Transparent = 0, Opaque = 1 };
  Q_ENUM(BackStyle)
  // Why a load failed.
  enum LoadError {
    NoError = 0,
    FileNotFound,   // no such file
    ReadError,      // not a regular file, no permission, an I/O error, a device that cannot be read
    NotAGif,        // empty, or no GIF87a/GIF89a signature
    NoUsableFrame,  // a GIF signature but no frame the control can show
    TooLarge,       // a file of 2 GiB or more, a remote body over its limit, frames too large to hold
    NetworkError,   // the remote read failed: the reader's own words
  };
  Q_ENUM(LoadError)

  explicit UcAniGifWidget(QWidget* parent = nullptr);
  ~UcAniGifWidget() override;

  // The control with its own member names.
  ucAniGIF& control();
  const ucAniGIF& control() const;

  // Design mode of the container (no run-mode flag when unset).
  void setUserMode(std::optional<bool> mode);
  // Container units per pixel (1 for a pixel container, 15 for twips).
  void setContainerScale(double unitsPerPixel);
  QtTimerService& timerService();

  // Shows paints in a native window without Qt's backing store: a platform
  // that can put a whole image straight into a window gives one.
  class DirectOutput {
   public:
    virtual ~DirectOutput() = default;
    // An image of `size` (at most the window's) to paint into, free to
    // write; null when none can be had. A paint of several parts asks for
    // one per part, each shown before the next is asked for.
    virtual QImage Image(QSize size) = 0;
    // Shows the whole image last given with its top left at `at` in the
    // window, by the end of the paint at the latest.
    virtual void Show(QPoint at) = 0;
    // Every part of the paint has been shown: what is held back goes out.
    virtual void EndPaint() {}
  };
  // Gives the output for a native window, or null when that window cannot
  // take one (another platform, no shared memory).
  using DirectOutputFactory = std::function<std::unique_ptr<DirectOutput>(QWidget& window)>;
  // While the widget's paint covers it opaquely, it is shown through a
  // native child window of its own with the output `factory` gives for it;
  // otherwise (and with no factory, or none given) painted as any widget.
  // Set it before the widget is first shown; a null factory goes back to
  // plain painting (before the widget moves into a graphics scene).
  void setDirectOutput(DirectOutputFactory factory);
  // True while the picture is shown through the native child window.
  bool presentsDirectly() const;
  QtAsyncReader& asyncReader();
  // The last error number a Qt-style setter swallowed (0 for none).
  int lastError() const;

  int currentFrame() const;
  bool autoSize() const;
  void setAutoSize(bool v);
  int frameCount() const;
  int actualWidth() const;
  int actualHeight() const;
  StretchMode stretch() const;
  void setStretch(int v);
  void setStretch(StretchMode v) { setStretch(static_cast<int>(v)); }
  int minFrameDelay() const;
  void setMinFrameDelay(int v);
  int loops() const;
  void setLoops(int v);
  int loopsRemaining() const;
  // The style without the control's transient "frame 1 already mirrored"
  // marker; control().Mirrored() reads it as stored.
  MirrorStyle mirrored() const;
  void setMirrored(int v);
  void setMirrored(MirrorStyle v) { setMirrored(static_cast<int>(v)); }
  int action() const;
  void setAction(int v);
  void setAction(Action v) { setAction(static_cast<int>(v)); }
  DelayMode delayAnimation() const;
  void setDelayAnimation(int v);
  void setDelayAnimation(DelayMode v) { setDelayAnimation(static_cast<int>(v)); }
  int mousePointer() const;
  void setMousePointer(int v);
  int offsetX() const;
  void setOffsetX(int v);
  int offsetY() const;
  void setOffsetY(int v);
  uint backColor() const;
  void setBackColor(uint v);
  // The colour the OLE value shows as (a system colour resolved), opaque.
  QColor backgroundColor() const;
  // An RGB colour; its alpha is ignored. An invalid colour changes nothing.
  void setBackColor(const QColor& color);
  void setBackgroundColor(const QColor& color) { setBackColor(color); }
  BackStyle backStyle() const;
  void setBackStyle(int v);
  void setBackStyle(BackStyle v) { setBackStyle(static_cast<int>(v)); }
  int steppedDelay() const;
  void setSteppedDelay(int v);

  // Sources. Each reports a failure through lastLoadError(),
  // lastErrorString() and error(); a failed load leaves the control as the
  // control's own loading members leave it.
  QString fileName() const;
  // Loads a file (a Qt resource path ":/..." too). In design mode an empty
  // name clears the picture; at run time it loads nothing.
  void setFileName(const QString& fileName);
  // Reads what the device holds now, opening it for reading when closed.
  bool setDevice(QIODevice* device);
  QIODevice* device() const;
  // An http, https or file URL, or a local path: read asynchronously with
  // loadProgress, then remoteLoadComplete (cancelLoad() there refuses it)
  // and the load, or error() and remoteLoadFailure.
  QUrl source() const;
  void setSource(const QUrl& url);
  bool isLoading() const;
  LoadError lastLoadError() const;
  QString lastErrorString() const;

  // Playback in QMovie's words.
  PlayState playState() const;
  PlayState state() const { return playState(); }
  // A GIF is loaded (at least one frame).
  bool isValid() const;
  // The frame shown, counted from 1 as the control counts (QMovie counts
  // from 0); 0 when nothing is loaded.
  int currentFrameNumber() const { return currentFrame(); }
  // Percent of the GIF's pace: every interval, after MinFrameDelay (and
  // SteppedDelay) applied, is scaled by 100 / speed; clamped to 1..10000.
  // Applies from the next frame.
  int speed() const;
  void setSpeed(int percent);
  // Repeats after the first pass, as QMovie counts them: -1 for ever
  // (loops 0), else loops - 1; 0 when nothing is loaded.
  int loopCount() const;
  // The GIF's extent in pixels; empty when nothing is loaded.
  QSize gifSize() const;
  // Built frame k (1-based), composed as the animation shows it; a running
  // animation goes on from k, a stopped one is paused there.
  Q_INVOKABLE bool jumpToFrame(int frameNumber);
  // What is on screen at the GIF's size: the composed current frame, mirrored
  // as shown, 32-bit with transparent pixels at alpha 0. Null when nothing is loaded.
  Q_INVOKABLE QImage currentImage() const;
  Q_INVOKABLE QPixmap currentPixmap() const { return QPixmap::fromImage(currentImage()); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

  Q_INVOKABLE bool loadFile(const QString& fileName);
  // loadFile without blocking: the file is read and parsed on a pool thread,
  // then loaded here; loadFinished tells the outcome (after error() when it
  // failed). Any other load, cancelLoad() or the widget's end gives it up
  // without a signal. The control keeps showing what it shows until then.
  Q_INVOKABLE void loadFileAsync(const QString& fileName);
  Q_INVOKABLE void loadRemote(const QString& path);
  Q_INVOKABLE bool loadBytes(const QByteArray& bytes);
  // Frame k's colour table (the global table for frame 0), entries as the
  // control's GetPalette/SetPalette take them.
  Q_INVOKABLE QVector<QRgb> colorTable(int frameIndex, bool* ok = nullptr);
  Q_INVOKABLE bool setColorTable(int frameIndex, const QVector<QRgb>& entries);
  // QWidget's palette, as Designer forms and style code set it; the colour
  // table members under their former names call the ones above.
  using QWidget::palette;
  using QWidget::setPalette;
  QVector<QRgb> palette(int frameIndex, bool* ok = nullptr) { return colorTable(frameIndex, ok); }
  bool setPalette(int frameIndex, const QVector<QRgb>& entries) { return setColorTable(frameIndex, entries); }
  Q_INVOKABLE bool cacheColorTables();
  Q_INVOKABLE bool restoreColorTables(bool releaseCache);
  // The current frame as the snapshot picture shows it: the frame's own
  // pixels and colour table, its transparent index at alpha 0.
  Q_INVOKABLE QImage snapshot() const;

  // Memory budgets of the whole process, shared by every widget (as
  // QPixmapCache::setCacheLimit is): decoded frames (widgets showing the
  // same GIF bytes share them, counted once) and kept pictures at the
  // output size. Past a budget, hidden widgets and then the least recently
  // shown give memory back: their frames stay compressed and are decoded a
  // few at a time, their kept pictures are dropped. Pixels and timing stay
  // the same. Defaults: 512 MiB of frames, 128 MiB of pictures.
  static void setProcessFrameBudget(qint64 bytes);
  static qint64 processFrameBudget();
  static void setProcessPictureBudget(qint64 bytes);
  static qint64 processPictureBudget();

  // The control's surface, as the control and a host's tests see it.
  IControlSurface& controlSurface();
  const IControlSurface& controlSurface() const;

 public slots:
  void refresh();
  void play() { setAction(PlayAction); }
  void pause() { setAction(PauseAction); }
  void stop() { setAction(StopAction); }
  void step() { setAction(StepAction); }
  void restart() { setAction(RestartAction); }
  // Starts a stopped animation from frame 1, resumes a paused one.
  void start() { setAction(PlayAction); }
  // Pauses a running animation, or resumes a paused one.
  void setPaused(bool paused);
  // Inside a remoteLoadComplete handler: the GIF is not loaded. Elsewhere:
  // drops the remote read under way, with no further signal.
  void cancelLoad();

 signals:
  // The control's events.
  void clicked();
  void mouseDown(short button, short shift, float x, float y);
  void mouseUp(short button, short shift, float x, float y);
  void mouseMoved(short button, short shift, float x, float y);
  void loopsEnded();
  void frameChanged(int frameIndex, bool viaTimer);
  // A remote GIF passed its signature check; the size is the header's, in
  // container units. Call cancelLoad() in the handler to refuse it.
  void remoteLoadComplete(QSizeF gifSize);
  void remoteLoadFailure();
  void loadFinished(bool ok);
  // The control's change notification, with the name it saves under.
  void propertyChanged(const QString& name);

  // NOTIFY signals: emitted once per real change of the value.
  void currentFrameChanged(int frame);
  void autoSizeChanged(bool autoSize);
  void frameCountChanged(int count);
  void gifSizeChanged();
  void stretchChanged(qm::UcAniGifWidget::StretchMode mode);
  void minFrameDelayChanged(int ms);
  void loopsChanged(int loops);
  void loopsRemainingChanged(int remaining);
  void mirroredChanged(qm::UcAniGifWidget::MirrorStyle style);
  void delayAnimationChanged(qm::UcAniGifWidget::DelayMode mode);
  void mousePointerChanged(int pointer);
  void offsetXChanged(int offset);
  void offsetYChanged(int offset);
  void backColorChanged(uint color);
  void backStyleChanged(qm::UcAniGifWidget::BackStyle style);
  void steppedDelayChanged(int ms);
  void fileNameChanged(const QString& fileName);
  void sourceChanged(const QUrl& source);
  void playStateChanged(qm::UcAniGifWidget::PlayState state);
  void speedChanged(int percent);
  void loopCountChanged(int count);

  // Playback and loading in Qt's words.
  void started();   // a stopped animation began to play
  void finished();  // the loop count ran out (after loopsEnded)
  void loadProgress(qint64 bytesReceived, qint64 bytesTotal);
  void error(qm::UcAniGifWidget::LoadError reason, const QString& message);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  friend class UcAniGifWidgetPrivate;
  std::unique_ptr<UcAniGifWidgetPrivate> d_;
};

}  // namespace qm
