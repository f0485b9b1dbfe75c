// Presented frames: a control that keeps frames at the output size paints
// exactly what a control without that cache paints, frame after frame over
// several loops, with partial and transparent frames, every disposal, a
// frame that is never painted, a palette change, a mirror and a resize in
// the middle, onto opaque and transparent (windowless) backgrounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "render/present_cache.h"
#include "support/control_harness.h"

namespace qm::test {
namespace {

// Partial frames over a ramp: restore-previous, restore-background,
// transparent, a local table, a frame reaching past the extent.
std::vector<uint8_t> PartialFramesGif() {
  GifSpec spec;
  spec.loops = 0;
  Frame f1;
  f1.image.width = 12;
  f1.image.height = 9;
  f1.image.indices = Ramp(12, 9, 8, 3);
  f1.gce = Control(1, 10);
  Frame f2;  // transparent, restored to what was there before
  f2.image.left = 2;
  f2.image.top = 1;
  f2.image.width = 5;
  f2.image.height = 4;
  f2.image.indices = Ramp(5, 4, 4);
  f2.gce = Control(3, 10, 0);
  Frame f3;  // restored to the background (transparent again)
  f3.image.left = 6;
  f3.image.top = 5;
  f3.image.width = 6;
  f3.image.height = 4;
  f3.image.indices = Ramp(6, 4, 8, 2);
  f3.gce = Control(2, 10, 5);
  Frame f4;  // stays, own colours, transparent
  f4.image.left = 0;
  f4.image.top = 0;
  f4.image.width = 4;
  f4.image.height = 3;
  f4.image.indices = Ramp(4, 3, 4, 1);
  f4.image.localTable = Gray(4, 90);
  f4.gce = Control(0, 10, 2);
  Frame f5;  // opaque, partly outside the extent
  f5.image.left = 9;
  f5.image.top = 2;
  f5.image.width = 5;
  f5.image.height = 3;
  f5.image.indices = Ramp(5, 3, 8, 5);
  f5.gce = Control(1, 10);
  spec.frames = {f1, f2, f3, f4, f5};
  spec.globalTable = Gray(8);
  return MakeGif(spec);
}

// Frame 1 smaller than the extent and transparent: the composition starts
// transparent, later frames accumulate on it.
std::vector<uint8_t> TransparentStartGif() {
  GifSpec spec;
  spec.loops = 0;
  spec.screenWidth = 10;
  spec.screenHeight = 10;
  for (int k = 0; k < 4; ++k) {
    Frame f;
    f.image.left = static_cast<uint16_t>(k * 2);
    f.image.top = static_cast<uint16_t>(k);
    f.image.width = 5;
    f.image.height = 6;
    f.image.indices = Ramp(5, 6, 4, k + 1);
    f.gce = Control(k == 2 ? 3 : 1, 10, k % 4);
    spec.frames.push_back(f);
  }
  spec.globalTable = Gray(4, 30);
  return MakeGif(spec);
}

// Every disposal 2: frames drawn straight from the strip.
std::vector<uint8_t> NothingKeptGif() {
  GifSpec spec;
  spec.loops = 0;
  for (int k = 0; k < 3; ++k) {
    Frame f;
    f.image.left = static_cast<uint16_t>(k);
    f.image.width = 6;
    f.image.height = 5;
    f.image.indices = Ramp(6, 5, 4, k + 2);
    f.gce = Control(2, 10, k == 1 ? 3 : -1);
    spec.frames.push_back(f);
  }
  spec.screenWidth = 8;
  spec.screenHeight = 5;
  return MakeGif(spec);
}

// Whole opaque frames between partial ones: frames that replace the whole
// composition (kept, restoring the previous one, restoring the background),
// one that changes a small block only, one with its own colours, and a whole
// frame with a transparent colour through which what the frame restoring the
// previous one put back shows.
std::vector<uint8_t> WholeFramesGif() {
  GifSpec spec;
  spec.loops = 0;
  constexpr uint16_t kW = 12, kH = 8;
  auto whole = [&](std::vector<uint8_t> indices, uint8_t disposal, int trans = -1) {
    Frame f;
    f.image.width = kW;
    f.image.height = kH;
    f.image.indices = std::move(indices);
    f.gce = Control(disposal, 10, trans);
    return f;
  };
  auto part = [](uint16_t left, uint16_t top, uint16_t w, uint16_t h, uint8_t disposal, int trans) {
    Frame f;
    f.image.left = left;
    f.image.top = top;
    f.image.width = w;
    f.image.height = h;
    f.image.indices = Ramp(w, h, 8, 3);
    f.gce = Control(disposal, 10, trans);
    return f;
  };
  const std::vector<uint8_t> base = Ramp(kW, kH, 8);
  std::vector<uint8_t> block = base;  // a 3x2 block changed
  for (int y = 5; y < 7; ++y)
    for (int x = 7; x < 10; ++x) block[static_cast<size_t>(y * kW + x)] = static_cast<uint8_t>((x + y + 3) % 8);
  Frame own = whole(Ramp(kW, kH, 8, 5), 3);
  own.image.localTable = Gray(8, 70);
  spec.frames = {whole(base, 1),
                 whole(block, 1),
                 part(3, 2, 4, 3, 1, 0),
                 own,
                 whole(Ramp(kW, kH, 8, 7), 1, 4),
                 part(6, 3, 5, 4, 2, -1),
                 whole(Ramp(kW, kH, 8, 2), 2),
                 whole(block, 1)};
  spec.globalTable = Gray(8);
  return MakeGif(spec);
}

// Whole frames, each restoring the background: no composition at all.
std::vector<uint8_t> WholeFramesNothingKeptGif() {
  GifSpec spec;
  spec.loops = 0;
  for (int k = 0; k < 3; ++k) {
    Frame f;
    f.image.width = 12;
    f.image.height = 8;
    f.image.indices = Ramp(12, 8, 4, k + 1);
    f.gce = Control(2, 10, k == 2 ? 1 : -1);
    spec.frames.push_back(f);
  }
  return MakeGif(spec);
}

struct Look {
  const char* name;
  int32_t stretch;
  int32_t backStyle;
  bool windowed;
  int32_t w, h;
};

// The same GIF in two controls, one with presented frames and one without,
// each painted onto a target that holds the same pattern before every paint.
struct Pair {
  Harness cached, plain;
  std::unique_ptr<render::Surface> a, b, under;
  std::mt19937 rng{7};

