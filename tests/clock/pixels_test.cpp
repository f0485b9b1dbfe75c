// The whole screen as drawn: an offscreen grab of the clock screen.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <numbers>

#include "clock_fixture.h"

namespace qm::clocktest {
namespace {

bool Near(QColor c, QColor want, int tol = 40) {
  return std::abs(c.red() - want.red()) <= tol && std::abs(c.green() - want.green()) <= tol &&
         std::abs(c.blue() - want.blue()) <= tol;
}

::testing::AssertionResult PixelIs(const QImage& img, int x, int y, QColor want, int tol = 40) {
  const QColor got = img.pixelColor(x, y);
  if (Near(got, want, tol)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << qPrintable(got.name())
                                       << ", wanted " << qPrintable(want.name());
}

QPointF OnDial(double radius, double degreesFrom12) {
  const double a = degreesFrom12 * std::numbers::pi / 180;
  return QPointF(120 + radius * std::sin(a), 120 - radius * std::cos(a));
}

class ScreenGrab : public ::testing::Test {
 protected:
  void SetUp() override {
    // 03:00:30: hour hand to the right, minute hand up, second hand down.
    screen_ = std::make_unique<ClockScreen>(1920, 1080, Date{2026, 12, 13, 3, 0, 30});
    screen_->frm->Timer1_Timer();
    image_ = screen_->form().grab().toImage();
  }
  std::unique_ptr<ClockScreen> screen_;
  QImage image_;
};

TEST_F(ScreenGrab, BlackBackground) {
  ASSERT_EQ(image_.size(), QSize(1920, 1080));
  for (QPoint p : {QPoint(0, 0), QPoint(300, 600), QPoint(1800, 100), QPoint(1919, 1079), QPoint(370, 540)})
    EXPECT_TRUE(PixelIs(image_, p.x(), p.y(), Qt::black, 0));
}

TEST_F(ScreenGrab, AnimationFillsItsBox) {
  // The animation (black corners, a gilded frame and a forest inside) is
  // stretched over the whole box 384,200 1152x748.
  const QRect box(384, 200, 1152, 748);
  ASSERT_EQ(screen_->frm->uc->geometry(), box);
  int lit = 0;
  int total = 0;
  for (int y = box.top(); y <= box.bottom(); y += 8)
    for (int x = box.left(); x <= box.right(); x += 8, ++total)
      if (image_.pixelColor(x, y).lightness() > 24) ++lit;
  EXPECT_GT(lit, total / 3);
  EXPECT_TRUE(PixelIs(image_, box.left() + 2, box.top() + 2, Qt::black, 8));
  EXPECT_TRUE(PixelIs(image_, box.right() - 2, box.top() + 2, Qt::black, 8));
  // The middle of the picture is the forest behind the frame: mostly green.
  const QColor mid = image_.pixelColor(box.center().x(), box.top() + box.height() / 4);
  EXPECT_GT(mid.green(), mid.blue());
}

TEST_F(ScreenGrab, TickMarks) {
  for (int i = 0; i < 60; ++i) {
    SCOPED_TRACE(i);
    // The pixel that holds the tick's centre.
    const QPointF centre = OnDial(100, i * 6.0) + (i % 5 == 0 ? QPointF(0.2, 0.2) : QPointF(-0.1, -0.1));
    const QPoint c(int(std::floor(centre.x())), int(std::floor(centre.y())));
    const QColor got = image_.pixelColor(c);
    if (i % 5 == 0) {
      EXPECT_TRUE(PixelIs(image_, c.x(), c.y(), QColor(255, 255, 0), 10));
    } else {
      // A small white disc: bright in every channel, blue included.
      EXPECT_GT(got.red(), 150);
      EXPECT_GT(got.blue(), 150);
    }
  }
  // Between two ticks the dial is black.
  const QPoint gap = OnDial(100, 3).toPoint();
  EXPECT_TRUE(PixelIs(image_, gap.x(), gap.y(), Qt::black, 10));
}

TEST_F(ScreenGrab, HandsShowTheirColoursOverAGreyEdge) {
  const QColor grey(64, 64, 64);
  // Hour: orange 5 wide over grey 9 wide, from (120, 120) to (180, 120).
  EXPECT_TRUE(PixelIs(image_, 150, 120, QColor(255, 128, 0), 10));
  EXPECT_TRUE(PixelIs(image_, 150, 123, grey, 10));
  EXPECT_TRUE(PixelIs(image_, 150, 127, Qt::black, 10));
  // Minute: white 3 wide over grey 7 wide, up to (120, 30).
  EXPECT_TRUE(PixelIs(image_, 120, 60, QColor(255, 255, 255), 10));
  EXPECT_TRUE(PixelIs(image_, 122, 60, grey, 10));
  // Second: green 2 wide over grey 4 wide, down to (120, 210), tail up to (120, 105).
  EXPECT_TRUE(PixelIs(image_, 120, 180, QColor(0, 255, 0), 10));
  EXPECT_TRUE(PixelIs(image_, 121, 180, grey, 10));
  EXPECT_TRUE(PixelIs(image_, 120, 108, QColor(0, 255, 0), 10));
}

TEST_F(ScreenGrab, DateFrameAndWeekday) {
  const MainFrm& f = *screen_->frm;
  // The frame's top edge, 2 pixels wide, white.
  EXPECT_TRUE(PixelIs(image_, int(f.Shape1->Left()) + 30, int(f.Shape1->Top()) + 1, Qt::white, 10));
  // The date text: some light-yellow pixels inside the label, none outside the frame's row.
  int yellow = 0;
  const QRect label = f.Label1->Box().toAlignedRect();
  for (int y = label.top(); y <= label.bottom(); ++y)
    for (int x = label.left() + 3; x <= label.right() - 3; ++x)
      if (Near(image_.pixelColor(x, y), QColor(255, 255, 128), 20)) ++yellow;
  EXPECT_GT(yellow, 30);
  // The weekday picture: white strokes on black inside its 90 x 40 box.
  int white = 0;
  const QRect iod = f.iod->Box().toAlignedRect();
  for (int y = iod.top(); y <= iod.bottom(); ++y)
    for (int x = iod.left(); x <= iod.right(); ++x)
      if (image_.pixelColor(x, y).lightness() > 200) ++white;
  EXPECT_GT(white, 40);
  EXPECT_TRUE(PixelIs(image_, iod.left() + 1, iod.top() + 1, Qt::black, 30));
}

TEST(BannerGrab, ShowsBesideThePictureControlOnSmallScreens) {
  ClockScreen s(800, 600, {2025, 1, 6});
  const QImage image = s.form().grab().toImage();
  // The banner's left edge (gold border) lies left of the control's box at x = 160.
  const QColor edge = image.pixelColor(153, 300);
  EXPECT_GT(edge.red(), 150);
  EXPECT_GT(edge.green(), 100);
  EXPECT_LT(edge.blue(), 150);
  // Inside the box the control covers it: the screen shows the control's own pixels.
  const QImage own = s.frm->uc->grab().toImage();
  for (QPoint p : {QPoint(400, 300), QPoint(170, 260), QPoint(630, 330)})
    EXPECT_EQ(image.pixel(p), own.pixel(p - s.frm->uc->pos())) << p.x() << "," << p.y();

  ClockScreen plain(800, 600, {2025, 1, 7});
  EXPECT_TRUE(PixelIs(plain.form().grab().toImage(), 153, 300, Qt::black, 0));
}

}  // namespace
}  // namespace qm::clocktest
