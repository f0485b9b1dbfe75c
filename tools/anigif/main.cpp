// anigif: the command-line tool over the picture control.
//   anigif info FILE
//   anigif render FILE --frame K --out PNG [display options]
//   anigif snapshot FILE --frame K --out GIF
//   anigif play FILE [display options]
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "control/qt/anigif_widget.h"
#include "control/ucanigif.h"
#include "gif/parser.h"
#include "gif/sources.h"
#include "host/headless/headless_surface.h"
#include "render/raster.h"

namespace {

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "anigif: %s\n", message.c_str());
  return code;
}

int Usage() {
  return Fail(2,
              "usage: anigif info FILE | render FILE --frame K --out PNG [options] | snapshot FILE --frame K --out GIF "
              "| play FILE [options]");
}

struct Options {
  std::string verb;
  std::string file;
  std::optional<int> frame;
  std::string out;
  std::optional<std::pair<int, int>> size;
  std::optional<int> stretch;
  bool autosize = false;
  std::optional<int> mirror;
  std::optional<std::pair<int, int>> offset;
  std::optional<int> backstyle;
  std::optional<uint32_t> backcolor;
  bool design = false;
};

bool ParseInt(const std::string& s, long long lo, long long hi, int* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

bool ParsePair(const std::string& s, char sep, long long lo, long long hi, std::pair<int, int>* out) {
  const size_t k = s.find(sep);
  if (k == std::string::npos) return false;
  return ParseInt(s.substr(0, k), lo, hi, &out->first) && ParseInt(s.substr(k + 1), lo, hi, &out->second);
}

// Returns an error message, empty on success.
std::string ParseArgs(int argc, char** argv, Options& o) {
  if (argc < 3) return "missing arguments";
  o.verb = argv[1];
  o.file = argv[2];
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string* v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--autosize") {
      o.autosize = true;
    } else if (a == "--design") {
      o.design = true;
    } else if (a == "--frame") {
      int k;
      if (!value(&v) || !ParseInt(v, 1, 2147483647LL, &k)) return "--frame takes a frame number from 1";
      o.frame = k;
    } else if (a == "--out") {
      if (!value(&o.out) || o.out.empty()) return "--out takes a file name";
    } else if (a == "--size") {
      std::pair<int, int> p;
      if (!value(&v) || !ParsePair(v, 'x', 1, 16384, &p)) return "--size takes WxH, each 1 to 16384";
      o.size = p;
    } else if (a == "--stretch") {
      int m;
      if (!value(&v) || !ParseInt(v, 0, 4, &m)) return "--stretch takes a mode from 0 to 4";
      o.stretch = m;
    } else if (a == "--mirror") {
      int m;
      if (!value(&v) || !ParseInt(v, 0, 3, &m)) return "--mirror takes a style from 0 to 3";
      o.mirror = m;
    } else if (a == "--offset") {
      std::pair<int, int> p;
      if (!value(&v) || !ParsePair(v, ',', -1000000, 1000000, &p)) return "--offset takes X,Y";
      o.offset = p;
    } else if (a == "--backstyle") {
      int m;
      if (!value(&v) || !ParseInt(v, 0, 1, &m)) return "--backstyle takes 0 or 1";
      o.backstyle = m;
    } else if (a == "--backcolor") {
      if (!value(&v)) return "--backcolor takes 0xRRGGBB";
      std::string hex = v;
      if (hex.rfind("0x", 0) == 0 || hex.rfind("0X", 0) == 0)
        hex = hex.substr(2);
      else if (!hex.empty() && hex[0] == '#')
        hex = hex.substr(1);
      char* end = nullptr;
      const unsigned long c = std::strtoul(hex.c_str(), &end, 16);
      if (hex.empty() || hex.size() > 6 || *end != '\0') return "--backcolor takes 0xRRGGBB";
      o.backcolor = static_cast<uint32_t>(c);
    } else {
      return "unknown option " + a;
    }
  }
  return {};
}

