// anigif: the command-line tool over the picture control (anigif --help).
#include <csignal>
#include <cstdio>
#include <string>

#include "tools/anigif/commands.h"
#include "tools/anigif/options.h"

namespace anigif {

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "anigif: %s\n", message.c_str());
  return code;
}

}  // namespace anigif

int main(int argc, char** argv) {
  using namespace anigif;
  // A closed standard output is a write error with its one line, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc < 2) {
    // Run alone: the whole usage, as a usage error.
    std::fputs(HelpText(), stderr);
    return 2;
  }
  Options o;
  const std::string err = ParseArgs(argc, argv, o);
  if (!err.empty()) return Fail(2, err + " (anigif --help for usage)");
  if (o.help) {
    std::fputs(HelpText(), stdout);
    return 0;
  }
  if (o.version) {
    std::printf("anigif %s\n", QM_VERSION);
    return 0;
  }
  if (o.verb == "info") return Info(o);
  if (o.verb == "render") return Render(o);
  if (o.verb == "snapshot") return Snapshot(o);
  // The toolkit sees no argument of ours: a FILE named like one of its own
  // options (-style, -platform) stays a file.
  char* qtArgv[] = {argv[0], nullptr};
  if (o.verb == "sheet") return Sheet(o, 1, qtArgv);
  if (o.verb == "play") return Play(o, 1, qtArgv);
  return Fail(2, UsageLine());
}
