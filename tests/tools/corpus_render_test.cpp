// Conformance of the composed frames: what `anigif render FILE --frame K`
// shows at actual size against composited frames from two independent
// sources, pixel for pixel. Each GIF's frames come from one `render --all`
// run, which writes what `render --frame K` does for every K.
//
//  - Shipped references: the composited frames that come with some corpora
//    (one PNG per frame or per first frame), flattened on black.
//  - ImageMagick: `convert FILE -coalesce`, flattened on black, for every GIF
//    whose first frame covers its whole image opaquely or with transparency
//    (ImageMagick paints the uncovered canvas of a partial first frame with
//    the background colour, which this control never uses).
//
// The GIFs whose pictures differ for a known reason are listed below and in
// docs/conformance.md. Skips when the corpus, the tool or `convert` is absent.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

bool HaveConvert() { return RunCommand("convert -version >/dev/null").exitCode == 0; }

// A picture flattened on black, as 0x00RRGGBB per pixel: transparent pixels
// black, partly transparent ones weighted by their alpha.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};

bool LoadFlat(const fs::path& png, Picture* out) {
  QImage img;
  if (!img.load(QString::fromStdString(png.string()))) return false;
  img = img.convertToFormat(QImage::Format_ARGB32);
  out->width = img.width();
  out->height = img.height();
  out->pixels.resize(static_cast<size_t>(img.width()) * static_cast<size_t>(img.height()));
  for (int y = 0; y < img.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = line[x];
      const int a = qAlpha(c);
      auto mul = [a](int v) { return static_cast<uint32_t>((v * a + 127) / 255); };
      out->pixels[static_cast<size_t>(y) * static_cast<size_t>(img.width()) + x] =
          (mul(qRed(c)) << 16) | (mul(qGreen(c)) << 8) | mul(qBlue(c));
    }
  }
  return true;
}

// How the control's picture is held against a reference.
enum class Match {
  Exact,      // same size, every pixel equal
  Extent,     // this control sizes the image by its frames' extent, the reference by the logical
              // screen: equal over the common area, and the reference black beyond ours
  Different,  // a known difference; only checked to render
};

// Compares; returns an empty string when the pictures agree, else what differs.
std::string Compare(const Picture& ours, const Picture& ref, Match match) {
  if (match == Match::Exact && (ours.width != ref.width || ours.height != ref.height)) {
    return "size " + std::to_string(ours.width) + "x" + std::to_string(ours.height) + ", reference " +
           std::to_string(ref.width) + "x" + std::to_string(ref.height);
  }
  const int w = std::min(ours.width, ref.width);
  const int h = std::min(ours.height, ref.height);
  int differing = 0;
  std::string first;
  for (int y = 0; y < ref.height; ++y) {
    for (int x = 0; x < ref.width; ++x) {
      const uint32_t want = ref.At(x, y);
      const uint32_t got = (x < w && y < h) ? ours.At(x, y) : 0;
      if (want == got) continue;
      if (differing++ == 0) {
        char b[96];
        std::snprintf(b, sizeof b, "first at (%d,%d): 0x%06X, reference 0x%06X", x, y, got, want);
        first = b;
      }
    }
  }
  if (differing == 0) return {};
  return std::to_string(differing) + " pixels differ, " + first;
}

// Frames 1..last of gif at actual size, rendered in one run of the tool
// (`render --all`) into dir; false when the tool fails.
class Rendered {
 public:
  bool Render(const fs::path& gif, int last, const fs::path& dir) {
    dir_ = dir / "ours";
    last_ = last;
    fs::remove_all(dir_);
    return RunCommand(Quote(Anigif().string()) + " render " + Quote(gif.string()) + " --all --frame " +
                          std::to_string(last) + " --out " + Quote(dir_.string()),
                      120)
               .exitCode == 0;
  }
  // Frame k (1..last) as rendered; false when it is missing or unreadable.
  bool Frame(int k, Picture* out) const {
    if (k < 1 || k > last_) return false;
    // frame-0001.png: four digits at least, more when the last frame needs them.
    std::string n = std::to_string(k);
    const size_t digits = std::max<size_t>(4, std::to_string(last_).size());
    n.insert(0, digits - n.size(), '0');
    return LoadFlat(dir_ / ("frame-" + n + ".png"), out);
  }

 private:
  fs::path dir_;
  int last_ = 0;
};

// Known differences: a GIF (corpus-relative), a frame (0 = every frame), how
// it is compared and why.
struct KnownDifference {
  const char* gif;
  int frame;
  Match match;
  const char* reason;
};

