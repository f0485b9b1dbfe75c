// The built screen saver in a window a host hands over, on a virtual X
// display: the clock draws inside that window at its size (scaled as a whole
// below 1024 x 768), makes no top-level window, ignores input, follows
// resizes, and ends cleanly on SIGTERM, SIGINT, SIGHUP or when the window
// goes. Skips when Xvfb or the binary is absent.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <csignal>

#include "clock/hosted_layout.h"
#include "clock_fixture.h"
#include "support/gif_builder.h"
#include "x_session.h"

namespace qm::clocktest {
namespace {

constexpr QRgb kBlue = qRgb(0, 0, 255);      // the test window's own background
constexpr QRgb kYellow = qRgb(255, 255, 0);  // the large tick marks
constexpr QRgb kDateText = qRgb(255, 255, 128);

QString SaverBinary() {
  return QDir(qEnvironmentVariable("QM_BINARY_DIR")).filePath(QStringLiteral("clock/quillmere"));
}

class HostedSaverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    if (!HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb not installed";
    if (!QFileInfo(SaverBinary()).isExecutable()) GTEST_SKIP() << "no screen saver at " << SaverBinary().toStdString();
    ASSERT_TRUE(xvfb_.Start()) << "cannot start Xvfb";
    x_ = std::make_unique<XClient>(xvfb_.name());
    ASSERT_TRUE(x_->ok());
  }
  void TearDown() override {
    if (saver_.state() != QProcess::NotRunning) {
      saver_.kill();
      saver_.waitForFinished(kXEndMs);
    }
  }

  void Start(const QStringList& args, std::optional<xcb_window_t> envWindow = std::nullopt) {
    QProcessEnvironment env = xvfb_.Environment();
    if (envWindow) env.insert("XSCREENSAVER_WINDOW", QString::number(*envWindow));
    saver_.setProcessEnvironment(env);
    saver_.start(SaverBinary(), args);
    ASSERT_TRUE(saver_.waitForStarted(kXStartMs));
  }

  // Waits until `window` shows the clock over all of it: large ticks drawn
  // and none of the window's own blue left.
  QImage WaitForClock(xcb_window_t window, int minYellow = 20) {
    QImage shot;
    const bool drawn = WaitFor(
        [&] {
          shot = x_->Grab(window);
          // The hands keep their stored places until the first hand tick.
          return !shot.isNull() && CountNear(shot, kYellow) >= minYellow && CountNear(shot, kBlue, 10) == 0 &&
                 CountWhere(shot, Greenish, QRect(QPoint(0, 0), shot.size() / 2)) > 0;
        },
        kXStartMs);
    if (!drawn) ADD_FAILURE() << "the clock never showed over the whole window";
    return shot;
  }

