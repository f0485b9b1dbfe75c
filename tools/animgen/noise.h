#pragma once
// Seeded randomness for the scene: a small PRNG and lattice value noise.
// Everything is integer-hashed so the output is the same on every run.

#include <cstdint>

namespace animgen {

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  float uniform();  // [0, 1)
  float range(float lo, float hi) { return lo + (hi - lo) * uniform(); }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_;
};

// A hash of lattice point (ix, iy) into [0, 1).
float latticeValue(int ix, int iy, std::uint32_t seed);

// Smooth value noise, roughly in [0, 1]. With periodX/periodY > 0 the lattice
// wraps, so the noise repeats every period cells along that axis.
float valueNoise(float x, float y, std::uint32_t seed, int periodX = 0, int periodY = 0);

// Sum of octaves of valueNoise, normalised to [0, 1]. Periods double per octave.
float fbm(float x, float y, std::uint32_t seed, int octaves, int periodX = 0, int periodY = 0);

}  // namespace animgen
