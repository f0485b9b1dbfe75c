// Running the built tools from a test: shell quoting, a command under a time
// limit, reading back what a run wrote, and where anigif and the GIF corpus are.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace qm::test {

// s as one shell word.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

struct CommandResult {
  int exitCode = -1;  // -1: it did not exit normally; 124: the time limit ended it
  std::string out;    // stdout; stderr is discarded
};

// Runs a shell command under `timeout seconds`.
inline CommandResult RunCommand(const std::string& command, int seconds = 30) {
  CommandResult r;
  FILE* p = popen(("timeout " + std::to_string(seconds) + " " + command + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int status = pclose(p);
  if (status != -1 && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  return r;
}

// The anigif of this build (QM_BINARY_DIR, set by CTest).
inline std::filesystem::path Anigif() {
  const char* bin = std::getenv("QM_BINARY_DIR");
  return std::filesystem::path(bin != nullptr ? bin : ".") / "tools" / "anigif" / "anigif";
}

// The public GIF corpus (QM_CORPUS_DIR, set by CTest); empty when unset.
inline std::filesystem::path CorpusDir() {
  const char* dir = std::getenv("QM_CORPUS_DIR");
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::path();
}

// A test over the GIF corpus through the built anigif; skipped where either is missing.
class CorpusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (CorpusDir().empty() || !std::filesystem::exists(CorpusDir() / "MANIFEST.tsv")) GTEST_SKIP() << "no GIF corpus";
    if (!std::filesystem::exists(Anigif())) GTEST_SKIP() << "anigif not built at " << Anigif();
  }
};

// A whole file as text (a run's output written to a file); empty when absent.
inline std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qm::test
