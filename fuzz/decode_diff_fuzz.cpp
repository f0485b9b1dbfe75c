// Any bytes as a GIF, every frame decoded every way the control can: clean
// LZW on and off, whole and in slices of rows, into a smaller buffer, and
// through a control that keeps frames compressed and decodes them on demand
// against one that holds the strip of every frame. Any difference aborts.
// The checks are in tests/robustness/support/fuzz_harness.h, so that saved
// inputs replay in the tests.
//
// An empty corpus directory given first on the command line is filled with
// the project's own fixtures before the run starts.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/seeds/seed_files.h"
#include "tests/robustness/support/fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qm::fuzzseeds::SeedFirstCorpusDir(*argc, *argv, qm::fuzzseeds::DecodeSeeds());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failed = qm::harness::RunDecodeDiffInput(data, size);
  if (!failed.empty()) {
    std::fprintf(stderr, "%s\n", failed.c_str());
    std::abort();
  }
  return 0;
}
