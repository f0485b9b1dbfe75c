// `anigif info` over every GIF of the public corpus: it never crashes, exits
// 0 or 1 by whether a frame was accepted, and its frame count agrees with the
// corpus manifest wherever the manifest's block walker and our parser follow
// the same rules. Where the rules differ on purpose, the expected count is
// adjusted from the manifest's own columns; the few files that still differ
// are listed below with their reason (and in docs/conformance.md).
//
// Skips when the corpus or the built tool is absent.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gif/gif_data.h"
#include "support/command.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// anigif info takes well under a second; this marks a hang.
constexpr int kInfoSeconds = 20;

// The number after "key": in a flat JSON text; -1 when absent.
long long JsonNumber(const std::string& json, const std::string& key, size_t from = 0) {
  const std::string k = "\"" + key + "\":";
  const size_t at = json.find(k, from);
  if (at == std::string::npos) return -1;
  return std::strtoll(json.c_str() + at + k.size(), nullptr, 10);
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// One manifest row, the columns the expectations use.
struct ManifestRow {
  std::string file;
  std::string version;  // the three bytes after "GIF"
  std::string status;   // ok, truncated, no-trailer, bad-block-0xNN@offset, not-gif
  int frames = 0;
  int globalTable = 0;       // entries of the global colour table, 0 = none
  int localTableFrames = 0;  // frames with a local colour table
};

std::vector<ManifestRow> ReadManifest(const fs::path& path) {
  std::vector<ManifestRow> rows;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<std::string> col;
    std::string field;
    std::stringstream ss(line);
    while (std::getline(ss, field, '\t')) col.push_back(field);
    if (col.size() < 4) continue;
    ManifestRow r;
    r.file = col[0];
    r.version = col[2];
    r.status = col[3];
    if (col.size() > 14) {
      r.frames = std::atoi(col[6].c_str());
      r.globalTable = std::atoi(col[13].c_str());
      r.localTableFrames = std::atoi(col[14].c_str());
    }
    rows.push_back(r);
  }
  return rows;
}

// Files where the parser's count still differs from the manifest after the
// adjustments below, with the count the parser gives and why.
struct KnownDifference {
  const char* file;
  int frames;
  const char* reason;
};

constexpr const char* kStrayZero =
    "a 0x00 where a block should start ends the manifest's walk; the parser skips stray zero bytes between blocks "
    "and reads the images after them";

const KnownDifference kKnownDifferences[] = {
    {"libnsgif/test/ns-afl-gif/id:000306,src:000294,op:havoc,rep:2.gif", 4, kStrayZero},
    {"libnsgif/test/ns-afl-gif/id:000356,src:000101+000345,op:splice,rep:2.gif", 3, kStrayZero},
    {"libnsgif/test/ns-afl-gif/id:000443,sync:gif_fuzz03,src:000431.gif", 4, kStrayZero},
    {"libnsgif/test/ns-afl-gif/id:000601,sync:gif_fuzz03,src:000590.gif", 8, kStrayZero},
    {"libnsgif/test/ns-afl-gif/id:000618,src:000367+000589,op:splice,rep:8.gif", 21, kStrayZero},
    {"libnsgif/test/ns-afl-gif/id:000633,sync:gif_fuzz03,src:000624.gif", 24, kStrayZero},
};

// The counts the parser may give for a manifest row, and the rule that
// allows them.
struct Expectation {
  std::set<int> frames;
  std::string rule;
};

Expectation Expected(const ManifestRow& r) {
  for (const KnownDifference& k : kKnownDifferences) {
    if (r.file == k.file) return {{k.frames}, k.reason};
  }
  if (r.status == "not-gif") return {{0}, "not a GIF"};
  std::string v = r.version;
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The walker reports any three version bytes; the parser takes 87a and 89a
  // in any letter case and refuses the rest.
  if (v != "87a" && v != "89a") return {{0}, "signature other than GIF87a/GIF89a"};
  // An image with no colour table of its own in a stream without a global
  // one ends the parse with nothing.
  if (r.globalTable == 0 && r.localTableFrames < r.frames) return {{0}, "an image without any colour table"};
  const int n = std::min(r.frames, static_cast<int>(qm::gif::kMaxFrames));
  Expectation e;
  if (r.status == "truncated") {
    // The walker drops the image the stream ends in; the parser counts it
    // when the cut falls in its data (not in its descriptor or table).
    e = {{n, std::min(n + 1, static_cast<int>(qm::gif::kMaxFrames))}, "stream ends early; a cut-short frame counts"};
  } else if (r.status.rfind("bad-block-0x00", 0) == 0) {
    e = {{n}, "stray zero byte skipped"};
  } else {
    // ok, no-trailer, and an unknown block byte, where both stop.
    e = {{n}, "same rules"};
  }
  // Without a global table, an image the walker never counted (behind the
  // cut or behind a stray zero) may lack a table too: the parse then gives 0.
  if (r.globalTable == 0 && (r.status == "truncated" || r.status.rfind("bad-block-0x00", 0) == 0)) {
    e.frames.insert(0);
    e.rule += "; or 0 when an uncounted image has no colour table";
  }
  return e;
}

