/*
 * Paints one frame of a gilt-framed forest picture whose stream pours over the frame's lower edge
 * as a waterfall onto the canvas below. paintScene turns the frame's place in the loop into a
 * phase in [0, 1) and calls the painters in a fixed order that decides what covers what: sky and
 * ground, trees, stream, light shafts, foreground, inner shadow, frame, then spill, fall, foam,
 * spray, and grain last. Still parts use fixed seeds and fixed Rng draws, so they are the same in
 * every frame. Moving parts shift periodic noise or wrap particle ages with the phase. Painters
 * clip to the opening through forPicture or rely on Canvas::blend dropping off-canvas pixels.
 */
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "noise.h"

namespace animgen {

namespace {

constexpr float kPi = 3.14159265f;

// Outer edge of the gilded frame and the opening that shows the picture.
constexpr int kFrameX0 = 30, kFrameY0 = 24, kFrameX1 = 477, kFrameY1 = 350;
// The opening is inset by the moulding on every side: x 70..437 and y 64..310, so kInW = 367 and
// kInH = 246.
constexpr int kMoulding = 40;
constexpr int kInX0 = kFrameX0 + kMoulding, kInY0 = kFrameY0 + kMoulding;
constexpr int kInX1 = kFrameX1 - kMoulding, kInY1 = kFrameY1 - kMoulding;
constexpr float kInW = kInX1 - kInX0, kInH = kInY1 - kInY0;

// In pixels that is y = 64 + 0.4 * 246, about 162.
constexpr float kHorizon = 0.40f;   // of the picture height
constexpr float kFallX = 253.0f;    // centre of the waterfall
// paintSpill and paintFall shift their noise by phase * 160 pixels.
constexpr float kFallPeriod = 160;  // pixels the falling water moves per loop
constexpr float kFallCell = 20;     // noise cell height of the falling water
constexpr float kGrain = 0.14f;     // amplitude of the still grain; sets the file's size

// A direction toward the light, normalised in paintFrame.
struct Light {
  float x, y, z;
};

// A half-circle profile: 1 at centre, 0 at radius and beyond; e.g. v half a radius away gives
// sqrt(0.75), about 0.87.
float bump(float v, float centre, float radius) {
  const float d = (v - centre) / radius;
  return d * d < 1 ? std::sqrt(1 - d * d) : 0.0f;
}

// The fractional part is never negative; e.g. frac(-0.25) = 0.75.
float frac(float v) { return v - std::floor(v); }

// ---------------------------------------------------------------- picture

// Centre and half width of the stream at depth t (0 far, 1 at the frame's lower edge), in picture units.
float streamCentre(float t) { return 0.5f + 0.09f * std::sin(2.2f / (t + 0.25f)) * std::pow(1 - t, 0.7f); }
// Grows from 0.006 at the horizon to 0.178 at the lower edge.
float streamHalfWidth(float t) { return 0.006f + 0.172f * std::pow(t, 1.3f); }

// A vertical gradient brightest at v = 0.35, plus a Gaussian glow that reaches 1 at (0.56, 0.33).
Rgb skyAt(float u, float v) {
  const float glow = std::exp(-((u - 0.56f) * (u - 0.56f) / 0.05f + (v - 0.33f) * (v - 0.33f) / 0.03f));
  const Rgb dark{0.07f, 0.14f, 0.12f}, mid{0.32f, 0.45f, 0.34f}, bright{0.86f, 0.90f, 0.66f};
  // Weight 1 at v = 0.35, falling to 0 about 0.45 away.
  const Rgb base = mix(dark, mid, clamp01(1 - std::fabs(v - 0.35f) * 2.2f));
  return mix(base, bright, glow);
}

// Fog toward the light behind the trees: far things fade into it.
Rgb fogged(Rgb c, float u, float v, float amount) { return mix(c, skyAt(u, v) * 0.9f, clamp01(amount)); }

// Maps pixel centres to picture units, 0 at the opening's left edge and 1 at its right; pixels on
// the frame or below it map outside 0..1.
float toU(int x) { return (static_cast<float>(x) + 0.5f - kInX0) / kInW; }
// Same for rows: 0 at the opening's top, 1 at its bottom.
float toV(int y) { return (static_cast<float>(y) + 0.5f - kInY0) / kInH; }

template <class F>
void forPicture(int x0, int y0, int x1, int y1, F&& f) {
  // Clips the requested half-open box to the opening, so callers may pass boxes that run past it.
  for (int y = std::max(y0, kInY0); y < std::min(y1, kInY1); ++y)
    for (int x = std::max(x0, kInX0); x < std::min(x1, kInX1); ++x) f(x, y);
}

void paintSkyAndGround(Canvas& c) {
  // Writes every opening pixel outright rather than blending, so it sets the base for each frame
  // and must run first.
  forPicture(kInX0, kInY0, kInX1, kInY1, [&](int x, int y) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float u = toU(x), v = toV(y);
    Rgb col = skyAt(u, v);
    // Leafy texture in the distant haze.
    col = col * (0.85f + 0.3f * fbm(fx / 9.0f, fy / 9.0f, 11, 3));
    if (v > kHorizon) {
      // t runs from 0 at the horizon to 1 at the opening's bottom.
      const float t = (v - kHorizon) / (1 - kHorizon);
      // Divisors grow with t, so texture gets coarser toward the viewer.
      const float n = fbm(fx / (4 + 20 * t), fy / (3 + 10 * t), 12, 4);
      const float moss = fbm(fx / 30.0f, fy / 18.0f, 13, 3);
      Rgb ground = mix(Rgb{0.10f, 0.20f, 0.06f}, Rgb{0.30f, 0.42f, 0.12f}, moss);
      ground = mix(ground, Rgb{0.22f, 0.17f, 0.09f}, smoothstep(0.55f, 0.8f, n) * 0.6f);
      const float grass = valueNoise(fx / 1.2f, fy / 2.6f, 14);
      ground = ground * (0.55f + 0.7f * n + 0.35f * (grass - 0.5f) * t);
      // Fog is 0.9 at the horizon and fades to 0 at the bottom, following (1 - t)^2.
      col = fogged(ground, u, v, (1 - t) * (1 - t) * 0.9f);
    }
    c.at(x, y) = col;
  });
}

void conifer(Canvas& c, float bx, float by, float h, float w, Rgb tone, float fog, std::uint32_t seed) {
  // The hash lies in [0, 1), so a tree gets 5 to 9 tiers, fixed by its seed.
  const int tiers = 5 + static_cast<int>(latticeValue(static_cast<int>(seed), 1, 7) * 5);
  forPicture(static_cast<int>(bx - w), static_cast<int>(by - h - 1), static_cast<int>(bx + w + 1),
             static_cast<int>(by + 3), [&](int x, int y) {
               const float fx = static_cast<float>(x), fy = static_cast<float>(y);
               // ry is 0 at the base and 1 at the tip; pixels above the tip or below the ragged
               // skirt are skipped.
               const float ry = (by - fy) / h;
               // Ragged, shadowed skirt rather than a straight cut at the ground.
               if (ry < -0.02f + 0.07f * valueNoise(fx / 2.0f, 0.5f, seed + 2) || ry > 1) return;
               // A 0..1 ramp within each tier, so each tier narrows toward its top and the next
               // one starts wide again.
               const float local = frac(std::max(ry, 0.0f) * static_cast<float>(tiers) + 0.3f);
               float half = w * 0.5f * std::pow(1 - clamp01(ry), 0.9f) * (1 - 0.45f * local);
               half *= 0.75f + 0.5f * valueNoise(fx / 1.8f, fy / 1.8f, seed);
               const float dx = fx + 0.5f - bx;
               // Coverage is 1 half a pixel inside the outline and 0 half a pixel outside it.
               const float a = clamp01(half - std::fabs(dx) + 0.5f);
               if (a <= 0) return;
               // side runs from -1 on the left flank to +1 on the right, so the left is brighter.
               const float side = dx / std::max(half, 1.0f);
               const float needles = fbm(fx / 1.2f, fy / 1.4f, seed + 5, 2);
               float shade = 0.75f - 0.35f * side + 0.5f * (needles - 0.5f) - 0.35f * (1 - local);
               // Darkens the lowest 12% of the height toward the ground.
               shade *= 0.55f + 0.45f * smoothstep(0.0f, 0.12f, ry);
               Rgb col = tone * std::max(shade, 0.15f);
               c.blend(x, y, fogged(col, toU(x), toV(y), fog), a);
             });
  // A glimpse of trunk under the lowest tier.
  forPicture(static_cast<int>(bx - w * 0.06f - 1), static_cast<int>(by - h * 0.1f),
             static_cast<int>(bx + w * 0.06f + 2), static_cast<int>(by + 2), [&](int x, int y) {
               const float dx = std::fabs(static_cast<float>(x) + 0.5f - bx);
               // A trunk w * 0.05 wide on each side of the centre line, with an antialiased edge.
               const float a = clamp01(w * 0.05f + 0.5f - dx);
               c.blend(x, y, fogged(Rgb{0.16f, 0.11f, 0.07f}, toU(x), toV(y), fog), a * 0.9f);
             });
}

void broadleaf(Canvas& c, float bx, float by, float h, float w, Rgb tone, float fog, std::uint32_t seed) {
  // Trunk first, then a crown of lumpy blobs.
  const float trunkW = w * 0.07f;
  // The trunk is drawn first so the crown blends over it.
  forPicture(static_cast<int>(bx - trunkW - 2), static_cast<int>(by - h * 0.6f), static_cast<int>(bx + trunkW + 3),
             static_cast<int>(by + 2), [&](int x, int y) {
               const float fx = static_cast<float>(x), fy = static_cast<float>(y);
               const float dx = fx + 0.5f - bx;
               const float a = clamp01(trunkW + 0.5f - std::fabs(dx));
               const float bark = fbm(fx / 1.5f, fy / 8.0f, seed + 9, 3);
               Rgb col = Rgb{0.24f, 0.19f, 0.13f} * (0.5f + 0.8f * bark - 0.4f * dx / trunkW);
               c.blend(x, y, fogged(col, toU(x), toV(y), fog), a);
             });
  // Seeded per tree, so the crown's blobs are the same in every frame.
  Rng rng(seed);
  struct Blob {
    float x, y, r;
  };
  std::vector<Blob> blobs;
  blobs.reserve(9);
  // Nine blobs around the trunk's upper part, each 22 to 36 percent of the width in radius.
  for (int i = 0; i < 9; ++i)
    blobs.push_back({bx + rng.range(-0.35f, 0.35f) * w, by - h * rng.range(0.5f, 0.85f), w * rng.range(0.22f, 0.36f)});
  // The box holds every blob at its largest, so no crown is cut straight.
  forPicture(static_cast<int>(bx - w * 0.9f), static_cast<int>(by - h * 1.2f), static_cast<int>(bx + w * 0.9f),
             static_cast<int>(by - h * 0.1f), [&](int x, int y) {
               const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
               float best = -1;
               float lx = 0, ly = 0;
               for (const Blob& b : blobs) {
                 // d is 1 at a blob's centre, 0 at its rim and negative outside; the blob with the
                 // largest d sets lx and ly for shading.
                 const float d = 1 - std::hypot(px - b.x, py - b.y) / b.r;
                 if (d > best) {
                   best = d;
                   lx = (px - b.x) / b.r;
                   ly = (py - b.y) / b.r;
                 }
               }
               const float leaves = fbm(px / 3.0f, py / 3.0f, seed + 3, 3);
               const float dens = best + 0.45f * (leaves - 0.5f);
               // Density of 1/6 or more is fully opaque, giving a soft but narrow edge.
               const float a = clamp01(dens * 6);
               if (a <= 0) return;
               // Negative lx and ly mean the upper left of a blob, which is shaded brightest.
               float shade = 0.7f - 0.45f * lx - 0.45f * ly + 0.8f * (leaves - 0.5f);
               Rgb col = tone * std::clamp(shade, 0.12f, 1.3f);
               c.blend(x, y, fogged(col, toU(x), toV(y), fog), a);
             });
}

// Consumes two draws from rng, so inserting or removing a call shifts every later tree.
Rgb treeTone(Rng& rng) {
  static const Rgb tones[] = {{0.10f, 0.30f, 0.12f}, {0.06f, 0.22f, 0.10f}, {0.16f, 0.34f, 0.10f},
                              {0.08f, 0.26f, 0.18f}, {0.20f, 0.36f, 0.14f}, {0.05f, 0.18f, 0.07f}};
  const Rgb t = tones[rng.below(6)];
  return t * rng.range(0.8f, 1.2f);
}

void paintTrees(Canvas& c) {
  // Fixed seed, so every frame draws the same trees; the order of draws below decides each tree.
  Rng rng(20240611);
  // Far row along the horizon, thick with fog.
  for (int i = 0; i < 70; ++i) {
    // u runs past 0..1 so the far row continues behind both sides of the frame and is clipped.
    const float u = rng.range(-0.05f, 1.05f);
    const float v = kHorizon + rng.range(0.0f, 0.05f);
    const float h = rng.range(0.10f, 0.26f) * kInH;
    conifer(c, kInX0 + u * kInW, kInY0 + v * kInH, h, h * rng.range(0.28f, 0.4f), treeTone(rng), 0.72f,
            static_cast<std::uint32_t>(100 + i));
  }
  // Middle rows on both banks, leaving the water clear.
  for (int row = 0; row < 4; ++row) {
    const float frow = static_cast<float>(row);
    for (int i = 0; i < 10; ++i) {
      // Each row sits 0.07 lower; nearer rows are taller by 35% a row and less fogged.
      const float v = kHorizon + 0.04f + 0.07f * frow + rng.range(0.0f, 0.04f);
      const float t = (v - kHorizon) / (1 - kHorizon);
      const float centre = streamCentre(t), half = streamHalfWidth(t);
      float u = rng.range(0.0f, 1.0f);
      const float keep = half + 0.05f + 0.04f * frow;
      // A tree closer to the stream's centre than keep is moved to the nearer bank, just past keep
      // plus up to 0.05.
      if (std::fabs(u - centre) < keep)
        u = u < centre ? centre - keep - rng.range(0.0f, 0.05f) : centre + keep + rng.range(0.0f, 0.05f);
      const float h = kInH * rng.range(0.26f, 0.46f) * (1 + 0.35f * frow);
      const float fog = 0.55f - 0.15f * frow;
      const std::uint32_t seed = static_cast<std::uint32_t>(300 + row * 20 + i);
      // About 60 percent of the middle trees are conifers.
      if (rng.uniform() < 0.6f)
        conifer(c, kInX0 + u * kInW, kInY0 + v * kInH, h, h * rng.range(0.3f, 0.42f), treeTone(rng), fog, seed);
      else
        broadleaf(c, kInX0 + u * kInW, kInY0 + v * kInH, h, h * rng.range(0.45f, 0.65f), treeTone(rng), fog, seed);
    }
  }
}

// t and rel place a stone through streamCentre and streamHalfWidth; size is scaled by depth in
// paintStream.
struct Stone {
  float t, rel, size;  // depth along the stream, place across it (-1..1), radius near the lip
};
const Stone kStones[] = {{0.55f, -0.45f, 6}, {0.68f, 0.35f, 7}, {0.80f, -0.1f, 6}, {0.86f, 0.62f, 7}, {0.42f, 0.2f, 5}};

// Only rows from the horizon down can hold water.
void paintStream(Canvas& c, float phase) {
  forPicture(kInX0, kInY0 + static_cast<int>(kHorizon * kInH), kInX1, kInY1, [&](int x, int y) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float u = toU(x), v = toV(y);
    const float t = (v - kHorizon) / (1 - kHorizon);
    // Skips the horizon row itself and anything above it.
    if (t <= 0) return;
    const float centre = streamCentre(t), half = streamHalfWidth(t);
    const float wobble = 1 + 0.12f * (valueNoise(fx / 6.0f, fy / 6.0f, 40) - 0.5f);
    // rel is -1 and +1 at the banks and 0 mid-stream; the wobble moves the banks by up to 6
    // percent.
    const float rel = (u - centre) / (half * wobble);
    // Distance to the nearer bank in pixels, positive inside the water.
    const float edgePx = (1 - std::fabs(rel)) * half * kInW;
    // Wet stones along both banks.
    if (std::fabs(rel) < 1.35f && std::fabs(rel) >= 0.9f) {
      const float stones = fbm(fx / 3.0f, fy / 2.0f, 41, 3);
      if (stones > 0.45f) {
        Rgb s = Rgb{0.30f, 0.30f, 0.25f} * (0.4f + stones);
        c.blend(x, y, fogged(s, u, v, (1 - t) * 0.8f), clamp01((stones - 0.45f) * 8));
      }
    }
    const float a = clamp01(edgePx + 0.5f);
    if (a <= 0) return;
    // Flow coordinate grows toward the far end; the pattern slides toward the viewer.
    const float depth = 4.5f / (t + 0.1f);
    const float flow = depth + phase * 4;
    const float ripple = fbm(rel * 6 + 20, flow, 42, 3, 0, 4);
    const float streak = fbm(rel * 14 + 50, flow * 2.0f, 43, 2, 0, 8);
    // Samples the sky mirrored about the horizon, so the water shows a reflection.
    Rgb sky = skyAt(u, 0.66f - (v - kHorizon) * 0.6f);
    Rgb deep{0.08f, 0.20f, 0.17f};
    Rgb col = mix(deep, sky, clamp01(0.35f + 0.7f * (ripple - 0.5f) + 0.35f * (1 - t)));
    // Reflections of the dark banks near the edges.
    col = mix(col, Rgb{0.05f, 0.12f, 0.06f}, smoothstep(0.45f, 1.0f, std::fabs(rel)) * 0.6f);
    // Glints on the ripples, and foam lines that grow where the water speeds up near the lip.
    const float glint = valueNoise(rel * 30 + 7, flow * 5, 44, 0, 20);
    col = col + Rgb{0.25f, 0.28f, 0.22f} * (smoothstep(0.7f, 0.95f, glint) * (0.3f + 0.7f * t));
    const float foam = smoothstep(0.6f, 0.85f, streak) * (0.25f + 0.55f * t);
    col = mix(col, Rgb{0.90f, 0.94f, 0.92f}, foam);
    // White water around the stones in the stream.
    for (const Stone& st : kStones) {
      // A stone's centre across the stream and down the picture, from its depth and rel.
      const float sx = streamCentre(st.t) + st.rel * streamHalfWidth(st.t);
      const float ddx = (u - sx) * kInW, ddy = (v - (kHorizon + st.t * (1 - kHorizon))) * kInH;
      // Stones grow with depth: a size-6 stone at t = 0.8 has radius 6 * 1.1 = 6.6 pixels.
      const float size = st.size * (0.3f + st.t);
      // Vertical distance counts 1.8 times, so stones are flattened ellipses.
      const float d = std::hypot(ddx, ddy * 1.8f) / size;
      // The white water trails downstream, toward the viewer.
      const float wake = std::hypot(ddx * 0.8f, ddy * (ddy > 0 ? 0.7f : 1.8f)) / size;
      if (wake < 2.4f) {
        const float churn = fbm(fx / 1.5f, (fy - phase * 14) / 1.5f, 45, 2, 0, 0);
        col = mix(col, Rgb{0.92f, 0.96f, 0.95f}, clamp01((2.4f - wake) * 0.7f) * clamp01(churn * 1.6f - 0.25f));
      }
      if (d < 1) {
        // A hemisphere normal; the light comes from the upper left and the front.
        const float nx = ddx / size, ny = ddy * 1.8f / size, nz = std::sqrt(clamp01(1 - d * d));
        const float lit = 0.25f + 0.9f * std::max(0.0f, -0.5f * nx - 0.6f * ny + 0.62f * nz);
        // The reversed edges make the mossy tint grow as ny turns negative, on the stone's upper
        // half.
        const Rgb stone = mix(Rgb{0.42f, 0.40f, 0.34f}, Rgb{0.30f, 0.44f, 0.16f}, smoothstep(0.0f, -0.6f, ny));
        // (1 - d) * size is roughly the distance inside the rim in pixels, giving an antialiased
        // outline.
        col = mix(col, stone * lit * (0.8f + 0.4f * fbm(fx / 1.3f, fy / 1.3f, 46, 2)), clamp01((1 - d) * size));
      }
    }
    // The finished water colour is blended with bank coverage, so the stones outside the banks
    // stay visible.
    c.blend(x, y, col, a);
  });
}

