// The screen saver. Whatever the system asks for on the command line (show,
// configure, preview), it starts the full-screen clock the same way.
#include <QApplication>

#include <cstdio>
#include <exception>

#include "clock/main_frm.h"
#include "host/qt/qt_runtime.h"

int main(int argc, char** argv) {
  (void)argc;
  // The program examines no argument, so none reaches the toolkit either.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);

  qm::QtRuntime runtime;
  try {
    qm::MainFrm frm(runtime.runtime());
    frm.Load();
    return app.exec();
  } catch (const std::exception& e) {
    runtime.cursor.ShowCursor(true);
    std::fprintf(stderr, "quillmere: %s\n", e.what());
    return 1;
  }
}
