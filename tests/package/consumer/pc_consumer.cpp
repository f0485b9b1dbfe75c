// Built with nothing but the flags of the installed pkg-config file.
#include <QApplication>
#include <cstdio>

#include "control/qt/anigif_widget.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  qm::UcAniGifWidget w;
  w.setSpeed(150);
  std::printf("speed %d, sizeHint %dx%d\n", w.speed(), w.sizeHint().width(), w.sizeHint().height());
  return w.speed() == 150 && w.frameCount() == 0 ? 0 : 1;
}