constexpr const char* kExtent =
    "frames extend beyond the logical screen or leave it partly uncovered: this control sizes the image by the "
    "extent of its frames, not by the logical screen";
constexpr const char* kFirstDisposal3 =
    "disposal 3 (restore to previous) on frame 1 is read as 0: frame 1 stays in the composition";

const KnownDifference kKnownDifferences[] = {
    {"gif-test-suite/gifs/animated_transparent_loop_frames_out_of_bounds.gif", 0, Match::Extent, kExtent},
    {"image-rs-image/tests/images/gif/anim/any-disposal.gif", 0, Match::Extent, kExtent},
    {"image-rs-image/tests/images/gif/anim/mixed-disposal.gif", 0, Match::Extent, kExtent},
    {"image-rs-image/tests/images/gif/anim/oob.gif", 0, Match::Extent, kExtent},
    {"image-rs-image/tests/images/gif/simple/issue_1455_oversized.gif", 0, Match::Extent, kExtent},
    {"gif-test-suite/gifs/animated_transparent_firstframerestoreprev_loop.gif", 0, Match::Different, kFirstDisposal3},
    {"pillow/Tests/images/dispose_prev_first_frame.gif", 0, Match::Different, kFirstDisposal3},
    {"pillow/Tests/images/missing_background.gif", 1, Match::Different,
     "the shipped picture differs from ImageMagick's decode of the same frame as well; ours equals ImageMagick's "
     "(checked by the second reference)"},
    {"pillow/Tests/images/issue_2811.gif", 0, Match::Different,
     "LZW minimum code size 11: the platform decoder refuses the frame, which then shows colour index 0"},
    {"pygif-test-suite/test-suite/max-codes.gif", 0, Match::Different,
     "the platform decoder (giflib) refuses this valid stream, whose code table stays full without a clear code; "
     "the frame shows colour index 0"},
};

Match MatchFor(const std::string& gif, int frame, const char** reason) {
  for (const KnownDifference& k : kKnownDifferences) {
    if (gif == k.gif && (k.frame == 0 || k.frame == frame)) {
      *reason = k.reason;
      return k.match;
    }
  }
  *reason = "";
  return Match::Exact;
}

struct Pairing {
  std::string gif;  // corpus-relative
  int frame;        // 1-based
  std::string png;  // corpus-relative
};

// Every unambiguous pairing of a shipped composited frame with its GIF frame.
std::vector<Pairing> ShippedPairings(const fs::path& root) {
  std::vector<Pairing> out;
  // gif-test-suite: frames/<name>-<n>.png is composited frame n (from 0);
  // frames/<name>.png the only frame of a still picture.
  const fs::path suite = root / "gif-test-suite/gifs";
  if (fs::exists(suite / "frames")) {
    const std::regex numbered("(.*)-([0-9]+)\\.png");
    for (const auto& e : fs::directory_iterator(suite / "frames")) {
      const std::string name = e.path().filename().string();
      std::smatch m;
      std::string stem;
      int frame = 1;
      if (std::regex_match(name, m, numbered)) {
        stem = m[1];
        frame = std::stoi(m[2]) + 1;
      } else if (e.path().extension() == ".png") {
        stem = e.path().stem().string();
      } else {
        continue;
      }
      if (fs::exists(suite / (stem + ".gif")))
        out.push_back({"gif-test-suite/gifs/" + stem + ".gif", frame, "gif-test-suite/gifs/frames/" + name});
    }
  }
  // image-rs: reference/gif/<dir>/<name>.gif.png is the first frame composited.
  const fs::path rs = root / "image-rs-image/tests/reference/gif";
  if (fs::exists(rs)) {
    for (const auto& e : fs::recursive_directory_iterator(rs)) {
      const std::string name = e.path().filename().string();
      if (name.size() < 8 || name.substr(name.size() - 8) != ".gif.png") continue;
      const std::string dir = e.path().parent_path().filename().string();
      const std::string gif = "image-rs-image/tests/images/gif/" + dir + "/" + name.substr(0, name.size() - 4);
      if (fs::exists(root / gif)) out.push_back({gif, 1, fs::relative(e.path(), root).string()});
    }
  }
  // Pillow names what each picture shows.
  const Pairing pillow[] = {
      {"pillow/Tests/images/missing_background.gif", 1, "pillow/Tests/images/missing_background_first_frame.png"},
      {"pillow/Tests/images/dispose_none_load_end.gif", 2, "pillow/Tests/images/dispose_none_load_end_second.png"},
      {"pillow/Tests/images/different_transparency.gif", 2, "pillow/Tests/images/different_transparency_merged.png"},
      {"pillow/Tests/images/dispose_prev_first_frame.gif", 2,
       "pillow/Tests/images/dispose_prev_first_frame_seeked.png"},
  };
  for (const Pairing& p : pillow) {
    if (fs::exists(root / p.gif) && fs::exists(root / p.png)) out.push_back(p);
  }
  std::sort(out.begin(), out.end(),
            [](const Pairing& a, const Pairing& b) { return std::tie(a.gif, a.frame) < std::tie(b.gif, b.frame); });
  return out;
}

