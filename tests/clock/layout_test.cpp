// Start-up: window size, placement of every visible element, the banner rule.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "clock_fixture.h"

namespace qm::clocktest {
namespace {

// Tolerance for float coordinates derived from twip values.
constexpr float kTol = 1e-3f;

// Worked from the rows: the label's right edge is always 50 pixels from the form's right edge
// (1920 - 1693.2 = 226.8 = 176.8 + 50) and its bottom 50 pixels from the bottom (1080 - 989.2 =
// 90.8 = 40.8 + 50); the weekday sits 45 pixels right of and 55 pixels above the label.
struct LayoutRow {
  int width, height;
  QRect ucBox;
  float labelLeft, labelTop;  // the frame sits 5 pixels higher
  float iodLeft, iodTop;
};

class LayoutTest : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(LayoutTest, PlacesPictureDateFrameAndWeekday) {
  const LayoutRow& row = GetParam();
  ClockScreen s(row.width, row.height);
  MainFrm& f = *s.frm;

  EXPECT_EQ(s.form().size(), QSize(row.width, row.height));
  EXPECT_EQ(f.uc->geometry(), row.ucBox);

  // The label keeps its stored 2652 x 612 twips.
  EXPECT_NEAR(f.Label1->Width(), 176.8f, kTol);
  EXPECT_NEAR(f.Label1->Height(), 40.8f, kTol);
  EXPECT_NEAR(f.Label1->Left(), row.labelLeft, kTol);
  EXPECT_NEAR(f.Label1->Top(), row.labelTop, kTol);

  EXPECT_NEAR(f.Shape1->Left(), row.labelLeft, kTol);
  EXPECT_NEAR(f.Shape1->Top(), row.labelTop - 5, kTol);
  EXPECT_NEAR(f.Shape1->Width(), 176.8f, kTol);
  EXPECT_NEAR(f.Shape1->Height(), 40.8f, kTol);

