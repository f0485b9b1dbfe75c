/*
 * Supplies seeded, repeatable randomness: a 64-bit sequence generator for choices such as tree
 * placement, and an integer hash of lattice points that valueNoise interpolates and fbm stacks
 * into octaves. Results depend only on coordinates and seeds, so repeated calls paint identical
 * textures.
 */
#include "noise.h"

#include <cmath>

namespace animgen {

std::uint64_t Rng::next() {
  // splitmix64
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The top 24 bits over 2^24 give a float in [0, 1) that is exactly representable; the largest
// value is (2^24 - 1) / 2^24.
float Rng::uniform() { return static_cast<float>(next() >> 40) / static_cast<float>(1u << 24); }

float latticeValue(int ix, int iy, std::uint32_t seed) {
  std::uint32_t h =
      static_cast<std::uint32_t>(ix) * 0x8DA6B343u ^ static_cast<std::uint32_t>(iy) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  // The same 24-bit scaling as Rng::uniform, so the result stays below 1.
  return static_cast<float>(h >> 8) / static_cast<float>(1u << 24);
}

namespace {

int wrap(int i, int period) {
  // A period of zero or less leaves the lattice unwrapped.
  if (period <= 0) return i;
  const int m = i % period;
  // % keeps the sign of i, so negatives are moved up; e.g. wrap(-1, 4) gives -1, then 3.
  return m < 0 ? m + period : m;
}

float fade(float t) { return t * t * (3 - 2 * t); }

}  // namespace

float valueNoise(float x, float y, std::uint32_t seed, int periodX, int periodY) {
  const float fx = std::floor(x), fy = std::floor(y);
  const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
  // The smoothstep curve makes the slope zero at lattice lines, so neighbouring cells join without
  // creases.
  const float tx = fade(x - fx), ty = fade(y - fy);
  const int xa = wrap(x0, periodX), xb = wrap(x0 + 1, periodX);
  const int ya = wrap(y0, periodY), yb = wrap(y0 + 1, periodY);
  const float a = latticeValue(xa, ya, seed), b = latticeValue(xb, ya, seed);
  const float c = latticeValue(xa, yb, seed), d = latticeValue(xb, yb, seed);
  const float top = a + (b - a) * tx, bottom = c + (d - c) * tx;
  return top + (bottom - top) * ty;
}

float fbm(float x, float y, std::uint32_t seed, int octaves, int periodX, int periodY) {
  float sum = 0, amp = 1, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    // Offsetting the seed by 101 per octave keeps the octaves from repeating one another's
    // lattice.
    sum += amp * valueNoise(x, y, seed + static_cast<std::uint32_t>(o) * 101u, periodX, periodY);
    norm += amp;
    amp *= 0.5f;
    x *= 2;
    y *= 2;
    // Coordinates and periods double together, so every octave still repeats at the first octave's
    // period.
    periodX *= 2;
    periodY *= 2;
  }
  // Divides by the summed amplitudes; e.g. 3 octaves give norm = 1 + 0.5 + 0.25 = 1.75.
  return sum / norm;
}

}  // namespace animgen
