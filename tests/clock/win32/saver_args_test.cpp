// The screen saver's command line, as the system and users write it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock/win32/saver_args.h"

namespace qm::test {
namespace {

using winsaver::ParseSaverArgs;
using winsaver::SaverArgs;
using winsaver::SaverMode;

// Each row pairs an argument list, already split into words, with the mode and window number the
// parse must give. The rows cover the switch letter in either case, after "/" or "-", a number
// after a colon or as the next word, and a number after /a that still reads as 0.
TEST(SaverArgs, EachFormTheSystemUses) {
  const struct {
    std::vector<std::string> args;
    SaverArgs want;
  } cases[] = {
      {{}, {SaverMode::Settings, 0}},
      {{"/s"}, {SaverMode::Screen, 0}},
      {{"/S"}, {SaverMode::Screen, 0}},
      {{"-s"}, {SaverMode::Screen, 0}},
      {{"/p", "1234"}, {SaverMode::Preview, 1234}},
      {{"/P", "99"}, {SaverMode::Preview, 99}},
      {{"-p:4096"}, {SaverMode::Preview, 4096}},
      {{"/c"}, {SaverMode::Settings, 0}},
      {{"/C:65562"}, {SaverMode::Settings, 65562}},
      {{"/c", "77"}, {SaverMode::Settings, 77}},
      {{"/a"}, {SaverMode::Password, 0}},
      {{"/A", "123"}, {SaverMode::Password, 0}},
      // A preview needs a window it can live in.
      {{"/p"}, {SaverMode::Invalid, 0}},
      {{"/p", "0"}, {SaverMode::Invalid, 0}},
      {{"/p", "12ab"}, {SaverMode::Invalid, 0}},
      {{"/p:"}, {SaverMode::Invalid, 0}},
      {{"/p", "99999999999999999999999"}, {SaverMode::Invalid, 0}},
      {{"/c:x"}, {SaverMode::Invalid, 0}},
      {{"/x"}, {SaverMode::Invalid, 0}},
      {{"s"}, {SaverMode::Invalid, 0}},
      {{"/"}, {SaverMode::Invalid, 0}},
      {{"/save"}, {SaverMode::Invalid, 0}},
  };
  // The words are joined, each followed by a space, only for the failure message: {"/p", "1234"}
  // prints as [/p 1234 ], and an empty list prints as [].
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    const SaverArgs got = ParseSaverArgs(c.args);
    EXPECT_EQ(got.mode, c.want.mode) << "[" << line << "]";
    EXPECT_EQ(got.window, c.want.window) << "[" << line << "]";
  }
}

}  // namespace
}  // namespace qm::test
