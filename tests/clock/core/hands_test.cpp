// The hands' end points from the time of day, and the hand timer's wait for
// the next whole second; plain, without a form.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "clock/core/hands.h"

namespace qm::clockcore {
namespace {

struct Point {
  double x, y;
};

// A point `radius` pixels from the dial's centre, `degrees` clockwise from 12.
Point OnDial(double radius, double degrees) {
  const double a = degrees * std::numbers::pi / 180;
  return {120 + radius * std::sin(a), 120 - radius * std::cos(a)};
}

void ExpectEnds(const LineEnds& line, Point from, Point to) {
  constexpr double kTol = 2e-3;  // pi to ten digits, stored as float
  EXPECT_NEAR(line.x1, from.x, kTol);
  EXPECT_NEAR(line.y1, from.y, kTol);
  EXPECT_NEAR(line.x2, to.x, kTol);
  EXPECT_NEAR(line.y2, to.y, kTol);
}

struct HandsRow {
  const char* name;
  double seconds;                        // since midnight
  double hourDeg, minuteDeg, secondDeg;  // from 12 o'clock, clockwise
};

class HandLinesTest : public ::testing::TestWithParam<HandsRow> {};

TEST_P(HandLinesTest, EndPointsFollowTheTimeOfDay) {
  const HandsRow& row = GetParam();
  const HandLineSet lines = HandLines(row.seconds);
  ExpectEnds(lines.hour, {120, 120}, OnDial(60, row.hourDeg));
  ExpectEnds(lines.minute, {120, 120}, OnDial(90, row.minuteDeg));
  // The second hand has a 15-pixel tail on the far side of the centre.
  ExpectEnds(lines.second, OnDial(15, row.secondDeg + 180), OnDial(90, row.secondDeg));
}

constexpr double kHourDegPerSecond = 360.0 / 43200;

INSTANTIATE_TEST_SUITE_P(
    Times, HandLinesTest,
    ::testing::Values(HandsRow{"midnight", 0, 0, 0, 0}, HandsRow{"threeOClock", 10800, 90, 0, 0},
                      HandsRow{"lastSecondBeforeNoon", 43199, 43199 * kHourDegPerSecond, 354, 354},
                      HandsRow{"noon", 43200, 0, 0, 0}, HandsRow{"threeInTheAfternoon", 54000, 90, 0, 0},
                      HandsRow{"lastSecondOfDay", 86399, 43199 * kHourDegPerSecond, 354, 354},
                      // Between hours the hour hand creeps every second; the minute hand waits for the minute.
                      HandsRow{"halfPastOne", 5400, 45, 180, 0}, HandsRow{"quarterToTen", 35100, 292.5, 270, 0},
                      HandsRow{"quarterToTenLate", 35159, 35159 * kHourDegPerSecond, 270, 354},
                      HandsRow{"oneSecondPastSeven", 25201, 25201 * kHourDegPerSecond, 0, 6},
                      // Fractions of a second are dropped.
                      HandsRow{"fractionDropped", 35159.999, 35159 * kHourDegPerSecond, 270, 354},
                      HandsRow{"lastInstantOfDay", 86399.9999, 43199 * kHourDegPerSecond, 354, 354}),
    [](const auto& info) { return std::string(info.param.name); });

void ExpectSame(const LineEnds& a, const LineEnds& b) {
  EXPECT_EQ(a.x1, b.x1);
  EXPECT_EQ(a.y1, b.y1);
  EXPECT_EQ(a.x2, b.x2);
  EXPECT_EQ(a.y2, b.y2);
}

TEST(HandLines, AllReadingsWithinOneSecondGiveTheSameLines) {
  for (const double whole : {0.0, 43199.0, 43200.0, 86399.0}) {
    const HandLineSet first = HandLines(whole);
    for (const double part : {0.001, 0.5, 0.999}) {
      SCOPED_TRACE(whole + part);
      const HandLineSet later = HandLines(whole + part);
      ExpectSame(later.hour, first.hour);
      ExpectSame(later.minute, first.minute);
      ExpectSame(later.second, first.second);
    }
  }
}

TEST(HandLines, NoonAndMidnightAreTheSameTwelveHourDial) {
  for (const double t : {0.0, 3599.0, 10800.0, 43199.0}) {
    SCOPED_TRACE(t);
    const HandLineSet am = HandLines(t);
    const HandLineSet pm = HandLines(t + 43200);
    ExpectSame(am.hour, pm.hour);
    ExpectSame(am.minute, pm.minute);
    ExpectSame(am.second, pm.second);
  }
}

TEST(HandLines, RollOverFromElevenFiftyNineFiftyNine) {
  // 11:59:59 to 12:00:00: the hour tip crosses 12 from its left, the minute
  // and second hands jump 6 degrees onto 12.
  const HandLineSet before = HandLines(43199);
  const HandLineSet after = HandLines(43200);
  EXPECT_LT(before.hour.x2, 120.0f);
  EXPECT_NEAR(after.hour.x2, 120.0, 2e-3);
  EXPECT_LT(before.minute.x2, 120.0f);
  EXPECT_NEAR(after.minute.x2, 120.0, 2e-3);
  EXPECT_NEAR(after.minute.y2, 30.0, 2e-3);
  EXPECT_NEAR(after.second.y1, 135.0, 2e-3);
}

struct DelayRow {
  double seconds;
  int ms;
};

TEST(MsToNextSecond, CountsToTheNextWholeSecond) {
  const DelayRow rows[] = {{0.0, 1000},    {10.25, 750}, {59.5, 500}, {3.75, 250},    {86399.875, 125},
                           {7.0004, 1000}, {7.999, 1},   {7.9996, 1}, {43199.5, 500}, {12.0, 1000}};
  for (const DelayRow& row : rows) {
    SCOPED_TRACE(row.seconds);
    EXPECT_EQ(MsToNextSecond(row.seconds), row.ms);
    EXPECT_GE(MsToNextSecond(row.seconds), 1);
    EXPECT_LE(MsToNextSecond(row.seconds), 1000);
  }
}

}  // namespace
}  // namespace qm::clockcore