// Shafts of light falling through the trees from the bright gap.
void paintLightShafts(Canvas& c) {
  // The light's source in picture units, near the top edge.
  const float sx = 0.60f, sy = 0.05f;
  forPicture(kInX0, kInY0, kInX1, kInY1, [&](int x, int y) {
    const float u = toU(x), v = toV(y);
    const float dx = u - sx, dy = v - sy;
    if (dy <= 0) return;
    // Noise along the angle from the source makes radial stripes; cubing sharpens them.
    const float ang = std::atan2(dx, dy);  // 0 straight down
    const float shafts = std::pow(valueNoise(ang * 18 + 5, 0.5f, 80), 3.0f);
    // Fades in over the first 0.25 below the source and decays further down.
    const float reach = std::exp(-dy * 1.6f) * smoothstep(0.0f, 0.25f, dy);
    const Rgb p = c.at(x, y);
    // Added rather than blended, so values may go above 1; the quantiser clamps them.
    c.at(x, y) = p + Rgb{0.85f, 0.92f, 0.62f} * (shafts * reach * 0.32f);
  });
}

void paintForeground(Canvas& c) {
  // Great trunks at both sides and a canopy across the top.
  struct Trunk {
    float x, w;
    std::uint32_t seed;
  };
  // Each trunk: centre x, width and a seed for its texture and sway.
  const Trunk trunks[] = {{kInX0 + 14.0f, 22.0f, 61}, {kInX1 - 22.0f, 30.0f, 62}, {kInX0 + 58.0f, 9.0f, 63}};
  for (const Trunk& tr : trunks) {
    forPicture(static_cast<int>(tr.x - tr.w), kInY0, static_cast<int>(tr.x + tr.w + 1), kInY1, [&](int x, int y) {
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      // The seed offsets the sway's phase, so trunks do not bend in step.
      const float sway = 4 * std::sin(fy / 40.0f + static_cast<float>(tr.seed));
      const float dx = fx + 0.5f - tr.x - sway;
      // Trunks widen by 25 percent from the opening's top to its bottom.
      const float half = tr.w * 0.5f * (1 + 0.25f * toV(y));
      const float a = clamp01(half + 0.5f - std::fabs(dx));
      if (a <= 0) return;
      const float bark = fbm(fx / 1.6f, fy / 9.0f, tr.seed, 4);
      const float moss = smoothstep(0.5f, 0.7f, fbm(fx / 6.0f, fy / 10.0f, tr.seed + 1, 3));
      Rgb col = mix(Rgb{0.23f, 0.18f, 0.13f}, Rgb{0.20f, 0.32f, 0.10f}, moss);
      // Brightness falls from full at the left edge (dx = -half) to 45 percent at the right.
      col = col * (0.35f + 0.9f * bark) * (1.0f - 0.55f * (dx / half + 1) * 0.5f) * 1.2f;
      c.blend(x, y, col, a);
    });
  }
  // Canopy: a leafy mass hanging from the top edge.
  forPicture(kInX0, kInY0, kInX1, kInY0 + static_cast<int>(kInH * 0.45f), [&](int x, int y) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float u = toU(x), v = toV(y);
    const float mass = fbm(fx / 22.0f, fy / 16.0f, 70, 4);
    // The canopy hangs least at u = 0.55 (reach 0.16) and deepest toward the sides; e.g. u = 0
    // gives 0.16 + 0.22 * 1.1 = 0.402.
    const float reach = 0.16f + 0.22f * std::fabs(u - 0.55f) * 2;
    const float dens = mass - v / reach * 0.55f;
    // Leaves show only where density passes 0.08 and are opaque above about 0.163.
    const float a = clamp01((dens - 0.08f) * 12);
    if (a <= 0) return;
    const float leaves = fbm(fx / 1.8f, fy / 1.8f, 71, 3);
    Rgb col = mix(Rgb{0.03f, 0.10f, 0.04f}, Rgb{0.20f, 0.38f, 0.12f}, leaves * leaves * 1.4f);
    c.blend(x, y, col, a);
  });
  // Ferns and grass on the near banks.
  Rng rng(77);
  // Even i go on the left bank, odd on the right; the fixed seed keeps them the same in every
  // frame.
  for (int i = 0; i < 140; ++i) {
    const bool left = i % 2 == 0;
    const float bx = left ? kInX0 + rng.range(0.0f, 0.30f) * kInW : kInX1 - rng.range(0.0f, 0.30f) * kInW;
    const float by = kInY1 - rng.range(0.0f, 0.25f) * kInH;
    const float len = rng.range(10.0f, 34.0f);
    // Angles centre on straight up, -pi/2 in y-down pixels, within about 0.9 radians.
    const float ang = -kPi / 2 + rng.range(-0.9f, 0.9f);
    const float bend = rng.range(-0.02f, 0.02f);
    const Rgb tone = Rgb{0.18f, 0.40f, 0.10f} * rng.range(0.5f, 1.3f);
    // A stem steps one pixel per s along a curve that turns by bend each step.
    for (int s = 0; s < static_cast<int>(len); ++s) {
      const float fs = static_cast<float>(s);
      const float a = ang + bend * fs;
      const float px = bx + std::cos(a) * fs, py = by + std::sin(a) * fs;
      const float fade = 1 - fs / len;
      const int ix = static_cast<int>(px), iy = static_cast<int>(py);
      // Clipped by hand because blend only clips to the canvas, not to the opening.
      if (ix >= kInX0 && ix < kInX1 && iy >= kInY0 && iy < kInY1) {
        c.blend(ix, iy, tone * (0.6f + 0.6f * fade), 0.9f);
        // Leaflets.
        if (s % 3 == 0) {
          const int lx = static_cast<int>(px + std::cos(a + 1.2f) * 3 * fade);
          const int ly = static_cast<int>(py + std::sin(a + 1.2f) * 3 * fade);
          if (lx >= kInX0 && lx < kInX1 && ly >= kInY0 && ly < kInY1) c.blend(lx, ly, tone, 0.7f);
        }
      }
    }
  }
}

