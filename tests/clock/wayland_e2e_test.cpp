// Stand-alone under a Wayland compositor: a headless sway with two outputs of
// different sizes, run by an unprivileged user. Every output shows the clock
// laid out to its own size, the animation moves, a key or SIGTERM ends the
// saver, an output added while it runs gets a clock too, a second start
// leaves the first alone, and an idle manager (swayidle) runs it. Skips when
// sway, grim or wtype is missing or sway cannot start here. Also anigif play
// in a window the compositor sizes.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>

#include <signal.h>

#include <algorithm>
#include <functional>
#include <iostream>

#include "clock/core/layout.h"
#include "support/gif_builder.h"
#include "support/qt_app.h"
#include "wayland_session.h"

namespace qm::clocktest {
namespace {

constexpr QRgb kDateText = qRgb(255, 255, 128);
// The built-in animation shows a new frame every 120 ms, 7 frames a loop.
constexpr int kAnimationPeriodMs = 7 * 120;

const std::vector<QSize> kOutputs = {QSize(1280, 720), QSize(800, 600)};

QString OutputName(size_t i) { return QStringLiteral("HEADLESS-%1").arg(i + 1); }

// The animation's box on a full screen of `size`, as the clock core lays it
// out, within the screen.
QRect AnimationBox(QSize size) {
  clockcore::LayoutInput in;
  in.innerWidth = size.width();
  in.innerHeight = size.height();
  const clockcore::PixelBox a = clockcore::LayoutScreen(in).animation;
  return QRect(a.left, a.top, a.width, a.height) & QRect(QPoint(0, 0), size);
}

// What is wrong with a picture of an output of `size`, or nothing: the ticks
// at 12 and 3 o'clock, the date in the lower right, the animation in its box
// and black around it, all where a clock screen of that size has them.
std::string LayoutProblem(const QImage& shot, QSize size) {
  if (shot.size() != size)
    return "the picture is " + std::to_string(shot.width()) + "x" + std::to_string(shot.height()) + ", not " +
           std::to_string(size.width()) + "x" + std::to_string(size.height());
  for (QPoint c : {QPoint(120, 20), QPoint(220, 120)})
    if (CountWhere(shot, Yellowish, QRect(c - QPoint(6, 6), QSize(13, 13))) == 0)
      return "no tick mark at " + std::to_string(c.x()) + "," + std::to_string(c.y());
  // The date's right half, which the animation never covers.
  const QRect date(size.width() - 50 - 88, size.height() - 50 - 41, 88, 41);
  if (CountNear(shot, kDateText, 50, date) == 0) return "no date text where the date belongs";
  const QRect box = AnimationBox(size);
  if (CountNear(shot, qRgb(0, 0, 0), 12, box) > box.width() * box.height() * 8 / 10)
    return "the animation's box is mostly black";
  // Between the dial and the date, left of the animation: the form's black.
  const QRect bare(10, 260, box.left() - 20, size.height() - 320);
  if (CountNear(shot, qRgb(0, 0, 0), 12, bare) < bare.width() * bare.height() * 95 / 100)
    return "the form's background is not black left of the animation";
  return {};
}

// Whether the saver maps the buffers of its own output (named after it).
bool MapsDirectBuffers(qint64 pid) {
  QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("memfd:quillmere-output");
}

bool Running(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

// The saver processes of `binary` now running in the session whose runtime
// folder is `runtimeDir` (other tests run the same binary elsewhere).
std::vector<pid_t> SaverPids(const QString& binary, const QString& runtimeDir) {
  std::vector<pid_t> pids;
  const QString wanted = QFileInfo(binary).canonicalFilePath();
  const QByteArray session = "XDG_RUNTIME_DIR=" + QFile::encodeName(runtimeDir);
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool ok = false;
    const int pid = entry.toInt(&ok);
    if (!ok || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != wanted) continue;
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly) || !environ.readAll().split('\0').contains(session)) continue;
    // A zombie is over: only its parent has not looked yet.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ")) pids.push_back(pid);
  }
  return pids;
}

