// The widget shown through a native child window of its own: when it is
// used, that what it shows equals the widget's own paint (frame after frame,
// part by part), the way back to plain painting, and that input on the
// window still reaches the widget. The window's output here is an image in
// memory; tests/clock/x11_output_test.cpp puts it on an X server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRect>
#include <QSignalSpy>
#include <QWindow>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "quillmere/anigif_widget.h"
#include "support/gif_builder.h"
#include "support/qt_app.h"

namespace qm::test {
namespace {

using W = UcAniGifWidget;

const std::vector<Rgb> kColors = {Rgb{255, 0, 0},   Rgb{0, 0, 255},   Rgb{0, 255, 0},   Rgb{255, 255, 255},
                                  Rgb{40, 80, 120}, Rgb{200, 100, 0}, Rgb{0, 160, 160}, Rgb{90, 0, 90}};

// A whole frame of varied indices, shifted by `salt` inside `changed`.
Frame Pattern(uint16_t width, uint16_t height, QRect changed, int salt) {
  return PatternFrame(width, height, changed.x(), changed.y(), changed.width(), changed.height(), salt);
}

// 12x10, opaque (whole frames, no transparency): after the first frame each
// frame changes only a band, so that later paints are of part of the widget.
std::vector<uint8_t> OpaqueGif() {
  GifSpec s;
  s.globalTable = kColors;
  s.frames = {Pattern(12, 10, QRect(), 0), Pattern(12, 10, QRect(2, 3, 6, 4), 1),
              Pattern(12, 10, QRect(0, 6, 12, 2), 2), Pattern(12, 10, QRect(5, 0, 3, 10), 3)};
  return MakeGif(s);
}

// 12x10, opaque: frame 2 changes a block at the top left, frame 3 puts it
// back and changes one at the bottom right. Stretched over a few bands of
// rows, the change from 2 to 3 is two parts far apart.
std::vector<uint8_t> CornersGif() {
  GifSpec s;
  s.globalTable = kColors;
  s.frames = {Pattern(12, 10, QRect(), 0), Pattern(12, 10, QRect(0, 0, 3, 2), 1),
              Pattern(12, 10, QRect(9, 8, 3, 2), 2)};
  return MakeGif(s);
}

// 4x4: a blue left half, a transparent right half (index 3).
std::vector<uint8_t> HalfTransparent() { return HalfTransparentGif(kColors); }

// An output in memory: paints go to `image`; Show copies it to `screen` at
// the place asked, as a window would show it.
struct Shown {
  QImage screen;
  std::vector<QRect> parts;
  std::vector<std::vector<QRect>> paints;  // the parts of each ended paint
  size_t ended = 0;                        // parts[ended..] are of the paint under way
  int made = 0;
};

class MemoryOutput : public W::DirectOutput {
 public:
  MemoryOutput(std::shared_ptr<Shown> shown, QSize window) : shown_(std::move(shown)) {
    // What nobody painted shows as magenta.
    shown_->screen = QImage(window, QImage::Format_RGB32);
    shown_->screen.fill(qRgb(255, 0, 255));
  }
  QImage Image(QSize size) override {
    EXPECT_TRUE(shown_->screen.rect().contains(QRect(QPoint(0, 0), size)));
    image_ = QImage(size, QImage::Format_RGB32);
    image_.fill(qRgb(255, 0, 255));
    return QImage(image_.bits(), image_.width(), image_.height(), image_.bytesPerLine(), QImage::Format_RGB32);
  }
  void Show(QPoint at) override {
    shown_->parts.emplace_back(at, image_.size());
    QPainter p(&shown_->screen);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(at, image_);
  }
  void EndPaint() override {
    const size_t from = std::min(shown_->ended, shown_->parts.size());
    shown_->paints.emplace_back(shown_->parts.begin() + static_cast<std::ptrdiff_t>(from), shown_->parts.end());
    shown_->ended = shown_->parts.size();
  }