// The frame's opening casts a soft shadow onto the picture (light from the upper left).
void paintInnerShadow(Canvas& c) {
  // Covers the left and top 9 pixels: s is 1 at the edge, where the picture keeps 30 percent of
  // its brightness.
  forPicture(kInX0, kInY0, kInX1, kInY1, [&](int x, int y) {
    const float dl = static_cast<float>(x - kInX0), dt = static_cast<float>(y - kInY0);
    const float s = std::max(1 - smoothstep(0, 9, dl), 1 - smoothstep(0, 9, dt));
    // Runs after the foreground, so trunks and canopy are shaded too.
    c.at(x, y) = c.at(x, y) * (1 - 0.7f * s);
  });
}

// ---------------------------------------------------------------- gilded frame

// Height of the moulding at a point, in pixels; negative means no frame there.
float frameHeight(float px, float py, float& coverage) {
  // d is the distance to the nearest outer edge; the moulding lies where 0 <= d <= kMoulding.
  const float dl = px - kFrameX0, dr = kFrameX1 - px, dt = py - kFrameY0, db = kFrameY1 - py;
  const float d = std::min({dl, dr, dt, db});
  const float sightD = kMoulding - d;  // distance to the opening, from the frame side
  float h = 0;
  coverage = 0;
  // The -1 margins keep half-pixel antialiasing on both the outer and inner edges.
  if (d > -1 && sightD > -1) {
    coverage = clamp01(d + 0.5f) * clamp01(sightD + 0.5f);
    // n is 0 at the outer edge and 1 at the opening.
    const float n = clamp01(d / kMoulding);
    // Along-the-edge coordinate of the nearest side.
    const bool horizontal = (d == dt || d == db);
    const float s = horizontal ? px - kFrameX0 : py - kFrameY0;
    float hp = 0.30f * smoothstep(0.0f, 0.05f, n)  // outer lip
               + 0.32f * bump(n, 0.13f, 0.08f)     // outer torus
               + 0.22f * bump(n, 0.46f, 0.22f)     // ornament band
               - 0.18f * bump(n, 0.73f, 0.06f)     // cove
               + 0.22f * (1 - n);                  // slope toward the picture
    // Height drops to 15 percent over the last 9 percent before the opening.
    hp *= 1 - 0.85f * smoothstep(0.91f, 1.0f, n);  // sight edge
    // Twisted rope on the torus.
    hp += 0.05f * bump(n, 0.13f, 0.08f) * std::sin((s + d * 1.2f) * 0.75f);
    // Acanthus scrolls along the band, alternating their curl.
    const float period = 26;
    // Motifs are 26 pixels long; a runs from -13 to 13 within one, and odd motifs curl the other
    // way.
    const int motif = static_cast<int>(std::floor(s / period));
    const float a = s - (static_cast<float>(motif) + 0.5f) * period;  // -13..13
    const float b = (n - 0.46f) * kMoulding;                          // across the band
    const float flip = (motif % 2 == 0) ? 1.0f : -1.0f;
    const float centre = flip * 3.5f * std::sin(a / 13 * kPi);
    const float width = 6.0f * std::cos(a / 13 * kPi * 0.5f) + 0.5f;
    const float leaf = bump(b, centre, width) * (0.75f + 0.25f * std::cos(a * 1.4f));
    // A bead sits where motifs meet, at |a| = 13.
    const float bead = bump(std::hypot(std::fabs(a) - 13, b), 0, 3.2f);
    // Limited to the ornament band around n = 0.46.
    hp += 0.30f * std::max(leaf, bead) * bump(n, 0.46f, 0.24f);
    // Pearl beads on the inner edge.
    const float pa = frac(s / 7.0f) * 7 - 3.5f;
    const float pb = (n - 0.84f) * kMoulding;
    hp += 0.16f * bump(std::hypot(pa, pb), 0, 2.8f);
    // Converts the profile to pixels: kMoulding * 0.5 = 20 pixels per unit.
    h = hp * kMoulding * 0.5f;
  }
  // Rosettes on the corners and shells at the middle of the sides.
  struct Boss {
    float x, y, r;
    int petals;
  };
  const float m = kMoulding * 0.5f;
  // Corner rosettes of radius 31 with 8 petals, and shells with 11 lobes at the middle of the top,
  // left and right sides; the lower side has no middle boss.
  const Boss bosses[] = {{kFrameX0 + m, kFrameY0 + m, 31, 8},
                         {kFrameX1 - m, kFrameY0 + m, 31, 8},
                         {kFrameX0 + m, kFrameY1 - m, 31, 8},
                         {kFrameX1 - m, kFrameY1 - m, 31, 8},
                         {(kFrameX0 + kFrameX1) * 0.5f, kFrameY0 + m, 27, 11},
                         {kFrameX0 + m, (kFrameY0 + kFrameY1) * 0.5f, 25, 11},
                         {kFrameX1 - m, (kFrameY0 + kFrameY1) * 0.5f, 25, 11}};
  for (const Boss& bo : bosses) {
    const float dx = px - bo.x, dy = py - bo.y;
    const float r = std::hypot(dx, dy);
    const float th = std::atan2(dy, dx);
    // The rim varies between 0.86 and 1.0 of the radius, one lobe per petal.
    const float edge = bo.r * (0.86f + 0.14f * std::cos(static_cast<float>(bo.petals) * th));
    if (r > edge + 1) continue;
    const float cov = clamp01(edge - r + 0.5f);
    const float dome = std::sqrt(clamp01(1 - (r / edge) * (r / edge)));
    const float ribs = 0.85f + 0.15f * std::cos(static_cast<float>(bo.petals * 2) * th);
    const float boss = bump(r, 0, bo.r * 0.3f);
    const float hb =
        (0.55f * dome * ribs + 0.3f * boss - 0.1f * bump(r, bo.r * 0.45f, bo.r * 0.08f)) * kMoulding * 0.5f + 4;
    const float blended = std::max(h, hb);
    // On the moulding the height moves toward the higher of the two by the boss's coverage; off it
    // the boss height stands alone.
    h = coverage > 0 ? h + (blended - h) * cov : hb;
    coverage = std::max(coverage, cov);
  }
  // Worn gilding.
  h += 0.8f * fbm(px * 0.9f, py * 0.9f, 90, 2);
  // Wear noise of up to 0.8 pixel is added everywhere; only covered pixels are drawn.
  return h;
}

