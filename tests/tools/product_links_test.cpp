// The shipped programs link no test code: no symbol of the test host or of
// the test framework appears in their symbol tables.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Product {
  const char* name;
  const char* path;  // under the build directory
};

// Text that names test-only code in a demangled symbol.
constexpr const char* kTestMarks[] = {"qm::test::",  "qm::testing::", "TestSurface", "ManualTimerService",
                                      "FakeRuntime", "testing::",     "gtest",       "HttpTestServer"};

class ProductLinks : public ::testing::TestWithParam<Product> {};

TEST_P(ProductLinks, NoTestSymbol) {
  const char* bin = std::getenv("QM_BINARY_DIR");
  const fs::path exe = fs::path(bin != nullptr ? bin : ".") / GetParam().path;
  if (!fs::exists(exe)) GTEST_SKIP() << exe << " is not built";
  if (std::system("nm --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "nm is not installed";
  FILE* p = popen(("nm -C '" + exe.string() + "' 2>/dev/null").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string symbols;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) symbols.append(buf, n);
  const int status = pclose(p);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "nm failed on " << exe;
  // A stripped binary would pass for the wrong reason: the control must be there.
  ASSERT_NE(symbols.find("qm::ucAniGIF::"), std::string::npos) << "no symbol table in " << exe;
  std::string found;
  std::istringstream lines(symbols);
  for (std::string line; std::getline(lines, line);) {
    for (const char* mark : kTestMarks) {
      if (line.find(mark) != std::string::npos) {
        found += line + "\n";
        break;
      }
    }
  }
  EXPECT_EQ(found, "") << "test symbols in " << exe;
}

INSTANTIATE_TEST_SUITE_P(Programs, ProductLinks,
                         ::testing::Values(Product{"anigif", "tools/anigif/anigif"},
                                           Product{"quillmere", "clock/quillmere"},
                                           Product{"anigif_library", "libquillmere-anigif.so"}),
                         [](const ::testing::TestParamInfo<Product>& i) { return std::string(i.param.name); });

}  // namespace
