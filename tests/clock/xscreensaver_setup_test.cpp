// quillmere --install-xscreensaver: the edit of ~/.xscreensaver as a table
// of files before and after, the choice of the command xscreensaver runs,
// and the built program on a scratch home folder (backup, a second run, an
// unreadable file).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "clock/xscreensaver_setup.h"
#include "support/temp_dir.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// The system's list as Debian's app-defaults file writes it: a "-" marks a
// disabled entry, "GL:" a visual; the last entry has no backslash.
constexpr const char* kSystem =
    "! comment\n"
    "*mode:\t\t\trandom\n"
    "*programs:\t\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
    "- GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
    "\t\t\t\tbsod --root\t\t\t\t    \\n\n"
    "\n"
    "*hacks.bsod.name:   BSOD\n";

constexpr const char* kHeader =
    "# xscreensaver's settings: the system's list of display modes with Quillmere added.\n"
    "# Settings not named here keep the system's values.\n\n";

// The entry this command adds, with the line end that continues a setting or ends it.
const std::string kEntry = "\t\t\t\t\"Quillmere\"  quillmere --root\t\t\t\t    \\n";

struct EditRow {
  const char* name;
  std::optional<std::string> current;
  std::string system;
  std::string expected;  // the file afterwards
  int position;
  bool changed;
};

class ProgramsTable : public ::testing::TestWithParam<EditRow> {};

TEST_P(ProgramsTable, FileAfterwards) {
  const EditRow& row = GetParam();
  const ProgramsEdit edit = AddToPrograms(row.current, row.system, "quillmere --root");
  EXPECT_EQ(edit.text, row.expected);
  EXPECT_EQ(edit.position, row.position);
  EXPECT_EQ(edit.changed, row.changed);
  // Applying the edit again adds nothing.
  if (edit.changed) {
    const ProgramsEdit again = AddToPrograms(edit.text, row.system, "quillmere --root");
    EXPECT_FALSE(again.changed);
    EXPECT_EQ(again.text, edit.text);
    EXPECT_EQ(again.position, row.position);
  }
}

// As xscreensaver itself writes the file: each entry ends "\n\" and a blank line closes the list.
constexpr const char* kWritten =
    "# XScreenSaver Preferences File\n"
    "mode:\t\tone\n"
    "selected:\t1\n"
    "\n"
    "programs:\t\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
    "  GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
    "\n"
    "\n"
    "pointerHysteresis:\t10\n";

