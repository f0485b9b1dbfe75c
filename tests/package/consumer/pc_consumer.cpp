// Built with nothing but the flags of the installed pkg-config file, once
// with the header's path and once (QM_FORMER_PATH) with its former one.
#include <QApplication>
#include <cstdio>

#ifdef QM_FORMER_PATH
#include "control/qt/anigif_widget.h"
#else
#include <quillmere/anigif_widget.h>
#endif

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  qm::UcAniGifWidget w;
  w.setSpeed(150);
  std::printf("speed %d, sizeHint %dx%d\n", w.speed(), w.sizeHint().width(), w.sizeHint().height());
  return w.speed() == 150 && w.frameCount() == 0 ? 0 : 1;
}