  std::unique_ptr<render::Surface> screen;  // what the host shows, painted by dirty areas only
  bool opaque;

  // `cachedOnDemand`: the control with kept pictures decodes its frames on
  // demand into a single slot.
  Pair(const Look& look, const std::vector<uint8_t>& gif, bool cachedOnDemand = false)
      : cached(look.w, look.h), plain(look.w, look.h), opaque(look.backStyle == 1 || look.windowed) {
    if (cachedOnDemand) {
      ucAniGIFMemorySettings settings;
      settings.frameStoreBudget = 1;
      cached.ctl->SetMemorySettings(settings);
    }
    for (Harness* h : {&cached, &plain}) {
      h->surface.SetHasWindow(look.windowed);
      h->ctl->SetDelayAnimation(0);
      h->ctl->SetStretch(look.stretch);
      h->ctl->SetBackStyle(look.backStyle);
      h->ctl->SetBackColor(0x00336699);
      EXPECT_TRUE(h->Load(gif));
      h->ctl->UserControl_Show();
      h->ctl->SetAction(0);
    }
    plain.ctl->SetPresentCacheBudget(0);
    EXPECT_EQ(cached.ctl->FramesOnDemand(), cachedOnDemand);
    Targets(look.w, look.h);
  }

  void Targets(int w, int h) {
    a = render::Surface::Create(w, h, 32, true);
    b = render::Surface::Create(w, h, 32, true);
    under = render::Surface::Create(w, h, 32, true);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) under->SetPixelValue(x, y, rng() & 0xFFFFFF);
    screen = render::Surface::Create(w, h, 32, true);
    std::memcpy(screen->Bits(), under->Bits(), under->SizeBytes());
    screenKnown = false;
  }
  bool screenKnown = false;

  template <class F>
  void Both(F f) {
    f(*cached.ctl, cached.surface);
    f(*plain.ctl, plain.surface);
  }

  // Paints the current frame on both; empty when the pixels agree.
  std::string PaintAndCompare() {
    std::memcpy(a->Bits(), under->Bits(), under->SizeBytes());
    std::memcpy(b->Bits(), under->Bits(), under->SizeBytes());
    cached.ctl->UserControl_Paint(*a);
    plain.ctl->UserControl_Paint(*b);
    for (int y = 0; y < a->Height(); ++y)
      for (int x = 0; x < a->Width(); ++x)
        if (a->PixelValue(x, y) != b->PixelValue(x, y))
          return "first difference at " + std::to_string(x) + "," + std::to_string(y);
    return {};
  }

