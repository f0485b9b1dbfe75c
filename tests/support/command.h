// Running the built tools from a test: shell quoting, a command under a time
// limit, and where anigif was built.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

}  // namespace qm::test
