/*
 * Turns anigif's argument words into an Options record. ParseArgs walks the words once. Words that
 * do not start with '-', and every word after "--", fill the verb slot and then the FILE slot.
 * Option words are matched first against kFlags, which set a bool, then against kValued, whose
 * setter parses the value into its field or fails with that entry's complaint. The first problem
 * ends the walk with its message. An empty result means success, reached only after the checks
 * that tie --text, --all and --columns to their verbs.
 */
#include "tools/anigif/options.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace anigif {
namespace {

// Accepts only a whole base-10 number in [lo, hi]: "12x" fails on the trailing character, and a
// number beyond long long fails through errno. With hi within int range, the cast below cannot
// truncate. Example: "0" with lo 1 fails, while "+5" passes because strtoll takes a sign.
bool ParseInt(const std::string& s, long long lo, long long hi, int* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

// Splits at the first sep, so "640x480" gives 640 and 480 and "-4,2" gives -4 and 2; both halves
// must pass ParseInt with the same bounds.
bool ParsePair(const std::string& s, char sep, long long lo, long long hi, std::pair<int, int>* out) {
  const size_t k = s.find(sep);
  if (k == std::string::npos) return false;
  return ParseInt(s.substr(0, k), lo, hi, &out->first) && ParseInt(s.substr(k + 1), lo, hi, &out->second);
}

// Options without a value: their names and what each sets.
struct Flag {
  const char* name;
  const char* shortName;
  // The Options bool this flag sets, applied as o.*field.
  bool Options::*field;
};
constexpr Flag kFlags[] = {
    {"--help", "-h", &Options::help},
    {"--version", "-V", &Options::version},
    {"--autosize", nullptr, &Options::autosize},
    {"--design", nullptr, &Options::design},
    {"--text", nullptr, &Options::text},
    {"--all", nullptr, &Options::all},
};

// Options with a value: the value's text into `o`; false when it does not parse.
struct Valued {
  const char* name;
  // Parses the text into the Options; a false return makes ParseArgs report takes.
  bool (*set)(const std::string& v, Options& o);
  const char* takes;  // the one-line complaint
};

// Stores value only when ok, so a refused value leaves the field unset; returns ok for the setter
// to pass on.
template <typename T>
bool Keep(bool ok, const T& value, std::optional<T>& field) {
  if (ok) field = value;
  return ok;
}

constexpr Valued kValued[] = {
    {"--frame",
     [](const std::string& v, Options& o) {
       int k = 0;
       // Frames count from 1 as the control numbers them; the upper bound is the largest int.
       return Keep(ParseInt(v, 1, 2147483647LL, &k), k, o.frame);
     },
     "--frame takes a frame number from 1"},
    {"--out",
     [](const std::string& v, Options& o) {
       // The value is stored even when it is empty and then refused; "-" passes and means standard
       // output.
       o.out = v;
       return !v.empty();
     },
     "--out takes a file name"},
    {"--size",
     [](const std::string& v, Options& o) {
       std::pair<int, int> p;
       return Keep(ParsePair(v, 'x', 1, 16384, &p), p, o.size);
     },
     "--size takes WxH, each 1 to 16384"},
    {"--columns",
     [](const std::string& v, Options& o) {
       int n = 0;
       return Keep(ParseInt(v, 1, 1000, &n), n, o.columns);
     },
     "--columns takes a number from 1 to 1000"},
    {"--stretch",
     [](const std::string& v, Options& o) {
       int m = 0;
       return Keep(ParseInt(v, 0, 4, &m), m, o.stretch);
     },
     "--stretch takes a mode from 0 to 4"},
    {"--mirror",
     [](const std::string& v, Options& o) {
       int m = 0;
       return Keep(ParseInt(v, 0, 3, &m), m, o.mirror);
     },
     "--mirror takes a style from 0 to 3"},
    {"--offset",
     [](const std::string& v, Options& o) {
       std::pair<int, int> p;
       return Keep(ParsePair(v, ',', -1000000, 1000000, &p), p, o.offset);
     },
     "--offset takes X,Y"},
    {"--backstyle",
     [](const std::string& v, Options& o) {
       int m = 0;
       return Keep(ParseInt(v, 0, 1, &m), m, o.backstyle);
     },
     "--backstyle takes 0 or 1"},
    {"--backcolor",
     [](const std::string& v, Options& o) {
       // A 0x, 0X or # prefix is dropped, and the rest must be one to six hex digits. For example,
       // "#ff8000" gives 0xFF8000, "1234567" fails with seven digits, and a bare "0x" leaves
       // nothing and fails.
       std::string hex = v;
       if (hex.rfind("0x", 0) == 0 || hex.rfind("0X", 0) == 0)
         hex = hex.substr(2);
       else if (!hex.empty() && hex[0] == '#')
         hex = hex.substr(1);
       char* end = nullptr;
       const unsigned long c = std::strtoul(hex.c_str(), &end, 16);
       const bool ok = !hex.empty() && hex.size() <= 6 && *end == '\0';
       return Keep(ok, static_cast<uint32_t>(c), o.backcolor);
     },
     "--backcolor takes 0xRRGGBB"},
};

// An option word: starts with '-' and is more than "-" (standard input).
bool IsOption(std::string_view a) { return a.size() > 1 && a[0] == '-'; }

}  // namespace

const char* UsageLine() {
  return "usage: anigif info FILE | render FILE --frame K --out PNG [options] | snapshot FILE --frame K --out GIF "
         "| sheet FILE --out PNG [options] | play FILE [options]";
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

Options go before or after FILE, as --name VALUE or --name=VALUE; -h is
--help, -V is --version, and -- ends the options (a FILE named -x goes
after it). FILE - reads the GIF from standard input; --out - writes the PNG
or GIF to standard output (render, snapshot, sheet). Frames count from 1,
as the control numbers them: --frame 1 is the first frame.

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
  std::string positional[2];
  int positionals = 0;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // The verb comes first and FILE second; a lone "-" is no option, so it can stand for standard
    // input.
    if (optionsEnded || !IsOption(a)) {
      // "help" in the verb's place is --help.
      if (positionals == 0 && a == "help" && !optionsEnded) {
        o.help = true;
        return {};
      }
      // Only two positional words are taken, so a third is an error.
      if (positionals == 2) return "unexpected argument " + a;
      positional[positionals++] = a;
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    // "--name=value" carries its value; "--name value" takes the next word,
    // whatever it looks like ("--out -", "--offset -4,2").
    const size_t eq = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    const std::string name = a.substr(0, eq);
    bool known = false;
    for (const Flag& f : kFlags) {
      // Flags match by their long or short name, while valued options match by long name only.
      if (name != f.name && (f.shortName == nullptr || name != f.shortName)) continue;
      // "--help=1" is refused rather than taken as set.
      if (eq != std::string::npos) return std::string(f.name) + " takes no value";
      o.*f.field = true;
      known = true;
      break;
    }
    // --help and --version answer at once, whatever follows.
    if (o.help || o.version) return {};
    if (known) continue;
    for (const Valued& v : kValued) {
      if (name != v.name) continue;
      std::string value;
      // "--name=" gives an empty value for the setter to judge; when no word follows, the option's
      // complaint is returned at once.
      if (eq != std::string::npos)
        value = a.substr(eq + 1);
      else if (i + 1 < argc)
        value = argv[++i];
      else
        return v.takes;
      if (!v.set(value, o)) return v.takes;
      known = true;
      break;
    }
    if (!known) return "unknown option " + a;
  }
  // With fewer than two positionals, the verb or FILE is missing; a verb that is not known passes
  // here, and main refuses it with the usage line.
  if (positionals < 2) return "missing arguments";
  o.verb = positional[0];
  o.file = positional[1];
  // The newer options belong to one verb each.
  if (o.text && o.verb != "info") return "--text is an option of info";
  if (o.all && o.verb != "render") return "--all is an option of render";
  if (o.columns && o.verb != "sheet") return "--columns is an option of sheet";
  return {};
}

}  // namespace anigif