 private:
  std::shared_ptr<Shown> shown_;
  QImage image_;
};

W::DirectOutputFactory MemoryFactory(const std::shared_ptr<Shown>& shown) {
  return [shown](QWidget& window) -> std::unique_ptr<W::DirectOutput> {
    ++shown->made;
    return std::make_unique<MemoryOutput>(shown, window.size());
  };
}

void PaintRed(QWidget& w) {
  QPalette pal = w.palette();
  pal.setColor(QPalette::Window, Qt::red);
  w.setPalette(pal);
  w.setAutoFillBackground(true);
}

// The widget's own paint of frame k, from a plain widget of the same size.
QImage PlainPaint(const QByteArray& gif, QSize size, int frame) {
  W plain;
  plain.resize(size);
  plain.setStretch(W::StretchToFill);
  plain.setDelayAnimation(W::BuildAllThenPlay);
  EXPECT_TRUE(plain.loadBytes(gif));
  plain.stop();
  EXPECT_TRUE(plain.jumpToFrame(frame));
  return plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

struct Scene {
  QWidget parent;
  W* w = nullptr;
  std::shared_ptr<Shown> shown = std::make_shared<Shown>();
  Scene() {
    PaintRed(parent);
    parent.resize(80, 60);
    w = new W(&parent);
    w->setGeometry(5, 7, 37, 29);
    w->setStretch(W::StretchToFill);
    w->setDelayAnimation(W::BuildAllThenPlay);
    w->setDirectOutput(MemoryFactory(shown));
  }
  // Loads `gif`, stops it on frame 1 and shows the scene until the picture
  // goes through the output.
  bool ShowStopped(const QByteArray& gif) {
    if (!w->loadBytes(gif)) return false;
    w->stop();
    parent.show();
    return RunUntil([&] { return w->presentsDirectly(); });
  }
  // Loads `gif` and plays it, shown through the output, until `done`.
  bool PlayUntil(const QByteArray& gif, const std::function<bool()>& done) {
    if (!w->loadBytes(gif)) return false;
    parent.show();
    return RunUntil([&] { return w->presentsDirectly(); }) && RunUntil(done);
  }
  // Whether a paint has gone out in more than one part.
  bool PaintedInParts() const {
    for (const auto& paint : shown->paints)
      if (paint.size() > 1) return true;
    return false;
  }
};

TEST(DirectOutput, ShowsWhatThePlainPaintShowsFrameAfterFrame) {
  App();
  Scene s;
  const QByteArray gif = AsQt(OpaqueGif());
  ASSERT_TRUE(s.ShowStopped(gif));
  ASSERT_TRUE(RunUntil([&] { return !s.shown->parts.empty(); }));
  EXPECT_EQ(s.shown->made, 1);
  // Frame 1 first; then each later frame changes only a band, and what
  // the window shows is still the whole frame as the widget paints it.
  for (int k : {1, 2, 3, 4, 1, 3}) {
    s.shown->parts.clear();
    s.shown->ended = 0;
    ASSERT_TRUE(s.w->jumpToFrame(k));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(s.w->currentFrame(), k);
    EXPECT_EQ(s.shown->screen, PlainPaint(gif, s.w->size(), k)) << "frame " << k;
    if (k != 1) {
      EXPECT_NE(s.shown->screen, PlainPaint(gif, s.w->size(), 1)) << "frame " << k << " is not frame 1";
    }
    for (const QRect& part : s.shown->parts) EXPECT_TRUE(s.w->rect().contains(part)) << "frame " << k;
  }
  EXPECT_EQ(s.shown->made, 1) << "one output for the window's life";
  // A grab is drawn by Qt, native window or not.
  EXPECT_EQ(s.parent.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(s.w->geometry()),
            PlainPaint(gif, s.w->size(), 3));
  EXPECT_EQ(s.w->findChildren<QWidget*>().size(), 1);
  EXPECT_FALSE(s.w->internalWinId()) << "the widget itself stays without a window";
}

TEST(DirectOutput, PlayingShowsOnlyThePartThatChanges) {
  App();
  Scene s;
  const QByteArray gif = AsQt(OpaqueGif());
  // Over a few loops, frames after the first change a band: only that
  // part is shown.
  ASSERT_TRUE(s.PlayUntil(gif, [&] {
    for (const QRect& part : s.shown->parts)
      if (part.height() < s.w->height()) return true;
    return false;
  }));
  ASSERT_TRUE(RunUntil([&] { return s.w->currentFrame() == 3; }));
  s.w->pause();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  const QImage want = PlainPaint(gif, s.w->size(), s.w->currentFrame());
  EXPECT_EQ(s.shown->screen, want);
  for (const QRect& part : s.shown->parts) EXPECT_TRUE(s.w->rect().contains(part));
}

TEST(DirectOutput, ChangesFarApartAreShownAsPartsOfTheirOwn) {
  App();
  Scene s;
  const QByteArray gif = AsQt(CornersGif());
  // Once the frames are kept, a paint of several parts, which together
  // leave out the rows between the two blocks.
  ASSERT_TRUE(s.PlayUntil(gif, [&] { return s.PaintedInParts(); }));
  for (const auto& paint : s.shown->paints) {
    if (paint.size() < 2) continue;
    QRegion all;
    int area = 0;
    for (const QRect& part : paint) {
      EXPECT_TRUE(s.w->rect().contains(part));
      EXPECT_FALSE(all.intersects(part)) << "parts do not overlap";
      all += part;
      area += part.width() * part.height();
    }
    const QRect box = all.boundingRect();
    EXPECT_LT(area, box.width() * box.height() / 2);
  }
  // What the window shows is still each frame whole, as the widget paints it.
  for (int k : {1, 2, 3}) {
    ASSERT_TRUE(RunUntil([&] { return s.w->currentFrame() == k; }));
    s.w->pause();
    Drain(3);
    EXPECT_EQ(s.shown->screen, PlainPaint(gif, s.w->size(), k)) << "frame " << k;
    s.w->play();
  }
}

TEST(DirectOutput, WhatTheWindowLostIsShownWholeWithTheNextFrame) {
  App();
  Scene s;
  const QByteArray gif = AsQt(CornersGif());
  ASSERT_TRUE(s.PlayUntil(gif, [&] { return s.PaintedInParts(); }));
  ASSERT_TRUE(RunUntil([&] { return s.w->currentFrame() == 2; }));
  s.w->pause();
  Drain(3);
  QWidget* view = s.w->findChild<QWidget*>();
  ASSERT_NE(view, nullptr);
  ASSERT_NE(view->windowHandle(), nullptr);
  // The box of what frame 3 changes, which its parts leave gaps in.
  const QImage two = PlainPaint(gif, s.w->size(), 2);
  const QImage three = PlainPaint(gif, s.w->size(), 3);
  QRect box;
  for (int y = 0; y < two.height(); ++y)
    for (int x = 0; x < two.width(); ++x)
      if (two.pixel(x, y) != three.pixel(x, y)) box |= QRect(x, y, 1, 1);
  ASSERT_FALSE(box.isEmpty());
  // The window server loses that very box (another window went over it)
  // just as frame 3 asks for its parts: only the window's own word tells
  // the two apart.
  ASSERT_TRUE(s.w->jumpToFrame(3));
  s.shown->screen.fill(qRgb(255, 0, 255));
  QExposeEvent lost{QRegion(box)};
  QCoreApplication::sendEvent(view->windowHandle(), &lost);
  Drain(3);
  EXPECT_EQ(s.shown->screen.copy(box), three.copy(box));
}

TEST(DirectOutput, NotUsedWhereThePictureLetsTheParentShowThrough) {
  App();
  Scene s;
  s.w->setStretch(W::NoStretch);
  ASSERT_TRUE(s.w->loadBytes(AsQt(HalfTransparent())));
  s.w->resize(4, 4);
  s.parent.show();
  QCoreApplication::processEvents();
  EXPECT_FALSE(s.w->presentsDirectly());
  EXPECT_EQ(s.shown->made, 0) << "no native window for a picture that is never opaque";
  QImage img = s.parent.grab().toImage();
  EXPECT_EQ(img.pixel(5, 7), qRgb(0, 0, 255));
  EXPECT_EQ(img.pixel(8, 9), qRgb(255, 0, 0)) << "the parent through the transparent half";

  // Opaque: shown through the window; transparent again: painted over the
  // parent once more, the window hidden.
  ASSERT_TRUE(s.w->loadBytes(AsQt(OpaqueGif())));
  s.w->resize(12, 10);
  s.w->stop();
  ASSERT_TRUE(RunUntil([&] { return s.w->presentsDirectly(); }));
  ASSERT_TRUE(s.w->loadBytes(AsQt(HalfTransparent())));
  s.w->resize(4, 4);
  QCoreApplication::processEvents();
  EXPECT_FALSE(s.w->presentsDirectly());
  img = s.parent.grab().toImage();
  EXPECT_EQ(img.pixel(5, 7), qRgb(0, 0, 255));
  EXPECT_EQ(img.pixel(8, 9), qRgb(255, 0, 0));
}

TEST(DirectOutput, OpaqueBackStyleUsesTheWindowForATransparentPicture) {
  App();
  Scene s;
  s.w->setBackStyle(W::Opaque);
  s.w->setBackColor(0x00FF00);
  const QByteArray gif = AsQt(HalfTransparent());
  ASSERT_TRUE(s.w->loadBytes(gif));
  s.parent.show();
  ASSERT_TRUE(RunUntil([&] { return s.w->presentsDirectly() && !s.shown->parts.empty(); }));
  QCoreApplication::processEvents();
  W plain;
  plain.resize(s.w->size());
  plain.setStretch(W::StretchToFill);
  plain.setBackStyle(W::Opaque);
  plain.setBackColor(0x00FF00);
  ASSERT_TRUE(plain.loadBytes(gif));
  EXPECT_EQ(s.shown->screen, plain.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

TEST(DirectOutput, WithoutAnOutputTheWidgetPaintsAsBefore) {
  App();
  QWidget parent;
  PaintRed(parent);
  parent.resize(40, 30);
  auto* w = new W(&parent);
  w->setGeometry(2, 3, 24, 20);
  w->setStretch(W::StretchToFill);
  w->setDelayAnimation(W::BuildAllThenPlay);
  int asked = 0;
  w->setDirectOutput([&asked](QWidget&) -> std::unique_ptr<W::DirectOutput> {
    ++asked;
    return nullptr;
  });
  const QByteArray gif = AsQt(OpaqueGif());
  ASSERT_TRUE(w->loadBytes(gif));
  parent.show();
  QCoreApplication::processEvents();
  for (int k : {2, 3}) {
    ASSERT_TRUE(w->jumpToFrame(k));
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(asked, 1) << "asked once, then painted as any widget";
  EXPECT_FALSE(w->presentsDirectly());
  EXPECT_TRUE(w->findChildren<QWidget*>().isEmpty());
  w->stop();
  ASSERT_TRUE(w->jumpToFrame(3));
  EXPECT_EQ(w->grab().toImage().convertToFormat(QImage::Format_RGB32), PlainPaint(gif, w->size(), 3));
}

TEST(DirectOutput, ANullFactoryGoesBackToPlainPainting) {
  App();
  Scene s;
  const QByteArray gif = AsQt(OpaqueGif());
  ASSERT_TRUE(s.ShowStopped(gif));
  s.w->setDirectOutput(nullptr);
  EXPECT_FALSE(s.w->presentsDirectly());
  Drain(5);
  EXPECT_TRUE(s.w->findChildren<QWidget*>().isEmpty()) << "the native window is gone";
  s.shown->parts.clear();
  s.shown->ended = 0;
  ASSERT_TRUE(s.w->jumpToFrame(2));
  QCoreApplication::processEvents();
  EXPECT_TRUE(s.shown->parts.empty());
  const QImage img = s.parent.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(img.copy(s.w->geometry()), PlainPaint(gif, s.w->size(), 2));
}

TEST(DirectOutput, InputOnTheWindowReachesTheWidget) {
  App();
  Scene s;
  ASSERT_TRUE(s.ShowStopped(AsQt(OpaqueGif())));
  QWidget* view = s.w->findChild<QWidget*>();
  ASSERT_NE(view, nullptr);
  QSignalSpy clicks(s.w, &W::clicked);
  QSignalSpy moves(s.w, &W::mouseMoved);
  const QPointF at(6, 4);
  QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(view, &move);
  ASSERT_EQ(moves.size(), 1);
  EXPECT_FLOAT_EQ(moves[0][2].toFloat(), 6.0f);
  EXPECT_FLOAT_EQ(moves[0][3].toFloat(), 4.0f);
  QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(view, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(view, &release);
  EXPECT_EQ(clicks.size(), 1);
}

}  // namespace
}  // namespace qm::test
