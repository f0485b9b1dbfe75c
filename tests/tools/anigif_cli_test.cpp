// anigif as a developer's tool: --help and --version, "-" for the standard
// streams, info --text, render --all, sheet, the forms of a command line,
// and the exits of bad command lines and failed writes. Runs the built tool
// on GIFs built in the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "support/command.h"
#include "support/gif_builder.h"
#include "support/temp_dir.h"
#include "tools/anigif/options.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// What one run of the tool left: its exit status, and its standard output and error as read back
// from files. After ExecIntoClosedPipe sees a signal, out holds a note naming the signal instead.
struct Outcome {
  int code = -1;  // -1: did not exit normally
  std::string out;
  std::string err;
};

// A noisy 64x64 picture: its PNG is several kilobytes.
std::vector<uint8_t> Noise() {
  // Starts all 4096 indices at 0; the loop below overwrites each one.
  Frame f = SolidFrame(64, 64, 0);
  // A fixed seed and recurrence give the same noise, and so the same GIF bytes, on every run.
  uint32_t x = 12345;
  for (uint8_t& v : f.image.indices) {
    x = x * 1103515245u + 12345u;
    // The cast keeps only bits 16 to 23 of the state, so each index lies in 0..255.
    v = static_cast<uint8_t>(x >> 16);
  }
  // Noise compresses badly, which keeps the PNG above the 4096 bytes that the partial-write test
  // relies on.
  return MakeGif({f}, Gray(256));
}

// Five 4x4 frames of one colour each, 150 ms apart.
const std::vector<Rgb> kVivid = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 0, 255}};
std::vector<uint8_t> FiveColours() {
  std::vector<Frame> frames;
  // Index k paints frame k with kVivid[k], so entry 0 is never drawn; the sheet test counts only
  // entries 1 to 5.
  for (uint8_t k = 1; k <= 5; ++k) frames.push_back(SolidFrame(4, 4, k, Control(1, 15)));
  std::vector<Rgb> table = kVivid;
  // A GIF colour table holds a power of two of entries, so the six colours are padded to eight; no
  // frame indexes the padding.
  table.resize(8);
  return MakeGif(frames, table);
}

// Three frames of 6x4 over four colours: frame 1 whole, frame 2 a 2x3 patch
// at (1,1) with index 0 transparent and disposal 2, frame 3 a 3x2 patch at
// (3,2) with a local table and disposal 3.
std::vector<uint8_t> ThreeFrames() {
  std::vector<Frame> frames;
  frames.push_back(SolidFrame(6, 4, 1, Control(1, 10)));
  // Per the description above, this is disposal 2, a 70 ms delay and transparent index 0; info
  // --text later reads those back as "2 background", "70 ms" and "index 0".
  Frame f2 = SolidFrame(2, 3, 2, Control(2, 7, 0));
  f2.image.left = 1;
  f2.image.top = 1;
  // Row-major in a 2-wide patch: rows (0,2), (2,0), (3,3). At offset (1,1), canvas pixel (1,1) is
  // transparent and canvas pixel (2,1) is index 2.
  f2.image.indices = {0, 2, 2, 0, 3, 3};
  frames.push_back(f2);
  // At (3,2) the 3x2 patch reaches x 5 and y 3, the last column and row of the 6x4 canvas.
  Frame f3 = SolidFrame(3, 2, 1, Control(3, 25));
  f3.image.left = 3;
  f3.image.top = 2;
  // info reports this as the frame's own table, "local 1 (4)", and as the second entry of
  // colorTables.
  f3.image.localTable = Gray(4, 90);
  frames.push_back(f3);
  // Without a table argument the builder's default is used; the render --all checks compare pixels
  // against Gray(4).
  return MakeGif(frames);
}

// A scratch folder with the fixtures, and a runner for the tool.
class Tool : public ::testing::Test {
 protected:
  // Skips every test of the fixture when the built tool is missing. Otherwise it writes the
  // fixtures afresh into the new scratch folder of each test.
  void SetUp() override {
    if (!fs::exists(Anigif())) GTEST_SKIP() << "anigif not built at " << Anigif();
    dir_.Write("three.gif", ThreeFrames());
    dir_.Write("noise.gif", Noise());
    dir_.Write("colours.gif", FiveColours());
    // Nine bytes that are not a GIF, for the rows where input is refused with exit 1.
    dir_.Write("garbage.gif", {'n', 'o', 't', ' ', 'a', ' ', 'G', 'I', 'F'});
    // Reached by its bare name only from form rows with inDir, which cd into the scratch folder
    // first.
    dir_.Write("-x", ThreeFrames());  // a FILE that looks like an option
  }

  // Path("") is the folder itself with a trailing separator, which ParsedAndExit uses to replace
  // "{dir}/".
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  // Runs anigif with the arguments, standard input from `in`, standard output
  // into `out` (by default a file read back), after a shell prefix (for the
  // environment or limits).
  Outcome Exec(const std::vector<std::string>& args, const std::string& in = "/dev/null",
               const std::string& prefix = "", const std::string& out = "") const {
    // Standard output goes to a file so it can be read back whole, PNG bytes included. A caller's
    // out, such as /dev/full, is left unread.
    const std::string outFile = out.empty() ? Path("stdout") : out;
    const std::string errFile = Path("stderr");
    // The prefix runs first in the same shell line, e.g. "trap '' XFSZ; ulimit -f 4;". timeout
    // ends a tool that hangs instead of stalling the suite.
    std::string cmd = prefix + " timeout 30 " + Quote(Anigif().string());
    for (const std::string& a : args) cmd += " " + Quote(a);
    cmd += " <" + Quote(in) + " >" + Quote(outFile) + " 2>" + Quote(errFile);
    Outcome r;
    // The parentheses make a subshell, so a prefix's ulimit or trap affects this run only.
    // std::system returns -1 when no shell could be started.
    const int status = std::system(("(" + cmd + ")").c_str());
    // The shell's status is that of its last command, timeout, which passes on the tool's own exit
    // code when the tool ends in time.
    if (status != -1 && WIFEXITED(status)) r.code = WEXITSTATUS(status);
    // Output sent to a caller's file is not read back, so out stays empty.
    if (out.empty()) r.out = ReadText(outFile);
    r.err = ReadText(errFile);
    return r;
  }

