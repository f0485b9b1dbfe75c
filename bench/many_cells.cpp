// A window of many small animations, as a program showing a gallery of GIFs
// does: 8 x 6 cells of 200 x 150 in a 1920 x 1080 window, the GIFs given
// shown round robin, each cell scaled to fit keeping the aspect. Either
// Quillmere's widget or, as the peer, QLabel + QMovie with a scaled size
// (scripts/bench_many.sh measures both).
// With --report-after S it prints, S seconds after the start, how far each
// cell's frame changes kept to their 100 ms: the mean interval over all
// cells, and the worst cell's mean.
// Usage: many_cells quillmere|qmovie [--report-after S] GIF...
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMovie>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "quillmere/anigif_widget.h"

namespace {

constexpr int kColumns = 8;
constexpr int kRows = 6;
constexpr int kCellWidth = 200;
constexpr int kCellHeight = 150;

// The frame changes of one cell, in ms since the start.
struct Ticks {
  std::vector<qint64> at;
};

QSize FitIn(QSize picture) {
  if (picture.isEmpty()) return {kCellWidth, kCellHeight};
  return picture.scaled(kCellWidth, kCellHeight, Qt::KeepAspectRatio);
}

void Report(const std::vector<Ticks>& cells) {
  double sum = 0;
  long count = 0;
  double worst = 0;
  double best = 1e9;
  for (const Ticks& c : cells) {
    if (c.at.size() < 3) continue;
    // The first change after the start is left out: it follows the load.
    const double mean = double(c.at.back() - c.at[1]) / double(c.at.size() - 2);
    sum += double(c.at.back() - c.at[1]);
    count += long(c.at.size() - 2);
    worst = std::max(worst, mean);
    best = std::min(best, mean);
  }
  if (count == 0) {
    std::printf("timing: no frame changes\n");
  } else {
    std::printf("timing: %zu cells, %ld intervals, mean %.2f ms, cell means %.2f .. %.2f ms\n", cells.size(), count,
                sum / double(count), best, worst);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::vector<QString> gifs;
  int reportAfter = 0;
  bool ours = false;
  bool peer = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "quillmere") == 0) {
      ours = true;
    } else if (std::strcmp(argv[i], "qmovie") == 0) {
      peer = true;
    } else if (std::strcmp(argv[i], "--report-after") == 0 && i + 1 < argc) {
      reportAfter = std::atoi(argv[++i]);
    } else {
      gifs.push_back(QString::fromLocal8Bit(argv[i]));
    }
  }
  if (ours == peer || gifs.empty()) {
    std::fprintf(stderr, "usage: many_cells quillmere|qmovie [--report-after S] GIF...\n");
    return 2;
  }

  QWidget window;
  window.setStyleSheet(QStringLiteral("background: black"));
  window.setGeometry(0, 0, 1920, 1080);
  std::vector<Ticks> ticks(kColumns * kRows);
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < kColumns * kRows; ++i) {
    const QRect cell(20 + (i % kColumns) * 235, 30 + (i / kColumns) * 170, kCellWidth, kCellHeight);
    const QString& gif = gifs[size_t(i) % gifs.size()];
    Ticks* t = &ticks[size_t(i)];
    if (ours) {
      auto* w = new qm::UcAniGifWidget(&window);
      w->setGeometry(cell);
      w->setStretch(qm::UcAniGifWidget::ScaleToFit);
      if (!w->loadFile(gif)) {
        std::fprintf(stderr, "many_cells: cannot read %s\n", qPrintable(gif));
        return 2;
      }
      QObject::connect(w, &qm::UcAniGifWidget::frameChanged, [t, &clock](int, bool via) {
        if (via) t->at.push_back(clock.elapsed());
      });
    } else {
      auto* label = new QLabel(&window);
      label->setGeometry(cell);
      label->setAlignment(Qt::AlignCenter);
      auto* movie = new QMovie(gif, QByteArray(), label);
      if (!movie->isValid()) {
        std::fprintf(stderr, "many_cells: cannot read %s\n", qPrintable(gif));
        return 2;
      }
      movie->jumpToFrame(0);
      movie->setScaledSize(FitIn(movie->currentImage().size()));
      label->setMovie(movie);
      QObject::connect(movie, &QMovie::frameChanged, [t, &clock](int) { t->at.push_back(clock.elapsed()); });
      movie->start();
    }
  }
  window.show();
  if (reportAfter > 0) QTimer::singleShot(reportAfter * 1000, [&ticks] { Report(ticks); });
  return app.exec();
}
