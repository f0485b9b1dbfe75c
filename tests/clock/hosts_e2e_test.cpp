// The screen saver under the real screen-saver hosts on a virtual X display:
// xscreensaver (run as an unprivileged user, as it launches no program as
// root) and xsecurelock. The clock must show inside the host's window, make
// no top-level window of its own, and end when the host ends it. Skips when
// a host, runuser or Xvfb is missing.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "clock_fixture.h"
#include "x_session.h"

namespace qm::clocktest {
namespace {

constexpr QRgb kYellow = qRgb(255, 255, 0);
constexpr QRgb kSecondHand = qRgb(0, 255, 0);

// Processes running `exe`, by their /proc entries.
std::vector<pid_t> ProcessesOf(const QString& exe) {
  std::vector<pid_t> out;
  QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
  while (it.hasNext()) {
    it.next();
    bool ok = false;
    const pid_t pid = it.fileName().toInt(&ok);
    if (!ok) continue;
    if (QFileInfo(it.filePath() + QStringLiteral("/exe")).symLinkTarget() == exe) out.push_back(pid);
  }
  return out;
}

bool Alive(pid_t pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("State:")) return !line.contains("zombie");
  return false;
}

QByteArray ProcFile(pid_t pid, const char* name) {
  QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::optional<xcb_window_t> HostWindowOf(pid_t pid) {
  for (const QByteArray& kv : ProcFile(pid, "environ").split('\0'))
    if (kv.startsWith("XSCREENSAVER_WINDOW=")) {
      bool ok = false;
      const QByteArray v = kv.mid(20);
      const uint w = v.startsWith("0x") ? v.mid(2).toUInt(&ok, 16) : v.toUInt(&ok);
      if (ok) return w;
    }
  return std::nullopt;
}

class HostsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    if (!HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb not installed";
    const QString built = QDir(qEnvironmentVariable("QM_BINARY_DIR")).filePath(QStringLiteral("clock/quillmere"));
    if (!QFileInfo(built).isExecutable()) GTEST_SKIP() << "no screen saver at " << built.toStdString();
    ASSERT_TRUE(dir_.isValid());
    // A copy the unprivileged user can run, under a name no other run uses.
    ASSERT_EQ(chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    binary_ = dir_.filePath(QStringLiteral("quillmere"));
    ASSERT_TRUE(QFile::copy(built, binary_));
    ASSERT_EQ(chmod(QFile::encodeName(binary_).constData(), 0755), 0);
    binary_ = QFileInfo(binary_).canonicalFilePath();
    ASSERT_TRUE(xvfb_.Start()) << "cannot start Xvfb";
    x_ = std::make_unique<XClient>(xvfb_.name());
    ASSERT_TRUE(x_->ok());
  }
  void TearDown() override {
    for (QProcess* p : {&host_, &command_}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(kXEndMs)) p->kill(), p->waitForFinished(kXEndMs);
    }
  }

  // Waits for the saver to run; its process id, or 0.
  pid_t WaitForSaver() {
    pid_t pid = 0;
    WaitFor(
        [&] {
          // A host may start the saver more than once (xsecurelock's
          // multiplexer does); a process that already ended has no
          // command line left to check.
          for (const pid_t p : ProcessesOf(binary_))
            if (Alive(p) && !ProcFile(p, "cmdline").isEmpty()) pid = p;
          return pid != 0;
        },
        kXStartMs);
    return pid;
  }

  // The clock shows in the host's window through a child window of exactly
  // its size, and no window on the root is ours.
  void ExpectClockInHostWindow(pid_t saver, const char* shotName) {
    const std::optional<xcb_window_t> host = HostWindowOf(saver);
    ASSERT_TRUE(host) << "the host set no XSCREENSAVER_WINDOW";
    QImage shot;
    const bool drawn = WaitFor(
        [&] {
          shot = x_->Grab(*host);
          return !shot.isNull() && CountNear(shot, kYellow) > 100 && CountNear(shot, kSecondHand, 60) > 0;
        },
        kXStartMs);
    shot.save(ShotPath(QLatin1String(shotName)));
    ASSERT_TRUE(drawn) << "no clock in the host's window";
    const std::vector<xcb_window_t> inside = x_->ViewableChildren(*host);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(x_->Geometry(inside[0])->size(), x_->Geometry(*host)->size());
    EXPECT_EQ(x_->WmClass(inside[0]).toStdString(), "quillmere/quillmere");
    for (xcb_window_t top : x_->ViewableChildren(x_->root()))
      EXPECT_FALSE(x_->WmClass(top).startsWith(QLatin1String("quillmere"))) << "a top-level window of ours";
  }

  QTemporaryDir dir_;
  QString binary_;
  Xvfb xvfb_;
  std::unique_ptr<XClient> x_;
  QProcess host_;
  QProcess command_;
};

TEST_F(HostsTest, Xscreensaver) {
  for (const char* p : {"xscreensaver", "xscreensaver-command", "runuser"})
    if (!HaveProgram(p)) GTEST_SKIP() << p << " not installed";
  if (geteuid() != 0) GTEST_SKIP() << "runs xscreensaver as another user, which needs root";
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user 'nobody'";

  const QString home = dir_.filePath(QStringLiteral("home"));
  ASSERT_TRUE(QDir().mkpath(home));
  {
    QFile settings(home + QStringLiteral("/.xscreensaver"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(QStringLiteral("timeout: 1:00:00\ncycle: 0\nlock: False\nfade: False\nunfade: False\n"
                                  "splash: False\ndpmsEnabled: False\nmode: one\nselected: 0\n"
                                  "programs: \"Quillmere\" %1 --root \\n\n")
                       .arg(binary_)
                       .toUtf8());
  }
  for (const QString& path : {home, home + QStringLiteral("/.xscreensaver")})
    ASSERT_EQ(chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid), 0);

  const QStringList asNobody = {"-u", "nobody", "--", "env", "HOME=" + home, "DISPLAY=" + xvfb_.name()};
  host_.setProcessEnvironment(xvfb_.Environment());
  host_.start(QStringLiteral("runuser"), asNobody + QStringList{"xscreensaver", "-no-splash"});
  ASSERT_TRUE(host_.waitForStarted(kXStartMs));
  // The daemon answers once it is up.
  ASSERT_TRUE(WaitFor(
      [&] {
        return xvfb_.Run("runuser", asNobody + QStringList{"xscreensaver-command", "-activate"}) == 0;
      },
      kXStartMs))
      << "xscreensaver did not take -activate";

  const pid_t saver = WaitForSaver();
  ASSERT_NE(saver, 0) << "xscreensaver did not start the clock";
  EXPECT_TRUE(ProcFile(saver, "cmdline").contains("--root"));
  ExpectClockInHostWindow(saver, "xscreensaver");

  QElapsedTimer t;
  t.start();
  ASSERT_EQ(xvfb_.Run("runuser", asNobody + QStringList{"xscreensaver-command", "-deactivate"}), 0);
  ASSERT_TRUE(WaitFor([&] { return !Alive(saver); }, kXEndMs)) << "still running after -deactivate";
  EXPECT_LE(t.elapsed(), 1000) << "ended " << t.elapsed() << " ms after -deactivate";
}

// From an account with no ~/.xscreensaver, the set-up the README gives: the
// program on PATH as an install puts it, `quillmere --install-xscreensaver`,
// then the `xscreensaver-command -select N` it prints shows the clock.
TEST_F(HostsTest, XscreensaverSetUpFromNothing) {
  for (const char* p : {"xscreensaver", "xscreensaver-command", "runuser"})
    if (!HaveProgram(p)) GTEST_SKIP() << p << " not installed";
  if (geteuid() != 0) GTEST_SKIP() << "runs xscreensaver as another user, which needs root";
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user 'nobody'";
  QFile readme(QDir(qEnvironmentVariable("QM_SOURCE_DIR")).filePath(QStringLiteral("README.md")));
  ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
  const QByteArray steps = readme.readAll();
  for (const char* step : {"    quillmere --install-xscreensaver\n", "    xscreensaver-command -select N\n"})
    ASSERT_TRUE(steps.contains(step)) << "the README no longer says: " << step;

  const QString home = dir_.filePath(QStringLiteral("home"));
  ASSERT_TRUE(QDir().mkpath(home));
  ASSERT_EQ(chown(QFile::encodeName(home).constData(), nobody->pw_uid, nobody->pw_gid), 0);
  // The copy's folder stands for the installed bin/ folder on PATH.
  const QString path = QFileInfo(binary_).path() + QLatin1Char(':') + qEnvironmentVariable("PATH");
  const QStringList asNobody = {"-u", "nobody", "--", "env", "HOME=" + home, "PATH=" + path, "DISPLAY=" + xvfb_.name()};

  QString said;
  ASSERT_EQ(xvfb_.Run("runuser", asNobody + QStringList{"quillmere", "--install-xscreensaver"}, &said), 0);
  const QRegularExpressionMatch select =
      QRegularExpression(QStringLiteral("\\n    xscreensaver-command -select (\\d+)\\n")).match(said);
  ASSERT_TRUE(select.hasMatch()) << said.toStdString();
  QFile settings(home + QStringLiteral("/.xscreensaver"));
  ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
  const QByteArray written = settings.readAll();
  EXPECT_TRUE(written.contains("\"Quillmere\"  quillmere --root")) << written.toStdString();
  EXPECT_GT(written.count("\\n"), 10) << "the system's list is missing";

  host_.setProcessEnvironment(xvfb_.Environment());
  host_.start(QStringLiteral("runuser"), asNobody + QStringList{"xscreensaver", "-no-splash"});
  ASSERT_TRUE(host_.waitForStarted(kXStartMs));
  ASSERT_TRUE(WaitFor(
      [&] {
        return xvfb_.Run("runuser", asNobody + QStringList{"xscreensaver-command", "-select", select.captured(1)}) == 0;
      },
      kXStartMs))
      << "xscreensaver did not take -select";
  const pid_t saver = WaitForSaver();
  ASSERT_NE(saver, 0) << "xscreensaver did not start the clock";
  EXPECT_TRUE(ProcFile(saver, "cmdline").contains("--root"));
  ExpectClockInHostWindow(saver, "xscreensaver-set-up");
}

TEST_F(HostsTest, Xsecurelock) {
  if (!HaveProgram("xsecurelock")) GTEST_SKIP() << "xsecurelock not installed";
  QProcessEnvironment env = xvfb_.Environment();
  env.insert("XSECURELOCK_SAVER", binary_);
  host_.setProcessEnvironment(env);
  host_.start(QStringLiteral("xsecurelock"), {});
  ASSERT_TRUE(host_.waitForStarted(kXStartMs));

  const pid_t saver = WaitForSaver();
  ASSERT_NE(saver, 0) << "xsecurelock did not start the clock: " << host_.readAllStandardError().toStdString();
  // xsecurelock names its own window and adds -root, which then means that window.
  EXPECT_TRUE(ProcFile(saver, "cmdline").contains("-root"));
  ExpectClockInHostWindow(saver, "xsecurelock");

  host_.terminate();
  ASSERT_TRUE(WaitFor([&] { return !Alive(saver); }, kXEndMs)) << "the clock outlived xsecurelock";
  EXPECT_TRUE(host_.waitForFinished(kXEndMs));
}

}  // namespace
}  // namespace qm::clocktest