void paintFrame(Canvas& c) {
  // A 12-pixel margin around the frame gives the edge pixels neighbours for gradients and
  // shadowing.
  const int x0 = kFrameX0 - 12, y0 = kFrameY0 - 12, x1 = kFrameX1 + 12, y1 = kFrameY1 + 12;
  const int w = x1 - x0, hgt = y1 - y0;
  std::vector<float> hf(static_cast<std::size_t>(w) * hgt), cov(hf.size());
  for (int y = 0; y < hgt; ++y)
    for (int x = 0; x < w; ++x) {
      float cv = 0;
      const float hv = frameHeight(static_cast<float>(x0 + x) + 0.5f, static_cast<float>(y0 + y) + 0.5f, cv);
      hf[static_cast<std::size_t>(y) * w + x] = hv;
      cov[static_cast<std::size_t>(y) * w + x] = cv;
    }
  // Clamped reads repeat edge heights, so differences at the buffer's border stay defined.
  auto H = [&](int x, int y) {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, hgt - 1);
    return hf[static_cast<std::size_t>(y) * w + x];
  };
  // The light is to the upper left (negative x and y in y-down pixels) and in front.
  const Light light{-0.5f, -0.62f, 0.6f};
  const float ll = std::sqrt(light.x * light.x + light.y * light.y + light.z * light.z);
  const float lx = light.x / ll, ly = light.y / ll, lz = light.z / ll;
  for (int y = 0; y < hgt; ++y)
    for (int x = 0; x < w; ++x) {
      const float a = cov[static_cast<std::size_t>(y) * w + x];
      if (a <= 0) continue;
      // Central differences; the normal is (-gx, -gy, 1), normalised.
      const float gx = (H(x + 1, y) - H(x - 1, y)) * 0.5f, gy = (H(x, y + 1) - H(x, y - 1)) * 0.5f;
      float nx = -gx, ny = -gy, nz = 1;
      const float nl = std::sqrt(nx * nx + ny * ny + nz * nz);
      nx /= nl;
      ny /= nl;
      nz /= nl;
      const float diff = std::max(0.0f, nx * lx + ny * ly + nz * lz);
      // Half vector between the light and a viewer straight in front.
      float hx = lx, hy = ly, hz = lz + 1;
      const float hl = std::sqrt(hx * hx + hy * hy + hz * hz);
      // Blinn-Phong with a viewer along +z; the exponent 30 keeps highlights tight.
      const float glint = std::pow(std::max(0.0f, (nx * hx + ny * hy + nz * hz) / hl), 30.0f);
      // Recesses collect shadow and old brown varnish.
      float around = 0;
      // Six samples: three pixels left, right, up and down, plus the pixel itself twice (k = 0).
      for (int k = -3; k <= 3; k += 3) around += H(x + k, y) + H(x, y + k);
      around /= 6;
      // A point lower than its surroundings darkens; e.g. 5 pixels lower gives 1 - 0.6 = 0.4.
      const float occl = clamp01(1 - (around - H(x, y)) * 0.12f);
      const Rgb gold{1.0f, 0.74f, 0.30f}, deep{0.30f, 0.16f, 0.04f}, shine{1.0f, 0.95f, 0.72f};
      // Metal: reflects a bright sky above, dark ground below.
      const float env = smoothstep(-0.6f, 0.5f, -ny * 0.8f - nx * 0.4f);
      // Environment and diffuse terms on a dark base, so steep faces still read as gold.
      Rgb col = deep * 0.35f + gold * (0.12f + 0.55f * diff * diff + 0.35f * env);
      // The highlight is added after darkening, so glints show even in recesses.
      col = col * (0.35f + 0.65f * occl) + shine * glint * 0.9f;
      c.blend(x0 + x, y0 + y, col, a);
    }
}