  void ExpectExitsCleanly(int withinMs = kXEndMs) {
    ASSERT_TRUE(saver_.state() == QProcess::NotRunning || saver_.waitForFinished(withinMs)) << "still running";
    EXPECT_EQ(saver_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(saver_.exitCode(), 0) << saver_.readAllStandardError().toStdString();
  }

  void Signal(int signo) { ASSERT_EQ(::kill(static_cast<pid_t>(saver_.processId()), signo), 0); }

  Xvfb xvfb_;
  std::unique_ptr<XClient> x_;
  QProcess saver_;
};

// What is wrong with a picture of a clock screen of `window` pixels, or
// nothing: the ticks at 12 and 3 o'clock, the date in the lower right, the
// animation in the upper middle, all where the hosted layout puts them.
std::string LayoutProblem(const QImage& shot, QSize window) {
  const HostedLayout l = HostedLayoutFor(window);
  const double s = l.scale;
  const QSize f = l.form;
  // Large ticks: 10.4-pixel yellow circles centred on (120, 20) and (220, 120).
  for (QPointF c : {QPointF(120, 20), QPointF(220, 120)}) {
    const QRect tick = QRectF((c.x() - 6) * s, (c.y() - 6) * s, 12 * s + 1, 12 * s + 1).toAlignedRect();
    if (CountWhere(shot, Yellowish, tick) == 0) return "no tick mark at " + std::to_string(int(c.x()));
  }
  // The date: 177 x 41 pixels, 50 from the right and bottom edges; its right
  // half, which the animation never covers.
  const QRect date =
      QRectF((f.width() - 50 - 88) * s, (f.height() - 50 - 41) * s, 88 * s + 1, 41 * s + 1).toAlignedRect();
  if (CountNear(shot, kDateText, 50, date) == 0) return "no date text where the date belongs";
  // The animation's box: 60 % of the width, centred, from 200 down.
  const QRect box =
      QRectF(f.width() * 0.25 * s, 260 * s, f.width() * 0.5 * s, (f.height() * 0.6 - 100) * s).toAlignedRect();
  if (CountNear(shot, qRgb(0, 0, 0), 12, box) > box.width() * box.height() * 0.8)
    return "the animation's box is mostly black";
  if (CountNear(shot, kBlue, 10) != 0) return "part of the window is not drawn";
  return {};
}

void ExpectClockLayout(const QImage& shot, QSize window) {
  EXPECT_EQ(LayoutProblem(shot, window), "") << "window " << window.width() << "x" << window.height();
}

struct WindowCase {
  const char* name;
  int width, height;
  enum { Env, EnvRoot, Arg, SingleDashArg } how;
};

class InTestWindow : public HostedSaverTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(InTestWindow, DrawsTheClockInsideAndNowhereElse) {
  const WindowCase& c = GetParam();
  const xcb_window_t host = x_->CreateWindow(c.width, c.height);
  const QString id = QStringLiteral("0x%1").arg(host, 0, 16);
  switch (c.how) {
    case WindowCase::Env:
      Start({}, host);
      break;
    case WindowCase::EnvRoot:
      Start({"-root"}, host);
      break;
    case WindowCase::Arg:
      Start({"--window-id", id});
      break;
    case WindowCase::SingleDashArg:
      Start({"-window-id", QString::number(host)});
      break;
  }
  const QImage shot = WaitForClock(host);
  shot.save(ShotPath(QStringLiteral("hosted-%1").arg(QLatin1String(c.name))));
  ASSERT_EQ(saver_.state(), QProcess::Running) << saver_.readAllStandardError().toStdString();
  EXPECT_EQ(CountNear(shot, kBlue, 10), 0) << "part of the window is not drawn";
  ExpectClockLayout(shot, QSize(c.width, c.height));

  // One child window of ours inside the host's, exactly its size; no other
  // window on the screen but the host's.
  const std::vector<xcb_window_t> inside = x_->ViewableChildren(host);
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(x_->Geometry(inside[0])->size(), QSize(c.width, c.height));
  EXPECT_EQ(x_->ViewableChildren(x_->root()), std::vector<xcb_window_t>{host});

