// Many controls in one window each keep their own deadlines: 48 widgets
// (8 x 6) of GIFs with 100 ms frames, on the real event loop for some
// seconds, change frames every 100 ms on average, each of them and all
// together, and none is starved by the others.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "quillmere/anigif_widget.h"
#include "support/gif_builder.h"
#include "support/qt_app.h"

namespace qm::test {
namespace {

constexpr int kColumns = 8;
constexpr int kRows = 6;
constexpr int kWarmUpMs = 600;  // loads and first paints
constexpr int kRunMs = 4600;

// `frames` frames of width x height, 100 ms each, looping for ever; each
// frame a different index from the last.
QByteArray HundredMs(uint16_t width, uint16_t height, uint8_t frames) {
  GifSpec s;
  s.loops = 0;
  for (uint8_t i = 0; i < frames; ++i) s.frames.push_back(SolidFrame(width, height, i % 4, Control(1, 10)));
  return AsQt(MakeGif(s));
}

TEST(WidgetTiming, ManyControlsKeepTheirOwnDeadlines) {
  App();
  const std::array<QByteArray, 4> gifs = {HundredMs(16, 12, 4), HundredMs(24, 18, 6), HundredMs(32, 24, 8),
                                          HundredMs(20, 20, 5)};
  QWidget window;
  window.resize(kColumns * 50, kRows * 40);
  QElapsedTimer clock;
  clock.start();
  std::vector<std::vector<double>> ticks(kColumns * kRows);  // ms since the start
  for (int i = 0; i < kColumns * kRows; ++i) {
    auto* w = new UcAniGifWidget(&window);
    w->setGeometry((i % kColumns) * 50, (i / kColumns) * 40, 46, 36);
    w->setStretch(UcAniGifWidget::ScaleToFit);
    w->setDelayAnimation(UcAniGifWidget::BuildAllThenPlay);
    ASSERT_TRUE(w->loadBytes(gifs[static_cast<size_t>(i) % gifs.size()]));
    std::vector<double>* at = &ticks[static_cast<size_t>(i)];
    QObject::connect(w, &UcAniGifWidget::frameChanged, [at, &clock](int, bool via) {
      if (via) at->push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    });
  }
  window.show();
  Drain(kRunMs);

  // Each control's mean interval over the frames after the warm-up: the
  // least-squares slope of its change times over their count, so that one
  // late tick at either end of the run (a busy machine) does not decide it,
  // while a lateness that adds up from tick to tick still shows in full.
  double weighted = 0;
  long intervals = 0;
  const long expected = (kRunMs - kWarmUpMs) / 100;
  for (size_t i = 0; i < ticks.size(); ++i) {
    SCOPED_TRACE("control " + std::to_string(i));
    std::vector<double> t;
    std::copy_if(ticks[i].begin(), ticks[i].end(), std::back_inserter(t), [](double ms) { return ms >= kWarmUpMs; });
    ASSERT_GE(static_cast<long>(t.size()), expected * 9 / 10) << "starved: too few frame changes";
    const double count = static_cast<double>(t.size());
    const double meanK = (count - 1) / 2;
    double meanT = 0;
    for (double ms : t) meanT += ms / count;
    double num = 0;
    double den = 0;
    for (size_t k = 0; k < t.size(); ++k) {
      num += (static_cast<double>(k) - meanK) * (t[k] - meanT);
      den += (static_cast<double>(k) - meanK) * (static_cast<double>(k) - meanK);
    }
    const double slope = num / den;
    const auto n = static_cast<long>(t.size()) - 1;
    EXPECT_NEAR(slope, 100.0, 1.0) << "first to last: " << (t.back() - t.front()) / static_cast<double>(n) << " ms";
    weighted += slope * static_cast<double>(n);
    intervals += n;
  }
  EXPECT_NEAR(weighted / static_cast<double>(intervals), 100.0, 1.0);
}

}  // namespace
}  // namespace qm::test