  // As a host shows it: only the part PendingDirtyRect names is repainted,
  // onto what the last paint left (an opaque control paints there within
  // that part, over what is under it), or taken from a whole paint over the
  // container (a transparent one). What shows must be the whole uncached
  // paint.
  std::string PaintDirtyAndCompare() {
    const render::PresentRect whole{0, 0, screen->Width(), screen->Height()};
    const render::PresentRect r = screenKnown ? cached.ctl->PendingDirtyRect() : whole;
    screenKnown = true;
    if (opaque) {
      // Where the control paints nothing the host shows what is under it;
      // where the control says its paint covers, the host puts nothing.
      const render::PresentRect covered = cached.ctl->OpaqueAreaOfPaint(screen->Width(), screen->Height());
      for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
          if (!(x >= covered.x && x < covered.x + covered.w && y >= covered.y && y < covered.y + covered.h))
            screen->SetPixelValue(x, y, under->PixelValue(x, y));
      cached.ctl->UserControl_Paint(*screen, r);
    } else {
      std::memcpy(a->Bits(), under->Bits(), under->SizeBytes());
      cached.ctl->UserControl_Paint(*a);
      for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) screen->SetPixelValue(x, y, a->PixelValue(x, y));
    }
    std::memcpy(b->Bits(), under->Bits(), under->SizeBytes());
    plain.ctl->UserControl_Paint(*b);
    for (int y = 0; y < b->Height(); ++y)
      for (int x = 0; x < b->Width(); ++x)
        if (screen->PixelValue(x, y) != b->PixelValue(x, y))
          return "first difference at " + std::to_string(x) + "," + std::to_string(y) + " (dirty area " +
                 std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
                 std::to_string(r.h) + ")";
    return {};
  }
};

// How PlayLoops paints: each frame whole onto a fresh target, whole twice
// in a row (as a see-through widget paints over black and over white), or
// only its dirty area onto what the last paint left; with the default
// budget for kept pictures or one that holds about two of them.
enum class Paints { Whole, Twice, DirtyOnly };
// FramesOnDemand: the default picture budget, frames decoded on demand.
enum class Budget { Default, TwoPictures, FramesOnDemand };
enum class Kept { Some, MaybeNone };

