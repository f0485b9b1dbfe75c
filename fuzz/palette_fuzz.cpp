// The palette methods driven by any bytes, on small GIFs built with the test
// builder: arrays of any length and lower bound, any frame index, caches
// taken and restored in any order, while the animation runs and paints. The
// input layout and the checks are in tests/robustness/support/fuzz_harness.h,
// so that saved inputs replay in the tests.
//
// An empty corpus directory given first on the command line is filled with
// the project's own fixtures before the run starts.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/seeds/seed_files.h"
#include "tests/robustness/support/fuzz_harness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qm::fuzzseeds::SeedFirstCorpusDir(*argc, *argv, qm::fuzzseeds::PaletteSeeds());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failed = qm::harness::RunPaletteInput(data, size);
  if (!failed.empty()) {
    std::fprintf(stderr, "%s\n", failed.c_str());
    std::abort();
  }
  return 0;
}
