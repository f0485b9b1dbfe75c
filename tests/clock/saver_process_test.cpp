// The built screen saver as a process, on Qt's offscreen platform: how it
// ends on a host's signals (also while a huge --gif file loads, and under a
// storm of them while it takes itself apart) and what it says about a --gif
// file it cannot show. Skips when the binary is absent.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>
#include <cerrno>
#include <csignal>

#include "gif/sources.h"
#include "support/gif_builder.h"
#include "support/qt_app.h"

namespace qm::clocktest {
namespace {

constexpr int kStartMs = 15000;  // upper bounds only
constexpr int kEndMs = 10000;
// A signal must end the saver at once; the bound leaves room for a slow
// sanitizer build on a busy machine.
constexpr int kPromptMs = 2500;

QString SaverBinary() {
  return QDir(qEnvironmentVariable("QM_BINARY_DIR")).filePath(QStringLiteral("clock/quillmere"));
}

QString ProcPath(qint64 pid, const char* what) { return QStringLiteral("/proc/%1/%2").arg(pid).arg(what); }

// The process has ended (a zombie not yet reaped counts as ended).
bool Gone(qint64 pid) {
  QFile stat(ProcPath(pid, "stat"));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray line = stat.readAll();
  const qsizetype close = line.lastIndexOf(')');
  return close < 0 || line.mid(close + 2, 1) == "Z";
}

// The process catches SIGTERM, SIGINT and SIGHUP.
bool CatchesSignals(qint64 pid) {
  QFile status(ProcPath(pid, "status"));
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith("SigCgt:")) continue;
    bool ok = false;
    const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
    auto bit = [](int signo) { return 1ull << (signo - 1); };
    return ok && (mask & bit(SIGTERM)) && (mask & bit(SIGINT)) && (mask & bit(SIGHUP));
  }
  return false;
}

// The process has `path` open.
bool HasOpen(qint64 pid, const QString& path) {
  const QString target = QFileInfo(path).canonicalFilePath();
  QDir fds(ProcPath(pid, "fd"));
  for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
    if (fd.symLinkTarget() == target) return true;
  return false;
}

bool WaitFor(const std::function<bool()>& done, int ms, int stepMs = 10) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QThread::msleep(stepMs);
  }
  return true;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray SmallGif() {
  const std::vector<uint8_t> gif = test::MakeGif({test::SolidFrame(8, 8, 1)}, {{0, 0, 0}, {255, 0, 255}});
  return QByteArray(reinterpret_cast<const char*>(gif.data()), static_cast<qsizetype>(gif.size()));
}

class SaverProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    test::App();
    if (!QFileInfo(SaverBinary()).isExecutable()) GTEST_SKIP() << "no screen saver at " << SaverBinary().toStdString();
    ASSERT_TRUE(dir_.isValid());
  }
  void TearDown() override {
    if (saver_.state() != QProcess::NotRunning) {
      saver_.kill();
      saver_.waitForFinished(kEndMs);
    }
  }

  void Start(const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("XSCREENSAVER_WINDOW");
    saver_.setProcessEnvironment(env);
    saver_.start(SaverBinary(), args);
    ASSERT_TRUE(saver_.waitForStarted(kStartMs));
    pid_ = saver_.processId();
  }

  // Ended by itself, with 0, not by a signal's default action.
  void ExpectExitedWithZero(int withinMs, const std::string& what) {
    ASSERT_TRUE(saver_.state() == QProcess::NotRunning || saver_.waitForFinished(withinMs))
        << what << ": still running " << withinMs << " ms after the signal";
    EXPECT_EQ(saver_.exitStatus(), QProcess::NormalExit) << what << ": ended by a signal";
    EXPECT_EQ(saver_.exitCode(), 0) << what << ": " << saver_.readAllStandardError().toStdString();
  }

  QTemporaryDir dir_;
  QProcess saver_;
  qint64 pid_ = 0;
};

// A small GIF without its trailer, padded with zeros to just below the
// stream limit (a sparse file): the saver reads it while its event loop runs,
// so SIGTERM in the middle of the read ends it at once.
TEST_F(SaverProcess, SigtermWhileAHugeGifLoadsEndsItAtOnce) {
  const QString huge = dir_.filePath("padded.gif");
  QByteArray gif = SmallGif();
  ASSERT_EQ(gif.back(), '\x3B');
  gif.chop(1);
  WriteFile(huge, gif);
  ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), 2147482000), 0) << "no sparse file here";

  Start({"--gif", huge});
  // The read is under way once the file is open; a saver that reads it before
  // its event loop runs only honours the signal after the whole load.
  if (!WaitFor([&] { return HasOpen(pid_, huge) || Gone(pid_); }, kStartMs, 2))
    FAIL() << "the saver never opened the file";
  ASSERT_FALSE(Gone(pid_)) << saver_.readAllStandardError().toStdString();
  if (!HasOpen(pid_, huge)) GTEST_SKIP() << "the read ended before the signal could be sent";
  ASSERT_EQ(::kill(static_cast<pid_t>(pid_), SIGTERM), 0);
  ExpectExitedWithZero(kPromptMs, "SIGTERM during the load");
}