class WaylandSaver : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    for (const char* p : {"sway", "swaymsg", "grim", "wtype"})
      if (!HaveProgram(p)) GTEST_SKIP() << p << " not installed";
    binary_ = QDir(qEnvironmentVariable("QM_BINARY_DIR")).filePath(QStringLiteral("clock/quillmere"));
    if (!QFileInfo(binary_).isExecutable()) GTEST_SKIP() << "no screen saver at " << binary_.toStdString();
    const QString why = sway_.Start(kOutputs);
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    if (sway_.Run(QStringLiteral("test"), {"-x", binary_}) != 0)
      GTEST_SKIP() << "the compositor's user cannot run " << binary_.toStdString();
  }
  void TearDown() override {
    for (QProcess* p : {&saver_, &second_})
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(kWaylandEndMs);
      }
  }

  void StartSaver(const QStringList& env = {}, const QStringList& args = {}) {
    sway_.Prepare(saver_);
    QProcessEnvironment e = saver_.processEnvironment();
    for (const QString& kv : env) e.insert(kv.section('=', 0, 0), kv.section('=', 1));
    saver_.setProcessEnvironment(e);
    saver_.start(binary_, args);
    ASSERT_TRUE(saver_.waitForStarted(kWaylandStartMs));
    ExpectClockOn(OutputName(0), kOutputs[0]);
  }

  // Waits for a clock screen laid out to `size` on output `name`.
  void ExpectClockOn(const QString& name, QSize size) {
    std::string problem;
    QImage shot;
    const bool shown = WaitFor(
        [&] {
          shot = sway_.Shot(name);
          problem = LayoutProblem(shot, size);
          return problem.empty();
        },
        kWaylandStartMs);
    shot.save(ShotPath(QStringLiteral("wayland-%1").arg(name)));
    EXPECT_TRUE(shown) << name.toStdString() << ": " << problem;
  }

  // Milliseconds until `pid` is gone, or -1 past the bound.
  static qint64 MsUntilGone(const std::function<bool()>& running) {
    QElapsedTimer t;
    t.start();
    while (running()) {
      if (t.elapsed() > kWaylandEndMs) return -1;
      QThread::usleep(2000);
    }
    return t.elapsed();
  }

  QString binary_;
  Sway sway_;
  QProcess saver_, second_;
};

TEST_F(WaylandSaver, EveryOutputShowsTheClockLaidOutToItsSize) {
  StartSaver();
  for (size_t i = 0; i < kOutputs.size(); ++i) ExpectClockOn(OutputName(i), kOutputs[i]);
  // Two outputs, two layouts: the boxes differ, so each was laid out anew.
  EXPECT_NE(AnimationBox(kOutputs[0]), AnimationBox(kOutputs[1]));
  // Unless asked for, every paint goes through the toolkit.
  EXPECT_FALSE(MapsDirectBuffers(saver_.processId()));
  // Drawn in software: no GL driver loaded for nothing, and nothing said
  // about the GL integration left out.
  QFile maps(QStringLiteral("/proc/%1/maps").arg(saver_.processId()));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  const QByteArray mapped = maps.readAll();
  EXPECT_FALSE(mapped.contains("_dri.so") || mapped.contains("libEGL_mesa")) << "a GL driver is loaded";
  kill(static_cast<pid_t>(saver_.processId()), SIGTERM);
  ASSERT_TRUE(saver_.waitForFinished(kWaylandEndMs));
  EXPECT_EQ(saver_.readAllStandardError().toStdString(), "");
}

TEST_F(WaylandSaver, TheAnimationMovesOnEveryOutput) {
  StartSaver();
  for (size_t i = 0; i < kOutputs.size(); ++i) {
    const QRect box = AnimationBox(kOutputs[i]);
    const QImage first = sway_.Shot(OutputName(i)).copy(box);
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(WaitFor([&] { return sway_.Shot(OutputName(i)).copy(box) != first; }, kAnimationPeriodMs))
        << "the animation on " << OutputName(i).toStdString() << " stood still for a whole loop";
  }
}

