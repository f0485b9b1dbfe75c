// anigif info: the parser's view of a GIF, as JSON or as a table.
#include <cstdio>
#include <string>
#include <vector>

#include "gif/gif_data.h"
#include "gif/parser.h"
#include "tools/anigif/commands.h"
#include "tools/anigif/io.h"

namespace anigif {
namespace {

// Builds the JSON by hand: num appends "key":value with a trailing comma unless it is told not to,
// so the last key of each frame object passes false. Frames are read from 1 to n, as the parser
// numbers them, and each entry of colorTables is that table's Count.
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
    // A frame past ImageSpans' upper bound reports its start and length as 0 rather than indexing
    // past the array.
    const bool span = i <= g.ImageSpans.UBound();
    num("spanStart", span ? g.ImageSpans[i].Start : 0);
    num("spanLength", span ? g.ImageSpans[i].Length : 0, false);
    s += "}";
  }
  s += "]}";
  return s;
}

// Formats into a 256-byte buffer; snprintf cuts longer text short and still ends it inside the
// buffer.
std::string Format(const char* fmt, auto... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// For people: a summary line, then one line per frame.
std::string TextInfo(const qm::gif::GifData& g, int32_t n, const std::string& name) {
  // Example: 3 frames of 10x20 that loop twice, with one table of 256 entries, give "name: 3
  // frames, 10x20, loops 2 times, colour tables 256".
  std::string s = name + ": " + std::to_string(n) + (n == 1 ? " frame" : " frames");
  if (n > 0) s += Format(", %dx%d", g.Info.GifWidth, g.Info.GifHeight);
  s += g.Info.Loops == 0 ? ", loops for ever" : Format(", loops %d times", g.Info.Loops);
  s += ", colour tables";
  if (g.ColorTables.TableCount() == 0) s += " none";
  for (int32_t t = 0; t < g.ColorTables.TableCount(); ++t) s += Format(" %d", g.ColorTables.Count(t));
  s += "\n";
  if (n == 0) return s;
  s += Format("%5s  %-11s  %-11s  %7s  %-12s  %-12s  %s\n", "frame", "size", "offset", "delay", "disposal",
              "transparency", "table");
  for (int32_t i = 1; i <= n; ++i) {
    const qm::gif::FrameInfo& f = g.Frames[i];
    static const char* const kDisposal[] = {"0 unspecified", "1 keep", "2 background", "3 previous"};
    // Codes 0 to 3 take their name from kDisposal; 4 and above print as the bare number.
    const std::string disposal = f.Disposal < 4 ? kDisposal[f.Disposal] : std::to_string(f.Disposal);
    const std::string trans = f.TransFlag ? Format("index %d", f.TransIndex) : std::string("-");
    // Table index 0 is the global table; any other index is a local table, and each is shown with
    // its Count.
    const std::string table = f.ColorTable == 0
                                  ? Format("global (%d)", g.ColorTables.Count(0))
                                  : Format("local %d (%d)", f.ColorTable, g.ColorTables.Count(f.ColorTable));
    s += Format("%5d  %-11s  %-11s  %4d ms  %-12s  %-12s  %s\n", i, Format("%dx%d", f.Width, f.Height).c_str(),
                Format("%d,%d", f.Left, f.Top).c_str(), f.Delay, disposal.c_str(), trans.c_str(), table.c_str());
  }
  return s;
}

}  // namespace

// The info is written even for a refused GIF (n is 0), and the reason for the refusal follows on
// standard error. Read and write failures exit 2, a refusal exits 1, and success exits 0.
int Info(const Options& o) {
  qm::gif::GifData g;
  std::string error;
  if (!ReadInput(o.file, g.GifBytes, &error)) return Fail(2, error);
  qm::gif::ParseRefusal why = qm::gif::ParseRefusal::None;
  const int32_t n = qm::gif::ReadGifFile(g, &why);
  // The JSON gets its newline here, while TextInfo's lines already end in one.
  const std::string out = o.text ? TextInfo(g, n, InputName(o.file)) : JsonInfo(g, n) + "\n";
  if (!WriteOutput(kStdStream, std::vector<uint8_t>(out.begin(), out.end()), &error)) return Fail(2, error);
  if (n == 0)
    std::fprintf(stderr, "anigif: %s: refused: %s\n", InputName(o.file).c_str(), qm::gif::ParseRefusalText(why));
  return n > 0 ? 0 : 1;
}

}  // namespace anigif
