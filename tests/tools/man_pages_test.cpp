// The man pages and the programs' --help agree: every option and command
// the built program's --help names is in its man page's source, and every
// long option and command the page names is in --help.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "support/command.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// Words that look like options: "-x", "--name", "--" alone, and the
// slash options of Windows ("/s"), each not inside a longer word
// ("full-screen", "0x-hex" are no options).
std::set<std::string> OptionWords(const std::string& text) {
  std::set<std::string> out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char before = i == 0 ? ' ' : text[i - 1];
    if (std::isalnum(static_cast<unsigned char>(before)) || before == '-' || before == '_' || before == '/' ||
        before == '~' || before == '.')
      continue;
    if (c == '/' && i + 2 <= text.size() && std::isalpha(static_cast<unsigned char>(text[i + 1])) &&
        (i + 2 == text.size() || !std::isalnum(static_cast<unsigned char>(text[i + 2])))) {
      out.insert(text.substr(i, 2));
      continue;
    }
    if (c != '-') continue;
    size_t j = i;
    while (j < text.size() && text[j] == '-' && j - i < 2) ++j;
    size_t k = j;
    while (k < text.size() && (std::isalnum(static_cast<unsigned char>(text[k])) || text[k] == '-')) ++k;
    while (k > j && text[k - 1] == '-') --k;
    if (k > j && std::isalpha(static_cast<unsigned char>(text[j]))) {
      out.insert(text.substr(i, k - i));
    } else if (j - i == 2 && (j == text.size() || std::isspace(static_cast<unsigned char>(text[j])))) {
      out.insert("--");
    }
    i = k > i ? k - 1 : i;
  }
  return out;
}

// The page's text with roff's escapes for dashes and fonts taken out.
std::string ManText(const fs::path& page) {
  std::string s = ReadText(page);
  s = std::regex_replace(s, std::regex(R"(\\f[BIRP])"), "");
  s = std::regex_replace(s, std::regex(R"(\\-)"), "-");
  s = std::regex_replace(s, std::regex(R"(\\e)"), "\\");
  return s;
}

// "anigif VERB" as the usage lines and the synopsis write it.
std::set<std::string> Commands(const std::string& text, const std::string& program) {
  std::set<std::string> out;
  const std::regex re("(^|\\n)\\s*(\\.B\\s+)?" + program + " ([a-z]+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    out.insert((*it)[3].str());
  return out;
}

struct Program {
  const char* name;
  const char* binary;  // under the build folder
  const char* page;    // under packaging/man
};

class ManPage : public ::testing::TestWithParam<Program> {};

TEST_P(ManPage, ListsWhatHelpLists) {
  const Program& p = GetParam();
  const char* bin = std::getenv("QM_BINARY_DIR");
  const char* src = std::getenv("QM_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  const fs::path exe = fs::path(bin != nullptr ? bin : ".") / p.binary;
  if (!fs::exists(exe)) GTEST_SKIP() << exe << " is not built";
  const CommandResult help = RunCommand("env -u DISPLAY " + Quote(exe.string()) + " --help");
  ASSERT_EQ(help.exitCode, 0);
  const std::string man = ManText(fs::path(src) / "packaging" / "man" / p.page);
  ASSERT_FALSE(man.empty());

  const std::set<std::string> helpOptions = OptionWords(help.out);
  EXPECT_TRUE(helpOptions.count("--help") && helpOptions.count("--version")) << help.out;
  const std::set<std::string> manOptions = OptionWords(man);
  for (const std::string& o : helpOptions) EXPECT_TRUE(manOptions.count(o)) << o << " is not in " << p.page;
  for (const std::string& o : manOptions) {
    if (o.rfind("--", 0) == 0) {
      EXPECT_TRUE(helpOptions.count(o)) << o << " of " << p.page << " is not in --help";
    }
  }

  const std::set<std::string> helpCommands = Commands(help.out, p.name);
  const std::set<std::string> manCommands = Commands(man, p.name);
  for (const std::string& c : helpCommands) EXPECT_TRUE(manCommands.count(c)) << c << " is not in " << p.page;
  for (const std::string& c : manCommands) EXPECT_TRUE(helpCommands.count(c)) << c << " of " << p.page;
}

INSTANTIATE_TEST_SUITE_P(Programs, ManPage,
                         ::testing::Values(Program{"anigif", "tools/anigif/anigif", "anigif.1"},
                                           Program{"quillmere", "clock/quillmere", "quillmere.1"}),
                         [](const ::testing::TestParamInfo<Program>& i) { return std::string(i.param.name); });

// The word finder itself, on the cases that matter.
TEST(ManPageWords, OptionsNotInsideWords) {
  const std::set<std::string> words =
      OptionWords("use --size WxH, -h, -- alone, --out=x; full-screen 0x-hex (-root) /s");
  EXPECT_EQ(words, (std::set<std::string>{"--size", "-h", "--", "--out", "-root", "/s"}));
}

}  // namespace
}  // namespace qm::test
