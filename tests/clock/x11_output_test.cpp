// The picture control shown straight in its own native window on a real X
// server (MIT-SHM puts of whole rows): the screen shows, frame after frame,
// what a control painted as any widget shows beside it; and on a server
// without MIT-SHM there is no such output. Skips without Xvfb.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <memory>

#include "clock/x11_output.h"
#include "support/gif_builder.h"
#include "support/qt_app.h"
#include "xvfb_app_suite.h"

namespace qm::clocktest {
namespace {

using qm::test::App;
using qm::test::AsQt;
using qm::test::Frame;
using qm::test::GifSpec;
using qm::test::PatternFrame;
using qm::test::Rgb;
using W = UcAniGifWidget;

// A whole frame of varied indices, shifted by `salt` inside `changed`.
Frame Pattern(uint16_t width, uint16_t height, QRect changed, int salt) {
  return PatternFrame(width, height, changed.x(), changed.y(), changed.width(), changed.height(), salt);
}

// 24x16, opaque, each later frame changing a part only.
QByteArray OpaqueGif() {
  GifSpec s;
  s.globalTable = {Rgb{255, 0, 0},   Rgb{0, 0, 255},   Rgb{0, 255, 0},   Rgb{255, 255, 255},
                   Rgb{40, 80, 120}, Rgb{200, 100, 0}, Rgb{0, 160, 160}, Rgb{90, 0, 90}};
  s.frames = {Pattern(24, 16, QRect(), 0), Pattern(24, 16, QRect(3, 2, 10, 9), 1),
              Pattern(24, 16, QRect(0, 11, 24, 4), 2), Pattern(24, 16, QRect(15, 0, 6, 16), 3)};
  return AsQt(qm::test::MakeGif(s));
}

class X11Output : public XvfbAppSuite {
 protected:
  static void SetUpTestSuite() {
    // Without MIT-SHM when this program is asked to (the second run below).
    QStringList args{"-screen", "0", "320x200x24"};
    if (qEnvironmentVariableIsSet("QM_TEST_NO_MITSHM")) args += QStringList{"-extension", "MIT-SHM"};
    StartXvfbApp(args);
  }
};

// A frameless top-level window at `where`, kept out of any window manager.
void MakeTop(QWidget& top, QRect where) {
  top.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
  top.setGeometry(where);
}

// Shows `top` with a child at `where` that has a native window of its own.
QWidget* ShowNativeChild(QWidget& top, QRect where) {
  auto* inner = new QWidget(&top);
  inner->setGeometry(where);
  inner->setAttribute(Qt::WA_NativeWindow);
  inner->setAttribute(Qt::WA_DontCreateNativeAncestors);
  top.show();
  inner->winId();
  return inner;
}

// The server leaves the unused top byte 0; Qt reads RGB32 as 0xffRRGGBB.
QImage Opaque(const QImage& image) {
  return image.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_RGB32);
}

W* AddControl(QWidget& parent, QRect where, bool direct) {
  auto* w = new W(&parent);
  w->setGeometry(where);
  w->setStretch(W::StretchToFill);
  w->setDelayAnimation(W::BuildAllThenPlay);
  if (direct) w->setDirectOutput(MakeX11Output);
  EXPECT_TRUE(w->loadBytes(OpaqueGif()));
  w->stop();
  return w;
}

TEST_F(X11Output, TheScreenShowsWhatThePlainPaintShows) {
  QWidget top;
  MakeTop(top, QRect(0, 0, 300, 150));
  QPalette pal = top.palette();
  pal.setColor(QPalette::Window, Qt::black);
  top.setPalette(pal);
  top.setAutoFillBackground(true);
  const QRect left(7, 9, 131, 97);
  const QRect right(150, 9, 131, 97);
  W* direct = AddControl(top, left, true);
  W* plain = AddControl(top, right, false);
  top.show();
  // Without MIT-SHM the control asked for the output paints as any widget.
  const bool shm = !qEnvironmentVariableIsSet("QM_TEST_NO_MITSHM");
  if (shm) {
    ASSERT_TRUE(qm::test::RunUntil([&] { return direct->presentsDirectly(); }));
  }
  qm::test::Drain(50);
  EXPECT_EQ(direct->presentsDirectly(), shm);
  EXPECT_FALSE(plain->presentsDirectly());
  EXPECT_FALSE(direct->internalWinId()) << "the control itself has no window";

  XClient x(xvfb_->name());
  ASSERT_TRUE(x.ok());
  const std::optional<QRect> g = x.Geometry(static_cast<xcb_window_t>(top.winId()));
  ASSERT_TRUE(g);
  QImage first;
  for (int k : {1, 2, 3, 4, 2, 1}) {
    ASSERT_TRUE(direct->jumpToFrame(k));
    ASSERT_TRUE(plain->jumpToFrame(k));
    EXPECT_EQ(direct->currentFrame(), k);
    // Qt draws the plain control at once; both sides of the screen should
    // come to show that (a slow build may take its time).
    const QImage want = Opaque(plain->grab().toImage());
    QImage screen;
    EXPECT_TRUE(qm::test::RunUntil(
        [&] {
          x.Sync();
          screen = Opaque(x.Grab(x.root()).copy(*g));
          return screen.copy(left) == want && screen.copy(right) == want;
        },
        5000))
        << "frame " << k << " never shown on both sides";
    const QImage a = screen.copy(left);
    const QImage b = screen.copy(right);
    EXPECT_EQ(a, b) << "frame " << k;
    if (k == 1) first = a;
    EXPECT_EQ(a == first, k == 1) << "frame " << k << " against frame 1";
    EXPECT_GT(CountNear(a, qRgb(255, 0, 0), 0), 0) << "the picture is there";
    if (k == 4) a.save(ShotPath(QStringLiteral("x11_output_direct")));
  }
  // A grab of the window (drawn by Qt, not read from the server) shows the
  // picture under the native window as well.
  const QImage grabbed = top.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(grabbed.copy(left), grabbed.copy(right));
  EXPECT_EQ(grabbed.copy(left), first);
  EXPECT_EQ(direct->grab().toImage(), plain->grab().toImage());
}

TEST_F(X11Output, APaintOfManyPartsShowsEachWhereItWasPut) {
  if (qEnvironmentVariableIsSet("QM_TEST_NO_MITSHM")) GTEST_SKIP() << "no output without MIT-SHM";
  QWidget top;
  MakeTop(top, QRect(0, 0, 200, 120));
  QWidget* inner = ShowNativeChild(top, QRect(10, 10, 40, 30));
  // Qt fills the window with this once it is mapped; puts made before that
  // fill would be painted over.
  const QRgb filled = qRgb(255, 0, 255);
  QPalette pal = inner->palette();
  pal.setColor(QPalette::Window, filled);
  inner->setPalette(pal);
  inner->setAutoFillBackground(true);
  std::unique_ptr<W::DirectOutput> out = MakeX11Output(*inner);
  ASSERT_NE(out, nullptr);
  XClient x(xvfb_->name());
  ASSERT_TRUE(x.ok());
  const auto put = [&](QRect part, QRgb colour) {
    QImage image = out->Image(part.size());
    ASSERT_FALSE(image.isNull());
    image.fill(colour);
    out->Show(part.topLeft());
  };
  const auto shown = [&] {
    x.Sync();
    return x.Grab(static_cast<xcb_window_t>(inner->winId())).convertToFormat(QImage::Format_RGB32);
  };
  const auto waitFilled = [&](QPoint corner) {
    ASSERT_TRUE(qm::test::RunUntil([&] { return shown().pixel(corner) == filled; })) << "Qt never filled the window";
    qm::test::Drain(50);
  };
  waitFilled(QPoint(39, 29));
  // Parts of one paint, each written before the next is asked for.
  put(QRect(0, 0, 40, 30), qRgb(0, 0, 0));
  put(QRect(0, 0, 10, 10), qRgb(255, 0, 0));
  put(QRect(20, 5, 15, 10), qRgb(0, 255, 0));
  put(QRect(5, 20, 30, 8), qRgb(0, 0, 255));
  out->EndPaint();
  QImage screen = shown();
  EXPECT_EQ(screen.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(screen.pixel(34, 14), qRgb(0, 255, 0));
  EXPECT_EQ(screen.pixel(5, 27), qRgb(0, 0, 255));
  EXPECT_EQ(screen.pixel(15, 15), qRgb(0, 0, 0)) << "between the parts: what was there";
  // More than the shared memory holds in one paint (whole-window parts over
  // one another): each is read before its room is written again, so the
  // last one put is what shows.
  for (int k = 0; k < 40; ++k) put(QRect(0, 0, 40, 30), qRgb(k, 255 - k, 100));
  put(QRect(30, 0, 10, 30), qRgb(255, 255, 0));
  out->EndPaint();
  screen = shown();
  EXPECT_EQ(screen.pixel(0, 0), qRgb(39, 216, 100));
  EXPECT_EQ(screen.pixel(29, 29), qRgb(39, 216, 100));
  EXPECT_EQ(screen.pixel(30, 0), qRgb(255, 255, 0));
  // A larger window: a larger part takes a larger segment.
  inner->resize(180, 100);
  waitFilled(QPoint(179, 99));
  put(QRect(0, 0, 180, 100), qRgb(10, 20, 30));
  put(QRect(170, 90, 10, 10), qRgb(200, 0, 200));
  out->EndPaint();
  screen = shown();
  EXPECT_EQ(screen.pixel(100, 50), qRgb(10, 20, 30));
  EXPECT_EQ(screen.pixel(179, 99), qRgb(200, 0, 200));
}

TEST_F(X11Output, NoOutputWithoutSharedMemory) {
  QWidget top;
  MakeTop(top, QRect(0, 0, 100, 80));
  QWidget* inner = ShowNativeChild(top, QRect(5, 5, 40, 30));
  const bool shm = !qEnvironmentVariableIsSet("QM_TEST_NO_MITSHM");
  EXPECT_EQ(MakeX11Output(*inner) != nullptr, shm);
  // A widget that is not a native window has none either way.
  QWidget alien(&top);
  EXPECT_EQ(MakeX11Output(alien), nullptr);
  // Nor where Qt is told not to share memory with the server.
  qputenv("QT_XCB_NO_MITSHM", "1");
  EXPECT_EQ(MakeX11Output(*inner), nullptr);
  qunsetenv("QT_XCB_NO_MITSHM");
}

}  // namespace
}  // namespace qm::clocktest