void PlayLoops(const Look& look, const std::vector<uint8_t>& gif, const std::string& what,
               Paints paints = Paints::Whole, Budget budget = Budget::Default, Kept kept = Kept::Some) {
  Pair p(look, gif, budget == Budget::FramesOnDemand);
  if (budget == Budget::TwoPictures)
    p.cached.ctl->SetPresentCacheBudget(2 * static_cast<size_t>(look.w) * static_cast<size_t>(look.h) * 4 * 2 + 256);
  const int n = p.cached.ctl->FrameCount();
  ASSERT_GT(n, 1) << what;
  // Changes come in loops 2 to 6; the last loops run clean again, so
  // frames are kept and shown from kept pictures before the end.
  const int loops = 9;
  for (int tick = 0; tick < loops * n; ++tick) {
    const int loop = tick / n;
    const std::string at = what + " " + look.name + (paints == Paints::DirtyOnly ? " dirty areas" : "") +
                           (paints == Paints::Twice ? " twice" : "") +
                           (budget == Budget::TwoPictures ? " small budget" : "") +
                           (budget == Budget::FramesOnDemand ? " on demand" : "") + " loop " + std::to_string(loop) +
                           " frame " + std::to_string(p.cached.ctl->CurrentFrame());
    // The third loop skips one frame's paint: its composition is not the
    // other loops' from there to the end of the loop.
    const bool skip = loop == 2 && tick % n == n / 2;
    if (!skip) {
      const std::string diff = paints == Paints::DirtyOnly ? p.PaintDirtyAndCompare() : p.PaintAndCompare();
      ASSERT_TRUE(diff.empty()) << at << ": " << diff;
      if (paints == Paints::Twice) {
        const std::string again = p.PaintAndCompare();
        ASSERT_TRUE(again.empty()) << at << ", painted again: " << again;
      }
    }
    if (tick == 3 * n + 1) {
      // New colours for the global table.
      p.Both([&](ucAniGIF& c, TestSurface&) {
        PaletteArray pal;
        pal.dimensioned = true;
        for (int k = 0; k < 256; ++k) pal.values.push_back((k * 0x1F3A5B + 0x102030) & 0xFFFFFF);
        EXPECT_TRUE(c.SetPalette(0, pal)) << at;
      });
    }
    if (tick == 4 * n + 2) p.Both([](ucAniGIF& c, TestSurface&) { c.SetMirrored(1); });
    if (tick == 5 * n + 3) {
      p.Both([&](ucAniGIF& c, TestSurface& s) {
        s.SetInnerSize(look.w * 2 / 3 + 1, look.h + 7);
        c.UserControl_Resize();
      });
      p.Targets(p.cached.surface.InnerWidth(), p.cached.surface.InnerHeight());
    }
    if (tick == 6 * n) p.Both([](ucAniGIF& c, TestSurface&) { c.SetOffsetX(-3); });
    if (tick == 2 * n + 1 || tick == 5 * n + 1) {
      // The current frame at the GIF's size, drawn onto the composition
      // outside the paint.
      std::vector<std::unique_ptr<render::Surface>> unscaled;
      p.Both([&](ucAniGIF& c, TestSurface&) {
        unscaled.push_back(render::Surface::Create(40, 40, 32, true));
        EXPECT_TRUE(c.PaintCurrentFrameUnscaled(*unscaled.back()));
      });
      EXPECT_EQ(std::memcmp(unscaled[0]->Bits(), unscaled[1]->Bits(), unscaled[0]->SizeBytes()), 0)
          << at << ": the unscaled frame";
    }
    if (tick == 4 * n + n / 2) p.Both([&](ucAniGIF& c, TestSurface&) { EXPECT_TRUE(c.JumpToFrame(n - 1)) << at; });
    p.Both([](ucAniGIF& c, TestSurface&) { c.SetAction(3); });
  }
  // At actual size whole opaque frames are drawn straight from the strip:
  // a GIF of only such frames keeps nothing.
  if (kept == Kept::Some) {
    EXPECT_GT(p.cached.ctl->PresentCache().Count(), 0u) << what << " " << look.name << ": nothing was kept";
  }
  EXPECT_EQ(p.plain.ctl->PresentCache().Count(), 0u) << what << " " << look.name;
}

const Look kLooks[] = {
    {"actual size, transparent background", 0, 0, false, 14, 11},
    {"actual size, windowed, cut", 0, 0, true, 10, 8},
    {"actual size, opaque background", 0, 1, false, 13, 12},
    {"stretched up, opaque background", 2, 1, false, 41, 30},
    {"fitted, windowed", 1, 0, true, 37, 23},
    {"shrunk, transparent background", 2, 0, false, 5, 4},
    {"shrunk hard, opaque", 2, 1, false, 3, 2},
};

TEST(PresentedFrames, EqualTheUncachedPaintOverLoops) {
  const std::pair<const char*, std::vector<uint8_t>> gifs[] = {
      {"partial frames", PartialFramesGif()},
      {"transparent start", TransparentStartGif()},
      {"nothing kept", NothingKeptGif()},
      {"whole frames", WholeFramesGif()},
      {"whole frames, nothing kept", WholeFramesNothingKeptGif()}};
  for (const auto& [name, gif] : gifs)
    for (const Look& look : kLooks)
      for (Paints paints : {Paints::Whole, Paints::Twice, Paints::DirtyOnly})
        for (Budget budget : {Budget::Default, Budget::TwoPictures, Budget::FramesOnDemand}) {
          PlayLoops(look, gif, name, paints, budget);
          if (::testing::Test::HasFatalFailure()) return;
        }
}

// A frame painted again right after its first paint is kept once: painting
// every frame twice keeps as many pictures as painting it once (frames that
// restore what was there or stay, with and without transparency). The
// pixels of such paints are checked with the other ways of painting above.
TEST(PresentedFrames, AFramePaintedTwiceInARowIsKeptOnce) {
  for (const Look& look : {kLooks[3], kLooks[5]}) {
    size_t kept[2] = {0, 0};
    for (int times = 1; times <= 2; ++times) {
      Pair p(look, TransparentStartGif());
      const int n = p.cached.ctl->FrameCount();
      for (int tick = 0; tick < 3 * n; ++tick) {
        for (int k = 0; k < times; ++k) ASSERT_EQ(p.PaintAndCompare(), "") << look.name << " tick " << tick;
        p.Both([](ucAniGIF& c, TestSurface&) { c.SetAction(3); });
      }
      kept[times - 1] = p.cached.ctl->PresentCache().Count();
    }
    EXPECT_GT(kept[0], 0u) << look.name;
    EXPECT_EQ(kept[1], kept[0]) << look.name;
  }
}

