// A window of many small animations, as a program showing a gallery of GIFs
// does: 8 x 6 cells of 200 x 150 in a 1920 x 1080 window, the GIFs given
// shown round robin, each cell scaled to fit keeping the aspect. Either
// Quillmere's widget or, as the peer, QLabel + QMovie with a scaled size
// (scripts/bench_many.sh measures both).
// With --report-after S it prints, S seconds after the start, how the
// cells' frame changes kept to their delays: the mean interval over all
// cells, and the lowest and highest cell's mean (--timing-from W: only the
// changes from W seconds on, after the loads).
// To tell apart what each control holds, Quillmere's cells take
// --frame-store-budget BYTES (frames beyond it stay compressed, decoded a
// few at a time) and --present-cache-budget BYTES (pictures kept at the
// output size; 0 keeps none), each a cap on every cell; the budgets of the
// whole process, shared by all cells, are --process-frame-budget BYTES and
// --process-picture-budget BYTES.
// Usage: many_cells quillmere|qmovie [--report-after S] [--timing-from W] [--frame-store-budget B]
//        [--present-cache-budget B] [--process-frame-budget B] [--process-picture-budget B] GIF...
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMovie>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "control/ucanigif.h"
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

void Report(const std::vector<Ticks>& cells, qint64 fromMs) {
  double sum = 0;
  long count = 0;
  double worst = 0;
  double best = 1e9;
  for (const Ticks& all : cells) {
    std::vector<qint64> c;
    for (qint64 t : all.at) {
      if (t >= fromMs) c.push_back(t);
    }
    if (c.size() < 2) continue;
    const double mean = double(c.back() - c.front()) / double(c.size() - 1);
    sum += double(c.back() - c.front());
    count += long(c.size() - 1);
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
  int timingFrom = 0;
  long long frameStoreBudget = -1;
  long long presentCacheBudget = -1;
  long long processFrameBudget = -1;
  long long processPictureBudget = -1;
  bool ours = false;
  bool peer = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "quillmere") == 0) {
      ours = true;
    } else if (std::strcmp(argv[i], "qmovie") == 0) {
      peer = true;
    } else if (std::strcmp(argv[i], "--report-after") == 0 && i + 1 < argc) {
      reportAfter = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--timing-from") == 0 && i + 1 < argc) {
      timingFrom = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--frame-store-budget") == 0 && i + 1 < argc) {
      frameStoreBudget = std::atoll(argv[++i]);
    } else if (std::strcmp(argv[i], "--present-cache-budget") == 0 && i + 1 < argc) {
      presentCacheBudget = std::atoll(argv[++i]);
    } else if (std::strcmp(argv[i], "--process-frame-budget") == 0 && i + 1 < argc) {
      processFrameBudget = std::atoll(argv[++i]);
    } else if (std::strcmp(argv[i], "--process-picture-budget") == 0 && i + 1 < argc) {
      processPictureBudget = std::atoll(argv[++i]);
    } else {
      gifs.push_back(QString::fromLocal8Bit(argv[i]));
    }
  }
  if (ours == peer || gifs.empty()) {
    std::fprintf(stderr,
                 "usage: many_cells quillmere|qmovie [--report-after S] [--frame-store-budget B] "
                 "[--present-cache-budget B] [--process-frame-budget B] [--process-picture-budget B] GIF...\n");
    return 2;
  }

  if (processFrameBudget >= 0) qm::UcAniGifWidget::setProcessFrameBudget(processFrameBudget);
  if (processPictureBudget >= 0) qm::UcAniGifWidget::setProcessPictureBudget(processPictureBudget);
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
      if (frameStoreBudget >= 0) {
        qm::ucAniGIFMemorySettings m = w->control().MemorySettings();
        m.frameStoreBudget = frameStoreBudget;
        w->control().SetMemorySettings(m);
      }
      if (presentCacheBudget >= 0) w->control().SetPresentCacheBudget(size_t(presentCacheBudget));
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
  std::printf("loaded: %lld ms\n", static_cast<long long>(clock.elapsed()));
  std::fflush(stdout);
  // Counted from the start, loads included, as the measuring script counts.
  if (reportAfter > 0) {
    const qint64 due = std::max<qint64>(0, reportAfter * 1000 - clock.elapsed());
    QTimer::singleShot(int(due), [&ticks, timingFrom, ours] {
      Report(ticks, timingFrom * 1000);
      if (ours) {
        // What the cells hold against the process budgets (a shared strip once).
        std::printf("held: decoded frames %.1f MB in %zu shared strips, kept pictures %.1f MB, %zu streams\n",
                    double(qm::ucAniGIF::ProcessFrameBytes()) / 1e6, qm::ucAniGIF::SharedStripCount(),
                    double(qm::ucAniGIF::ProcessPictureBytes()) / 1e6, qm::ucAniGIF::SharedStreamCount());
        std::fflush(stdout);
      }
    });
  }
  return app.exec();
}