INSTANTIATE_TEST_SUITE_P(
    Rows, ProgramsTable,
    ::testing::Values(
        // No file: the system's list in the user's syntax, the clock after it.
        EditRow{"absent", std::nullopt, kSystem,
                std::string(kHeader) +
                    "programs:\t\t\t\t\t\t\t\t      \\\n"
                    "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
                    "- GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
                    "\t\t\t\tbsod --root\t\t\t\t    \\n\\\n" +
                    kEntry + "\n",
                4, true},
        // No file and no system list: the clock alone.
        EditRow{"absent_no_system", std::nullopt, "", std::string(kHeader) + "programs:\\\n" + kEntry + "\n", 1, true},
        // The system's list names the clock already: no file is needed.
        EditRow{"absent_listed_by_system", std::nullopt, "*programs: maze --root \\n quillmere --root \\n\n", "", 2,
                false},
        EditRow{"written_by_xscreensaver", kWritten, kSystem,
                "# XScreenSaver Preferences File\n"
                "mode:\t\tone\n"
                "selected:\t1\n"
                "\n"
                "programs:\t\t\t\t\t\t\t\t      \\\n"
                "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
                "  GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n" +
                    kEntry + "\\\n" +
                    "\n"
                    "\n"
                    "pointerHysteresis:\t10\n",
                3, true},
        // Listed already, under a full path, disabled or with a visual: nothing changes.
        EditRow{"listed_full_path", "programs: maze --root \\n\\\n  \"Q\" /usr/local/bin/quillmere --root \\n\\\n\n",
                kSystem, "programs: maze --root \\n\\\n  \"Q\" /usr/local/bin/quillmere --root \\n\\\n\n", 2, false},
        EditRow{"listed_disabled_with_visual", "programs: \\\n- GL: \"Quillmere\" quillmere --root \\n\n", kSystem,
                "programs: \\\n- GL: \"Quillmere\" quillmere --root \\n\n", 1, false},
        // A name that only starts like ours is another program.
        EditRow{"similar_name", "programs: quillmere-lite --root \\n\n", kSystem,
                "programs: quillmere-lite --root \\n\\\n" + kEntry + "\n", 2, true},
        // One line, no continuation, no "\n" after the last entry: the line
        // gains the separator and the backslash, and a setting after it stays.
        EditRow{"one_line", "Programs : maze --root \\n bsod --root\nlock: False\n", kSystem,
                "Programs : maze --root \\n bsod --root \\n\\\n" + kEntry + "\nlock: False\n", 3, true},
        // An entry split over lines by a backslash in its command line.
        EditRow{"entry_split_over_lines", "programs: maze \\\n   --root \\n bsod \\\n--root\n", kSystem,
                "programs: maze \\\n   --root \\n bsod \\\n--root \\n\\\n" + kEntry + "\n", 3, true},
        // The last backslash at the very end of the file.
        EditRow{"backslash_at_end", "programs: maze --root \\n\\\n", kSystem,
                "programs: maze --root \\n\\\n" + kEntry + "\\\n", 2, true},
        // No newline at the end of the file.
        EditRow{"no_final_newline", "programs: maze --root \\n", kSystem,
                "programs: maze --root \\n\\\n" + kEntry + "\n", 2, true},
        // Given twice, the last one counts.
        EditRow{"two_lists", "programs: maze --root \\n\nprograms: bsod --root \\n\n# end\n", kSystem,
                "programs: maze --root \\n\nprograms: bsod --root \\n\\\n" + kEntry + "\n# end\n", 2, true},
        // No list in the file: xscreensaver shows the system's, so the file
        // gains that list (every entry keeps its number) and the clock.
        EditRow{"no_programs_setting", "timeout: 0:05:00\nlock: False", kSystem,
                "timeout: 0:05:00\nlock: False\n\n"
                "programs:\t\t\t\t\t\t\t\t      \\\n"
                "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
                "- GL: \t\t\t\tsuperquadrics --root\t\t\t    \\n\\\n"
                "\t\t\t\tbsod --root\t\t\t\t    \\n\\\n" +
                    kEntry + "\n",
                4, true},
        // A comment that ends in a backslash takes the next line with it, as
        // xscreensaver reads it: that "programs:" is no setting.
        EditRow{"programs_inside_a_comment", "# old list \\\nprograms: bsod --root \\n\n", "",
                "# old list \\\nprograms: bsod --root \\n\n\nprograms:\\\n" + kEntry + "\n", 1, true},
        // The label's quotes and a visual are not the program.
        EditRow{"label_names_quillmere", "programs: \"quillmere\" maze --root \\n\n", kSystem,
                "programs: \"quillmere\" maze --root \\n\\\n" + kEntry + "\n", 2, true}),
    [](const ::testing::TestParamInfo<EditRow>& i) { return std::string(i.param.name); });

// ---- the command xscreensaver runs ---------------------------------------

class Command : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"bin", "other", "hacks", "plain"}) fs::create_directories(dir_.dir() / d);
    self_ = dir_.dir() / "bin" / "quillmere";
    MakeProgram(self_);
    MakeProgram(dir_.dir() / "other" / "quillmere");
    fs::create_symlink("../bin/quillmere", dir_.dir() / "hacks" / "quillmere");
    std::ofstream(dir_.dir() / "plain" / "quillmere") << "not a program";
  }
  static void MakeProgram(const fs::path& p) {
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
  fs::path D(const char* name) const { return dir_.dir() / name; }

  test::TempDir dir_;
  fs::path self_;
};

TEST_F(Command, BareNameOnlyWhenItLeadsHere) {
  const std::string full = fs::canonical(self_).string() + " --root";
  struct Row {
    std::vector<fs::path> dirs;
    std::string expected;
  };
  const Row rows[] = {
      {{D("bin")}, "quillmere --root"},
      {{D("hacks"), D("other")}, "quillmere --root"},  // the hack folder's link to this program
      {{D("other"), D("bin")}, full},                  // another quillmere comes first
      {{}, full},
      {{D("plain"), D("bin")}, "quillmere --root"},  // a file that cannot run is passed over
  };
  for (const Row& row : rows) {
    std::string dirs;
    for (const fs::path& d : row.dirs) dirs += d.filename().string() + " ";
    SCOPED_TRACE(dirs);
    EXPECT_EQ(HackCommand(self_, row.dirs), row.expected);
  }
  // Run through a link of its own, the program still knows itself.
  EXPECT_EQ(HackCommand(D("hacks") / "quillmere", {D("bin")}), "quillmere --root");
}

