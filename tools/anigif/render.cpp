// anigif render and snapshot: one frame, or every frame, as the control shows
// it; and the snapshot GIF of one frame.
#include <QImage>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tools/anigif/commands.h"
#include "tools/anigif/headless.h"
#include "tools/anigif/io.h"
#include "tools/anigif/png.h"

namespace anigif {
namespace {

// Loads the input; checks --frame against the frame count.
int LoadChecked(const Options& o, HeadlessControl& c) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadInput(o.file, bytes, &error)) return Fail(2, error);
  if (int rc = c.Load(o, std::move(bytes), InputName(o.file))) return rc;
  const int32_t frames = c.FrameCount();
  if (o.frame && *o.frame > frames)
    return Fail(2, "--frame " + std::to_string(*o.frame) + " is past the last frame (" + std::to_string(frames) + ")");
  return 0;
}

int WritePng(const QImage& img, const std::string& out) {
  std::vector<uint8_t> png;
  if (!EncodePng(img, &png)) return Fail(2, "cannot encode the PNG for " + OutputName(out));
  std::string error;
  if (!WriteOutput(out, png, &error)) return Fail(2, error);
  return 0;
}

// DIR/frame-0001.png: four digits at least, more when the last frame needs them.
std::string FrameFileName(int32_t frame, int32_t last) {
  const int digits = std::max<int>(4, static_cast<int>(std::to_string(last).size()));
  std::string n = std::to_string(frame);
  return "frame-" + std::string(static_cast<size_t>(std::max<int>(0, digits - static_cast<int>(n.size()))), '0') + n +
         ".png";
}

int RenderAll(const Options& o) {
  if (o.out.empty() || o.out == kStdStream) return Fail(2, "render --all needs --out DIR");
  HeadlessControl c;
  if (int rc = LoadChecked(o, c)) return rc;
  namespace fs = std::filesystem;
  const fs::path dir(o.out);
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The system's reason (permission, name too long, a file on the way), not a guess.
  if (ec) return Fail(2, "cannot write " + o.out + ": " + ec.message());
  if (!fs::is_directory(dir, ec)) return Fail(2, "cannot write " + o.out + ": " + std::strerror(ENOTDIR));
  const int32_t last = o.frame.value_or(c.FrameCount());
  for (int32_t k = 1; k <= last; ++k) {
    c.SkipTo(k);
    const QImage img = c.Paint();
    if (img.isNull()) return Fail(1, "the output surface is too large");
    if (int rc = WritePng(img, (dir / FrameFileName(k, last)).string())) return rc;
  }
  return 0;
}

}  // namespace

int Render(const Options& o) {
  if (o.all) return RenderAll(o);
  if (!o.frame || o.out.empty()) return Fail(2, "render needs --frame K and --out PNG");
  HeadlessControl c;
  if (int rc = LoadChecked(o, c)) return rc;
  // The output is cleared before every paint, so only frame K's paint shows:
  // the frames before it only advance the composition.
  c.SkipTo(*o.frame);
  const QImage img = c.Paint();
  if (img.isNull()) return Fail(1, "the output surface is too large");
  return WritePng(img, o.out);
}

int Snapshot(const Options& o) {
  if (!o.frame || o.out.empty()) return Fail(2, "snapshot needs --frame K and --out GIF");
  HeadlessControl c;
  if (int rc = LoadChecked(o, c)) return rc;
  for (int32_t k = 2; k <= *o.frame; ++k) c.control().SetAction(3);
  const std::vector<uint8_t> bytes = c.control().SnapshotGifBytes(c.control().CurrentFrame());
  if (bytes.empty()) return Fail(1, "frame " + std::to_string(*o.frame) + " has no picture to write");
  std::string error;
  if (!WriteOutput(o.out, bytes, &error)) return Fail(2, error);
  return 0;
}

}  // namespace anigif
