// Code written against the widget's former header path still builds and runs.
#include <QApplication>
#include <cstdio>

#include "control/qt/anigif_widget.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  qm::UcAniGifWidget w;
  w.setStretch(qm::UcAniGifWidget::ShrinkToFit);
  const bool ok = w.stretch() == qm::UcAniGifWidget::ShrinkToFit && !w.isValid() && w.sizeHint() == QSize(64, 64);
  std::printf("former path: %s\n", ok ? "ok" : "FAIL");
  return ok ? 0 : 1;
}
