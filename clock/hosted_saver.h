// The clock screen inside a window that a screen-saver host (or a settings
// preview) hands over. The clock draws in a child window of the host's
// window, laid out by that window's size and following its resizes. Input
// belongs to the host: our window lets it through and ends nothing. The host
// ends us with a signal, or by destroying its window.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

#include "clock/hosted_layout.h"
#include "clock/saver_runtime.h"
#include "host/qt/qt_runtime.h"

class QGraphicsProxyWidget;
class QGraphicsScene;
class QGraphicsView;
class QWidget;
class QWindow;

namespace qm {

class MainFrm;

class HostedSaver : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
 public:
  HostedSaver();
  ~HostedSaver() override;

  // Shows the clock in `window`, or in the root window when `window` is 0.
  // False, with a one-line reason, when there is no such window, it cannot
  // be drawn in (InputOnly) or taken as our window's parent, or there is no
  // X display. A --gif file loads in the background; gifRefused tells when
  // it cannot be shown.
  bool Start(uint32_t window, const QString& gifFile, QString& error);

  MainFrm* frm() const { return frm_.get(); }
  // The --gif file is still being read or parsed.
  bool gifLoading() const;
  QWidget* container() const { return container_.get(); }
  const HostedLayout& layout() const { return layout_; }
  uint32_t hostWindow() const { return host_; }

 signals:
  // The host's window was destroyed.
  void hostGone();
  // The --gif file cannot be shown, for `reason`; the built-in animation runs.
  void gifRefused(const QString& reason);

 protected:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ApplySize(QSize window);
  void UseDirect();
  void UseScaled();

  QtClock clock_;
  SizedScreen screen_;
  CountOnlyCursor cursor_;
  QtProcessControl process_;

  uint32_t host_ = 0;
  bool root_ = false;
  QSize hostSize_;
  HostedLayout layout_;
  // Destroyed in reverse order: the form goes before what holds it.
  std::unique_ptr<QWindow> foreign_;
  std::unique_ptr<QWidget> container_;
  std::unique_ptr<QGraphicsScene> scene_;
  QGraphicsView* view_ = nullptr;          // child of container_
  QGraphicsProxyWidget* proxy_ = nullptr;  // owned by scene_
  std::unique_ptr<MainFrm> frm_;
};

}  // namespace qm