TEST(PresentedFrames, EqualTheUncachedPaintOnTheCorpus) {
  const char* dir = std::getenv("QM_CORPUS_DIR");
  if (!dir || !std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus";
  int played = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.path().extension() != ".gif" || entry.file_size() > 300000 || played >= 12) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> gif{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Harness probe;
    if (!probe.Load(gif) || probe.ctl->FrameCount() < 2 || probe.ctl->FrameCount() > 40) continue;
    ++played;
    PlayLoops({"fitted, transparent background", 1, 0, false, 61, 47}, gif, entry.path().filename().string());
    if (::testing::Test::HasFatalFailure()) return;
    PlayLoops({"actual size, windowed", 0, 0, true, 61, 47}, gif, entry.path().filename().string(), Paints::DirtyOnly,
              Budget::Default, Kept::MaybeNone);
    if (::testing::Test::HasFatalFailure()) return;
  }
  if (played == 0) GTEST_SKIP() << "no small animation in the corpus";
}

TEST(PresentedFrames, RepeatPaintsAreCopiesAndTheCacheStaysInItsBudget) {
  // Seven opaque 20x20 frames stretched to 200x200: once a loop has been
  // kept, later loops find every frame; a budget below a loop keeps what
  // fits and still paints every frame right.
  GifSpec spec;
  spec.loops = 0;
  for (int k = 0; k < 7; ++k) {
    Frame f;
    f.image.width = 20;
    f.image.height = 20;
    f.image.indices = Ramp(20, 20, 4, k + 1);
    f.gce = Control(1, 10);
    spec.frames.push_back(f);
  }
  const std::vector<uint8_t> gif = MakeGif(spec);
  for (size_t budget : {size_t{64} << 20, size_t{3} * 200 * 200 * 4 + 1024}) {
    // A transparent background without a window: nothing is filled, the
    // frames alone cover the control.
    Pair p({"budget", 2, 0, false, 200, 200}, gif);
    p.cached.ctl->SetPresentCacheBudget(budget);
    for (int tick = 0; tick < 5 * 7; ++tick) {
      ASSERT_TRUE(p.PaintAndCompare().empty()) << budget << " tick " << tick;
      p.Both([](ucAniGIF& c, TestSurface&) { c.SetAction(3); });
    }
    const render::PresentCache& cache = p.cached.ctl->PresentCache();
    EXPECT_LE(cache.Bytes(), budget);
    // Opaque frames cover their area: kept as one picture to draw as it is.
    EXPECT_NE(p.cached.ctl->KeptForPaint(200, 200), nullptr) << budget;
    EXPECT_EQ(cache.Count(), budget > (size_t{32} << 20) ? 7u : 3u) << budget;
  }
}

TEST(PresentedFrames, DirtyAreaIsWhatTheNextFrameChanges) {
  // Frames differing only in a 2x2 block at (4,4) of an 8x8 picture, shown
  // at actual size: once both are kept, the next paint changes that block.
  GifSpec spec;
  spec.loops = 0;
  for (int k = 0; k < 2; ++k) {
    Frame f;
    f.image.width = 8;
    f.image.height = 8;
    f.image.indices = Fill(64, 1);
    for (int y = 4; y < 6; ++y)
      for (int x = 4; x < 6; ++x) f.image.indices[static_cast<size_t>(y * 8 + x)] = static_cast<uint8_t>(2 + k);
    f.gce = Control(1, 10);
    spec.frames.push_back(f);
  }
  Pair p({"dirty", 0, 1, true, 8, 8}, MakeGif(spec));
  for (int tick = 0; tick < 6; ++tick) {
    ASSERT_TRUE(p.PaintAndCompare().empty());
    p.Both([](ucAniGIF& c, TestSurface&) { c.SetAction(3); });
  }
  EXPECT_EQ(p.cached.ctl->PendingDirtyRect(), (render::PresentRect{4, 4, 2, 2}));
  // Without kept frames the whole control is repainted.
  EXPECT_EQ(p.plain.ctl->PendingDirtyRect(), (render::PresentRect{0, 0, 8, 8}));
}

}  // namespace
}  // namespace qm::test