  // Runs anigif with standard output a pipe that nobody reads: its read end
  // is closed before the tool starts, so the first write fails. SIGPIPE
  // takes its default action in the tool, whatever this process does with it.
  Outcome ExecIntoClosedPipe(const std::vector<std::string>& args) const {
    Outcome r;
    std::vector<std::string> words = {Anigif().string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must stay alive until execv; both live until
    // return.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string errFile = Path("stderr");
    // O_CLOEXEC on every descriptor: the dup2 copies onto 0..2 stay open in the child, while the
    // originals close at exec and leak into no other process.
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int fds[2];
    // Any stream that cannot be set up ends the run before fork, with code -1.
    if (in < 0 || err < 0 || ::pipe2(fds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "cannot set up the streams: " << std::strerror(errno);
      return r;
    }
    ::close(fds[0]);
    const pid_t pid = ::fork();
    // In the child, standard input becomes /dev/null, standard output the pipe's write end and
    // standard error the error file, then the tool is exec'd. If exec fails, _exit(127) leaves
    // without running this process's exit handlers.
    if (pid == 0) {
      // An ignored SIGPIPE would survive exec, so it is reset here to its default action.
      std::signal(SIGPIPE, SIG_DFL);
      ::dup2(in, 0);
      ::dup2(fds[1], 1);
      ::dup2(err, 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    ::close(in);
    ::close(err);
    // The parent has already closed its copies, so the child holds the only write end and the
    // descriptors are released whether or not fork worked.
    if (pid < 0) {
      ADD_FAILURE() << "fork: " << std::strerror(errno);
      return r;
    }
    int status = 0;
    // Polls with WNOHANG every 10 ms for up to 60 s instead of blocking. A tool that never ends is
    // killed and reaped rather than hanging the test.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "anigif did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A normal exit sets code. Death by a signal leaves code -1 and names the signal in out, which
    // the caller prints beside its failed check.
    if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.out = "killed by signal " + std::to_string(WTERMSIG(status));
    r.err = ReadText(errFile);
    return r;
  }

  // A fresh folder for each test, removed along with the fixture.
  TempDir dir_;
};

// One line on standard error, in the tool's voice.
void ExpectOneErrorLine(const Outcome& r) {
  // rfind at position 0 checks for a prefix: the text must start with "anigif: ".
  EXPECT_EQ(r.err.rfind("anigif: ", 0), 0u) << r.err;
  // The first newline must be the last character, so the text is exactly one line ending in a
  // newline.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

// ---- exits: a table of command lines --------------------------------------

enum class Stream {
  Out,       // the answer on standard output, nothing on standard error
  Err,       // nothing on standard output, one line on standard error
  OutMaybe,  // the answer on standard output; standard error not checked
  Usage,     // nothing on standard output, the whole --help on standard error
};

// One row of the exit table: a name for the instance, the arguments, the expected exit code, what
// the streams must hold, and a shell prefix for the run.
struct ExitCase {
  const char* name;
  std::vector<std::string> args;  // {dir}/ is the scratch folder
  int code;
  Stream stream;
  // Left empty by default; the play rows use it to remove or redirect the display.
  const char* prefix = "";
};

class ToolExits : public Tool, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ToolExits, CodeAndStream) {
  const ExitCase& c = GetParam();
  std::vector<std::string> args;
  for (std::string a : c.args) {
    // "{dir}/" is six characters, so substr(6) keeps the name after it. For example,
    // "{dir}/three.gif" becomes Path("three.gif"), and a bare "{dir}/" becomes the folder itself
    // (render_onto_directory).
    if (a.rfind("{dir}/", 0) == 0) a = Path(a.substr(6));
    args.push_back(a);
  }
  // Every row reads /dev/null on standard input.
  const Outcome r = Exec(args, "/dev/null", c.prefix);
  EXPECT_EQ(r.code, c.code) << r.err;
  switch (c.stream) {
    case Stream::Out:
      EXPECT_FALSE(r.out.empty());
      EXPECT_EQ(r.err, "");
      break;
    case Stream::Err:
      EXPECT_EQ(r.out, "");
      ExpectOneErrorLine(r);
      break;
    case Stream::OutMaybe:
      EXPECT_FALSE(r.out.empty());
      break;
    case Stream::Usage:
      EXPECT_EQ(r.out, "");
      // The reference is a second run of --help, so the expected usage text is whatever the tool
      // itself prints for help.
      EXPECT_EQ(r.err, Exec({"--help"}).out);
      break;
  }
}

// Removes each variable that Qt could use to find a display, so play has none to open.
const char* const kNoDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";
// Forces Qt's xcb platform onto display :65000. The row expects the same exit 2 and single error
// line as with no display at all.
const char* const kUnreachableDisplay = "env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb DISPLAY=:65000";

// Exit 2 covers bad command lines, missing input and failed writes; exit 1 appears only where the
// GIF itself is refused (garbage.gif). The last argument names each instance after its row, e.g.
// Table/ToolExits.CodeAndStream/render_full_device.
INSTANTIATE_TEST_SUITE_P(
    Table, ToolExits,
    ::testing::Values(
        ExitCase{"help", {"--help"}, 0, Stream::Out}, ExitCase{"help_short", {"-h"}, 0, Stream::Out},
        ExitCase{"help_word", {"help"}, 0, Stream::Out},
        ExitCase{"help_after_verb", {"render", "{dir}/three.gif", "--help"}, 0, Stream::Out},
        ExitCase{"version", {"--version"}, 0, Stream::Out}, ExitCase{"no_arguments", {}, 2, Stream::Usage},
        ExitCase{"verb_alone", {"info"}, 2, Stream::Err},
        ExitCase{"unknown_verb", {"frobnicate", "{dir}/three.gif"}, 2, Stream::Err},
        ExitCase{"unknown_option", {"info", "{dir}/three.gif", "--bogus"}, 2, Stream::Err},
        ExitCase{"text_outside_info",
                 {"render", "{dir}/three.gif", "--frame", "1", "--out", "{dir}/a.png", "--text"},
                 2,
                 Stream::Err},
        ExitCase{"all_outside_render", {"info", "{dir}/three.gif", "--all"}, 2, Stream::Err},
        ExitCase{"columns_outside_sheet",
                 {"render", "{dir}/three.gif", "--frame", "1", "--out", "{dir}/a.png", "--columns", "2"},
                 2,
                 Stream::Err},
        ExitCase{
            "columns_zero", {"sheet", "{dir}/three.gif", "--out", "{dir}/s.png", "--columns", "0"}, 2, Stream::Err},
        ExitCase{"render_without_frame", {"render", "{dir}/three.gif", "--out", "{dir}/a.png"}, 2, Stream::Err},
        ExitCase{"render_past_last_frame",
                 {"render", "{dir}/three.gif", "--frame", "4", "--out", "{dir}/a.png"},
                 2,
                 Stream::Err},
        ExitCase{"all_past_last_frame",
                 {"render", "{dir}/three.gif", "--all", "--frame", "4", "--out", "{dir}/frames"},
                 2,
                 Stream::Err},
        ExitCase{"render_missing_file",
                 {"render", "{dir}/absent.gif", "--frame", "1", "--out", "{dir}/a.png"},
                 2,
                 Stream::Err},
        ExitCase{
            "render_full_device", {"render", "{dir}/three.gif", "--frame", "1", "--out", "/dev/full"}, 2, Stream::Err},
        ExitCase{
            "render_onto_directory", {"render", "{dir}/three.gif", "--frame", "1", "--out", "{dir}/"}, 2, Stream::Err},
        ExitCase{"all_to_standard_output", {"render", "{dir}/three.gif", "--all", "--out", "-"}, 2, Stream::Err},
        ExitCase{"all_onto_file", {"render", "{dir}/three.gif", "--all", "--out", "{dir}/three.gif"}, 2, Stream::Err},
        ExitCase{"snapshot_full_device",
                 {"snapshot", "{dir}/three.gif", "--frame", "2", "--out", "/dev/full"},
                 2,
                 Stream::Err},
        ExitCase{"sheet_without_out", {"sheet", "{dir}/three.gif"}, 2, Stream::Err},
        ExitCase{"sheet_full_device", {"sheet", "{dir}/three.gif", "--out", "/dev/full"}, 2, Stream::Err},
        ExitCase{"info_refused", {"info", "{dir}/garbage.gif"}, 1, Stream::OutMaybe},
        ExitCase{"info_text_refused", {"info", "{dir}/garbage.gif", "--text"}, 1, Stream::OutMaybe},
        ExitCase{
            "render_refused", {"render", "{dir}/garbage.gif", "--frame", "1", "--out", "{dir}/a.png"}, 1, Stream::Err},
        ExitCase{"sheet_refused", {"sheet", "{dir}/garbage.gif", "--out", "{dir}/s.png"}, 1, Stream::Err},
        ExitCase{"play_without_display", {"play", "{dir}/three.gif"}, 2, Stream::Err, kNoDisplay},
        ExitCase{"play_unreachable_display", {"play", "{dir}/three.gif"}, 2, Stream::Err, kUnreachableDisplay}),
    [](const ::testing::TestParamInfo<ExitCase>& i) { return std::string(i.param.name); });

TEST_F(Tool, HelpNamesEveryVerbAndVersionTheProject) {
  // Each word is checked as a substring of the help text, so its order and layout are free.
  const Outcome help = Exec({"--help"});
  for (const char* verb : {"info", "render", "snapshot", "sheet", "play", "--text", "--all", "--columns", "-h", "-V",
                           "--name=VALUE", "Frames count from 1"})
    EXPECT_NE(help.out.find(verb), std::string::npos) << verb;
  const Outcome version = Exec({"--version"});
  // --version must start with "anigif " and end with a newline.
  EXPECT_EQ(version.out.rfind("anigif ", 0), 0u) << version.out;
  EXPECT_EQ(version.out.back(), '\n');
}

// ---- the forms of a command line: a table ----------------------------------

// Each row: the arguments, what the parser makes of them (or its complaint),
// and the built tool's exit code for them. {dir}/ is the scratch folder; a
// row with `inDir` runs there (for a FILE named "-x").
struct FormCase {
  const char* name;
  std::vector<std::string> args;
  int code;
  const char* error = "";  // the parser's one-line complaint; "" when it accepts
  // Compared through Fields only when error is empty.
  anigif::Options parsed = {};
  // Runs the built tool with the scratch folder as its working directory, via a "cd ... &&"
  // prefix.
  bool inDir = false;
};

// Builds the expected Options: defaults, then verb and file, then any extra fields set by a
// lambda. The lambdas capture nothing, so they convert to this function pointer.
anigif::Options Parsed(const char* verb, const char* file, void (*more)(anigif::Options&) = nullptr) {
  anigif::Options o;
  o.verb = verb;
  o.file = file;
  if (more) more(o);
  return o;
}

// The compared fields as one tuple, so one EXPECT_EQ checks them all. A field left off this list
// is never compared.
auto Fields(const anigif::Options& o) {
  return std::make_tuple(o.verb, o.file, o.frame, o.out, o.size, o.stretch, o.autosize, o.mirror, o.offset, o.backstyle,
                         o.backcolor, o.design, o.text, o.all, o.columns, o.help, o.version);
}

// Lets gtest name a row by its name when it prints parameters.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class ToolForms : public Tool, public ::testing::WithParamInterface<FormCase> {};

TEST_P(ToolForms, ParsedAndExit) {
  const FormCase& c = GetParam();
  std::vector<std::string> args;
  for (std::string a : c.args) {
    if (a.rfind("{dir}/", 0) == 0) a = Path(a.substr(6));
    // "--out={dir}/" is twelve characters, so "--out={dir}/a.png" becomes "--out=" +
    // Path("a.png").
    if (a.rfind("--out={dir}/", 0) == 0) a = "--out=" + Path(a.substr(12));
    args.push_back(a);
  }
  // The parser gets a program name at index 0, as a real argv has; the count passed alone bounds
  // the array.
  std::vector<std::string> words = {"anigif"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  anigif::Options o;
  // Parses in this process first. The result is the complaint text, empty when the parser accepts,
  // and o is filled in.
  const std::string err = anigif::ParseArgs(static_cast<int>(argv.size()), argv.data(), o);
  std::string expectedError = c.error;
  // Only the first "{dir}/" in the expected complaint is replaced, with the folder path and its
  // trailing separator.
  if (const size_t at = expectedError.find("{dir}/"); at != std::string::npos) expectedError.replace(at, 6, Path(""));
  EXPECT_EQ(err, expectedError);
  if (err.empty()) {
    anigif::Options expected = c.parsed;
    // The expected file and out still hold the placeholders; they become real paths before the
    // comparison.
    if (expected.file.rfind("{dir}/", 0) == 0) expected.file = Path(expected.file.substr(6));
    if (expected.out.rfind("{dir}/", 0) == 0) expected.out = Path(expected.out.substr(6));
    EXPECT_EQ(Fields(o), Fields(expected));
  }
  // Then runs the built tool on the same words, with three.gif on standard input for rows that
  // read "-". With inDir the command becomes "cd <folder> && timeout 30 anigif ...".
  const Outcome r = Exec(args, Path("three.gif"), c.inDir ? "cd " + Quote(dir_.dir().string()) + " &&" : "");
  EXPECT_EQ(r.code, c.code) << r.err;
  // Each exit-2 row must complain in a single line; the wording is checked only against the parser
  // above.
  if (c.code == 2) ExpectOneErrorLine(r);
}

// Two rows differ between parser and tool. end_of_options_then_flag_word parses cleanly, since
// after "--" the word "--text" is a FILE, yet the tool exits 2 because no such file exists. The
// help and version rows expect verb and file left empty, with only the flag set.
INSTANTIATE_TEST_SUITE_P(
    Table, ToolForms,
    ::testing::Values(
        // Options before or after FILE, even before the verb.
        FormCase{"flag_after_file",
                 {"info", "{dir}/three.gif", "--text"},
                 0,
                 "",
                 Parsed("info", "{dir}/three.gif", [](anigif::Options& o) { o.text = true; })},
        FormCase{"flag_before_file",
                 {"info", "--text", "{dir}/three.gif"},
                 0,
                 "",
                 Parsed("info", "{dir}/three.gif", [](anigif::Options& o) { o.text = true; })},
        FormCase{"flag_before_verb",
                 {"--text", "info", "{dir}/three.gif"},
                 0,
                 "",
                 Parsed("info", "{dir}/three.gif", [](anigif::Options& o) { o.text = true; })},
        FormCase{"values_before_file",
                 {"render", "--frame", "2", "--out", "{dir}/a.png", "{dir}/three.gif"},
                 0,
                 "",
                 Parsed("render", "{dir}/three.gif",
                        [](anigif::Options& o) {
                          o.frame = 2;
                          // Still a placeholder here; ParsedAndExit rewrites it before comparing.
                          o.out = "{dir}/a.png";
                        })},
        // --name=value beside --name value, values that start with a dash.
        FormCase{"equals_values",
                 {"render", "{dir}/three.gif", "--frame=2", "--out={dir}/a.png", "--size=8x6"},
                 0,
                 "",
                 Parsed("render", "{dir}/three.gif",
                        [](anigif::Options& o) {
                          o.frame = 2;
                          o.out = "{dir}/a.png";
                          // "8x6" parses to the pair (8, 6), width first.
                          o.size = std::make_pair(8, 6);
                        })},
        FormCase{"negative_offset_after_equals",
                 {"render", "{dir}/three.gif", "--frame", "1", "--offset=-2,3", "--out", "{dir}/a.png"},
                 0,
                 "",
                 Parsed("render", "{dir}/three.gif",
                        [](anigif::Options& o) {
                          o.frame = 1;
                          // A value after "=" may begin with a dash: "-2,3" is the pair (-2, 3).
                          o.offset = std::make_pair(-2, 3);
                          o.out = "{dir}/a.png";
                        })},
        FormCase{"negative_offset_as_next_word",
                 {"render", "{dir}/three.gif", "--frame", "1", "--offset", "-2,3", "--out", "{dir}/a.png"},
                 0,
                 "",
                 Parsed("render", "{dir}/three.gif",
                        [](anigif::Options& o) {
                          o.frame = 1;
                          // As the next word, "-2,3" is still taken as --offset's value, not as an
                          // unknown option.
                          o.offset = std::make_pair(-2, 3);
                          o.out = "{dir}/a.png";
                        })},
        FormCase{"standard_streams",
                 {"snapshot", "-", "--out", "-", "--frame=1"},
                 0,
                 "",
                 Parsed("snapshot", "-",
                        [](anigif::Options& o) {
                          // "-" names standard input as FILE and standard output as --out;
                          // --frame=1 may come after both.
                          o.out = "-";
                          o.frame = 1;
                        })},
        // Short forms of --help and --version, anywhere.
        FormCase{"help_short_after_file",
                 {"info", "{dir}/three.gif", "-h"},
                 0,
                 "",
                 Parsed("", "", [](anigif::Options& o) { o.help = true; })},
        FormCase{"version_short", {"-V"}, 0, "", Parsed("", "", [](anigif::Options& o) { o.version = true; })},
        FormCase{"version_after_file",
                 {"info", "{dir}/three.gif", "--version"},
                 0,
                 "",
                 Parsed("", "", [](anigif::Options& o) { o.version = true; })},
        // -- ends the options: a FILE named -x.
        FormCase{"end_of_options", {"info", "--", "-x"}, 0, "", Parsed("info", "-x"), true},
        FormCase{"end_of_options_then_flag_word", {"info", "--", "--text"}, 2, "", Parsed("info", "--text"), true},
        FormCase{"dash_name_without_end", {"info", "-x"}, 2, "unknown option -x", {}, true},
        // Errors: a missing value, an unknown option, a value for a flag.
        FormCase{"missing_value",
                 {"render", "{dir}/three.gif", "--out", "{dir}/a.png", "--frame"},
                 2,
                 "--frame takes a frame number from 1"},
        FormCase{"empty_equals_value",
                 {"render", "{dir}/three.gif", "--out=", "--frame", "1"},
                 2,
                 "--out takes a file name"},
        FormCase{"unknown_option", {"info", "{dir}/three.gif", "--bogus=1"}, 2, "unknown option --bogus=1"},
        FormCase{"unknown_short_option", {"-t", "info", "{dir}/three.gif"}, 2, "unknown option -t"},
        FormCase{"value_for_a_flag", {"info", "{dir}/three.gif", "--text=yes"}, 2, "--text takes no value"},
        FormCase{"value_for_help", {"--help=all"}, 2, "--help takes no value"},
        FormCase{
            "second_file", {"info", "{dir}/three.gif", "{dir}/three.gif"}, 2, "unexpected argument {dir}/three.gif"},
        // Repeated: the last value counts, a flag twice is the flag.
        FormCase{"repeated_value",
                 {"render", "{dir}/three.gif", "--frame", "1", "--out", "{dir}/a.png", "--frame=3"},
                 0,
                 "",
                 Parsed("render", "{dir}/three.gif",
                        [](anigif::Options& o) {
                          // The later --frame=3 replaces the earlier 1.
                          o.frame = 3;
                          o.out = "{dir}/a.png";
                        })},
        FormCase{"repeated_flag",
                 {"info", "--text", "{dir}/three.gif", "--text"},
                 0,
                 "",
                 Parsed("info", "{dir}/three.gif", [](anigif::Options& o) { o.text = true; })}),
    [](const ::testing::TestParamInfo<FormCase>& i) { return std::string(i.param.name); });

// ---- failed writes ----------------------------------------------------------

// A file size limit makes the write fail part way (SIGXFSZ ignored, so the
// write returns an error): exit 2, one line, and no partial PNG left behind.
TEST_F(Tool, AWriteThatFailsPartWayLeavesNoFile) {
  const std::string png = Path("cut.png");
  // A run with no limit comes first, to prove the PNG is over 4096 bytes, so a limit of four
  // blocks cuts it part way through.
  const Outcome whole = Exec({"render", Path("noise.gif"), "--frame", "1", "--out", png});
  ASSERT_EQ(whole.code, 0) << whole.err;
  ASSERT_GT(fs::file_size(png), 4096u) << "the fixture's PNG must be larger than the limit";
  for (const char* verb : {"render", "sheet"}) {
    SCOPED_TRACE(verb);
    std::vector<std::string> args = {verb, Path("noise.gif"), "--out", png};
    // render needs --frame; sheet lays out every frame.
    if (std::string(verb) == "render") args.insert(args.end(), {"--frame", "1"});
    // The ignored XFSZ passes to the tool through exec, so a write past the limit returns an error
    // instead of killing the tool.
    const Outcome r = Exec(args, "/dev/null", "trap '' XFSZ; ulimit -f 4;");
    EXPECT_EQ(r.code, 2);
    ExpectOneErrorLine(r);
    // The whole PNG from the first run was at the same path, so this also shows that a failed
    // write leaves nothing at a target that already existed.
    EXPECT_FALSE(fs::exists(png));
  }
}

TEST_F(Tool, AFullStandardOutputIsAWriteError) {
  for (const char* verb : {"render", "snapshot", "sheet"}) {
    SCOPED_TRACE(verb);
    std::vector<std::string> args = {verb, Path("three.gif"), "--out", "-"};
    if (std::string(verb) != "sheet") args.insert(args.end(), {"--frame", "2"});
    // /dev/full as the out redirect makes every write to standard output fail, and nothing is read
    // back.
    const Outcome r = Exec(args, "/dev/null", "", "/dev/full");
    EXPECT_EQ(r.code, 2);
    ExpectOneErrorLine(r);
  }
}

// A reader that went away (anigif ... --out - | head -c 10): a write error
// like any other, not a silent death by SIGPIPE.
TEST_F(Tool, AClosedStandardOutputIsAWriteError) {
  const std::string gif = Path("noise.gif");
  const std::vector<std::vector<std::string>> rows = {
      {"render", gif, "--frame", "1", "--out", "-"},
      {"snapshot", gif, "--frame", "1", "--out", "-"},
      {"sheet", gif, "--out", "-"},
      {"info", gif},
  };
  for (const std::vector<std::string>& args : rows) {
    SCOPED_TRACE(args[0]);
    // Each verb, info included, writes into a pipe that has no reader.
    const Outcome r = ExecIntoClosedPipe(args);
    // r.out holds the note on a killing signal, if there was one.
    EXPECT_EQ(r.code, 2) << r.out;
    ExpectOneErrorLine(r);
    // The reason must be the system's own text for EPIPE, after "standard output: ".
    EXPECT_NE(r.err.find("standard output: " + std::string(std::strerror(EPIPE))), std::string::npos) << r.err;
  }
}

// ---- "-" for the standard streams -------------------------------------------

TEST_F(Tool, StandardInputReadsAsTheFileDoes) {
  const std::string gif = Path("three.gif");
  struct Row {
    std::vector<std::string> viaFile;
    std::vector<std::string> viaStdin;
  };
  const Row rows[] = {
      {{"info", gif}, {"info", "-"}},
      {{"info", gif, "--text"}, {"info", "-", "--text"}},
      {{"render", gif, "--frame", "2", "--out", "-"}, {"render", "-", "--frame", "2", "--out", "-"}},
      {{"snapshot", gif, "--frame", "3", "--out", "-"}, {"snapshot", "-", "--frame", "3", "--out", "-"}},
      {{"sheet", gif, "--out", "-"}, {"sheet", "-", "--out", "-"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.viaStdin[0]);
    const Outcome a = Exec(row.viaFile);
    // The first run reads /dev/null and the file by path; this one reads the same GIF through
    // standard input.
    const Outcome b = Exec(row.viaStdin, gif);
    EXPECT_EQ(a.code, 0) << a.err;
    EXPECT_EQ(b.code, 0) << b.err;
    ASSERT_FALSE(a.out.empty());
    // Only info --text differs. Its first line names the input, so the lines from the first
    // newline on must match and the first line must read "standard input".
    if (row.viaStdin[0] == "info" && row.viaStdin.size() > 2) {
      // The text names its input.
      EXPECT_EQ(b.out.rfind("standard input: 3 frames", 0), 0u) << b.out;
      EXPECT_EQ(a.out.substr(a.out.find('\n')), b.out.substr(b.out.find('\n')));
    } else {
      EXPECT_EQ(a.out, b.out);
    }
  }
  // An empty standard input is a refused stream, as an empty file is.
  const Outcome empty = Exec({"info", "-"});
  EXPECT_EQ(empty.code, 1);
  EXPECT_EQ(empty.out.rfind("{\"frames\":0,", 0), 0u) << empty.out;
}

TEST_F(Tool, StandardOutputCarriesWhatTheFileWould) {
  const std::string gif = Path("three.gif");
  for (const char* verb : {"render", "snapshot", "sheet"}) {
    SCOPED_TRACE(verb);
    // A distinct file for each verb, compared with what the same verb puts on standard output.
    const std::string file = Path(std::string("out-") + verb);
    std::vector<std::string> toFile = {verb, gif, "--out", file};
    std::vector<std::string> toStdout = {verb, gif, "--out", "-"};
    if (std::string(verb) != "sheet") {
      toFile.insert(toFile.end(), {"--frame", "3"});
      toStdout.insert(toStdout.end(), {"--frame", "3"});
    }
    ASSERT_EQ(Exec(toFile).code, 0);
    const Outcome r = Exec(toStdout);
    EXPECT_EQ(r.code, 0) << r.err;
    // PNG bytes compared as strings, byte for byte.
    EXPECT_EQ(r.out, ReadText(file));
    EXPECT_EQ(r.err, "");
  }
}

// ---- info --text ------------------------------------------------------------

TEST_F(Tool, InfoTextHasOneLinePerFrameBesideTheSameJson) {
  const Outcome json = Exec({"info", Path("three.gif")});
  ASSERT_EQ(json.code, 0);
  // The header fields come in a fixed order. colorTables [4,4] are the global table and frame 3's
  // local table, four entries each.
  EXPECT_EQ(json.out.rfind("{\"frames\":3,\"width\":6,\"height\":4,\"loops\":0,\"colorTables\":[4,4],", 0), 0u)
      << json.out;

  const Outcome text = Exec({"info", Path("three.gif"), "--text"});
  ASSERT_EQ(text.code, 0) << text.err;
  std::vector<std::string> lines;
  std::istringstream in(text.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // A summary, a header of column names, and one line for each of the three frames.
  ASSERT_EQ(lines.size(), 5u) << text.out;
  EXPECT_EQ(lines[0], Path("three.gif") + ": 3 frames, 6x4, loops for ever, colour tables 4 4");
  // Each frame line holds, in order: number, size, offset, delay, disposal,
  // transparency, table.
  const std::vector<std::vector<std::string>> want = {
      {"1", "6x4", "0,0", "100 ms", "1 keep", "-", "global (4)"},
      {"2", "2x3", "1,1", "70 ms", "2 background", "index 0", "global (4)"},
      {"3", "3x2", "3,2", "250 ms", "3 previous", "-", "local 1 (4)"},
  };
  // Each field is searched after the end of the previous one, so fields must appear in this order
  // with any spacing between them. In frame 2's line, for example, "70 ms" must follow "1,1".
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(lines[i + 2]);
    size_t at = 0;
    for (const std::string& field : want[i]) {
      const size_t next = lines[i + 2].find(field, at);
      ASSERT_NE(next, std::string::npos) << field;
      at = next + field.size();
    }
  }
  // The header line must name every column.
  for (const char* column : {"frame", "size", "offset", "delay", "disposal", "transparency", "table"})
    EXPECT_NE(lines[1].find(column), std::string::npos) << column;
}

// ---- render --all -----------------------------------------------------------

TEST_F(Tool, RenderAllWritesEveryFrameAsRenderWould) {
  const std::string gif = Path("three.gif");
  // Two levels that do not exist yet, so --all must create the folder along with its parent.
  const fs::path frames = dir_.dir() / "frames" / "deeper";
  const Outcome all = Exec({"render", gif, "--all", "--out", frames.string()});
  ASSERT_EQ(all.code, 0) << all.err;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(frames)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // Numbered from 1 and zero-padded to four digits.
  EXPECT_EQ(names, (std::vector<std::string>{"frame-0001.png", "frame-0002.png", "frame-0003.png"}));
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const Outcome one = Exec({"render", gif, "--frame", std::to_string(k), "--out", "-"});
    ASSERT_EQ(one.code, 0);
    // names is sorted, so entry k-1 is frame k; each file must equal a single-frame render of that
    // frame to standard output.
    EXPECT_EQ(ReadText(frames / names[static_cast<size_t>(k - 1)]), one.out);
  }
  // Frame 2 is composed over frame 1: its transparent pixel shows frame 1.
  QImage second;
  ASSERT_TRUE(second.load(QString::fromStdString((frames / "frame-0002.png").string())));
  const std::vector<Rgb> table = Gray(4);
  // Alpha is masked off. Pixel (1,1) is frame 2's transparent index, so frame 1's index 1 shows
  // through; pixel (2,1) is frame 2's own index 2.
  EXPECT_EQ(second.pixel(1, 1) & 0xFFFFFFu, ToColor(table[1]));
  EXPECT_EQ(second.pixel(2, 1) & 0xFFFFFFu, ToColor(table[2]));

  // --frame K stops at K.
  const fs::path two = dir_.dir() / "two";
  // With --frame 2, --all writes frames 1 and 2 and then stops.
  ASSERT_EQ(Exec({"render", gif, "--all", "--frame", "2", "--out", two.string()}).code, 0);
  EXPECT_TRUE(fs::exists(two / "frame-0002.png"));
  EXPECT_FALSE(fs::exists(two / "frame-0003.png"));
}

// A folder that cannot be made is reported with the system's reason: the
// one mkdir gives for the same path here, or permission denied under a
// folder of mode 555 for a user other than its owner.
enum class Blocked { FileOnTheWay, UnderProc, NameTooLong, ReadOnlyFolder };
// A row naming one way the target folder is blocked.
struct FolderCase {
  const char* name;
  Blocked how;
};

class RenderAllFolder : public Tool, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(RenderAllFolder, TheSystemsReasonIsReported) {
  std::string target;
  std::string prefix;
  std::string reason;
  switch (GetParam().how) {
    case Blocked::FileOnTheWay:
      // A folder below three.gif, which is a regular file.
      target = Path("three.gif") + "/frames";
      break;
    case Blocked::UnderProc:
      // The expected reason is whatever mkdir reports for this path below; no errno is assumed.
      target = "/proc/quillmere-frames";
      break;
    case Blocked::NameTooLong:
      // A single 300-byte name component, longer than a file system usually allows in one name.
      target = Path(std::string(300, 'n'));
      break;
    case Blocked::ReadOnlyFolder: {
      const fs::path locked = dir_.dir() / "locked";
      fs::create_directory(locked);
      // Mode 555: read and search for everyone, write for no one.
      fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
      target = (locked / "frames").string();
      // Set directly, because the test's own mkdir would succeed when it runs as root.
      reason = std::strerror(EACCES);
      if (::geteuid() == 0) {
        // Permissions do not bind root: the tool runs as nobody.
        prefix = "runuser -u nobody --";
        // Checks that nobody can read the fixture and run the tool, and skips the row if not.
        const std::string probe =
            prefix + " test -r " + Quote(Path("three.gif")) + " -a -x " + Quote(Anigif().string()) + " >/dev/null 2>&1";
        if (std::system(probe.c_str()) != 0)
          GTEST_SKIP() << "cannot run anigif as nobody (runuser missing, or the build or scratch folder unreadable)";
      }
      break;
    }
  }
  if (reason.empty()) {
    // The other cases take their expected reason from this process's own mkdir on the same path,
    // which must fail.
    ASSERT_NE(::mkdir(target.c_str(), 0755), 0) << target << " could be made";
    reason = std::strerror(errno);
  }
  const Outcome r = Exec({"render", Path("three.gif"), "--all", "--out", target}, "/dev/null", prefix);
  EXPECT_EQ(r.code, 2);
  ExpectOneErrorLine(r);
  // The message must contain "cannot write <target>: <reason>" at the end of the line.
  EXPECT_NE(r.err.find("cannot write " + target + ": " + reason + "\n"), std::string::npos)
      << "want the reason \"" << reason << "\" in: " << r.err;
  std::error_code ec;
  // The error_code overload does not throw for a target below a file or under /proc.
  EXPECT_FALSE(fs::exists(fs::path(target) / "frame-0001.png", ec));
}

INSTANTIATE_TEST_SUITE_P(Table, RenderAllFolder,
                         ::testing::Values(FolderCase{"file_on_the_way", Blocked::FileOnTheWay},
                                           FolderCase{"under_proc", Blocked::UnderProc},
                                           FolderCase{"name_too_long", Blocked::NameTooLong},
                                           FolderCase{"read_only_folder", Blocked::ReadOnlyFolder}),
                         [](const ::testing::TestParamInfo<FolderCase>& i) { return std::string(i.param.name); });

// ---- sheet ------------------------------------------------------------------

struct SheetCase {
  const char* name;
  std::vector<std::string> options;
  // The expected grid of equal cells.
  int columns;
  int rows;
  int picture;  // side of each frame's picture in the sheet
};

class SheetLayout : public Tool, public ::testing::WithParamInterface<SheetCase> {};

TEST_P(SheetLayout, EveryFrameInItsCellWithALabel) {
  const SheetCase& c = GetParam();
  std::vector<std::string> args = {"sheet", Path("colours.gif"), "--out", Path("sheet.png")};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const Outcome r = Exec(args);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  QImage sheet;
  ASSERT_TRUE(sheet.load(QString::fromStdString(Path("sheet.png"))));
  // The sheet must split evenly into the grid; each cell is then width/columns by height/rows.
  ASSERT_EQ(sheet.width() % c.columns, 0);
  ASSERT_EQ(sheet.height() % c.rows, 0);
  const int cellW = sheet.width() / c.columns;
  const int cellH = sheet.height() / c.rows;
  // The top-left pixel is taken as the background colour.
  const QRgb background = sheet.pixel(0, 0);
  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    // Frame k sits in column (k-1) mod columns and row (k-1) / columns. With three columns, frame
    // 5 is at column 1, row 1.
    const int x0 = ((k - 1) % c.columns) * cellW;
    const int y0 = ((k - 1) / c.columns) * cellH;
    int own = 0;
    int others = 0;
    int pictureBottom = 0;
    for (int y = y0; y < y0 + cellH; ++y) {
      for (int x = x0; x < x0 + cellW; ++x) {
        const uint32_t px = sheet.pixel(x, y) & 0xFFFFFFu;
        for (int j = 1; j <= 5; ++j) {
          // Only kVivid entries 1 to 5, the frames' colours, are counted. Background and label
          // pixels in other colours are ignored.
          if (px != ToColor(kVivid[static_cast<size_t>(j)])) continue;
          if (j == k) {
            ++own;
            pictureBottom = std::max(pictureBottom, y + 1);
          } else {
            ++others;
          }
        }
      }
    }
    // The picture is a square of picture by picture pixels in the frame's own colour, e.g. 16x16 =
    // 256 in two_columns_enlarged.
    EXPECT_EQ(own, c.picture * c.picture);
    EXPECT_EQ(others, 0);
    // The label: something drawn below the picture.
    int drawn = 0;
    // Rows from just below the picture to the bottom of the cell must hold more than 20 pixels
    // that differ from the background.
    for (int y = pictureBottom; y < y0 + cellH; ++y)
      for (int x = x0; x < x0 + cellW; ++x) drawn += sheet.pixel(x, y) != background;
    EXPECT_GT(drawn, 20);
  }
}

// one_row asks for nine columns but gets five, one per frame. There --size 8x20 yields 8x8
// pictures, since the 4x4 frames keep their square shape and fit the smaller side.
INSTANTIATE_TEST_SUITE_P(Layouts, SheetLayout,
                         ::testing::Values(SheetCase{"square_at_actual_size", {}, 3, 2, 4},
                                           SheetCase{
                                               "two_columns_enlarged", {"--columns", "2", "--size", "16x16"}, 2, 3, 16},
                                           SheetCase{"one_row", {"--columns", "9", "--size", "8x20"}, 5, 1, 8}),
                         [](const ::testing::TestParamInfo<SheetCase>& i) { return std::string(i.param.name); });

// Sides within 32767 but an area past 128 megapixels: many small frames in
// large cells. Refused from the layout, before any sheet is made.
TEST_F(Tool, ASheetOfTooManyPixelsIsRefusedBeforeItIsMade) {
  std::vector<Frame> frames;
  // 36 one-pixel frames cycling through indices 0 to 3, which makes a six by six grid.
  for (int k = 0; k < 36; ++k) frames.push_back(SolidFrame(1, 1, static_cast<uint8_t>(k % 4), Control(1, 10)));
  dir_.Write("many.gif", MakeGif(frames));
  const std::string png = Path("many.png");
  // Six by six cells of at least 3012 x 3012: about 18100 on a side, 328 megapixels.
  const Outcome r = Exec({"sheet", Path("many.gif"), "--out", png, "--size", "3000x3000"});
  EXPECT_EQ(r.code, 2);
  ExpectOneErrorLine(r);
  // The complaint must name the limit and the option that caused it.
  EXPECT_NE(r.err.find("128 megapixels"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--size"), std::string::npos) << r.err;
  // Nothing is written: the refusal comes before the sheet is made.
  EXPECT_FALSE(fs::exists(png));
  // The same frames in small cells make a sheet.
  const Outcome small = Exec({"sheet", Path("many.gif"), "--out", png, "--size", "16x16"});
  EXPECT_EQ(small.code, 0) << small.err;
  EXPECT_TRUE(fs::exists(png));
}

}  // namespace
}  // namespace qm::test