std::string JsonInfo(const qm::gif::GifData& g, int32_t n) {
  std::string s = "{";
  auto num = [&](const char* k, long long v, bool comma = true) {
    s += "\"";
    s += k;
    s += "\":" + std::to_string(v);
    if (comma) s += ",";
  };
  num("frames", n);
  num("width", g.Info.GifWidth);
  num("height", g.Info.GifHeight);
  num("loops", g.Info.Loops);
  s += "\"colorTables\":[";
  for (int32_t t = 0; t < g.ColorTables.TableCount(); ++t) {
    if (t) s += ",";
    s += std::to_string(g.ColorTables.Count(t));
  }
  s += "],\"frameTable\":[";
  for (int32_t i = 1; i <= n; ++i) {
    const qm::gif::FrameInfo& f = g.Frames[i];
    if (i > 1) s += ",";
    s += "{";
    num("left", f.Left);
    num("top", f.Top);
    num("width", f.Width);
    num("height", f.Height);
    num("delay", f.Delay);
    num("colorTable", f.ColorTable);
    num("blockPos", f.BlockPos);
    num("transIndex", f.TransIndex);
    num("transFlag", f.TransFlag);
    num("disposal", f.Disposal);
    const bool span = i <= g.ImageSpans.UBound();
    num("spanStart", span ? g.ImageSpans[i].Start : 0);
    num("spanLength", span ? g.ImageSpans[i].Length : 0, false);
    s += "}";
  }
  s += "]}";
  return s;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes, std::string* error) {
  const qm::gif::FileReadStatus st = qm::gif::ReadWholeFile(path, bytes);
  if (st == qm::gif::FileReadStatus::Empty) {
    bytes.clear();
    return true;  // an empty stream is refused by the parser, not a file error
  }
  if (st != qm::gif::FileReadStatus::Ok) {
    *error = path + ": " + qm::gif::FileReadStatusText(st);
    return false;
  }
  return true;
}

int Info(const Options& o) {
  qm::gif::GifData g;
  std::string error;
  if (!ReadFile(o.file, g.GifBytes, &error)) return Fail(2, error);
  qm::gif::ParseRefusal why = qm::gif::ParseRefusal::None;
  const int32_t n = qm::gif::ReadGifFile(g, &why);
  std::printf("%s\n", JsonInfo(g, n).c_str());
  if (n == 0) std::fprintf(stderr, "anigif: %s: refused: %s\n", o.file.c_str(), qm::gif::ParseRefusalText(why));
  return n > 0 ? 0 : 1;
}

// Applies the display options the control takes before a load.
void ApplyOptions(qm::ucAniGIF& c, const Options& o) {
  if (o.stretch) c.SetStretch(*o.stretch);
  if (o.autosize) c.SetAutoSize(true);
  if (o.mirror) c.SetMirrored(*o.mirror);
  if (o.offset) {
    c.SetOffsetX(o.offset->first);
    c.SetOffsetY(o.offset->second);
  }
  if (o.backstyle) c.SetBackStyle(*o.backstyle);
  if (o.backcolor) c.SetBackColor(qm::RgbToOle(*o.backcolor));
}

// Loads FILE into a headless control with all frames built and the animation
// stopped on frame 1, and checks --frame against the frame count. Returns 0 or
// an exit code after printing the error.
int LoadHeadless(const Options& o, qm::HeadlessSurface& surface, std::unique_ptr<qm::ucAniGIF>& control) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadFile(o.file, bytes, &error)) return Fail(2, error);
  int w = 0;
  int h = 0;
  if (o.size) {
    w = o.size->first;
    h = o.size->second;
  } else {
    qm::gif::GifData g;
    g.GifBytes = bytes;
    if (qm::gif::ReadGifFile(g) > 0) {
      w = g.Info.GifWidth;
      h = g.Info.GifHeight;
    }
  }
  surface.SetInnerSize(std::max(w, 1), std::max(h, 1));
  surface.SetUserMode(!o.design);
  control = std::make_unique<qm::ucAniGIF>(surface);
  control->SetDelayAnimation(0);
  ApplyOptions(*control, o);
  control->UserControl_Show();
  qm::ByteArrayArg arg;
  arg.extents = {static_cast<int64_t>(bytes.size())};
  arg.storage = std::move(bytes);
  if (!control->LoadAnimatedGIF_Array(arg))
    return Fail(1, o.file + ": the GIF could not be loaded (no usable frame, or a frame too large to hold)");
  control->SetAction(0);
  const int32_t frames = control->FrameCount();
  if (o.frame && *o.frame > frames)
    return Fail(2, "--frame " + std::to_string(*o.frame) + " is past the last frame (" + std::to_string(frames) + ")");
  return 0;
}