// ---------------------------------------------------------------- water

float fallHalfWidth(float y) { return 66 + (y - kFrameY1) * 0.13f; }

// Spans from 4 pixels above the opening's bottom to 3 below the frame's, 168 pixels wide about the
// fall's centre.
void paintSpill(Canvas& c, float phase) {
  // The stream's sheet curling over the lower moulding: a crest where it leaves the
  // picture, a thin run over the gilding that lets the gold glint through, and a
  // rounded lip at the outer edge where it turns down into the fall.
  const float top = kInY1 - 4, bottom = kFrameY1 + 3;
  // At phase 1 the shift is 160 pixels, a whole fall period.
  const float shift = phase * kFallPeriod;
  for (int y = static_cast<int>(top); y < static_cast<int>(bottom); ++y)
    for (int x = static_cast<int>(kFallX - 84); x < static_cast<int>(kFallX + 84); ++x) {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      const float run = (py - top) / (bottom - top);  // 0 at the crest, 1 at the outer edge
      const float dx = px - kFallX;
      // 160 / 5 = 32 lattice cells, one period of 32, so the ragged edge returns to its start over
      // the loop.
      const float edge = valueNoise(px / 4, (py - shift) / 5, 50, 0, 32) - 0.5f;
      // Half width 64 at the crest to 66.5 at the outer edge, plus up to 1.5 pixels of jitter.
      const float half = 64 + 2.5f * run + 3 * edge;
      const float rel = dx / half;
      const float a = clamp01(half - std::fabs(dx) + 0.5f);
      if (a <= 0) continue;
      // 1 at the centre line and 0 at the sheet's edges.
      const float bulge = std::cos(clamp01(std::fabs(rel)) * kPi * 0.5f);
      // The crest sits slightly lower in the middle, where the sheet bulges.
      const float crestY = 0.10f + 0.05f * bulge;
      // Narrow Gaussian bands in run for the crest and, at 0.9, for the outer lip.
      const float crest = std::exp(-(run - crestY) * (run - crestY) / 0.004f);
      const float lip = std::exp(-(run - 0.9f) * (run - 0.9f) / 0.006f);
      const float streak = fbm(px / 2.2f, (py - shift) / (kFallCell * 0.6f), 51, 3, 0, 13);
      const float sheen = fbm(px / 8, (py - shift) / kFallCell, 56, 2, 0, 8);
      Rgb water = mix(Rgb{0.14f, 0.30f, 0.27f}, Rgb{0.62f, 0.76f, 0.74f}, clamp01(streak * 1.3f - 0.35f + 0.3f * run));
      water = mix(water, Rgb{0.95f, 0.98f, 1.0f}, clamp01((streak - 0.62f) * 3) * (0.4f + 0.6f * run));
      water = water * (0.75f + 0.3f * bulge + 0.2f * (sheen - 0.5f));
      water = water + Rgb{1, 1, 0.96f} * (0.55f * crest + 0.4f * lip * bulge);
      // Thinner over the middle of the moulding, so the gold shows as a tint.
      const float thickness = 0.72f + 0.28f * std::max(crest, lip) + 0.1f * run;
      // Reads the frame already on the canvas, so the spill must be painted after paintFrame.
      const Rgb under = c.at(x, y);
      const Rgb tinted = mix(water, water * 0.7f + under * Rgb{0.45f, 0.55f, 0.5f}, 1 - thickness);
      c.blend(x, y, tinted, a);
    }
  // Splashes where the sheet's edges break on the ornaments.
  Rng rng(5150);
  // Seventy splashes alternating sides; the fixed seed gives them fixed paths, and only their age
  // moves with the phase.
  for (int i = 0; i < 70; ++i) {
    const float side = i % 2 ? 1.0f : -1.0f;
    const float start = rng.uniform();
    const float age = frac(start + phase);
    const float ox = kFallX + side * rng.range(60.0f, 68.0f);
    const float oy = rng.range(top + 4, bottom - 2);
    const float x = ox + side * age * rng.range(4.0f, 14.0f);
    // A parabola: a splash rises, then falls back over its life.
    const float y = oy - age * rng.range(2.0f, 8.0f) + age * age * 14;
    const float r = rng.range(0.5f, 1.3f);
    // Alpha is zero at birth and at the end of each life, so the wrap of age shows no jump.
    for (int iy = static_cast<int>(y - r - 1); iy <= static_cast<int>(y + r + 1); ++iy)
      for (int ix = static_cast<int>(x - r - 1); ix <= static_cast<int>(x + r + 1); ++ix)
        c.blend(
            ix, iy, Rgb{0.9f, 0.95f, 0.97f},
            std::sin(age * kPi) * 0.8f *
                clamp01(r + 0.5f - std::hypot(static_cast<float>(ix) + 0.5f - x, static_cast<float>(iy) + 0.5f - y)));
  }
}