class CorpusInfo : public CorpusTest {};

TEST_F(CorpusInfo, EveryGifExitsCleanlyWithTheManifestsFrameCount) {
  const std::vector<ManifestRow> rows = ReadManifest(CorpusDir() / "MANIFEST.tsv");
  ASSERT_FALSE(rows.empty());
  std::set<std::string> seen;
  for (const ManifestRow& r : rows) {
    const fs::path path = CorpusDir() / r.file;
    if (!fs::exists(path)) continue;
    seen.insert(r.file);
    SCOPED_TRACE(r.file);
    const CommandResult run = RunCommand(Quote(Anigif().string()) + " info " + Quote(path.string()), kInfoSeconds);
    // 2 is for file errors only, and every file here is readable; 124 is the
    // time limit, -1 a crash.
    ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << "exit " << run.exitCode;
    ASSERT_EQ(run.out.rfind("{\"frames\":", 0), 0u) << run.out.substr(0, 80);
    ASSERT_EQ(run.out.back(), '\n');
    const long long frames = JsonNumber(run.out, "frames");
    EXPECT_EQ(run.exitCode, frames > 0 ? 0 : 1);
    // One frame record per counted frame.
    EXPECT_EQ(CountOf(run.out, "\"left\":"), static_cast<size_t>(std::max(frames, 0LL)));
    const Expectation e = Expected(r);
    EXPECT_TRUE(e.frames.count(static_cast<int>(frames)))
        << "frames " << frames << ", manifest " << r.frames << " (" << r.status << "), rule: " << e.rule;
  }
  // The known differences name real corpus files, so the list cannot go stale unnoticed.
  for (const KnownDifference& k : kKnownDifferences) EXPECT_TRUE(seen.count(k.file)) << k.file;
}

// File errors are the only exit 2, with one line on stderr.
struct FileErrorCase {
  const char* name;
  std::string (*path)(const fs::path& tmp);
};

class InfoFileErrors : public ::testing::TestWithParam<FileErrorCase> {};

TEST_P(InfoFileErrors, ExitTwoWithOneLine) {
  if (!fs::exists(Anigif())) GTEST_SKIP() << "anigif not built";
  const TempDir tmp;
  const std::string path = GetParam().path(tmp.dir());
  FILE* p =
      popen(("timeout 20 " + Quote(Anigif().string()) + " info " + Quote(path) + " 2>&1 >/dev/null").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string err;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) err.append(buf, n);
  const int status = pclose(p);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_EQ(err.rfind("anigif: ", 0), 0u) << err;
}

INSTANTIATE_TEST_SUITE_P(Cases, InfoFileErrors,
                         ::testing::Values(FileErrorCase{"missing",
                                                         [](const fs::path& t) { return (t / "absent.gif").string(); }},
                                           FileErrorCase{"directory", [](const fs::path& t) { return t.string(); }}),
                         [](const ::testing::TestParamInfo<FileErrorCase>& i) { return std::string(i.param.name); });

// An empty file is a refused stream, not a file error: exit 1 with the JSON.
TEST(InfoEmptyFile, RefusedWithZeroFrames) {
  if (!fs::exists(Anigif())) GTEST_SKIP() << "anigif not built";
  const TempDir tmp;
  const std::string f = tmp.Write("empty.gif", {});
  const CommandResult run = RunCommand(Quote(Anigif().string()) + " info " + Quote(f), kInfoSeconds);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(JsonNumber(run.out, "frames"), 0);
}

}  // namespace
}  // namespace qm::test