// ---- the built program on a scratch home folder ---------------------------

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    binary_ = QDir(qEnvironmentVariable("QM_BINARY_DIR")).filePath(QStringLiteral("clock/quillmere"));
    if (!QFileInfo(binary_).isExecutable()) GTEST_SKIP() << "no screen saver at " << binary_.toStdString();
  }
  int Run(QString* out, QString* err) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(dir_.dir().string()));
    env.remove("DISPLAY");
    p.setProcessEnvironment(env);
    p.start(binary_, {"--install-xscreensaver"});
    if (!p.waitForFinished(10000)) return -1;
    *out = QString::fromLocal8Bit(p.readAllStandardOutput());
    *err = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }
  fs::path File() const { return dir_.dir() / ".xscreensaver"; }

  QString binary_;
  test::TempDir dir_;
};

TEST_F(Install, KeepsABackupAndTheModeAndAddsNothingTheSecondTime) {
  const std::string original = kWritten;
  std::ofstream(File()) << original;
  ASSERT_EQ(chmod(File().c_str(), 0600), 0);

  QString out, err;
  ASSERT_EQ(Run(&out, &err), 0) << err.toStdString();
  EXPECT_EQ(err, "");
  EXPECT_TRUE(out.contains("xscreensaver-command -select 3\n")) << out.toStdString();
  EXPECT_EQ(ReadAll(dir_.dir() / ".xscreensaver.bak"), original);
  const std::string after = ReadAll(File());
  // The built program is on no search path: the entry names it in full.
  const std::string self = QFileInfo(binary_).canonicalFilePath().toStdString();
  EXPECT_NE(after.find("\"Quillmere\"  " + self + " --root"), std::string::npos) << after;
  struct stat st {};
  ASSERT_EQ(stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_EQ(Run(&out, &err), 0) << err.toStdString();
  EXPECT_TRUE(out.contains("already")) << out.toStdString();
  EXPECT_TRUE(out.contains("xscreensaver-command -select 3\n")) << out.toStdString();
  EXPECT_EQ(ReadAll(File()), after);
  EXPECT_FALSE(fs::exists(dir_.dir() / ".xscreensaver.bak.1"));
}

TEST_F(Install, MakesTheFileWhenThereIsNone) {
  QString out, err;
  ASSERT_EQ(Run(&out, &err), 0) << err.toStdString();
  const std::string made = ReadAll(File());
  ASSERT_NE(made.find("\"Quillmere\""), std::string::npos) << made;
  EXPECT_FALSE(fs::exists(dir_.dir() / ".xscreensaver.bak"));
  // The number printed is the entry's place in the file's own list.
  const ProgramsEdit check = AddToPrograms(made, "", "x");
  EXPECT_FALSE(check.changed);
  EXPECT_TRUE(out.contains(QStringLiteral("xscreensaver-command -select %1\n").arg(check.position)))
      << out.toStdString();
}

TEST_F(Install, ALinkedFileStaysALink) {
  fs::create_directory(dir_.dir() / "kept");
  const fs::path real = dir_.dir() / "kept" / "xscreensaver";
  std::ofstream(real) << kWritten;
  fs::create_symlink("kept/xscreensaver", File());
  QString out, err;
  ASSERT_EQ(Run(&out, &err), 0) << err.toStdString();
  EXPECT_TRUE(fs::is_symlink(File()));
  EXPECT_NE(ReadAll(real).find("\"Quillmere\""), std::string::npos);
  EXPECT_EQ(ReadAll(dir_.dir() / ".xscreensaver.bak"), kWritten);
}

TEST_F(Install, AFileThatCannotBeReadIsOneLineAndExitOne) {
  fs::create_directory(File());  // a folder where the file should be
  QString out, err;
  EXPECT_EQ(Run(&out, &err), 1);
  EXPECT_TRUE(err.startsWith("quillmere: ")) << err.toStdString();
  EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
  EXPECT_TRUE(fs::is_directory(File()));
}

}  // namespace
}  // namespace qm
