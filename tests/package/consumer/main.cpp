// Uses the installed control as any Qt application would: a form from uic
// (whose header names the former path control/qt/anigif_widget.h),
// a GIF by file name and one from a local HTTP server, its signals and size
// hint. Prints what it saw; exits 1 at the first surprise.
#include <quillmere/anigif_widget.h>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <map>
#include <string>

#include "support/gif_builder.h"
#include "support/http_test_server.h"
#include "ui_consumer_form.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++failures;
}

// Builds three 12×8 single-colour frames with the given loop count. The file uses 1 for a single
// pass; the server uses 0, which the widget reports as loopCount -1.
QByteArray ThreeFrames(uint16_t loops) {
  using namespace qm::test;
  GifSpec s;
  s.globalTable = {Rgb{255, 0, 0}, Rgb{0, 0, 255}, Rgb{0, 255, 0}, Rgb{255, 255, 255}};
  s.loops = loops;
  s.frames = {SolidFrame(12, 8, 0, Control(1, 1)), SolidFrame(12, 8, 1, Control(1, 1)),
              SolidFrame(12, 8, 2, Control(1, 1))};
  const std::vector<uint8_t> b = MakeGif(s);
  // Copies the builder's bytes into the QByteArray that QFile and the server take.
  return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

// Waits for `done` or 5 s.
template <class Signal>
bool WaitFor(qm::UcAniGifWidget* w, Signal signal) {
  QEventLoop loop;
  bool seen = false;
  // The nested loop quits either on the signal or on the 5-second single shot; seen tells which
  // one ended it.
  QObject::connect(w, signal, &loop, [&] {
    seen = true;
    loop.quit();
  });
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  return seen;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir dir;
  QFile gif(dir.filePath(QStringLiteral("three.gif")));
  // Exits with 1 when the file cannot be written.
  if (!gif.open(QIODevice::WriteOnly) || gif.write(ThreeFrames(1)) < 0) return 1;
  gif.close();
  // Makes relative file names resolve in the temporary directory that holds three.gif.
  QDir::setCurrent(dir.path());

  // A form made in Designer, through uic.
  QWidget form;
  Ui::ConsumerForm ui;
  ui.setupUi(&form);
  Check(ui.aniGif->frameCount() == 3, "the form's GIF loaded from its fileName");
  Check(ui.aniGif->stretch() == qm::UcAniGifWidget::StretchToFill, "the form's stretch mode");
  Check(ui.aniGif->mirrored() == qm::UcAniGifWidget::MirrorLeftRight, "the form's mirroring");
  Check(ui.aniGif->speed() == 200, "the form's speed");
  form.show();
  // When QM_CONSUMER_SHOT is set, a picture of the shown form is saved to that path.
  if (const QByteArray shot = qgetenv("QM_CONSUMER_SHOT"); !shot.isEmpty())
    form.grab().save(QString::fromLocal8Bit(shot));

  // By file name, with its signals.
  qm::UcAniGifWidget w;
  std::map<std::string, int> seen;
  // Each call returns a slot that increments its own counter; seen is captured by reference and
  // name by value.
  auto count = [&](const char* name) { return [&seen, name] { ++seen[name]; }; };
  QObject::connect(&w, &qm::UcAniGifWidget::fileNameChanged, count("fileNameChanged"));
  QObject::connect(&w, &qm::UcAniGifWidget::frameCountChanged, count("frameCountChanged"));
  QObject::connect(&w, &qm::UcAniGifWidget::currentFrameChanged, count("currentFrameChanged"));
  QObject::connect(&w, &qm::UcAniGifWidget::playStateChanged, count("playStateChanged"));
  QObject::connect(&w, &qm::UcAniGifWidget::frameChanged, count("frameChanged"));
  QObject::connect(&w, &qm::UcAniGifWidget::started, count("started"));
  QObject::connect(&w, &qm::UcAniGifWidget::speedChanged, count("speedChanged"));
  w.setMinFrameDelay(10);
  w.setSpeed(400);
  // Setting the same speed a second time must not emit speedChanged again; the check below expects
  // exactly one.
  w.setSpeed(400);
  w.setFileName(gif.fileName());
  Check(w.lastLoadError() == qm::UcAniGifWidget::NoError, "setFileName loaded");
  Check(w.sizeHint() == QSize(12, 8), "sizeHint is the GIF's size");
  // With a loop count of 1, the three frames play once and then finished is emitted.
  Check(WaitFor(&w, &qm::UcAniGifWidget::finished), "finished after the one pass");
  Check(seen["fileNameChanged"] == 1 && seen["frameCountChanged"] == 1 && seen["speedChanged"] == 1,
        "one NOTIFY per change");
  // playStateChanged fires twice, once on starting and once on stopping at the end.
  Check(seen["started"] == 1 && seen["playStateChanged"] == 2, "started, then stopped at the end");
  // frameChanged fires once on every tick, three in all for the three frames.
  Check(seen["frameChanged"] == 3 && seen["currentFrameChanged"] >= 2, "frameChanged on every tick");

  // From a local HTTP server.
  qm::test::HttpTestServer server;
  if (!server.Listen()) return 1;
  server.Route("/three.gif", qm::test::HttpTestServer::Body(ThreeFrames(0)));
  qm::UcAniGifWidget remote;
  qint64 received = 0;
  QSizeF announced;
  QObject::connect(&remote, &qm::UcAniGifWidget::loadProgress, [&](qint64 r, qint64) { received = r; });
  QObject::connect(&remote, &qm::UcAniGifWidget::remoteLoadComplete, [&](QSizeF s) { announced = s; });
  remote.setSource(QUrl(server.Url(QStringLiteral("/three.gif"))));
  Check(WaitFor(&remote, &qm::UcAniGifWidget::frameChanged), "setSource(http) plays");
  Check(remote.frameCount() == 3 && announced == QSizeF(12, 8), "the remote GIF and its announced size");
  // The last loadProgress value must equal the full size of the served body.
  Check(received == ThreeFrames(0).size(), "loadProgress reached the whole body");
  Check(remote.loopCount() == -1, "loops for ever");

  std::printf("%d failure(s)\n", failures);
  return failures == 0 ? 0 : 1;
}