class CorpusRender : public CorpusTest {};

TEST_F(CorpusRender, FramesEqualTheShippedCompositedFrames) {
  const fs::path root = CorpusDir();
  const std::vector<Pairing> pairs = ShippedPairings(root);
  ASSERT_FALSE(pairs.empty());
  TempDir scratch;
  int exact = 0;
  // The pairings come sorted by GIF: each GIF is rendered once, through the
  // last frame any of its pairings asks for.
  Rendered rendered;
  std::string renderedGif;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const Pairing& p = pairs[i];
    SCOPED_TRACE(p.gif + " frame " + std::to_string(p.frame) + " vs " + p.png);
    if (p.gif != renderedGif) {
      int last = p.frame;
      for (size_t j = i; j < pairs.size() && pairs[j].gif == p.gif; ++j) last = std::max(last, pairs[j].frame);
      ASSERT_TRUE(rendered.Render(root / p.gif, last, scratch.dir()));
      renderedGif = p.gif;
    }
    Picture ref;
    ASSERT_TRUE(LoadFlat(root / p.png, &ref));
    Picture ours;
    ASSERT_TRUE(rendered.Frame(p.frame, &ours));
    const char* reason;
    const Match match = MatchFor(p.gif, p.frame, &reason);
    if (match == Match::Different) continue;
    EXPECT_EQ(Compare(ours, ref, match), "") << reason;
    if (match == Match::Exact) ++exact;
  }
  // The suite with every frame composited must be among them.
  EXPECT_GE(exact, 40);
}

struct Geometry {
  int frames = 0;
  int width = 0;
  int height = 0;
  int left1 = -1, top1 = -1, width1 = 0, height1 = 0;
};

long long JsonNumber(const std::string& json, const std::string& key, size_t from = 0) {
  const std::string k = "\"" + key + "\":";
  const size_t at = json.find(k, from);
  if (at == std::string::npos) return -1;
  return std::strtoll(json.c_str() + at + k.size(), nullptr, 10);
}

bool ReadGeometry(const fs::path& gif, Geometry* g) {
  const CommandResult info = RunCommand(Quote(Anigif().string()) + " info " + Quote(gif.string()));
  if (info.exitCode != 0) return false;
  const std::string& json = info.out;
  g->frames = static_cast<int>(JsonNumber(json, "frames"));
  g->width = static_cast<int>(JsonNumber(json, "width"));
  g->height = static_cast<int>(JsonNumber(json, "height"));
  const size_t table = json.find("\"frameTable\":[");
  if (table == std::string::npos) return false;
  g->left1 = static_cast<int>(JsonNumber(json, "left", table));
  g->top1 = static_cast<int>(JsonNumber(json, "top", table));
  g->width1 = static_cast<int>(JsonNumber(json, "width", table));
  g->height1 = static_cast<int>(JsonNumber(json, "height", table));
  return g->frames > 0;
}

// The GIFs of the manifest that parse cleanly, with their logical screen.
std::vector<std::pair<std::string, std::pair<int, int>>> CleanGifs(const fs::path& root) {
  std::vector<std::pair<std::string, std::pair<int, int>>> out;
  std::ifstream in(root / "MANIFEST.tsv", std::ios::binary);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> col;
    std::stringstream ss(line);
    for (std::string f; std::getline(ss, f, '\t');) col.push_back(f);
    if (col.size() < 7 || (col[3] != "ok" && col[3] != "no-trailer")) continue;
    int w = 0, h = 0;
    if (std::sscanf(col[4].c_str(), "%dx%d", &w, &h) != 2) continue;
    out.push_back({col[0], {w, h}});
  }
  return out;
}

