// ucAniGIF as a Qt widget: the widget is the control's surface, its members
// are reachable as Qt properties, slots and signals as well as through control().
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVector>
#include <QWidget>
#include <memory>
#include <optional>

#include "control/ucanigif.h"
#include "host/control_surface.h"
#include "host/qt/async_reader.h"
#include "host/qt/qt_timer_service.h"
#include "host/surface_rules.h"

namespace qm {

class UcAniGifWidget : public QWidget, public IControlSurface {
  Q_OBJECT
  Q_PROPERTY(int currentFrame READ currentFrame)
  Q_PROPERTY(bool autoSize READ autoSize WRITE setAutoSize)
  Q_PROPERTY(int frameCount READ frameCount)
  Q_PROPERTY(int actualWidth READ actualWidth)
  Q_PROPERTY(int actualHeight READ actualHeight)
  Q_PROPERTY(int stretch READ stretch WRITE setStretch)
  Q_PROPERTY(int minFrameDelay READ minFrameDelay WRITE setMinFrameDelay)
  Q_PROPERTY(int loops READ loops WRITE setLoops)
  Q_PROPERTY(int loopsRemaining READ loopsRemaining)
  Q_PROPERTY(int mirrored READ mirrored WRITE setMirrored)
  Q_PROPERTY(int action READ action WRITE setAction)
  Q_PROPERTY(int delayAnimation READ delayAnimation WRITE setDelayAnimation)
  Q_PROPERTY(int mousePointer READ mousePointer WRITE setMousePointer)
  Q_PROPERTY(int offsetX READ offsetX WRITE setOffsetX)
  Q_PROPERTY(int offsetY READ offsetY WRITE setOffsetY)
  Q_PROPERTY(uint backColor READ backColor WRITE setBackColor)
  Q_PROPERTY(int backStyle READ backStyle WRITE setBackStyle)
  Q_PROPERTY(int steppedDelay READ steppedDelay WRITE setSteppedDelay)

 public:
  explicit UcAniGifWidget(QWidget* parent = nullptr);
  ~UcAniGifWidget() override;

  // The control with its own member names.
  ucAniGIF& control() { return *control_; }
  const ucAniGIF& control() const { return *control_; }

  // Design mode of the container (no run-mode flag when unset).
  void setUserMode(std::optional<bool> mode) { userMode_ = mode; }
  // Container units per pixel (1 for a pixel container, 15 for twips).
  void setContainerScale(double unitsPerPixel) { unitsPerPixel_ = unitsPerPixel; }
  QtTimerService& timerService() { return timers_; }
  QtAsyncReader& asyncReader() { return reader_; }
  // The last error a Qt-style setter swallowed (0 for none).
  int lastError() const { return lastError_; }

  int currentFrame() const { return control_->CurrentFrame(); }
  bool autoSize() const { return control_->AutoSize(); }
  void setAutoSize(bool v) { control_->SetAutoSize(v); }
  int frameCount() const { return control_->FrameCount(); }
  int actualWidth() const { return control_->ActualWidth(); }
  int actualHeight() const { return control_->ActualHeight(); }
  int stretch() const { return control_->Stretch(); }
  void setStretch(int v) { control_->SetStretch(v); }
  int minFrameDelay() const { return control_->MinFrameDelay(); }
  void setMinFrameDelay(int v) { control_->SetMinFrameDelay(v); }
  int loops() const { return control_->Loops(); }
  void setLoops(int v);
  int loopsRemaining() const { return control_->LoopsRemaining(); }
  int mirrored() const { return control_->Mirrored(); }
  void setMirrored(int v) { control_->SetMirrored(v); }
  int action() const { return control_->Action(); }
  void setAction(int v) { control_->SetAction(v); }
  int delayAnimation() const { return control_->DelayAnimation(); }
  void setDelayAnimation(int v) { control_->SetDelayAnimation(v); }
  int mousePointer() const { return control_->MousePointer(); }
  void setMousePointer(int v) { control_->SetMousePointer(v); }
  int offsetX() const { return control_->OffsetX(); }
  void setOffsetX(int v) { control_->SetOffsetX(v); }
  int offsetY() const { return control_->OffsetY(); }
  void setOffsetY(int v) { control_->SetOffsetY(v); }
  uint backColor() const { return control_->BackColor(); }
  void setBackColor(uint v) { control_->SetBackColor(v); }
  int backStyle() const { return control_->BackStyle(); }
  void setBackStyle(int v) { control_->SetBackStyle(v); }
  int steppedDelay() const { return control_->SteppedDelay(); }
  void setSteppedDelay(int v) { control_->SetSteppedDelay(v); }

  Q_INVOKABLE bool loadFile(const QString& fileName);
  Q_INVOKABLE void loadRemote(const QString& path);
  Q_INVOKABLE bool loadBytes(const QByteArray& bytes);
  Q_INVOKABLE QVector<quint32> palette(int frameIndex, bool* ok = nullptr);
  Q_INVOKABLE bool setPalette(int frameIndex, const QVector<quint32>& entries);
  Q_INVOKABLE bool cacheColorTables() { return control_->CacheColorTables(); }
  Q_INVOKABLE bool restoreColorTables(bool releaseCache) { return control_->RestoreColorTables(releaseCache); }
  // The current frame as the snapshot picture shows it.
  Q_INVOKABLE QImage snapshot() const;

  // IControlSurface
  bool Enabled() const override { return isEnabled(); }
  void SetEnabled(bool enabled) override { setEnabled(enabled); }
  uint32_t BackColor() const override { return backColorOle_; }
  bool SetBackColor(uint32_t oleColor) override;
  int16_t MousePointer() const override { return pointer_; }
  bool SetMousePointer(int32_t pointer) override;
  PicturePtr MouseIcon() const override { return icon_; }
  bool SetMouseIcon(PicturePtr icon) override;
  int OwnBackStyle() const override { return ownBackStyle_; }
  void SetOwnBackStyle(int style) override { ownBackStyle_ = style; }
  bool HasWindow() const override { return true; }
  int32_t InnerWidth() const override { return width(); }
  int32_t InnerHeight() const override { return height(); }
  // Only the part of the widget the next paint changes.
  void Refresh() override;
  void SetSize(int32_t widthPx, int32_t heightPx) override { resize(widthPx, heightPx); }
  bool SetExtenderSize(double, double) override { return false; }
  double ScaleX(double pixels, ContainerScale) const override { return pixels * unitsPerPixel_; }
  double ScaleY(double pixels, ContainerScale) const override { return pixels * unitsPerPixel_; }
  std::optional<bool> AmbientUserMode() const override { return userMode_; }
  void PropertyNotify(std::string_view name) override;
  ITimerService& Timers() override { return timers_; }
  IAsyncReader* AsyncReader() override { return &reader_; }

 public slots:
  void refresh() { control_->Refresh(); }
  void play() { control_->SetAction(1); }
  void pause() { control_->SetAction(2); }
  void stop() { control_->SetAction(0); }
  void step() { control_->SetAction(3); }
  void restart() { control_->SetAction(4); }

 signals:
  void clicked();
  void mouseDown(short button, short shift, float x, float y);
  void mouseUp(short button, short shift, float x, float y);
  void mouseMoved(short button, short shift, float x, float y);
  void loopsEnded();
  void frameChanged(int frameIndex, bool viaTimer);
  void remoteLoadComplete(float gifWidth, float gifHeight, bool* cancel);
  void remoteLoadFailure();
  void propertyChanged(const QString& name);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void ApplyCursor();

  QtTimerService timers_;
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
  std::unique_ptr<ucAniGIF> control_;
};

}  // namespace qm
