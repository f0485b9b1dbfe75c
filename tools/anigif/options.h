// anigif's command line: the verb, the file and the options, as parsed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace anigif {

// "-" as FILE reads standard input; "-" as --out writes standard output.
inline constexpr const char* kStdStream = "-";

struct Options {
  std::string verb;
  std::string file;
  std::optional<int> frame;
  std::string out;
  std::optional<std::pair<int, int>> size;
  std::optional<int> stretch;
  bool autosize = false;
  std::optional<int> mirror;
  std::optional<std::pair<int, int>> offset;
  std::optional<int> backstyle;
  std::optional<uint32_t> backcolor;
  bool design = false;
  bool text = false;           // info: a table instead of JSON
  bool all = false;            // render: every frame into a directory
  std::optional<int> columns;  // sheet
  bool help = false;
  bool version = false;
};

// Fills `o` from the arguments; returns an error message, empty on success.
std::string ParseArgs(int argc, char** argv, Options& o);

// The one-line usage that follows a usage error.
const char* UsageLine();
// The full help, for --help.
const char* HelpText();

}  // namespace anigif
