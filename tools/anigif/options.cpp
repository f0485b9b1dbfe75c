#include "tools/anigif/options.h"

#include <cerrno>
#include <cstdlib>

namespace anigif {
namespace {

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

bool IsHelp(const std::string& a) { return a == "--help" || a == "-h"; }

}  // namespace

const char* UsageLine() {
  return "usage: anigif info FILE | render FILE --frame K --out PNG [options] | snapshot FILE --frame K --out GIF "
         "| play FILE [options]";
}

const char* HelpText() {
  return R"(anigif: the picture control on the command line

usage:
  anigif info FILE [--text]
  anigif render FILE --frame K --out PNG [display options]
  anigif render FILE --all --out DIR [--frame K] [display options]
  anigif snapshot FILE --frame K --out GIF
  anigif sheet FILE --out PNG [--columns N] [--size WxH] [display options]
  anigif play FILE [display options]
  anigif --help | --version

FILE - reads the GIF from standard input; --out - writes the PNG or GIF to
standard output (render, snapshot, sheet).

info       one JSON object: the image, its colour tables and the frame table;
           --text prints a table instead, one line per frame
render     loads FILE with all frames built, stops the animation and writes
           what the control shows at frame K (the surface cleared to black
           before the paint); --all writes every frame (up to K with --frame)
           as DIR/frame-0001.png, DIR/frame-0002.png, ... (DIR is created)
snapshot   the single-image GIF the control gives while frame K is current
sheet      every frame as render shows it, side by side in a grid, labelled
           with frame number, delay and disposal; --columns N (default: a
           square grid), --size WxH the largest picture in a cell (default:
           the GIF's extent, at most 240x240); at most 32767 pixels on a
           side and 128 megapixels (134217728 pixels) in all
play       the GIF in a window: space pause/resume, right arrow step,
           0 stop, r restart, Esc quit

display options:
  --size WxH           surface size (default: the GIF's extent)
  --stretch M          stretch mode 0 to 4
  --autosize           the surface takes the GIF's size
  --mirror S           0 none, 1 left-right, 2 upside down, 3 both
  --offset X,Y         image offset in pixels
  --backstyle 0|1      1 fills the background with --backcolor
  --backcolor 0xRRGGBB background colour
  --design             design mode: frame 1 only, with the dotted outline

exit status: 0 done; 1 the GIF was refused or could not be loaded;
2 usage, file and write errors (one line on standard error)
)";
}

std::string ParseArgs(int argc, char** argv, Options& o) {
  if (argc >= 2) {
    const std::string first = argv[1];
    if (IsHelp(first) || first == "help") {
      o.help = true;
      return {};
    }
    if (first == "--version") {
      o.version = true;
      return {};
    }
  }
  if (argc < 3) return "missing arguments";
  o.verb = argv[1];
  o.file = argv[2];
  if (IsHelp(o.file)) {
    o.help = true;
    return {};
  }
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string* v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    std::string v;
    if (IsHelp(a)) {
      o.help = true;
    } else if (a == "--autosize") {
      o.autosize = true;
    } else if (a == "--design") {
      o.design = true;
    } else if (a == "--text") {
      o.text = true;
    } else if (a == "--all") {
      o.all = true;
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
    } else if (a == "--columns") {
      int n;
      if (!value(&v) || !ParseInt(v, 1, 1000, &n)) return "--columns takes a number from 1 to 1000";
      o.columns = n;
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
  if (o.help) return {};
  // The newer options belong to one verb each.
  if (o.text && o.verb != "info") return "--text is an option of info";
  if (o.all && o.verb != "render") return "--all is an option of render";
  if (o.columns && o.verb != "sheet") return "--columns is an option of sheet";
  return {};
}

}  // namespace anigif