int Render(const Options& o) {
  if (!o.frame || o.out.empty()) return Fail(2, "render needs --frame K and --out PNG");
  qm::HeadlessSurface surface;
  std::unique_ptr<qm::ucAniGIF> c;
  if (int rc = LoadHeadless(o, surface, c)) return rc;
  const int w = surface.InnerWidth();
  const int h = surface.InnerHeight();
  auto target = qm::render::Surface::Create(w, h, 32, true);
  if (!target) return Fail(1, "the output surface is too large");
  for (int32_t k = 1; k <= *o.frame; ++k) {
    if (k > 1) c->SetAction(3);
    // Like a container under a windowless control: cleared before every paint.
    qm::render::FillRect(*target, 0, 0, w, h, 0x000000);
    c->UserControl_Paint(*target);
  }
  QImage img(target->Bits(), w, h, static_cast<qsizetype>(target->Stride()), QImage::Format_RGB32);
  if (!img.convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(o.out), "PNG"))
    return Fail(2, "cannot write " + o.out);
  return 0;
}

int Snapshot(const Options& o) {
  if (!o.frame || o.out.empty()) return Fail(2, "snapshot needs --frame K and --out GIF");
  qm::HeadlessSurface surface;
  std::unique_ptr<qm::ucAniGIF> c;
  if (int rc = LoadHeadless(o, surface, c)) return rc;
  for (int32_t k = 2; k <= *o.frame; ++k) c->SetAction(3);
  const std::vector<uint8_t> bytes = c->SnapshotGifBytes(c->CurrentFrame());
  if (bytes.empty()) return Fail(1, "frame " + std::to_string(*o.frame) + " has no picture to write");
  FILE* f = std::fopen(o.out.c_str(), "wb");
  if (!f) return Fail(2, "cannot write " + o.out);
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) return Fail(2, "cannot write " + o.out);
  return 0;
}

class PlayWindow : public QWidget {
 public:
  PlayWindow() : view_(new qm::UcAniGifWidget(this)) {}
  qm::UcAniGifWidget* view() { return view_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    switch (e->key()) {
      case Qt::Key_Space:
        view_->setAction(view_->action() == 1 ? 2 : 1);
        break;
      case Qt::Key_Right:
        view_->setAction(3);
        break;
      case Qt::Key_0:
        view_->setAction(0);
        break;
      case Qt::Key_R:
        view_->setAction(4);
        break;
      case Qt::Key_Escape:
        close();
        break;
      default:
        QWidget::keyPressEvent(e);
    }
  }

 private:
  qm::UcAniGifWidget* view_;
};

int Play(const Options& o, int argc, char** argv) {
  std::vector<uint8_t> probe;
  std::string error;
  if (!ReadFile(o.file, probe, &error)) return Fail(2, error);
  QApplication app(argc, argv);
  PlayWindow window;
  qm::UcAniGifWidget* view = window.view();
  view->setUserMode(!o.design);
  ApplyOptions(view->control(), o);
  if (!view->loadFile(QString::fromStdString(o.file))) return Fail(1, o.file + ": the GIF could not be loaded");
  int width = view->control().State().g.Info.GifWidth;
  int height = view->control().State().g.Info.GifHeight;
  if (o.size) {
    width = o.size->first;
    height = o.size->second;
  }
  window.resize(width, height);
  view->resize(width, height);
  window.setWindowTitle(QString::fromStdString("anigif - " + o.file));
  window.show();
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (argc < 2) return Usage();
  const std::string err = ParseArgs(argc, argv, o);
  if (!err.empty()) {
    std::fprintf(stderr, "anigif: %s\n", err.c_str());
    return Usage();
  }
  if (o.verb == "info") return Info(o);
  if (o.verb == "render") return Render(o);
  if (o.verb == "snapshot") return Snapshot(o);
  if (o.verb == "play") return Play(o, argc, argv);
  return Usage();
}
