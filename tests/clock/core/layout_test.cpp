// Where start-up puts the controls for an inner size, and the preview rule
// for host windows smaller than the layout needs; plain, without a form.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "clock/core/form_description.h"
#include "clock/core/layout.h"

namespace qm::clockcore {
namespace {

// The sizes the controls have when the layout runs: the banner and weekday
// pictures' own sizes, the date label's stored size.
LayoutInput InputFor(double width, double height) {
  return {width,
          height,
          {500, 155},
          {PxFromTwips(form::kDateLabel.box.width), PxFromTwips(form::kDateLabel.box.height)},
          {90, 40}};
}

struct LayoutRow {
  const char* name;
  double width, height;
  PixelBox animation;
  PointF dateLabel;
};

class LayoutScreenTest : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(LayoutScreenTest, PlacesTheAnimationAndTheDate) {
  const LayoutRow& row = GetParam();
  const ScreenLayout l = LayoutScreen(InputFor(row.width, row.height));
  EXPECT_EQ(l.animation.left, row.animation.left);
  EXPECT_EQ(l.animation.top, row.animation.top);
  EXPECT_EQ(l.animation.width, row.animation.width);
  EXPECT_EQ(l.animation.height, row.animation.height);
  constexpr double kTol = 1e-3;
  EXPECT_NEAR(l.dateLabel.left, row.dateLabel.left, kTol);
  EXPECT_NEAR(l.dateLabel.top, row.dateLabel.top, kTol);
  // The frame is the label's box raised by 5; the weekday picture sits 10
  // above the frame, half its width right of the frame's left edge.
  EXPECT_NEAR(l.dateFrame.left, row.dateLabel.left, kTol);
  EXPECT_NEAR(l.dateFrame.top, row.dateLabel.top - 5, kTol);
  EXPECT_NEAR(l.dateFrame.width, 2652.0 / 15, kTol);
  EXPECT_NEAR(l.dateFrame.height, 612.0 / 15, kTol);
  EXPECT_NEAR(l.weekdayImage.left, row.dateLabel.left + 45, kTol);
  EXPECT_NEAR(l.weekdayImage.top, row.dateLabel.top - 5 - 40 - 10, kTol);
  // The banner is centred on the inner area.
  EXPECT_NEAR(l.banner.left, row.width / 2 - 250, kTol);
  EXPECT_NEAR(l.banner.top, row.height / 2 - 77.5, kTol);
}

// The label is 176.8 x 40.8 pixels, 50 from the right and bottom edges.
INSTANTIATE_TEST_SUITE_P(InnerSizes, LayoutScreenTest,
                         ::testing::Values(LayoutRow{"fullHd", 1920, 1080, {384, 200, 1152, 748}, {1693.2f, 989.2f}},
                                           LayoutRow{"svga", 800, 600, {160, 200, 480, 460}, {573.2f, 509.2f}},
                                           // 614.4 and 560.8 rounded; the left edge centres the rounded width.
                                           LayoutRow{"xga", 1024, 768, {205, 200, 614, 561}, {797.2f, 677.2f}},
                                           // 0.6 x 1366 = 819.6 -> 820, centred at 683 - 410.
                                           LayoutRow{"wxga", 1366, 768, {273, 200, 820, 561}, {1139.2f, 677.2f}},
                                           // 511.5 - 307 = 204.5 rounds away from zero.
                                           LayoutRow{"odd", 1023, 767, {205, 200, 614, 560}, {796.2f, 676.2f}},
                                           // A preview's form, 1229 x 768 (the 640 x 400 window).
                                           LayoutRow{
                                               "previewForm", 1229, 768, {246, 200, 737, 561}, {1002.2f, 677.2f}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LayoutScreen, BannerInsideTheAnimationFromAbout834By555) {
  // The animation's box spans 20 % to 80 % across and from 200 down; it
  // covers the 500 x 155 banner at that size and above, not just below.
  const auto inside = [](double w, double h) {
    const ScreenLayout l = LayoutScreen(InputFor(w, h));
    const PixelBox& a = l.animation;
    return l.banner.left >= a.left && l.banner.top >= a.top && l.banner.left + 500 <= a.left + a.width &&
           l.banner.top + 155 <= a.top + a.height;
  };
  EXPECT_TRUE(inside(834, 555));
  EXPECT_TRUE(inside(1920, 1080));
  EXPECT_FALSE(inside(820, 555));
  EXPECT_FALSE(inside(834, 540));
}

struct Place {
  int index;
  float left, top;
};

TEST(LayoutScreen, TicksOnTheDialWhateverTheInnerSize) {
  const Place large[] = {{0, 115, 15}, {15, 215, 115}, {30, 115, 215}, {45, 15, 115}};
  for (const double width : {320.0, 1920.0}) {
    const ScreenLayout l = LayoutScreen(InputFor(width, width * 0.75));
    for (const Place& p : large) {
      EXPECT_EQ(l.ticks[static_cast<std::size_t>(p.index)].index, p.index);
      EXPECT_NEAR(l.ticks[static_cast<std::size_t>(p.index)].place.left, p.left, 1e-3) << p.index;
      EXPECT_NEAR(l.ticks[static_cast<std::size_t>(p.index)].place.top, p.top, 1e-3) << p.index;
    }
    // Every tick's centre lies 100 pixels from (120, 120).
    for (const TickPlace& t : l.ticks) {
      const double half = t.index % 5 == 0 ? 5 : 2.5;
      EXPECT_NEAR(std::hypot(t.place.left + half - 120, t.place.top + half - 120), 100, 1e-3) << t.index;
    }
  }
}

TEST(LayoutScreen, HotspotsAtTwelveTenTwoEightAndFour) {
  const ScreenLayout l = LayoutScreen(InputFor(1920, 1080));
  // 10 x 10 spots centred 100 pixels from (130, 130), by clock position.
  const struct {
    int index;
    double hour;
  } rows[] = {{18, 12}, {19, 10}, {20, 2}, {14, 8}, {15, 4}};
  ASSERT_EQ(l.hotspots.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const double a = rows[i].hour * 30 * 3.14159265358979 / 180;
    EXPECT_EQ(l.hotspots[i].index, rows[i].index);
    EXPECT_NEAR(l.hotspots[i].place.left, 130 + 100 * std::sin(a) - 5, 1e-3) << rows[i].index;
    EXPECT_NEAR(l.hotspots[i].place.top, 130 - 100 * std::cos(a) - 5, 1e-3) << rows[i].index;
  }
  EXPECT_NEAR(l.hotspots[0].place.left, 125, 1e-3);
  EXPECT_NEAR(l.hotspots[0].place.top, 25, 1e-3);
}

TEST(CentredAnimationLeft, CentresTheWidthTheControlKept) {
  EXPECT_EQ(CentredAnimationLeft(1920, 1152), 384);
  EXPECT_EQ(CentredAnimationLeft(1920, 1000), 460);
  EXPECT_EQ(CentredAnimationLeft(1023, 614), 205);  // 204.5 rounds up
  EXPECT_EQ(CentredAnimationLeft(100, 300), -100);
}

struct ScaleRow {
  const char* name;
  Size window;
  double scale;
  Size form;
};

class HostedScaleTest : public ::testing::TestWithParam<ScaleRow> {};

TEST_P(HostedScaleTest, FormSizeAndScale) {
  const ScaleRow& row = GetParam();
  const HostedScale s = HostedScaleFor(row.window);
  EXPECT_NEAR(s.scale, row.scale, 1e-9);
  EXPECT_EQ(s.form, row.form);
  EXPECT_EQ(s.Scaled(), row.scale < 1.0);
  // The scaled form covers the window and every element of its layout lies inside it.
  EXPECT_GE(s.form.width * s.scale, row.window.width - 1e-6);
  EXPECT_GE(s.form.height * s.scale, row.window.height - 1e-6);
  const ScreenLayout l = LayoutScreen(InputFor(s.form.width, s.form.height));
  EXPECT_LE(l.animation.left + l.animation.width, s.form.width);
  EXPECT_LE(l.animation.top + l.animation.height, s.form.height);
  EXPECT_GE(l.weekdayImage.left, 240);  // right of the dial
  EXPECT_GE(l.weekdayImage.top, 0);
  EXPECT_GE(l.banner.left, 0);
}

INSTANTIATE_TEST_SUITE_P(Windows, HostedScaleTest,
                         ::testing::Values(ScaleRow{"fullHd", {1920, 1080}, 1.0, {1920, 1080}},
                                           ScaleRow{"smallestUnscaled", {1024, 768}, 1.0, {1024, 768}},
                                           ScaleRow{"wide", {1280, 768}, 1.0, {1280, 768}},
                                           ScaleRow{"preview", {320, 240}, 0.3125, {1024, 768}},
                                           ScaleRow{"widePreview", {640, 400}, 400.0 / 768, {1229, 768}},
                                           ScaleRow{"onePixelNarrow", {1023, 768}, 1023.0 / 1024, {1024, 769}},
                                           ScaleRow{"tall", {300, 600}, 300.0 / 1024, {1024, 2048}},
                                           ScaleRow{"empty", {0, 0}, 1.0 / 1024, {1024, 1024}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm::clockcore
