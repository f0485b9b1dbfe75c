/*
 * A black widget with mouse tracking on, so moves are reported with no button held; a click counts
 * only when a release follows a press on the widget and lands inside it.
 */
#include "clock/uc_stand_in.h"

#include <QMouseEvent>

#include <cmath>

#include "host/qt/forms.h"

namespace qm {

UcStandIn::UcStandIn(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
}

void UcStandIn::mousePressEvent(QMouseEvent*) { pressed_ = true; }

void UcStandIn::mouseReleaseEvent(QMouseEvent* event) {
  const bool wasPressed = pressed_;
  pressed_ = false;
  if (wasPressed && rect().contains(event->position().toPoint())) emit clicked();
}

void UcStandIn::mouseMoveEvent(QMouseEvent* event) {
  // The container positions in pixels: whole pixels, rounded down.
  const QPointF p = event->position();
  // The coordinates are floored, not rounded: x 12.7 gives 12 and -0.5 gives -1.
  emit mouseMoved(forms::ButtonMask(event->buttons()), forms::ShiftMask(event->modifiers()),
                  static_cast<float>(std::floor(p.x())), static_cast<float>(std::floor(p.y())));
}

}  // namespace qm
