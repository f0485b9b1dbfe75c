/*
 * Holds a width-by-height grid of float RGB pixels in row-major order, with the small colour
 * arithmetic the painters and the quantiser share. Nothing here clamps channel values, so paint
 * may leave 0..1 until a reader clamps it. blend checks bounds and drops pixels off the grid; at
 * does not check.
 */
#pragma once
// A floating-point RGB picture the scene is painted into before quantisation.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace animgen {

struct Rgb {
  float r = 0, g = 0, b = 0;
};

inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb operator-(Rgb a, Rgb b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline Rgb operator*(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
inline Rgb operator*(Rgb a, Rgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
// Linear interpolation that gives a at t = 0 and b at t = 1; t is not clamped, so values outside
// 0..1 extrapolate past either end.
inline Rgb mix(Rgb a, Rgb b, float t) { return a + (b - a) * t; }

inline float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Maps x to 0 at or below e0 and 1 at or beyond e1, with zero slope at both ends; e.g.
// smoothstep(0, 1, 0.5) = 0.25 * (3 - 1) = 0.5. With e0 larger than e1 the ramp runs the other
// way.
inline float smoothstep(float e0, float e1, float x) {
  const float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
}

class Canvas {
 public:
  Canvas(int width, int height) : w_(width), h_(height), px_(static_cast<std::size_t>(width) * height) {}

  int width() const { return w_; }
  int height() const { return h_; }
  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }

  // Callers must keep (x, y) inside contains(); the index is computed without a check.
  Rgb& at(int x, int y) { return px_[static_cast<std::size_t>(y) * w_ + x]; }
  const Rgb& at(int x, int y) const { return px_[static_cast<std::size_t>(y) * w_ + x]; }

  // Blends c over the pixel with coverage a (0..1); outside pixels are ignored.
  void blend(int x, int y, Rgb c, float a) {
    if (!contains(x, y) || a <= 0) return;
    Rgb& p = at(x, y);
    // Coverage above 1 is capped, so the pixel is replaced; e.g. a = 0.25 moves it a quarter of
    // the way toward c.
    p = mix(p, c, std::min(a, 1.0f));
  }

  const std::vector<Rgb>& pixels() const { return px_; }

 private:
  int w_, h_;
  std::vector<Rgb> px_;
};

}  // namespace animgen