// SIGTERM, SIGHUP and SIGINT 0.5 ms apart until the saver is gone: the first
// ends it, the others land while it takes itself apart; every run exits 0.
TEST_F(SaverProcess, AStormOfSignalsAlwaysEndsWithZero) {
  constexpr int kRuns = 8;
  const int storm[] = {SIGTERM, SIGHUP, SIGINT};
  int total = 0;
  for (int run = 0; run < kRuns; ++run) {
    const std::string what = "run " + std::to_string(run + 1);
    Start({});
    ASSERT_TRUE(WaitFor([&] { return CatchesSignals(pid_) || Gone(pid_); }, kStartMs)) << what;
    ASSERT_FALSE(Gone(pid_)) << what << ": " << saver_.readAllStandardError().toStdString();
    // A moment for the event loop to start, so that teardown is what the
    // storm meets (startup is covered too, but is not the point).
    QThread::msleep(static_cast<unsigned long>(50 * run));
    QElapsedTimer stormTime;
    stormTime.start();
    int sent = 0;
    // Until it is a zombie or gone.
    while (!Gone(pid_) && stormTime.elapsed() < kEndMs) {
      if (::kill(static_cast<pid_t>(pid_), storm[sent % 3]) != 0) {
        ASSERT_EQ(errno, ESRCH) << what;
        break;  // gone and already reaped
      }
      ++sent;
      ::usleep(500);
    }
    total += sent;
    ExpectExitedWithZero(kEndMs, what);
    if (HasFailure()) return;
  }
  // Some run met more than its first signal (a quick teardown may not).
  EXPECT_GT(total, kRuns);
}

// What the saver says about a --gif file it cannot show: one line with the
// exact reason, and it keeps running with the built-in animation.
struct RefusedCase {
  const char* name;
  // Makes the file in `dir`, returns its path.
  std::function<QString(const QDir& dir)> make;
  QString reason;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedGif : public SaverProcess, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedGif, SaysWhyAndShowsTheBuiltInAnimation) {
  const RefusedCase& c = GetParam();
  const QString path = c.make(QDir(dir_.path()));
  Start({"--gif", path});
  QByteArray err;
  ASSERT_TRUE(WaitFor(
      [&] {
        saver_.waitForReadyRead(20);
        err += saver_.readAllStandardError();
        return err.contains("quillmere:") && err.endsWith('\n');
      },
      kStartMs))
      << "no message; stderr: " << err.toStdString();
  // Still running: the refusal ends nothing.
  EXPECT_FALSE(saver_.waitForFinished(300)) << err.toStdString();
  ASSERT_EQ(::kill(static_cast<pid_t>(pid_), SIGTERM), 0);
  ExpectExitedWithZero(kEndMs, c.name);
  err += saver_.readAllStandardError();
  const QStringList lines = QString::fromLocal8Bit(err).split('\n', Qt::SkipEmptyParts).filter("quillmere:");
  ASSERT_EQ(lines.size(), 1) << err.toStdString();
  EXPECT_EQ(lines[0].toStdString(), QStringLiteral("quillmere: cannot show '%1' (%2); showing the built-in animation")
                                        .arg(path, c.reason)
                                        .toStdString());
}

QString Written(const QDir& dir, const char* name, const QByteArray& bytes) {
  const QString path = dir.filePath(QLatin1String(name));
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
  return path;
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, RefusedGif,
    ::testing::Values(RefusedCase{"missing", [](const QDir& d) { return d.filePath("nothing-here.gif"); },
                                  QStringLiteral("no such file")},
                      RefusedCase{"directory",
                                  [](const QDir& d) {
                                    d.mkdir("folder.gif");
                                    return d.filePath("folder.gif");
                                  },
                                  QStringLiteral("not a regular file")},
                      RefusedCase{"textFile",
                                  [](const QDir& d) {
                                    return Written(
                                        d, "passwd",
                                        "root:x:0:0:root:/root:/bin/bash\nnobody:x:65534:65534::/:/bin/false\n");
                                  },
                                  QStringLiteral("not a GIF (no GIF87a or GIF89a signature)")},
                      RefusedCase{"empty", [](const QDir& d) { return Written(d, "empty.gif", {}); },
                                  QStringLiteral("empty, not a GIF")},
                      RefusedCase{"truncatedHeader",
                                  [](const QDir& d) { return Written(d, "cut.gif", QByteArray("GIF89a\x08\x00", 8)); },
                                  QStringLiteral("no usable frame in the GIF")},
                      RefusedCase{"tooLarge",
                                  [](const QDir& d) {
                                    const QString path = d.filePath("huge.gif");
                                    Written(d, "huge.gif", "GIF89a");
                                    // Sparse: refused from its size alone.
                                    if (::truncate(QFile::encodeName(path).constData(), gif::kMaxGifBytes + 1) != 0)
                                      return QString();
                                    return path;
                                  },
                                  QString::fromLatin1(gif::FileReadStatusText(gif::FileReadStatus::TooLarge))}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::clocktest