// Covers from the frame's bottom edge to the canvas bottom, x 100 to 406.
void paintFall(Canvas& c, float phase) {
  const float shift = phase * kFallPeriod;
  for (int y = kFrameY1; y < kSceneHeight; ++y)
    for (int x = 100; x < 407; ++x) {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      // drop is 0 at the lip and 1 at the bottom.
      const float drop = (py - kFrameY1) / (kSceneHeight - kFrameY1);  // 0 at the lip, 1 at the bottom
      // The shift is 160 / 20 = 8 cells; edgeNoise, streak, sheet and wisp use 1.5, 1, 0.5 and 3
      // times fy with periods 12, 8, 4 and 24, so each moves exactly one period over the loop.
      const float fy = (py - shift) / kFallCell;
      const float edgeNoise = fbm(px / 7, fy * 1.5f, 52, 2, 0, 12) - 0.5f;
      // The edge jitter grows from 4 pixels at the lip to 20 at the bottom.
      const float half = fallHalfWidth(py) + edgeNoise * (4 + 16 * drop);
      const float dx = px - kFallX;
      const float rel = dx / half;
      const float streak = fbm(px / 2.2f, fy, 53, 4, 0, 8);
      const float sheet = fbm(px / 9, fy * 0.5f, 54, 3, 0, 4);
      // Water thins toward the sides and breaks up as it falls.
      float density = clamp01((1 - std::fabs(rel)) * 6) * (0.75f + 0.5f * sheet - 0.25f * drop * (1 - streak));
      if (std::fabs(rel) > 1) density = 0;
      // Loose wisps and drops just outside the edges.
      if (std::fabs(rel) > 0.92f && std::fabs(rel) < 1.25f) {
        const float wisp = fbm(px / 1.5f, fy * 3, 55, 2, 0, 24);
        // Wisps appear only from 0.92 to 1.25 half-widths, vanish at 1.25 and at the lip, and grow
        // with the drop.
        density = std::max(density, smoothstep(0.62f, 0.8f, wisp) * (1.25f - std::fabs(rel)) * 3 * drop);
      }
      if (density <= 0) continue;
      // Aeration rises from 0.25 at the lip and reaches 1 about 83 percent of the way down.
      const float aer = clamp01(0.25f + drop * 0.9f);
      Rgb body = mix(Rgb{0.16f, 0.32f, 0.30f}, Rgb{0.55f, 0.68f, 0.70f}, aer);
      Rgb col = mix(body, Rgb{0.93f, 0.97f, 1.0f}, clamp01((streak - 0.42f) * 2.6f) * (0.6f + 0.4f * aer));
      // Rounded sheet: the middle catches the light.
      col = col * (0.65f + 0.35f * std::cos(clamp01(std::fabs(rel)) * kPi * 0.5f) + 0.15f * (rel < 0 ? 1.0f : 0.0f));
      // Density above 1 is clamped before blending.
      c.blend(x, y, col, clamp01(density));
    }
}

