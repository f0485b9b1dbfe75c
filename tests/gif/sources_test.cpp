// Reading a whole file, as every platform's reader does it: the same status
// for the same kind of name, UTF-8 names, and a file another program still
// holds open for writing.
#include "gif/sources.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qm::gif {
namespace {

using test::TempDir;

const std::vector<uint8_t> kBytes = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};

struct ReadRow {
  const char* name;
  // Makes what the row reads in the folder; returns its UTF-8 name.
  std::function<std::string(const TempDir&)> make;
  FileReadStatus status;
  int error;  // the errno value the read reports
};

class WholeFileReads : public ::testing::TestWithParam<ReadRow> {};

TEST_P(WholeFileReads, GiveTheStatusAndOnlyOkFillsTheBuffer) {
  const ReadRow& r = GetParam();
  TempDir dir;
  const std::string path = r.make(dir);
  std::vector<uint8_t> out = {7};
  int error = -1;
  EXPECT_EQ(ReadWholeFile(path, out, error), r.status) << path;
  EXPECT_EQ(error, r.error);
  EXPECT_EQ(out, r.status == FileReadStatus::Ok ? kBytes : std::vector<uint8_t>{7});
}

// A device by its name: the reader never reads it.
std::string DeviceName() {
#ifdef _WIN32
  return "\\\\.\\NUL";
#else
  return "/dev/null";
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WholeFileReads,
    ::testing::Values(
        ReadRow{"PlainName", [](const TempDir& d) { return d.Write("a.gif", kBytes); }, FileReadStatus::Ok, 0},
        ReadRow{"NonAsciiName",
                [](const TempDir& d) { return d.Write("\xe6\x97\xa5\xe6\x9c\xac-caf\xc3\xa9.gif", kBytes); },
                FileReadStatus::Ok, 0},
        ReadRow{"Missing", [](const TempDir& d) { return d.Path("none.gif"); }, FileReadStatus::Missing, ENOENT},
        ReadRow{"MissingFolderOnTheWay", [](const TempDir& d) { return d.Path("none/a.gif"); }, FileReadStatus::Missing,
                ENOENT},
        ReadRow{"EmptyName", [](const TempDir&) { return std::string(); }, FileReadStatus::Missing, 0},
        ReadRow{"Folder", [](const TempDir& d) { return TempDir::Utf8(d.dir()); }, FileReadStatus::NotRegular, 0},
        ReadRow{"Device", [](const TempDir&) { return DeviceName(); }, FileReadStatus::NotRegular, 0},
        ReadRow{"Empty", [](const TempDir& d) { return d.Write("e.gif", {}); }, FileReadStatus::Empty, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Another program may still be writing the file: the read shares it and takes what is there.
TEST(WholeFileReads, FileHeldOpenForWritingIsRead) {
  TempDir dir;
  const std::string path = dir.Write("w.gif", kBytes);
  std::ofstream writer(TempDir::Native(path), std::ios::binary | std::ios::app);
  ASSERT_TRUE(writer.is_open());
  std::vector<uint8_t> out;
  EXPECT_EQ(ReadWholeFile(path, out), FileReadStatus::Ok);
  EXPECT_EQ(out, kBytes);
}

}  // namespace
}  // namespace qm::gif
