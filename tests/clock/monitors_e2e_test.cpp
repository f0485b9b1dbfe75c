// Stand-alone on two monitors of one X screen (RandR monitors on a virtual
// display): a clock screen on each, laid out to its monitor, one shared
// mouse-move count, and a key ends both. Skips when Xvfb, xrandr or xdotool
// is missing.
#include <gtest/gtest.h>

#include "clock_fixture.h"
#include "x_session.h"

namespace qm::clocktest {
namespace {

constexpr QRgb kYellow = qRgb(255, 255, 0);
constexpr QRgb kDateText = qRgb(255, 255, 128);
constexpr QRgb kSecondHand = qRgb(0, 255, 0);

// Left monitor 1024x600 at 0,0; right monitor 640x480 at 1024,0.
const QRect kMonitors[] = {QRect(0, 0, 1024, 600), QRect(1024, 0, 640, 480)};

class TwoMonitors : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    for (const char* p : {"Xvfb", "xrandr", "xdotool"})
      if (!HaveProgram(p)) GTEST_SKIP() << p << " not installed";
    binary_ = QDir(qEnvironmentVariable("QM_BINARY_DIR")).filePath(QStringLiteral("clock/quillmere"));
    if (!QFileInfo(binary_).isExecutable()) GTEST_SKIP() << "no screen saver at " << binary_.toStdString();
    ASSERT_TRUE(xvfb_.Start({"-screen", "0", "1664x600x24"}));
    ASSERT_EQ(xvfb_.Run("xrandr", {"--setmonitor", "left", "1024/270x600/160+0+0", "screen"}), 0);
    ASSERT_EQ(xvfb_.Run("xrandr", {"--setmonitor", "right", "640/170x480/130+1024+0", "none"}), 0);
    QString listed;
    xvfb_.Run("xrandr", {"--listmonitors"}, &listed);
    if (!listed.contains(QLatin1String("Monitors: 2"))) GTEST_SKIP() << "this X server keeps no RandR monitors";
    x_ = std::make_unique<XClient>(xvfb_.name());
    ASSERT_TRUE(x_->ok());

    saver_.setProcessEnvironment(xvfb_.Environment());
    saver_.start(binary_, {});
    ASSERT_TRUE(saver_.waitForStarted(kXStartMs));
    // Both screens drawn: a dial with its hands at the top left of each.
    ASSERT_TRUE(WaitFor(
        [&] {
          shot_ = x_->Grab(x_->root());
          for (const QRect& m : kMonitors) {
            const QRect dial(m.topLeft(), QSize(240, 240));
            if (CountNear(shot_, kYellow, 30, dial) < 100 || CountNear(shot_, kSecondHand, 60, dial) == 0) return false;
          }
          return true;
        },
        kXStartMs))
        << "two clock screens never showed";
    shot_.save(ShotPath(QStringLiteral("two-monitors")));
  }
  void TearDown() override {
    if (saver_.state() != QProcess::NotRunning) {
      saver_.kill();
      saver_.waitForFinished(kXEndMs);
    }
  }

  void ExpectEnded() {
    ASSERT_TRUE(saver_.state() == QProcess::NotRunning || saver_.waitForFinished(kXEndMs)) << "still running";
    EXPECT_EQ(saver_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(saver_.exitCode(), 0);
  }

  QString binary_;
  Xvfb xvfb_;
  std::unique_ptr<XClient> x_;
  QProcess saver_;
  QImage shot_;
};

TEST_F(TwoMonitors, EachMonitorHasItsOwnClockScreen) {
  // One full-screen window per monitor, exactly its size and place.
  std::vector<QRect> windows;
  for (xcb_window_t w : x_->ViewableChildren(x_->root())) windows.push_back(*x_->Geometry(w));
  std::sort(windows.begin(), windows.end(), [](QRect a, QRect b) { return a.x() < b.x(); });
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0], kMonitors[0]);
  EXPECT_EQ(windows[1], kMonitors[1]);
  for (const QRect& m : kMonitors) {
    // Tick 0 at (120, 20) of each monitor; the date 50 pixels in from each
    // monitor's own lower right corner.
    EXPECT_GT(CountNear(shot_, kYellow, 60, QRect(m.x() + 114, m.y() + 14, 13, 13)), 0);
    const QRect date(m.right() - 50 - 177, m.bottom() - 50 - 41, 178, 42);
    EXPECT_GT(CountNear(shot_, kDateText, 70, date), 0) << "no date in the lower right of the monitor at " << m.x();
  }
}

TEST_F(TwoMonitors, MouseMovesOverBothCountTowardOneEnd) {
  // Five moves over the left monitor and five over the right: ten, still on.
  int moves = 0;
  for (; moves < 10; ++moves) {
    const QRect& m = kMonitors[moves % 2];
    ASSERT_EQ(xvfb_.Run("xdotool", {"mousemove", "--sync", QString::number(m.x() + 300 + moves * 5),
                                    QString::number(m.y() + 300)}),
              0);
    EXPECT_FALSE(saver_.waitForFinished(150)) << "ended after " << moves + 1 << " moves";
  }
  ASSERT_EQ(saver_.state(), QProcess::Running);
  // Merged motions can only delay the end, never bring it forward.
  while (saver_.state() == QProcess::Running && moves < 30) {
    const QRect& m = kMonitors[moves % 2];
    xvfb_.Run("xdotool",
              {"mousemove", "--sync", QString::number(m.x() + 300 + moves * 5), QString::number(m.y() + 310)});
    ++moves;
    saver_.waitForFinished(150);
  }
  ExpectEnded();
  // Counted per monitor, the end would need 21 moves.
  EXPECT_GE(moves, 11);
  EXPECT_LE(moves, 15);
}

TEST_F(TwoMonitors, AKeyEndsBoth) {
  for (int presses = 0; presses < 20 && saver_.state() == QProcess::Running; ++presses) {
    ASSERT_EQ(xvfb_.Run("xdotool", {"key", "shift"}), 0);
    saver_.waitForFinished(300);
  }
  ExpectEnded();
  EXPECT_TRUE(x_->ViewableChildren(x_->root()).empty());
}

}  // namespace
}  // namespace qm::clocktest
