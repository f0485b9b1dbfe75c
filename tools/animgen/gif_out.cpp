/*
 * Writes equally sized indexed frames to a GIF89a file through giflib. All frames are checked
 * first, and nothing is opened if any differs from the first frame's size or lacks width*height
 * indices. The inner write lambda then emits the screen descriptor with frame 1's palette as the
 * global table, the looping extension, and for each frame a graphic control block and the image
 * rows, stopping at the first error. fail records only the first message, and the opened file is
 * closed on every path, with a close error reported only when nothing failed before.
 */
#include "gif_out.h"

#include <gif_lib.h>

#include <memory>

namespace animgen {

namespace {

struct MapDeleter {
  // Lets unique_ptr free giflib colour maps on every early return.
  void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};
using ColorMap = std::unique_ptr<ColorMapObject, MapDeleter>;

ColorMap makeMap(const IndexedImage& image) {
  GifColorType colors[256];
  // All 256 entries are copied; giflib builds a map only for a power-of-two count, and a null map
  // is checked by the callers.
  for (int k = 0; k < 256; ++k) colors[k] = {image.palette[k][0], image.palette[k][1], image.palette[k][2]};
  return ColorMap(GifMakeMapObject(256, colors));
}

std::string gifError(const char* what, int code) {
  // The null check covers error codes that giflib has no text for.
  const char* text = GifErrorString(code);
  return std::string(what) + ": " + (text ? text : "unknown error");
}

}  // namespace

std::string writeAnimation(const std::string& path, const std::vector<IndexedImage>& frames,
                           const AnimationFormat& format) {
  if (frames.empty()) return "no frames to write";
  const int w = frames.front().width, h = frames.front().height;
  for (const IndexedImage& f : frames)
    if (f.width != w || f.height != h || f.indices.size() != static_cast<std::size_t>(w) * h)
      return "frames differ in size";

  int err = 0;
  // false lets an existing file at path be overwritten instead of failing.
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
  if (!gif) return gifError(("cannot create " + path).c_str(), err);
  // Closes the file on every path; a failed close is reported if nothing failed before.
  std::string failure;
  auto fail = [&](const char* what) {
    // Reads the handle's own error code; later failures leave the first message unchanged.
    if (failure.empty()) failure = gifError(what, gif->Error);
    return false;
  };

  auto write = [&]() -> bool {
    // Forces the GIF89a header, which the extension blocks below need.
    EGifSetGifVersion(gif, true);
    ColorMap global = makeMap(frames.front());
    if (!global) return fail("out of memory");
    // Colour resolution 8 bits, background index 0, global table from frame 1.
    if (EGifPutScreenDesc(gif, w, h, 8, 0, global.get()) == GIF_ERROR) return fail("screen descriptor");

    // Application block: "NETSCAPE2.0", then sub-block 01 <loop count, little-endian>.
    static const GifByteType kAppId[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // The count is split low byte first; e.g. loops = 300 gives 0x2C then 0x01, after the leading
    // sub-block id 1.
    const GifByteType loopBlock[] = {1, static_cast<GifByteType>(format.loops & 0xFF),
                                     static_cast<GifByteType>((format.loops >> 8) & 0xFF)};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, sizeof kAppId, kAppId) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, sizeof loopBlock, loopBlock) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif) == GIF_ERROR)
      return fail("looping block");

    for (std::size_t i = 0; i < frames.size(); ++i) {
      const IndexedImage& f = frames[i];
      GraphicsControlBlock gcb{};
      // Every frame covers the whole screen, so leaving the previous one in place shows nothing
      // through.
      gcb.DisposalMode = DISPOSE_DO_NOT;
      gcb.UserInputFlag = false;
      gcb.DelayTime = format.delayHundredths;
      gcb.TransparentColor = NO_TRANSPARENT_COLOR;
      GifByteType ext[4];
      // Returns how many of the four bytes in ext it filled.
      const std::size_t len = EGifGCBToExtension(&gcb, ext);
      if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) == GIF_ERROR)
        return fail("graphic control block");

      ColorMap local;
      // Frame 1 gets no local table, so it is drawn with the global one written above.
      if (i > 0) {
        local = makeMap(f);
        if (!local) return fail("out of memory");
      }
      // Full-screen rectangle, not interlaced; a null local map means none is written.
      if (EGifPutImageDesc(gif, 0, 0, w, h, false, local.get()) == GIF_ERROR) return fail("image descriptor");
      for (int y = 0; y < h; ++y) {
        // EGifPutLine takes a non-const pointer, hence the cast.
        auto* row = const_cast<GifPixelType*>(f.indices.data() + static_cast<std::size_t>(y) * w);
        if (EGifPutLine(gif, row, w) == GIF_ERROR) return fail("image data");
      }
    }
    return true;
  };
  // The result is not needed: any failure is already recorded in failure.
  write();
  // The handle is closed even after a failed write; its error only counts if it is the first.
  if (EGifCloseFile(gif, &err) == GIF_ERROR && failure.empty()) failure = gifError("closing the file", err);
  return failure;
}

}  // namespace animgen
