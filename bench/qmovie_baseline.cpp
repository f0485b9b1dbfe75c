// The peer of the screen saver's benchmark: a plain QMovie in a QLabel that
// shows a GIF scaled over a full-screen window, as simple Qt programs do.
// Usage: qmovie_baseline GIF
#include <QApplication>
#include <QLabel>
#include <QMovie>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: qmovie_baseline GIF\n");
    return 2;
  }
  QMovie movie(QString::fromLocal8Bit(argv[1]));
  if (!movie.isValid()) {
    std::fprintf(stderr, "qmovie_baseline: cannot read %s\n", argv[1]);
    return 2;
  }
  QLabel label;
  label.setStyleSheet(QStringLiteral("background: black"));
  label.setScaledContents(true);
  label.setMovie(&movie);
  // The movie decodes its frames at the screen's size. The window takes the
  // screen itself: without a window manager, asking for full screen leaves a
  // new window at its default size (two thirds of the screen).
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    movie.setScaledSize(screen->size());
    label.setGeometry(screen->geometry());
  }
  movie.start();
  label.showFullScreen();
  return app.exec();
}