TEST_F(CorpusRender, FramesEqualImageMagicksCoalescedFrames) {
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const fs::path root = CorpusDir();
  constexpr int kFramesPerGif = 8;            // enough to pass every disposal a few times
  constexpr long long kMostPixels = 1500000;  // keeps the run short
  TempDir scratch;
  int compared = 0;
  for (const auto& [file, screen] : CleanGifs(root)) {
    const fs::path gif = root / file;
    Geometry g;
    if (!fs::exists(gif) || !ReadGeometry(gif, &g)) continue;
    // The first frame must cover the logical screen, and the frames must not
    // reach beyond it (ImageMagick keeps the screen's size).
    if (g.width != screen.first || g.height != screen.second || g.left1 != 0 || g.top1 != 0 || g.width1 != g.width ||
        g.height1 != g.height)
      continue;
    if (static_cast<long long>(g.width) * g.height > kMostPixels) continue;
    SCOPED_TRACE(file);
    const int frames = std::min(g.frames, kFramesPerGif);
    for (const auto& e : fs::directory_iterator(scratch.dir())) fs::remove_all(e.path());
    const std::string pattern = (scratch.dir() / "im-%d.png").string();
    const int rc = RunCommand("convert " + Quote(gif.string() + "[0-" + std::to_string(frames - 1) + "]") +
                                  " -coalesce -background black -alpha remove -alpha off " + Quote(pattern),
                              60)
                       .exitCode;
    if (rc != 0) continue;  // ImageMagick refuses the file: no reference
    Rendered rendered;
    ASSERT_TRUE(rendered.Render(gif, frames, scratch.dir()));
    for (int k = 1; k <= frames; ++k) {
      SCOPED_TRACE("frame " + std::to_string(k));
      Picture ref;
      const fs::path png = scratch.dir() / ("im-" + std::to_string(k - 1) + ".png");
      if (!fs::exists(png)) break;
      ASSERT_TRUE(LoadFlat(png, &ref));
      Picture ours;
      ASSERT_TRUE(rendered.Frame(k, &ours));
      const char* reason;
      const Match match = MatchFor(file, k, &reason);
      if (match == Match::Different) continue;
      EXPECT_EQ(Compare(ours, ref, match), "") << reason;
      ++compared;
    }
  }
  EXPECT_GE(compared, 100);
}

// The comparison itself: a table of small pictures that must and must not match.
struct CompareCase {
  const char* name;
  Picture ours;
  Picture ref;
  Match match;
  bool equal;
};

Picture Pic(int w, int h, std::vector<uint32_t> px) { return Picture{w, h, std::move(px)}; }

class CompareRule : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareRule, DecidesAsExpected) {
  const CompareCase& c = GetParam();
  EXPECT_EQ(Compare(c.ours, c.ref, c.match).empty(), c.equal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompareRule,
    ::testing::Values(CompareCase{"same", Pic(2, 1, {1, 2}), Pic(2, 1, {1, 2}), Match::Exact, true},
                      CompareCase{"one_pixel", Pic(2, 1, {1, 2}), Pic(2, 1, {1, 3}), Match::Exact, false},
                      CompareCase{"size_exact", Pic(1, 1, {1}), Pic(2, 1, {1, 0}), Match::Exact, false},
                      CompareCase{"extent_black_beyond", Pic(1, 1, {1}), Pic(2, 1, {1, 0}), Match::Extent, true},
                      CompareCase{"extent_colour_beyond", Pic(1, 1, {1}), Pic(2, 1, {1, 5}), Match::Extent, false},
                      CompareCase{"extent_ours_larger", Pic(2, 1, {1, 7}), Pic(1, 1, {1}), Match::Extent, true},
                      CompareCase{"extent_common_differs", Pic(2, 1, {4, 7}), Pic(1, 1, {1}), Match::Extent, false}),
    [](const ::testing::TestParamInfo<CompareCase>& i) { return std::string(i.param.name); });

// Flattening: transparent becomes black, partial alpha weights the colour.
TEST(CorpusRenderFlatten, TransparentIsBlack) {
  TempDir scratch;
  QImage img(3, 1, QImage::Format_ARGB32);
  img.setPixel(0, 0, qRgba(200, 100, 50, 0));
  img.setPixel(1, 0, qRgba(200, 100, 50, 255));
  img.setPixel(2, 0, qRgba(200, 100, 50, 51));
  const fs::path png = scratch.dir() / "a.png";
  ASSERT_TRUE(img.save(QString::fromStdString(png.string()), "PNG"));
  Picture p;
  ASSERT_TRUE(LoadFlat(png, &p));
  ASSERT_EQ(p.width, 3);
  EXPECT_EQ(p.At(0, 0), 0x000000u);
  EXPECT_EQ(p.At(1, 0), 0xC86432u);
  EXPECT_EQ(p.At(2, 0), 0x28140Au);
}

}  // namespace
}  // namespace qm::test
