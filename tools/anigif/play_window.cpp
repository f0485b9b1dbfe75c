#include "tools/anigif/play_window.h"

#include <QKeyEvent>
#include <QPalette>

namespace anigif {

QString PlayTitle(const QString& name, int frame, int frames, int loop) {
  if (frames <= 0 || frame <= 0) return name;
  return QStringLiteral("%1 \u2014 frame %2/%3, loop %4").arg(name).arg(frame).arg(frames).arg(loop);
}

PlayWindow::PlayWindow(const QString& name) : view_(new qm::UcAniGifWidget(this)), name_(name) {
  setWindowTitle(name_);
  // Where the GIF does not cover the window (a transparent back style, a
  // kept aspect) the window shows the control's back colour, not its own.
  setAutoFillBackground(true);
  UseBackColor();
  connect(view_, &qm::UcAniGifWidget::backColorChanged, this, [this] { UseBackColor(); });
  connect(view_, &qm::UcAniGifWidget::frameChanged, this, [this](int, bool viaTimer) { FrameShown(viaTimer); });
  connect(view_, &qm::UcAniGifWidget::frameCountChanged, this, [this] { FrameShown(false); });
}

void PlayWindow::FrameShown(bool viaTimer) {
  const int frame = view_->currentFrame();
  // Played on from the last frame to an earlier one: the next loop. A step
  // or a restart by key is no loop.
  if (viaTimer && frame < lastFrame_) ++loop_;
  lastFrame_ = frame;
  setWindowTitle(PlayTitle(name_, frame, view_->frameCount(), loop_));
}

void PlayWindow::UseBackColor() {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, view_->backgroundColor());
  setPalette(pal);
}

void PlayWindow::resizeEvent(QResizeEvent* e) {
  view_->setGeometry(rect());
  QWidget::resizeEvent(e);
}

void PlayWindow::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Space:
      view_->setAction(view_->action() == 1 ? 2 : 1);
      break;
    case Qt::Key_Right:
      view_->setAction(3);
      break;
    case Qt::Key_0:
    case Qt::Key_R:
      // Stop and restart count the loops anew, as the control does.
      loop_ = 1;
      lastFrame_ = 0;
      view_->setAction(e->key() == Qt::Key_0 ? 0 : 4);
      break;
    case Qt::Key_Escape:
      close();
      break;
    default:
      QWidget::keyPressEvent(e);
  }
}

}  // namespace anigif
