// Any bytes as a GIF through the whole control in run mode: load, paint every
// frame at a display setting taken from the input, snapshot each frame and
// read the snapshot back, then let the animation run a little. The input
// layout and the checks are in tests/robustness/support/fuzz_harness.h, so
// that saved inputs replay in the tests.
//
// An empty corpus directory given first on the command line is filled with
// the project's own fixtures before the run starts.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/seeds/seed_files.h"
#include "tests/robustness/support/fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qm::fuzzseeds::SeedFirstCorpusDir(*argc, *argv, qm::fuzzseeds::ControlSeeds());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failed = qm::harness::RunControlInput(data, size);
  if (!failed.empty()) {
    std::fprintf(stderr, "%s\n", failed.c_str());
    std::abort();
  }
  return 0;
}
