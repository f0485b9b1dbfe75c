// anigif play: the GIF in a window with the Qt face of the control.
#include <malloc.h>
#include <QApplication>
#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <string>
#include <vector>

#include "control/ucanigif.h"
#include "quillmere/anigif_widget.h"
#include "tools/anigif/commands.h"
#include "tools/anigif/headless.h"
#include "tools/anigif/io.h"
#include "tools/anigif/play_window.h"
#include "tools/anigif/qt_messages.h"

namespace anigif {
namespace {

constexpr size_t kPlayPresentBudget = size_t{8} << 20;

}  // namespace

int Play(const Options& o, int argc, char** argv) {
  // Large buffers (the file's bytes, the strip, surfaces) each get a mapping
  // of their own: what the load frees goes back to the system, and a surface
  // not yet drawn on takes no memory. Otherwise the first large free raises
  // glibc's threshold and all of them share the heap, freed parts included.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadInput(o.file, bytes, &error)) return Fail(2, error);
  HoldQtMessages("no display to play on");
  QApplication app(argc, argv);
  ReleaseQtMessages();
  PlayWindow window(o.file == kStdStream ? QString::fromStdString(InputName(o.file))
                                         : QFileInfo(QString::fromStdString(o.file)).fileName());
  qm::UcAniGifWidget* view = window.view();
  view->setUserMode(!o.design);
  // Frames kept at the window's size within one 1080p picture. At the GIF's
  // own size a paint copies only what changed whether its picture is kept or
  // not, so a large GIF gains little from kept pictures here and would hold
  // 8 MB for each; a small one still keeps several.
  view->control().SetPresentCacheBudget(kPlayPresentBudget);
  ApplyOptions(view->control(), o);
  bool loaded;
  if (o.file == kStdStream) {
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    std::vector<uint8_t>().swap(bytes);
    loaded = view->loadBytes(data);
  } else {
    // The control reads the file itself; the bytes read here only proved it
    // readable and are not held while it plays.
    std::vector<uint8_t>().swap(bytes);
    loaded = view->loadFile(QString::fromStdString(o.file));
  }
  if (!loaded) return Fail(1, InputName(o.file) + ": the GIF could not be loaded");
  int width = view->control().State().g.Info.GifWidth;
  int height = view->control().State().g.Info.GifHeight;
  if (o.size) {
    width = o.size->first;
    height = o.size->second;
  }
  // The view follows the window's size from here on.
  window.resize(width, height);
  window.show();
  return app.exec();
}

}  // namespace anigif
