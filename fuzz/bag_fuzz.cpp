// Any bytes as a saved control: through the bag codec, or as a bag made value
// by value so that every read conversion sees every kind of value. The input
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
  qm::fuzzseeds::SeedFirstCorpusDir(*argc, *argv, qm::fuzzseeds::BagSeeds());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failed = qm::harness::RunBagInput(data, size);
  if (!failed.empty()) {
    std::fprintf(stderr, "%s\n", failed.c_str());
    std::abort();
  }
  return 0;
}