  Signal(SIGTERM);
  ExpectExitsCleanly();
}

INSTANTIATE_TEST_SUITE_P(Sizes, InTestWindow,
                         ::testing::Values(WindowCase{"320x240-env", 320, 240, WindowCase::Env},
                                           WindowCase{"320x240-window-id", 320, 240, WindowCase::Arg},
                                           WindowCase{"640x400-root-env", 640, 400, WindowCase::EnvRoot},
                                           WindowCase{"640x400-window-id", 640, 400, WindowCase::SingleDashArg},
                                           WindowCase{"1200x780-env", 1200, 780, WindowCase::Env}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

TEST_F(HostedSaverTest, FollowsTheWindowsSize) {
  const xcb_window_t host = x_->CreateWindow(1200, 780);
  Start({"--window-id", QString::number(host)});
  WaitForClock(host);
  for (QSize size : {QSize(320, 240), QSize(1100, 790), QSize(640, 400)}) {
    x_->Resize(host, size.width(), size.height());
    QImage shot;
    // Drawn over all of the new size, laid out for it.
    const bool settled = WaitFor(
        [&] {
          const std::vector<xcb_window_t> inside = x_->ViewableChildren(host);
          if (inside.size() != 1 || x_->Geometry(inside[0])->size() != size) return false;
          shot = x_->Grab(host);
          return LayoutProblem(shot, size).empty();
        },
        kXStartMs);
    shot.save(ShotPath(QStringLiteral("hosted-resized-%1x%2").arg(size.width()).arg(size.height())));
    ASSERT_TRUE(settled) << "not laid out to " << size.width() << "x" << size.height();
    ExpectClockLayout(shot, size);
  }
  Signal(SIGTERM);
  ExpectExitsCleanly();
}

class EndedBySignal : public HostedSaverTest, public ::testing::WithParamInterface<int> {};

TEST_P(EndedBySignal, ExitsWithZero) {
  const xcb_window_t host = x_->CreateWindow(320, 240);
  Start({}, host);
  WaitForClock(host);
  Signal(GetParam());
  ExpectExitsCleanly();
  // Its window went with it.
  EXPECT_TRUE(x_->ViewableChildren(host).empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBySignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(HostedSaverTest, EndsWhenTheHostWindowIsDestroyed) {
  const xcb_window_t host = x_->CreateWindow(640, 400);
  Start({}, host);
  WaitForClock(host);
  x_->Destroy(host);
  ExpectExitsCleanly();
}

TEST_F(HostedSaverTest, InputDoesNotEndIt) {
  if (!HaveProgram("xdotool")) GTEST_SKIP() << "xdotool not installed";
  const xcb_window_t host = x_->CreateWindow(640, 400);
  Start({"--window-id", QString::number(host)});
  WaitForClock(host);
  for (int i = 0; i < 15; ++i) xvfb_.Run("xdotool", {"mousemove", "--sync", QString::number(20 + i * 30), "200"});
  xvfb_.Run("xdotool", {"click", "1"});
  xvfb_.Run("xdotool", {"key", "space"});
  EXPECT_FALSE(saver_.waitForFinished(500)) << "input ended a hosted clock";
  Signal(SIGTERM);
  ExpectExitsCleanly();
}

TEST_F(HostedSaverTest, AWindowThatDoesNotExistIsAnError) {
  Start({"--window-id", "0x3fffff0"});
  ASSERT_TRUE(saver_.waitForFinished(kXEndMs));
  EXPECT_EQ(saver_.exitCode(), 1);
  const QStringList lines = QString::fromLocal8Bit(saver_.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines.last().contains(QLatin1String("0x3fffff0"))) << lines.last().toStdString();
}

// An InputOnly window cannot hold a window that shows anything: the saver
// says so in one line and ends with 1, leaving no window of its own about.
class InputOnlyHost : public HostedSaverTest, public ::testing::WithParamInterface<bool> {};

TEST_P(InputOnlyHost, IsAnError) {
  const xcb_window_t host = x_->CreateInputOnlyWindow(320, 240);
  const QString id = QStringLiteral("0x%1").arg(host, 0, 16);
  if (GetParam())
    Start({}, host);
  else
    Start({"--window-id", id});
  ASSERT_TRUE(saver_.waitForFinished(kXEndMs))
      << "still running; top-level windows: " << x_->ViewableChildren(x_->root()).size();
  EXPECT_EQ(saver_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(saver_.exitCode(), 1);
  const QStringList lines = QString::fromLocal8Bit(saver_.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
  const QStringList ours = lines.filter(QLatin1String("quillmere:"));
  ASSERT_EQ(ours.size(), 1) << lines.join('\n').toStdString();
  EXPECT_TRUE(ours[0].contains(id)) << ours[0].toStdString();
  EXPECT_TRUE(ours[0].contains(QLatin1String("InputOnly"))) << ours[0].toStdString();
  EXPECT_EQ(x_->ViewableChildren(x_->root()), std::vector<xcb_window_t>{host});
}

INSTANTIATE_TEST_SUITE_P(Hosts, InputOnlyHost, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "env" : "windowId"); });

// A window on another screen of the display exists and can be drawn in, but
// the server will not make it the parent of a window on the saver's screen:
// an error as well, with no window of ours left at the top.
TEST_F(HostedSaverTest, AWindowItCannotBeReparentedIntoIsAnError) {
  xvfb_.Stop();
  x_.reset();
  ASSERT_TRUE(xvfb_.Start({"-screen", "0", "640x480x24", "-screen", "1", "640x480x24"}));
  x_ = std::make_unique<XClient>(xvfb_.name());
  XClient other(xvfb_.name(), 1);
  ASSERT_TRUE(x_->ok() && other.ok());
  ASSERT_NE(other.root(), x_->root()) << "no second screen";
  const xcb_window_t host = other.CreateWindow(320, 240);
  const QString id = QStringLiteral("0x%1").arg(host, 0, 16);
  Start({"--window-id", id});
  ASSERT_TRUE(saver_.waitForFinished(kXEndMs))
      << "still running; top-level windows on its screen: " << x_->ViewableChildren(x_->root()).size();
  EXPECT_EQ(saver_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(saver_.exitCode(), 1);
  const QStringList ours =
      QString::fromLocal8Bit(saver_.readAllStandardError()).split('\n', Qt::SkipEmptyParts).filter("quillmere:");
  ASSERT_EQ(ours.size(), 1) << ours.join('\n').toStdString();
  EXPECT_TRUE(ours[0].contains(id)) << ours[0].toStdString();
  EXPECT_TRUE(x_->ViewableChildren(x_->root()).empty());
}

TEST_F(HostedSaverTest, RootWithoutAHostWindowCoversTheRoot) {
  Start({"-root"});
  QImage shot;
  ASSERT_TRUE(WaitFor(
      [&] {
        shot = x_->Grab(x_->root());
        return CountNear(shot, kYellow) > 100;
      },
      kXStartMs));
  shot.save(ShotPath(QStringLiteral("hosted-root")));
  ExpectClockLayout(shot, QSize(1280, 800));
  const std::vector<xcb_window_t> top = x_->ViewableChildren(x_->root());
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(x_->Geometry(top[0]), QRect(0, 0, 1280, 800));
  Signal(SIGTERM);
  ExpectExitsCleanly();
}

// --gif: a magenta GIF fills the animation's box; a file that is no GIF
// leaves the built-in animation, with one line on stderr that says why.
TEST_F(HostedSaverTest, GifOptionShowsTheFileOrFallsBack) {
  QTemporaryDir dir;
  const QString good = dir.filePath("magenta.gif");
  const QString bad = dir.filePath("broken.gif");
  {
    const std::vector<uint8_t> gif = test::MakeGif({test::SolidFrame(8, 8, 1)}, {{0, 0, 0}, {255, 0, 255}});
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(gif.data()), static_cast<qint64>(gif.size()));
    QFile b(bad);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write("GIF89a but nothing after it");
  }
  const xcb_window_t host = x_->CreateWindow(1200, 780);
  const QRect box(400, 300, 400, 300);

  Start({"--gif", good, "--window-id", QString::number(host)});
  QImage shot;
  EXPECT_TRUE(WaitFor(
      [&] {
        shot = x_->Grab(host);
        return CountNear(shot, qRgb(255, 0, 255), 10, box) == box.width() * box.height();
      },
      kXStartMs))
      << "the GIF file is not shown";
  shot.save(ShotPath(QStringLiteral("hosted-gif")));
  Signal(SIGTERM);
  ExpectExitsCleanly();
  EXPECT_FALSE(saver_.readAllStandardError().contains("quillmere:"));

  Start({"--gif=" + bad, "--window-id", QString::number(host)});
  shot = WaitForClock(host);
  EXPECT_EQ(CountNear(shot, qRgb(255, 0, 255), 10, box), 0);
  ExpectClockLayout(shot, QSize(1200, 780));
  Signal(SIGTERM);
  ExpectExitsCleanly();
  const QStringList lines =
      QString::fromLocal8Bit(saver_.readAllStandardError()).split('\n', Qt::SkipEmptyParts).filter("quillmere:");
  ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0].toStdString(),
            QStringLiteral("quillmere: cannot show '%1' (no usable frame in the GIF); showing the built-in animation")
                .arg(bad)
                .toStdString());
}

}  // namespace
}  // namespace qm::clocktest
