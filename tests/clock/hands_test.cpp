// The hour, minute and second hands and what a tick repaints.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "clock_fixture.h"

namespace qm::clocktest {
namespace {

// Gives the point `radius` pixels from the dial centre (120, 120), with the angle measured
// clockwise from 12. Screen y grows downward, so cos is subtracted: 90 degrees at radius 60 gives
// (180, 120).
QPointF OnDial(double radius, double degreesFrom12) {
  const double a = degreesFrom12 * std::numbers::pi / 180;
  return QPointF(120 + radius * std::sin(a), 120 - radius * std::cos(a));
}

// Each row is a time of day and the angles its hands should show.
struct HandsRow {
  const char* name;
  int hour, minute;
  double second;
  double hourDeg, minuteDeg, secondDeg;  // from 12 o'clock, clockwise
};

class HandsTest : public ::testing::TestWithParam<HandsRow> {};

// Endpoints must match within 0.002 pixels.
void ExpectLine(const forms::Line& line, QPointF from, QPointF to) {
  constexpr double kTol = 2e-3;
  EXPECT_NEAR(line.X1(), from.x(), kTol);
  EXPECT_NEAR(line.Y1(), from.y(), kTol);
  EXPECT_NEAR(line.X2(), to.x(), kTol);
  EXPECT_NEAR(line.Y2(), to.y(), kTol);
}

// Each hand is drawn by two lines, k = 0 and 1, with the same endpoints. The hour hand reaches 60
// pixels and the minute hand 90. The second hand runs from a 15-pixel tail opposite its angle to a
// 90-pixel tip.
TEST_P(HandsTest, EndPointsFollowTheTimeOfDay) {
  const HandsRow& row = GetParam();
  ClockScreen s(1920, 1080, {2026, 12, 13, row.hour, row.minute, row.second});
  s.frm->Timer1_Timer();
  for (int k = 0; k <= 1; ++k) {
    SCOPED_TRACE(k);
    ExpectLine(s.frm->Line1(k), QPointF(120, 120), OnDial(60, row.hourDeg));
    ExpectLine(s.frm->Line2(k), QPointF(120, 120), OnDial(90, row.minuteDeg));
    ExpectLine(s.frm->Line3(k), OnDial(15, row.secondDeg + 180), OnDial(90, row.secondDeg));
  }
}

// The hour angle counts whole seconds in a 12-hour turn: 9:45:00 is 35100 / 43200 * 360 = 292.5,
// and 15:00 equals 3:00. The minute hand moves only in whole minutes, so 9:45:59 still shows 270.
// The second hand moves 6 degrees a second, so 59 gives 354.
INSTANTIATE_TEST_SUITE_P(Times, HandsTest,
                         ::testing::Values(HandsRow{"midnight", 0, 0, 0, 0, 0, 0}, HandsRow{"three", 3, 0, 0, 90, 0, 0},
                                           HandsRow{"fifteen", 15, 0, 0, 90, 0, 0},
                                           HandsRow{"lastSecondOfMorning", 11, 59, 59, 43199.0 / 43200 * 360, 354, 354},
                                           HandsRow{"quarterToTen", 9, 45, 0, 292.5, 270, 0},
                                           HandsRow{"quarterToTenLate", 9, 45, 59, 35159.0 / 43200 * 360, 270, 354},
                                           // Fractions of a second are dropped.
                                           HandsRow{"fraction", 9, 45, 59.999, 35159.0 / 43200 * 360, 270, 354},
                                           HandsRow{"lastSecondOfDay", 23, 59, 59.5, 43199.0 / 43200 * 360, 354, 354}),
                         [](const auto& info) { return std::string(info.param.name); });

// At 3:00 the minute and second hands point straight up to (120, 30), and the second hand's tail
// sits 15 pixels below the centre at (120, 135).
TEST(HandTips, AtThreeOClock) {
  ClockScreen s(1920, 1080, {2026, 12, 13, 3, 0, 0});
  s.frm->Timer1_Timer();
  ExpectLine(s.frm->Line1(1), QPointF(120, 120), QPointF(180, 120));
  ExpectLine(s.frm->Line2(1), QPointF(120, 120), QPointF(120, 30));
  ExpectLine(s.frm->Line3(1), QPointF(120, 135), QPointF(120, 30));
}

// From 10.25 to 10.75 the whole second does not change, so every write repeats its value and
// nothing is dirtied. At 11.0 the second hand turns from 60 to 66 degrees. The dirty region stays
// inside the 240 x 240 dial but misses (32, 120) on the minute hand, which points left at 270
// degrees.
TEST(HandRepaint, OnlyChangesRepaintAndOnlyOverTheDial) {
  ClockScreen s(1920, 1080, {2026, 12, 13, 9, 45, 10.25});
  s.frm->Timer1_Timer();
  s.form().TakeDirtyRegion();

  // Same second: every coordinate written again unchanged.
  s.fake.clock.Set(2026, 12, 13, 9, 45, 10.75);
  s.frm->Timer1_Timer();
  EXPECT_TRUE(s.form().TakeDirtyRegion().isEmpty());

  // Next second: the second hand (and the hour hand a little) moves.
  const QPointF oldTip(s.frm->Line3(1).X2(), s.frm->Line3(1).Y2());
  s.fake.clock.Set(2026, 12, 13, 9, 45, 11.0);
  s.frm->Timer1_Timer();
  const QPointF newTip(s.frm->Line3(1).X2(), s.frm->Line3(1).Y2());
  const QRegion dirty = s.form().TakeDirtyRegion();
  ASSERT_FALSE(dirty.isEmpty());
  EXPECT_TRUE(QRegion(0, 0, 240, 240).contains(dirty.boundingRect()));
  EXPECT_TRUE(dirty.contains(oldTip.toPoint()));
  EXPECT_TRUE(dirty.contains(newTip.toPoint()));
  // The minute hand's far end did not move and lies outside both second-hand boxes.
  EXPECT_FALSE(dirty.contains(QPoint(32, 120)));
}

// The hand timer keeps its 10 ms interval but sleeps until just past the
// next whole second, the first moment a hand can move.
struct NextTickRow {
  const char* name;
  int hour, minute;
  double second;
  int delayMs;
};

class HandTimer : public ::testing::TestWithParam<NextTickRow> {};

// The delay is the time to the next whole second plus 1 ms. At 10.0 that is 1000 + 1 = 1001; at
// 10.25 it is 750 + 1 = 751; at 10.999 it is 1 + 1 = 2. At 23:59:59.5 it is 500 + 1 = 501, across
// midnight.
TEST_P(HandTimer, SleepsUntilJustPastTheNextWholeSecond) {
  const NextTickRow& row = GetParam();
  ClockScreen s(1920, 1080, {2026, 12, 13, row.hour, row.minute, row.second});
  s.frm->Timer1->Fire();
  EXPECT_EQ(s.frm->Timer1->DelayedTickMs(), row.delayMs);
  EXPECT_EQ(s.frm->Timer1->Interval(), 10);
  EXPECT_TRUE(s.frm->Timer1->Armed());
}

INSTANTIATE_TEST_SUITE_P(Readings, HandTimer,
                         ::testing::Values(NextTickRow{"onTheSecond", 9, 45, 10.0, 1001},
                                           NextTickRow{"quarterPast", 9, 45, 10.25, 751},
                                           NextTickRow{"justBefore", 9, 45, 10.999, 2},
                                           NextTickRow{"beforeMidnight", 23, 59, 59.5, 501}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HandTimer, HandsChangeWhenTheDelayedTickComes) {
  ClockScreen s(1920, 1080, {2026, 12, 13, 9, 45, 10.25});
  s.frm->Timer1->Fire();
  s.form().TakeDirtyRegion();
  const int delay = s.frm->Timer1->DelayedTickMs();
  ASSERT_EQ(delay, 751);

  // Woken early (the wall clock ran slow against the timer): the same
  // second, nothing moves, and the timer sleeps the rest of it.
  s.fake.clock.Set(2026, 12, 13, 9, 45, 10.25 + (delay - 3) / 1000.0);
  s.frm->Timer1->Fire();
  EXPECT_TRUE(s.form().TakeDirtyRegion().isEmpty());
  EXPECT_EQ(s.frm->Timer1->DelayedTickMs(), 3);

  // On time: the second hand shows second 11.
  s.fake.clock.Set(2026, 12, 13, 9, 45, 10.25 + delay / 1000.0);
  s.frm->Timer1->Fire();
  EXPECT_FALSE(s.form().TakeDirtyRegion().isEmpty());
  ExpectLine(s.frm->Line3(1), OnDial(15, 66 + 180), OnDial(90, 66));
  EXPECT_EQ(s.frm->Timer1->DelayedTickMs(), 1000);
}

// On a form that was never loaded, running the tick handler directly sets no delay and arms
// nothing. Halt on a loaded form clears a pending delay back to 0 and disarms the timer.
TEST(HandTimer, NoDelayOnceEndedOrBeforeLoad) {
  ClockScreen unloaded(1920, 1080, {2026, 12, 13, 9, 45, 10.25}, /*load=*/false);
  unloaded.frm->Timer1_Timer();
  EXPECT_EQ(unloaded.frm->Timer1->DelayedTickMs(), 0);
  EXPECT_FALSE(unloaded.frm->Timer1->Armed());

  ClockScreen s(1920, 1080, {2026, 12, 13, 9, 45, 10.25});
  s.frm->Timer1->Fire();
  ASSERT_NE(s.frm->Timer1->DelayedTickMs(), 0);
  s.form().Halt();
  EXPECT_EQ(s.frm->Timer1->DelayedTickMs(), 0);
  EXPECT_FALSE(s.frm->Timer1->Armed());
}

}  // namespace
}  // namespace qm::clocktest