// An ellipse centred on the fall at y = 503 with radii 118 by 26.
void paintFoam(Canvas& c, float phase) {
  // Churning foam where the water lands; it billows outward over the loop.
  const float cy = 503, rx = 118, ry = 26;
  for (int y = 440; y < kSceneHeight; ++y)
    for (int x = 40; x < 467; ++x) {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      const float dx = (px - kFallX) / rx, dy = (py - cy) / ry;
      const float r = std::sqrt(dx * dx + dy * dy);
      // The shifts are 8, 32 and 2 cells for churn, bubbles and mist, matching their periods, so
      // each returns to its start over the loop; adding the shift moves the patterns upward.
      const float churn = fbm(px / 6 + 40, (py + phase * 48) / 6, 60, 4, 0, 8);
      const float bubbles = fbm(px / 2, (py + phase * 64) / 2, 61, 2, 0, 32);
      // The edge sits near r = 1.15, pushed in and out by churn; the factor 2.5 softens it.
      const float foam = clamp01((1.15f - r + 0.6f * (churn - 0.5f)) * 2.5f);
      if (foam > 0) {
        Rgb col = mix(Rgb{0.55f, 0.66f, 0.70f}, Rgb{0.97f, 0.99f, 1.0f}, clamp01(churn * 1.4f - 0.1f));
        col = col * (0.8f + 0.35f * bubbles);
        c.blend(x, y, col, foam);
      }
      // Mist hanging wider than the foam.
      const float mr = std::sqrt(dx * dx * 0.35f + dy * dy * 0.25f);
      const float mist = clamp01(1.1f - mr) * fbm(px / 14, (py + phase * 28) / 14, 62, 3, 0, 2);
      if (mist > 0) c.blend(x, y, Rgb{0.75f, 0.82f, 0.85f}, mist * 0.55f);
    }
}

