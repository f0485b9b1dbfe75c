// `anigif info` on refused streams: the JSON on stdout is the one every
// refused stream gets, and stderr carries one line with the parser's reason,
// so that a bad signature and a missing colour table can be told apart.
//
// Skips when the built tool is absent.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gif/parser.h"
#include "support/command.h"
#include "support/gif_builder.h"
#include "support/temp_dir.h"

namespace qm::gif {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using test::Anigif;
using test::Quote;
using test::ReadText;
using test::TempDir;

struct InfoRun {
  int exitCode = -1;
  std::string out, err;
};

// `anigif info` on a file holding bytes, stdout and stderr kept apart.
InfoRun Info(const Bytes& bytes, const TempDir& dir) {
  const std::string gif = dir.Write("in.gif", bytes), out = dir.Path("out.txt"), err = dir.Path("err.txt");
  const std::string cmd =
      "timeout 20 " + Quote(Anigif().string()) + " info " + Quote(gif) + " >" + Quote(out) + " 2>" + Quote(err);
  const int status = std::system(cmd.c_str());
  InfoRun r;
  if (status != -1 && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  r.out = ReadText(out);
  r.err = ReadText(err);
  return r;
}

class InfoRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(Anigif())) GTEST_SKIP() << "anigif not built at " << Anigif();
  }
  TempDir dir_;
};

// The JSON of a refused stream, whatever the reason.
constexpr const char* kRefusedJson =
    "{\"frames\":0,\"width\":0,\"height\":0,\"loops\":0,\"colorTables\":[],\"frameTable\":[]}\n";

TEST_F(InfoRefusal, EachRefusedStreamNamesItsReasonOnStderr) {
  struct Row {
    const char* name;
    Bytes stream;
    ParseRefusal reason;
    std::string json;
  };
  const Row rows[] = {
      {"bad signature", test::GifBuilder().Screen(2, 2, test::Gray(4), "GIF90a").Frame(test::SolidFrame(2, 2, 1)).bytes,
       ParseRefusal::BadSignature, kRefusedJson},
      {"no colour table", test::MakeGif({test::SolidFrame(2, 2, 1)}, {}), ParseRefusal::NoColorTable, kRefusedJson},
      {"empty", Bytes{}, ParseRefusal::EmptyStream, kRefusedJson},
      {"no image", test::GifBuilder().Screen(2, 2, test::Gray(4)).Trailer().bytes, ParseRefusal::NoImage,
       "{\"frames\":0,\"width\":0,\"height\":0,\"loops\":0,\"colorTables\":[4],\"frameTable\":[]}\n"},
  };
  std::string seen;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const InfoRun r = Info(row.stream, dir_);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, row.json);
    const std::string reason = ParseRefusalText(row.reason);
    EXPECT_EQ(r.err.rfind("anigif: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(seen.find(r.err), std::string::npos) << "same line as an earlier row: " << r.err;
    seen += r.err;
  }
}

TEST_F(InfoRefusal, AnAcceptedStreamWritesNothingToStderr) {
  const InfoRun r = Info(test::MakeGif({test::SolidFrame(2, 2, 1)}), dir_);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("\"frames\":1,"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace qm::gif
