// Replays the inputs that once broke a fuzz target (tests/robustness/fixtures,
// named control-*, bag-*, palette-* or decode-* after the target) and the
// targets' own seeds through the same checks the fuzz targets run.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/seeds/seed_files.h"
#include "tests/robustness/support/fuzz_harness.h"

namespace qm {
namespace {

using Runner = std::string (*)(const uint8_t*, size_t);

// Ties a fixture file-name prefix to the harness function that checks one input and to the
// function that lists that target's built-in seeds.
struct Target {
  const char* prefix;
  Runner run;
  std::vector<fuzzseeds::Seed> (*seeds)();
};

// Each entry becomes one instance of the Replay tests, and its prefix also names that instance.
const Target kTargets[] = {
    {"control-", harness::RunControlInput, fuzzseeds::ControlSeeds},
    {"bag-", harness::RunBagInput, fuzzseeds::BagSeeds},
    {"palette-", harness::RunPaletteInput, fuzzseeds::PaletteSeeds},
    {"decode-", harness::RunDecodeDiffInput, fuzzseeds::DecodeSeeds},
};

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector.
std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Replay : public ::testing::TestWithParam<Target> {};

TEST_P(Replay, SeedsPassEveryCheck) {
  const Target& t = GetParam();
  const std::vector<fuzzseeds::Seed> seeds = t.seeds();
  ASSERT_FALSE(seeds.empty());
  for (const auto& [name, bytes] : seeds) {
    // Any non-empty string from the runner fails the case and is reported with the seed's name.
    EXPECT_EQ(t.run(bytes.data(), bytes.size()), "") << name;
  }
}

TEST_P(Replay, SavedFindingsPassEveryCheck) {
  const Target& t = GetParam();
  const char* src = std::getenv("QM_SOURCE_DIR");
  // Without this variable the fixture directory cannot be located, so the test is skipped rather
  // than failed.
  if (!src) GTEST_SKIP() << "QM_SOURCE_DIR unset";
  const std::filesystem::path dir = std::filesystem::path(src) / "tests/robustness/fixtures";
  int replayed = 0;
  std::error_code ec;
  // Passing ec makes a missing or unreadable directory end the loop instead of throwing, which
  // then leads to the skip below.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // Searching backwards from position 0 can only match at the start, so this keeps files whose
    // names begin with the prefix.
    if (name.rfind(t.prefix, 0) != 0) continue;
    const std::vector<uint8_t> bytes = ReadAll(entry.path());
    EXPECT_EQ(t.run(bytes.data(), bytes.size()), "") << name;
    ++replayed;
  }
  // Skips rather than passes when no file matched, so a target with no saved findings shows up in
  // the results.
  if (replayed == 0) GTEST_SKIP() << "no saved findings for " << t.prefix;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, ::testing::ValuesIn(kTargets), [](const auto& info) {
  std::string n = info.param.prefix;
  // Drops the trailing hyphen, turning "control-" into the instance name "control".
  n.pop_back();
  return n;
});

// Every truncation of every control seed: the checks hold on each prefix.
TEST(ReplayCuts, EveryPrefixOfTheControlSeeds) {
  for (const auto& [name, bytes] : fuzzseeds::ControlSeeds()) {
    // The bound is inclusive, so n runs from 0 (empty input) up to the full seed.
    for (size_t n = 0; n <= bytes.size(); ++n) {
      ASSERT_EQ(harness::RunControlInput(bytes.data(), n), "") << name << " cut to " << n;
    }
  }
}

}  // namespace
}  // namespace qm