// An antialiased disc drawn through blend, so pixels off the canvas are dropped.
void droplet(Canvas& c, float x, float y, float radius, Rgb col, float alpha) {
  for (int iy = static_cast<int>(y - radius - 1); iy <= static_cast<int>(y + radius + 1); ++iy)
    for (int ix = static_cast<int>(x - radius - 1); ix <= static_cast<int>(x + radius + 1); ++ix) {
      const float d = std::hypot(static_cast<float>(ix) + 0.5f - x, static_cast<float>(iy) + 0.5f - y);
      c.blend(ix, iy, col, alpha * clamp01(radius + 0.5f - d));
    }
}

void paintSpray(Canvas& c, float phase) {
  // Fixed seed: 1500 spray drops with fixed paths, launched around y = 500.
  Rng rng(9090);
  for (int i = 0; i < 1500; ++i) {
    // Each drop lives for one loop; its age wraps with the phase, so the loop is seamless.
    const float start = rng.uniform();
    const float ox = kFallX + rng.range(-95.0f, 95.0f);
    const float oy = 500 + rng.range(-6.0f, 6.0f);
    // Drops fly outward from the fall's centre, with some random spread.
    const float vx = (ox - kFallX) * rng.range(0.4f, 1.2f) + rng.range(-25.0f, 25.0f);
    const float vy = -rng.range(40.0f, 140.0f);
    const float radius = rng.range(0.5f, 1.8f);
    const float age = frac(start + phase);
    // Gravity of 160 pixels per loop squared; e.g. vy = -80 peaks at age 0.25, 10 pixels above oy.
    const float x = ox + vx * age, y = oy + vy * age + 160 * age * age;
    // Zero at birth and at the end of life, so the wrap of age shows no jump.
    const float alpha = std::sin(age * kPi) * rng.range(0.4f, 0.9f);
    droplet(c, x, y, radius, Rgb{0.88f, 0.93f, 0.96f}, alpha);
  }
  // Drops sliding off the fall's edges.
  for (int i = 0; i < 300; ++i) {
    // Continues the same rng, so these draws depend on the 1500 drops before.
    const float start = rng.uniform();
    const float side = rng.uniform() < 0.5f ? -1.0f : 1.0f;
    // Each drop slides from the lip to the bottom once per loop.
    const float y = kFrameY1 + frac(start + phase) * (kSceneHeight - kFrameY1);
    // Drops sit from 2 pixels inside to 9 outside the fall's nominal edge.
    const float x = kFallX + side * (fallHalfWidth(y) + rng.range(-2.0f, 9.0f));
    droplet(c, x, y, rng.range(0.5f, 1.3f), Rgb{0.8f, 0.88f, 0.92f}, rng.range(0.3f, 0.8f));
  }
}

// A fine, still grain over everything that is not background, like paint on canvas.
void addGrain(Canvas& c) {
  // The hash depends only on the pixel, so the grain is the same in every frame.
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) {
      Rgb& p = c.at(x, y);
      const float lum = p.r + p.g + p.b;
      // Pixels at zero brightness are left alone, so exact black stays black for the quantiser's
      // entry 0.
      if (lum <= 0) continue;
      // Dark pixels get less grain; full strength from a summed brightness of 0.5 up.
      const float g = (latticeValue(x, y, 7777) - 0.5f) * kGrain * std::min(1.0f, lum * 2);
      p = p + Rgb{g, g, g};
    }
}

}  // namespace

void paintScene(Canvas& canvas, int index, int count) {
  // e.g. index 3 of 7 gives phase 3/7, about 0.43.
  const float phase = static_cast<float>(index) / static_cast<float>(count);
  paintSkyAndGround(canvas);
  paintTrees(canvas);
  paintStream(canvas, phase);
  paintLightShafts(canvas);
  paintForeground(canvas);
  paintInnerShadow(canvas);
  // Drawn over the opening's inner shadow and the picture's edges, and before the water that runs
  // over it.
  paintFrame(canvas);
  paintSpill(canvas, phase);
  paintFall(canvas, phase);
  paintFoam(canvas, phase);
  paintSpray(canvas, phase);
  // Last, so the grain lies over everything painted before.
  addGrain(canvas);
}

}  // namespace animgen