// The animation straight in its own surface: the same screen, moving, and
// the same end.
TEST_F(WaylandSaver, TheDirectOutputShowsTheSameScreen) {
  StartSaver({"QM_WAYLAND_DIRECT_OUTPUT=1"});
  for (size_t i = 0; i < kOutputs.size(); ++i) {
    ExpectClockOn(OutputName(i), kOutputs[i]);
    const QRect box = AnimationBox(kOutputs[i]);
    const QImage first = sway_.Shot(OutputName(i)).copy(box);
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(WaitFor([&] { return sway_.Shot(OutputName(i)).copy(box) != first; }, kAnimationPeriodMs))
        << "the animation on " << OutputName(i).toStdString() << " stood still for a whole loop";
  }
  EXPECT_TRUE(MapsDirectBuffers(saver_.processId())) << "the animation went through the toolkit";
  ASSERT_TRUE(sway_.PressKey());
  ASSERT_TRUE(saver_.waitForFinished(kWaylandEndMs)) << "still running after a key";
  EXPECT_EQ(saver_.exitCode(), 0);
}

// Each picture the direct output shows is a frame as the toolkit shows it.
// Three slow frames, each changing another part and keeping the rest, so
// that a part left behind or painted twice shows as a picture the toolkit
// never had.
TEST_F(WaylandSaver, TheDirectOutputShowsTheToolkitsFrames) {
  // Of the box's size, so that it is shown as it is and a frame paints only
  // its changes.
  const QRect box = AnimationBox(kOutputs[0]);
  const auto w = static_cast<uint16_t>(box.width());
  const auto h = static_cast<uint16_t>(box.height());
  test::GifSpec spec;
  spec.loops = 0;
  spec.globalTable = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  spec.frames.push_back(test::SolidFrame(w, h, 1, test::Control(1, 40)));
  test::Frame topLeft = test::SolidFrame(64, 64, 2, test::Control(1, 40));
  topLeft.image.left = 16;
  topLeft.image.top = 16;
  test::Frame bottomRight = test::SolidFrame(64, 64, 3, test::Control(1, 40));
  bottomRight.image.left = static_cast<uint16_t>(w - 96);
  bottomRight.image.top = static_cast<uint16_t>(h - 96);
  spec.frames.push_back(topLeft);
  spec.frames.push_back(bottomRight);
  const std::vector<uint8_t> bytes = test::MakeGif(spec);
  const QString gif = QDir(sway_.runtimeDir()).filePath(QStringLiteral("parts.gif"));
  {
    QFile f(gif);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
  }
  QFile::setPermissions(gif, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  // Pictures of the GIF, not of the built-in animation before it loads.
  const auto ofTheGif = [](const QImage& shot) {
    const int rgb = CountNear(shot, qRgb(255, 0, 0), 10) + CountNear(shot, qRgb(0, 255, 0), 10) +
                    CountNear(shot, qRgb(0, 0, 255), 10);
    return rgb > shot.width() * shot.height() * 3 / 10;
  };
  // The distinct pictures of the GIF seen until `count` of them or `ms`
  // have passed; a `count` of 0 looks for the whole time.
  const auto distinct = [&](size_t count, int ms, const std::function<bool(const QImage&)>& each) {
    std::vector<QImage> seen;
    WaitFor(
        [&] {
          const QImage shot = sway_.Shot(OutputName(0)).copy(box);
          if (!shot.isNull() && ofTheGif(shot) && each(shot) && std::find(seen.begin(), seen.end(), shot) == seen.end())
            seen.push_back(shot);
          return count > 0 && seen.size() >= count;
        },
        ms);
    return seen;
  };

  StartSaver({"QM_WAYLAND_DIRECT_OUTPUT=0"}, {"--gif", gif});
  const std::vector<QImage> frames = distinct(3, 6000, [](const QImage&) { return true; });
  ASSERT_EQ(frames.size(), 3u) << "the toolkit did not show the three frames";
  ::kill(static_cast<pid_t>(saver_.processId()), SIGTERM);
  ASSERT_TRUE(saver_.waitForFinished(kWaylandEndMs));

  StartSaver({"QM_WAYLAND_DIRECT_OUTPUT=1"}, {"--gif", gif});
  int strange = 0;
  // A few loops: the first may paint whole frames, later ones only their changes.
  const std::vector<QImage> shown = distinct(0, 4000, [&](const QImage& shot) {
    if (std::find(frames.begin(), frames.end(), shot) != frames.end()) return true;
    if (++strange == 1) shot.save(ShotPath(QStringLiteral("wayland-direct-strange")));
    return false;
  });
  EXPECT_EQ(strange, 0) << "the direct output showed a picture the toolkit never showed";
  EXPECT_EQ(shown.size(), 3u) << "the direct output did not show the three frames";
  EXPECT_TRUE(MapsDirectBuffers(saver_.processId())) << "the animation went through the toolkit";
}

TEST_F(WaylandSaver, AKeyEndsIt) {
  StartSaver();
  ASSERT_TRUE(sway_.PressKey());
  const qint64 ms = MsUntilGone([&] { return !saver_.waitForFinished(1); });
  std::cout << "[ measured ] ended " << ms << " ms after the key\n";
  ASSERT_GE(ms, 0) << "still running after a key";
  EXPECT_EQ(saver_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(saver_.exitCode(), 0);
}

TEST_F(WaylandSaver, SigtermEndsIt) {
  StartSaver();
  ASSERT_EQ(kill(static_cast<pid_t>(saver_.processId()), SIGTERM), 0);
  const qint64 ms = MsUntilGone([&] { return !saver_.waitForFinished(1); });
  std::cout << "[ measured ] ended " << ms << " ms after SIGTERM\n";
  ASSERT_GE(ms, 0) << "still running after SIGTERM";
  EXPECT_EQ(saver_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(saver_.exitCode(), 0);
}

TEST_F(WaylandSaver, AnOutputAddedWhileItRunsGetsAClockOfItsSize) {
  StartSaver();
  const QString added = sway_.AddOutput();
  ASSERT_FALSE(added.isEmpty());
  const QSize size(1024, 768);
  ASSERT_TRUE(sway_.SetOutputSize(added, size));
  ExpectClockOn(added, size);
  // The others keep theirs.
  for (size_t i = 0; i < kOutputs.size(); ++i) ExpectClockOn(OutputName(i), kOutputs[i]);
}

TEST_F(WaylandSaver, ASecondStartLeavesTheFirstAlone) {
  StartSaver();
  sway_.Prepare(second_);
  second_.start(binary_, {});
  ASSERT_TRUE(second_.waitForFinished(kWaylandEndMs)) << "a second saver runs beside the first";
  EXPECT_EQ(second_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second_.exitCode(), 0);
  EXPECT_EQ(saver_.state(), QProcess::Running);
  ExpectClockOn(OutputName(1), kOutputs[1]);
  // Once the first has ended, a start runs again.
  kill(static_cast<pid_t>(saver_.processId()), SIGTERM);
  ASSERT_TRUE(saver_.waitForFinished(kWaylandEndMs));
  StartSaver();
}

// An idle manager of this compositor starts the saver after its timeout,
// and the saver ends on input and on SIGTERM while the manager goes on.
TEST_F(WaylandSaver, UnderAnIdleManager) {
  if (!HaveProgram("swayidle")) GTEST_SKIP() << "swayidle not installed";
  QProcess idle;
  sway_.Prepare(idle);
  idle.start(QStringLiteral("swayidle"), {"-w", "timeout", "1", binary_});
  ASSERT_TRUE(idle.waitForStarted(kWaylandStartMs));
  auto started = [&] {
    pid_t pid = 0;
    WaitFor(
        [&] {
          const std::vector<pid_t> pids = SaverPids(binary_, sway_.runtimeDir());
          if (pids.size() == 1) pid = pids.front();
          return pid != 0;
        },
        kWaylandStartMs);
    return pid;
  };
  const pid_t first = started();
  ASSERT_NE(first, 0) << "the idle manager never started the saver";
  ExpectClockOn(OutputName(0), kOutputs[0]);
  ASSERT_TRUE(sway_.PressKey());
  const qint64 onKey = MsUntilGone([&] { return Running(first) && !SaverPids(binary_, sway_.runtimeDir()).empty(); });
  std::cout << "[ measured ] under swayidle: ended " << onKey << " ms after the key\n";
  EXPECT_GE(onKey, 0) << "still running after a key";

  const pid_t second = started();
  ASSERT_NE(second, 0) << "the idle manager did not start the saver again";
  ExpectClockOn(OutputName(1), kOutputs[1]);
  ASSERT_EQ(kill(second, SIGTERM), 0);
  const qint64 onTerm = MsUntilGone([&] { return !SaverPids(binary_, sway_.runtimeDir()).empty(); });
  std::cout << "[ measured ] under swayidle: ended " << onTerm << " ms after SIGTERM\n";
  EXPECT_GE(onTerm, 0) << "still running after SIGTERM";
  EXPECT_EQ(idle.state(), QProcess::Running);
  idle.terminate();
  idle.waitForFinished(kWaylandEndMs);
}

// anigif play in a tile of the compositor's size: the GIF scaled to it by the
// control's rule over the control's back colour, the title saying the file,
// the frame and the loop.
TEST_F(WaylandSaver, AnigifPlayFillsItsTileAndSaysFrameAndLoop) {
  const QString anigif = QDir(qEnvironmentVariable("QM_BINARY_DIR")).filePath(QStringLiteral("tools/anigif/anigif"));
  if (!QFileInfo(anigif).isExecutable()) GTEST_SKIP() << "no anigif at " << anigif.toStdString();
  // Three 4x3 frames of 20 ms: red, green, blue.
  test::GifSpec spec;
  spec.loops = 0;
  spec.globalTable = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  for (uint8_t i : {1, 2, 3}) spec.frames.push_back(test::SolidFrame(4, 3, i, test::Control(1, 2)));
  const std::vector<uint8_t> bytes = test::MakeGif(spec);
  const QString gif = QDir(sway_.runtimeDir()).filePath(QStringLiteral("rgb.gif"));
  {
    QFile f(gif);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
  }
  QFile::setPermissions(gif, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  QProcess play;
  sway_.Prepare(play);
  play.start(anigif, {"play", gif, "--backcolor", "0xff00ff"});
  ASSERT_TRUE(play.waitForStarted(kWaylandStartMs));
  // The title, as the compositor has it, moves on with the frames and loops.
  QString title;
  const bool looped = WaitFor(
      [&] {
        QByteArray tree;
        sway_.Run(QStringLiteral("swaymsg"), {"-t", "get_tree"}, &tree);
        const qsizetype at = tree.indexOf("rgb.gif \xe2\x80\x94 frame ");
        if (at < 0) return false;
        title = QString::fromUtf8(tree.mid(at, tree.indexOf('"', at) - at));
        return title.contains(QLatin1String(", loop ")) && !title.endsWith(QLatin1String(", loop 1"));
      },
      kWaylandStartMs);
  EXPECT_TRUE(looped) << "title: " << title.toStdString();
  EXPECT_TRUE(title.contains(QLatin1String("/3, loop "))) << title.toStdString();
  // The tile is the output less sway's title bar: the GIF fills its height
  // at 4:3, the back colour the rest.
  const QImage shot = sway_.Shot(OutputName(0));
  shot.save(ShotPath(QStringLiteral("wayland-anigif-play")));
  const int area = shot.width() * shot.height();
  const int gifPixels = CountNear(shot, qRgb(255, 0, 0), 10) + CountNear(shot, qRgb(0, 255, 0), 10) +
                        CountNear(shot, qRgb(0, 0, 255), 10);
  EXPECT_GT(gifPixels, area * 6 / 10) << "the GIF is not scaled to the window";
  EXPECT_GT(CountNear(shot, qRgb(255, 0, 255), 10), area / 10) << "no back colour beside the GIF";
  play.terminate();
  play.waitForFinished(kWaylandEndMs);
}

}  // namespace
}  // namespace qm::clocktest
