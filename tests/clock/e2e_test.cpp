// The built screen saver on a virtual X display: a key ends it, and so does
// the eleventh mouse move. Skips when Xvfb, xdotool or the binary is absent.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>

#include "clock_fixture.h"
#include "x_session.h"

namespace qm::clocktest {
namespace {

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    binary_ = QDir(qEnvironmentVariable("QM_BINARY_DIR")).filePath(QStringLiteral("clock/quillmere"));
    if (!HaveProgram("Xvfb") || !HaveProgram("xdotool")) GTEST_SKIP() << "Xvfb or xdotool not installed";
    if (!QFileInfo(binary_).isExecutable()) GTEST_SKIP() << "no screen saver binary at " << binary_.toStdString();
    ASSERT_TRUE(xvfb_.Start({"-screen", "0", "1920x1080x24"})) << "cannot start Xvfb";
  }
  void TearDown() override {
    if (saver_.state() != QProcess::NotRunning) {
      saver_.kill();
      saver_.waitForFinished(kXEndMs);
    }
  }

  int Xdotool(const QStringList& args) { return xvfb_.Run(QStringLiteral("xdotool"), args); }

  // Starts the saver and waits until its window is on the display.
  void StartSaver() {
    saver_.setProcessEnvironment(xvfb_.Environment());
    saver_.start(binary_, {});
    ASSERT_TRUE(saver_.waitForStarted(kXStartMs));
    bool shown = false;
    for (int i = 0; i < 150 && !shown; ++i) {
      shown = Xdotool({"search", "--onlyvisible", "--name", "^Quillmere$"}) == 0;
      if (!shown) QThread::msleep(100);
    }
    ASSERT_TRUE(shown) << "the window never appeared";
    ASSERT_EQ(saver_.state(), QProcess::Running);
  }

  void ExpectEndedCleanly() {
    if (saver_.state() != QProcess::NotRunning) {
      ASSERT_TRUE(saver_.waitForFinished(kXEndMs)) << "still running";
    }
    EXPECT_EQ(saver_.exitStatus(), QProcess::NormalExit) << saver_.readAllStandardError().toStdString();
    EXPECT_EQ(saver_.exitCode(), 0);
  }

  QString binary_;
  Xvfb xvfb_;
  QProcess saver_;
};

TEST_F(EndToEnd, KeyPressEndsIt) {
  StartSaver();
  // A key that arrives while the window is still being mapped can be lost;
  // press again until one lands (each one alone ends the saver).
  for (int presses = 0; presses < 20 && saver_.state() == QProcess::Running; ++presses) {
    ASSERT_EQ(Xdotool({"key", "shift"}), 0);
    saver_.waitForFinished(500);
  }
  ExpectEndedCleanly();
}

TEST_F(EndToEnd, EleventhMouseMoveEndsIt) {
  StartSaver();
  // Distinct places on the black background, each a real pointer motion.
  int moves = 0;
  for (; moves < 10; ++moves) {
    ASSERT_EQ(Xdotool({"mousemove", "--sync", QString::number(300 + moves * 7), "1000"}), 0);
    // Give the saver time to take the event before the next one, so that no
    // two motions merge into one.
    EXPECT_FALSE(saver_.waitForFinished(150)) << "ended after " << moves + 1 << " moves";
  }
  ASSERT_EQ(saver_.state(), QProcess::Running);
  // Merged motions can only delay the end, never bring it forward.
  while (saver_.state() == QProcess::Running && moves < 30) {
    ASSERT_EQ(Xdotool({"mousemove", "--sync", QString::number(300 + moves * 7), "1010"}), 0);
    ++moves;
    saver_.waitForFinished(150);
  }
  ExpectEndedCleanly();
  EXPECT_GE(moves, 11);
}

// A signal is an ordinary end for the stand-alone clock too.
TEST_F(EndToEnd, SignalsEndItWithZero) {
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
    StartSaver();
    ASSERT_EQ(::kill(static_cast<pid_t>(saver_.processId()), signo), 0);
    ExpectEndedCleanly();
  }
}

}  // namespace
}  // namespace qm::clocktest
