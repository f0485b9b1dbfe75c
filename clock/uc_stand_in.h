// Placeholder for the animated picture until the picture control lands: an
// empty black box that raises the control's click and mouse-move signals.
#pragma once

#include <QWidget>

namespace qm {

class UcStandIn : public QWidget {
  Q_OBJECT
 public:
  explicit UcStandIn(QWidget* parent);

 signals:
  void clicked();
  void mouseMoved(short button, short shift, float x, float y);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

}  // namespace qm