  EXPECT_NEAR(f.iod->Left(), row.iodLeft, kTol);
  EXPECT_NEAR(f.iod->Top(), row.iodTop, kTol);
  EXPECT_EQ(f.iod->Width(), 90);
  EXPECT_EQ(f.iod->Height(), 40);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, LayoutTest,
    ::testing::Values(LayoutRow{1920, 1080, QRect(384, 200, 1152, 748), 1693.2f, 989.2f, 1738.2f, 934.2f},
                      LayoutRow{1024, 768, QRect(205, 200, 614, 561), 797.2f, 677.2f, 842.2f, 622.2f},
                      LayoutRow{800, 600, QRect(160, 200, 480, 460), 573.2f, 509.2f, 618.2f, 454.2f}));

// Position of a point on a clock face, from 12 o'clock clockwise.
QPointF OnDial(QPointF centre, double radius, double degreesFrom12) {
  const double a = degreesFrom12 * std::numbers::pi / 180;
  return centre + QPointF(radius * std::sin(a), -radius * std::cos(a));
}

TEST(TickLayout, SixtyTicksOnTheDialWithBlackBorders) {
  ClockScreen s(1920, 1080);
  MainFrm& f = *s.frm;
  const struct {
    int index;
    float left, top;
  } fixed[] = {{0, 115, 15}, {15, 215, 115}, {30, 115, 215}, {45, 15, 115}};
  for (const auto& row : fixed) {
    SCOPED_TRACE(row.index);
    EXPECT_NEAR(f.Shape4(row.index).Left(), row.left, kTol);
    EXPECT_NEAR(f.Shape4(row.index).Top(), row.top, kTol);
  }
  for (int i = 0; i < 60; ++i) {
    SCOPED_TRACE(i);
    const bool large = i % 5 == 0;
    forms::Shape& tick = f.Shape4(i);
    // Every fifth tick is large; its expected top-left is the dial point less 5, against 2.5 for
    // small ticks, even though the measured widths are 10.4 and 4.8.
    const QPointF at = OnDial(QPointF(120, 120), 100, i * 6.0) - QPointF(large ? 5 : 2.5, large ? 5 : 2.5);
    EXPECT_NEAR(tick.Left(), at.x(), 1e-3);
    EXPECT_NEAR(tick.Top(), at.y(), 1e-3);
    EXPECT_NEAR(tick.Width(), large ? 10.4f : 4.8f, kTol);
    EXPECT_EQ(tick.GetKind(), forms::Shape::Kind::Circle);
    EXPECT_EQ(tick.BorderColor(), QColor(0, 0, 0));
    EXPECT_EQ(tick.FillColor(), large ? QColor(255, 255, 0) : QColor(255, 255, 255));
  }
}

TEST(HotspotLayout, FiveHotspotsAroundTheDial) {
  ClockScreen s(1920, 1080);
  const struct {
    int index;
    double degreesFrom12;
    const char* tip;
  } rows[] = {{18, 0, "Help"}, {19, 300, "Hide For 10 Seconds"}, {20, 60, "Exit"}, {14, 240, ""}, {15, 120, ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.index);
    forms::Image& spot = s.frm->Image2(row.index);
    // The hotspot dial is centred at (130, 130); index 18 at 0 degrees gives (130, 30) - (5, 5) =
    // (125, 25), checked again below.
    const QPointF at = OnDial(QPointF(130, 130), 100, row.degreesFrom12) - QPointF(5, 5);
    EXPECT_NEAR(spot.Left(), at.x(), 1e-3);
    EXPECT_NEAR(spot.Top(), at.y(), 1e-3);
    EXPECT_EQ(spot.Width(), 10);
    EXPECT_EQ(spot.Height(), 10);
    EXPECT_EQ(spot.toolTip, QString::fromLatin1(row.tip));
    EXPECT_TRUE(spot.mousePointer.has_value());
  }
  EXPECT_NEAR(s.frm->Image2(18).Left(), 125, kTol);
  EXPECT_NEAR(s.frm->Image2(18).Top(), 25, kTol);
}

struct BannerRow {
  int day;
  bool shown;
};

class BannerRule : public ::testing::TestWithParam<BannerRow> {};

TEST_P(BannerRule, ShownCentredOnlyOnDaysDivisibleBySix) {
  ClockScreen s(1920, 1080, {2025, 1, GetParam().day});
  forms::Image& banner = *s.frm->Image1;
  EXPECT_EQ(banner.Visible(), GetParam().shown);
  EXPECT_EQ(banner.Width(), 500);
  EXPECT_EQ(banner.Height(), 155);
  if (GetParam().shown) {
    // Centred on 1920 x 1080: (1920 - 500) / 2 = 710 and (1080 - 155) / 2 = 462.5.
    EXPECT_NEAR(banner.Left(), 710, kTol);
    EXPECT_NEAR(banner.Top(), 462.5, kTol);
  }
}

INSTANTIATE_TEST_SUITE_P(Days, BannerRule,
                         ::testing::Values(BannerRow{6, true}, BannerRow{12, true}, BannerRow{18, true},
                                           BannerRow{24, true}, BannerRow{30, true}, BannerRow{31, false},
                                           BannerRow{1, false}, BannerRow{5, false}, BannerRow{7, false},
                                           BannerRow{13, false}));

// The clock crosses midnight (5 to 6, or 6 to 7) before a Timer3 tick; the banner keeps the start
// day's state while the date caption moves to the new day.
TEST(BannerRule, MidnightDoesNotChangeIt) {
  const struct {
    int startDay;
    bool shown;
  } rows[] = {{5, false}, {6, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.startDay);
    ClockScreen s(1920, 1080, {2025, 1, row.startDay, 23, 59, 59.5});
    s.fake.clock.Set(2025, 1, row.startDay + 1, 0, 0, 0.5);
    s.frm->Timer3_Timer();
    EXPECT_EQ(s.frm->Image1->Visible(), row.shown);
    // The day is zero-padded to two digits, so 6 reads "2025/01/06".
    EXPECT_EQ(s.frm->Label1->Caption(), QStringLiteral("2025/01/%1").arg(row.startDay + 1, 2, 10, QLatin1Char('0')));
  }
}

TEST(StartUp, FormSettingsCursorAndTimers) {
  // Built without Load: these checks cover the state between initialisation and Load, and the
  // later ones what Load changes.
  ClockScreen s(1024, 768, {2026, 12, 13}, /*load=*/false);
  EXPECT_EQ(s.fake.cursor.count, -1);  // Form_Initialize has run
  EXPECT_FALSE(s.frm->Timer1->Armed());
  EXPECT_FALSE(s.frm->Timer3->Armed());
  EXPECT_TRUE(s.frm->dn->Text().isEmpty());
  EXPECT_EQ(s.frm->iod->Picture(), nullptr);
  EXPECT_FALSE(s.frm->Image1->Visible());
  for (forms::Image* source :
       {s.frm->Image3, s.frm->Image4, s.frm->Image5, s.frm->Image6, s.frm->Image7, s.frm->Image8, s.frm->Image9})
    EXPECT_FALSE(source->Visible());

  s.frm->Load();
  // Load moves the fake cursor count from -1 to -2, as while the saver runs.
  EXPECT_EQ(s.fake.cursor.count, -2);
  EXPECT_EQ(s.frm->Text1->Text(), QStringLiteral("0"));
  EXPECT_EQ(s.form().windowTitle(), QStringLiteral("Quillmere"));
  EXPECT_TRUE(s.form().isVisible());
  EXPECT_EQ(s.frm->Timer1->Interval(), 10);
  EXPECT_EQ(s.frm->Timer3->Interval(), 1000);
  EXPECT_TRUE(s.frm->Timer1->Armed());
  EXPECT_TRUE(s.frm->Timer3->Armed());
  EXPECT_FALSE(s.ended());
  // The picture control is a window of its own, above every element.
  EXPECT_EQ(s.frm->uc->parentWidget(), &s.form());
  EXPECT_TRUE(s.frm->uc->isVisible());
}

// In each pair, index 1 is the thinner line and lies to the right of index 0.
TEST(StartUp, HandsKeepTheirStoredPlacesUntilTheFirstTick) {
  ClockScreen s(1920, 1080);
  const struct {
    forms::Line* line;
    float x1, y1, x2, y2;
    int width;
  } rows[] = {
      {&s.frm->Line3(1), 491, 414, 573, 414, 2}, {&s.frm->Line3(0), 383, 414, 465, 414, 4},
      {&s.frm->Line2(1), 489, 399, 574, 399, 3}, {&s.frm->Line2(0), 381, 399, 466, 399, 7},
      {&s.frm->Line1(1), 491, 382, 573, 382, 5}, {&s.frm->Line1(0), 383, 382, 465, 382, 9},
  };
  for (const auto& row : rows) {
    EXPECT_NEAR(row.line->X1(), row.x1, kTol);
    EXPECT_NEAR(row.line->Y1(), row.y1, kTol);
    EXPECT_NEAR(row.line->X2(), row.x2, kTol);
    EXPECT_NEAR(row.line->Y2(), row.y2, kTol);
    EXPECT_EQ(row.line->Width(), row.width);
  }
}

}  // namespace
}  // namespace qm::clocktest
