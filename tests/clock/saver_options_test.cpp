// The screen saver's command line: a table of argument lists (and the
// XSCREENSAVER_WINDOW a host sets) to what the program does; then the built
// program itself for the outcomes that print and exit.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "clock/saver_options.h"

namespace qm {
namespace {

using Action = SaverOptions::Action;
using Target = SaverOptions::Target;

// One row of the parser table: `args` and `env` are the inputs to ParseSaverOptions, and the other
// fields are the expected result. `target`, `window` and `gif` are compared only when `action` is
// Run, and `errorPart` only when it is Error. A bare Run row therefore means stand-alone, window 0
// and no animation file.
struct OptionRow {
  std::vector<const char*> args;
  // Null and "" are different inputs. Null leaves the optional empty, while "" passes an empty
  // string; both of the first two rows expect a stand-alone Run.
  const char* env;  // XSCREENSAVER_WINDOW, or null when unset
  Action action;
  Target target = Target::StandAlone;
  // Expected windowId. It stays 0 unless a row targets a window, e.g. 0x400008 from the
  // environment or 0x10 from --window-id.
  uint32_t window = 0;
  // Compared to gifFile through toStdString, so a row with a space such as "c d.gif" must come
  // back whole.
  const char* gif = "";
  // Matched as a substring of the error, so a row can name just the offending word, or the quoted
  // and escaped text as in '--bo\\ngus'.
  const char* errorPart = "";  // a word the one-line error holds
};

// No shared state: each row builds its own arguments and runs the parser once.
class OptionTable : public ::testing::TestWithParam<OptionRow> {};

TEST_P(OptionTable, Outcome) {
  const OptionRow& row = GetParam();
  QStringList args;
  // Arguments keep their order, and order decides some outcomes: "--bogus", "--help" is an Error,
  // while "--root", "-help" is Help.
  for (const char* a : row.args) args << QString::fromUtf8(a);
  std::optional<QString> env;
  // Only a non-null `env` gives the optional a value, which is what separates an unset
  // XSCREENSAVER_WINDOW from an empty one.
  if (row.env) env = QString::fromUtf8(row.env);
  const SaverOptions o = ParseSaverOptions(args, env);
  // The parser's error text goes with the failure, so a wrong action shows why it was chosen.
  EXPECT_EQ(o.action, row.action) << o.error.toStdString();
  // Help, Version and InstallXscreensaver rows leave target, window and file unchecked.
  if (row.action == Action::Run) {
    EXPECT_EQ(o.target, row.target);
    EXPECT_EQ(o.windowId, row.window);
    EXPECT_EQ(o.gifFile.toStdString(), row.gif);
  }
  // An error must hold the expected part and stay on one line. Control characters in quoted input
  // must come out escaped, e.g. a tab, a carriage return and byte 1 as '\t\r\x01'.
  if (row.action == Action::Error) {
    EXPECT_TRUE(o.error.contains(QString::fromUtf8(row.errorPart))) << o.error.toStdString();
    EXPECT_FALSE(o.error.contains('\n'));
  }
}

// Error rows spell out every default field by position, because `errorPart` is the last field and
// aggregate initialisation cannot skip to it.
INSTANTIATE_TEST_SUITE_P(
    Rows, OptionTable,
    ::testing::Values(
        // Stand-alone, as always.
        OptionRow{{}, nullptr, Action::Run}, OptionRow{{}, "", Action::Run},
        // What Windows passes a screen saver keeps meaning the full-screen clock.
        OptionRow{{"/s"}, nullptr, Action::Run}, OptionRow{{"/S"}, nullptr, Action::Run},
        OptionRow{{"/c"}, nullptr, Action::Run}, OptionRow{{"/c:1234"}, nullptr, Action::Run},
        OptionRow{{"/p", "1234"}, nullptr, Action::Run}, OptionRow{{"/P:99"}, nullptr, Action::Run},
        OptionRow{{"/s"}, "0x400008", Action::Run},
        // A host's window.
        OptionRow{{}, "0x400008", Action::Run, Target::Window, 0x400008},
        OptionRow{{}, "4194312", Action::Run, Target::Window, 4194312},
        OptionRow{{"-root"}, "0x400008", Action::Run, Target::Window, 0x400008},
        OptionRow{{"--root"}, "0X400008", Action::Run, Target::Window, 0x400008},
        OptionRow{{"--root"}, nullptr, Action::Run, Target::Root}, OptionRow{{"-root"}, "", Action::Run, Target::Root},
        OptionRow{{"--window-id", "0x1e00003"}, nullptr, Action::Run, Target::Window, 0x1e00003},
        OptionRow{{"-window-id", "31457283"}, nullptr, Action::Run, Target::Window, 31457283},
        OptionRow{{"--window-id=0x10"}, nullptr, Action::Run, Target::Window, 0x10},
        // An explicit window wins over the environment's.
        OptionRow{{"--window-id", "0x10", "--root"}, "0x400008", Action::Run, Target::Window, 0x10},
        // The animation.
        OptionRow{{"--gif", "/tmp/a.gif"}, nullptr, Action::Run, Target::StandAlone, 0, "/tmp/a.gif"},
        OptionRow{{"-gif", "b.gif", "-root"}, "0x5", Action::Run, Target::Window, 5, "b.gif"},
        OptionRow{{"--gif=c d.gif"}, nullptr, Action::Run, Target::StandAlone, 0, "c d.gif"},
        OptionRow{{"--gif", "e.gif", "/s"}, nullptr, Action::Run, Target::StandAlone, 0, "e.gif"},
        // Help and version, wherever they stand.
        OptionRow{{"--help"}, nullptr, Action::Help}, OptionRow{{"-h"}, nullptr, Action::Help},
        OptionRow{{"--root", "-help"}, nullptr, Action::Help}, OptionRow{{"--version"}, nullptr, Action::Version},
        OptionRow{{"-version", "--bogus"}, nullptr, Action::Version},
        // The xscreensaver set-up step, alone (a host's window in the environment changes nothing).
        OptionRow{{"--install-xscreensaver"}, nullptr, Action::InstallXscreensaver},
        OptionRow{{"-install-xscreensaver"}, "0x400008", Action::InstallXscreensaver},
        OptionRow{{"--install-xscreensaver", "--help"}, nullptr, Action::Help},
        OptionRow{{"--install-xscreensaver", "--root"},
                  nullptr,
                  Action::Error,
                  Target::StandAlone,
                  0,
                  "",
                  "--install-xscreensaver"},
        OptionRow{{"--gif", "a.gif", "--install-xscreensaver"},
                  nullptr,
                  Action::Error,
                  Target::StandAlone,
                  0,
                  "",
                  "--install-xscreensaver"},
        // Usage errors: one line each.
        OptionRow{{"--bogus"}, nullptr, Action::Error, Target::StandAlone, 0, "", "--bogus"},
        OptionRow{{"-fps"}, nullptr, Action::Error, Target::StandAlone, 0, "", "-fps"},
        OptionRow{{"file.gif"}, nullptr, Action::Error, Target::StandAlone, 0, "", "file.gif"},
        OptionRow{{"/x"}, nullptr, Action::Error, Target::StandAlone, 0, "", "/x"},
        OptionRow{{"/s:1"}, nullptr, Action::Error, Target::StandAlone, 0, "", "/s:1"},
        OptionRow{{"--bogus", "--help"}, nullptr, Action::Error, Target::StandAlone, 0, "", "--bogus"},
        OptionRow{{"--window-id"}, nullptr, Action::Error, Target::StandAlone, 0, "", "needs a window id"},
        OptionRow{{"--window-id", "0"}, nullptr, Action::Error, Target::StandAlone, 0, "", "not a window id"},
        OptionRow{{"--window-id", "-5"}, nullptr, Action::Error, Target::StandAlone, 0, "", "not a window id"},
        OptionRow{{"--window-id", "0x"}, nullptr, Action::Error, Target::StandAlone, 0, "", "not a window id"},
        OptionRow{{"--window-id", "12ab"}, nullptr, Action::Error, Target::StandAlone, 0, "", "not a window id"},
        OptionRow{{"--window-id", "0x100000000"}, nullptr, Action::Error, Target::StandAlone, 0, "", "window id"},
        OptionRow{{"--window-id="}, nullptr, Action::Error, Target::StandAlone, 0, "", "not a window id"},
        OptionRow{{}, "junk", Action::Error, Target::StandAlone, 0, "", "XSCREENSAVER_WINDOW"},
        OptionRow{{"-root"}, "0", Action::Error, Target::StandAlone, 0, "", "XSCREENSAVER_WINDOW"},
        OptionRow{{"--gif"}, nullptr, Action::Error, Target::StandAlone, 0, "", "needs a file name"},
        OptionRow{{"--gif="}, nullptr, Action::Error, Target::StandAlone, 0, "", "needs a file name"},
        OptionRow{{"/p"}, nullptr, Action::Error, Target::StandAlone, 0, "", "needs a window number"},
        OptionRow{{"/s", "--window-id", "5"}, nullptr, Action::Error, Target::StandAlone, 0, "", "cannot be combined"},
        OptionRow{{"/c", "-root"}, nullptr, Action::Error, Target::StandAlone, 0, "", "cannot be combined"},
        // Quoted text keeps the message on one line: control characters are escaped.
        OptionRow{{"--bo\ngus"}, nullptr, Action::Error, Target::StandAlone, 0, "", "'--bo\\ngus'"},
        OptionRow{{"\t\r\x01"}, nullptr, Action::Error, Target::StandAlone, 0, "", "'\\t\\r\\x01'"},
        OptionRow{{"--window-id", "1\n2"}, nullptr, Action::Error, Target::StandAlone, 0, "", "'1\\n2'"},
        OptionRow{{}, "x\n1", Action::Error, Target::StandAlone, 0, "", "'x\\n1'"}));

// The built program: what prints and exits runs without a display.
struct ProgramRow {
  // Passed as they stand to the built program; the program parses them itself.
  std::vector<const char*> args;
  int exitCode;
  // A negative value only asks for some output, so help text may grow without breaking the row;
  // --version pins exactly one line.
  int stdoutLines;  // -1: at least one
  // Counted exactly. A non-zero count also requires stderr to start with the program's name and a
  // colon.
  int stderrLines;
  // Checked as a substring of stdout. The usage-error rows give "", so their standard output is
  // judged only by its line count of 0.
  const char* stdoutPart;
};

class ProgramTable : public ::testing::TestWithParam<ProgramRow> {};

TEST_P(ProgramTable, PrintsAndExits) {
  const ProgramRow& row = GetParam();
  // The binary is found from QM_BINARY_DIR, and the test skips rather than fails when it is not
  // built there.
  const QString binary = QDir(qEnvironmentVariable("QM_BINARY_DIR")).filePath(QStringLiteral("clock/quillmere"));
  if (!QFileInfo(binary).isExecutable()) GTEST_SKIP() << "no screen saver at " << binary.toStdString();
  QStringList args;
  for (const char* a : row.args) args << QString::fromUtf8(a);
  QProcess p;
  // Starts from the real environment but drops the display, the host window and the Qt platform.
  // These rows must then print and exit without any screen, and no environment window can change
  // the outcome.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("XSCREENSAVER_WINDOW");
  env.remove("QT_QPA_PLATFORM");
  p.setProcessEnvironment(env);
  p.start(binary, args);
  // Ten seconds is only an upper bound; a row that waits for a display would hit it instead of
  // exiting.
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), row.exitCode);
  const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
  const QString err = QString::fromLocal8Bit(p.readAllStandardError());
  // Lines are counted by newline characters, so an unterminated last line does not count and
  // --version must end its one line with '\n'.
  const qsizetype outLines = out.count('\n');
  if (row.stdoutLines < 0) {
    EXPECT_GT(outLines, 0);
  } else {
    EXPECT_EQ(outLines, row.stdoutLines) << out.toStdString();
  }
  EXPECT_EQ(err.count('\n'), row.stderrLines) << err.toStdString();
  EXPECT_TRUE(out.contains(QString::fromUtf8(row.stdoutPart))) << out.toStdString();
  // The name prefix is only required when a row expects stderr output, which is the case for the
  // usage errors.
  if (row.stderrLines) {
    EXPECT_TRUE(err.startsWith(QLatin1String("quillmere: "))) << err.toStdString();
  }
}

// Help and version exit 0, and usage errors exit 2 with exactly one stderr line. This holds even
// for "--bo\ngus\n", whose newlines must be escaped in the message rather than split it.
INSTANTIATE_TEST_SUITE_P(Rows, ProgramTable,
                         ::testing::Values(ProgramRow{{"--help"}, 0, -1, 0, "--window-id ID"},
                                           ProgramRow{{"-help"}, 0, -1, 0, "Usage: quillmere"},
                                           ProgramRow{{"--version"}, 0, 1, 0, "quillmere 0."},
                                           ProgramRow{{"--bogus"}, 2, 0, 1, ""},
                                           ProgramRow{{"--window-id", "zz"}, 2, 0, 1, ""},
                                           ProgramRow{{"--gif"}, 2, 0, 1, ""},
                                           ProgramRow{{"--bo\ngus\n"}, 2, 0, 1, ""}));

}  // namespace
}  // namespace qm
