// The date text and the weekday picture, at start-up and on the date timer.
#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "clock_fixture.h"

namespace qm::clocktest {
namespace {

// One day of the week of 12 to 18 December 2026, the dn text it must give, and a pointer to the
// member of MainFrm holding that weekday's source image.
struct WeekdayRow {
  int day;  // of December 2026
  const char* dnText;
  forms::Image* MainFrm::*source;
};

class WeekdayPicture : public ::testing::TestWithParam<WeekdayRow> {};

TEST_P(WeekdayPicture, StartUpAndTimerShowTheSourcePicture) {
  const WeekdayRow& row = GetParam();
  ClockScreen s(1920, 1080, {2026, 12, row.day});
  // Checks that the fake clock's own weekday agrees with the row, so that a wrong row cannot pass
  // unnoticed.
  ASSERT_EQ(s.fake.clock.reading.weekday, QString::fromLatin1(row.dnText).toInt());
  const forms::Image& source = *(s.frm.get()->*row.source);
  EXPECT_EQ(s.frm->dn->Text(), QString::fromLatin1(row.dnText));
  ASSERT_NE(source.Picture(), nullptr);
  EXPECT_EQ(s.frm->iod->Picture(), source.Picture());  // shared, not copied
  EXPECT_FALSE(source.Visible());

  // The next day, through the date timer.
  const int next = row.day == 18 ? 12 : row.day + 1;
  s.fake.clock.Set(2026, 12, next);
  s.frm->Timer3_Timer();
  EXPECT_NE(s.frm->iod->Picture(), source.Picture());
  // pictures().weekday is indexed by weekday number, the same number the timer writes into dn.
  EXPECT_EQ(s.frm->iod->Picture(), s.frm->pictures().weekday[s.fake.clock.reading.weekday]);
}

INSTANTIATE_TEST_SUITE_P(Week, WeekdayPicture,
                         ::testing::Values(WeekdayRow{12, "7", &MainFrm::Image3}, WeekdayRow{13, "1", &MainFrm::Image4},
                                           WeekdayRow{14, "2", &MainFrm::Image5}, WeekdayRow{15, "3", &MainFrm::Image6},
                                           WeekdayRow{16, "4", &MainFrm::Image7}, WeekdayRow{17, "5", &MainFrm::Image8},
                                           WeekdayRow{18, "6", &MainFrm::Image9}));

TEST(WeekdayPicture, SevenDistinctPicturesAndUnknownTextKeepsThePicture) {
  ClockScreen s(1920, 1080, {2026, 12, 13});
  std::set<const QImage*> seen;
  for (int d = 1; d <= 7; ++d) seen.insert(s.frm->pictures().weekday[d].get());
  EXPECT_EQ(seen.size(), 7u);
  const forms::PicturePtr before = s.frm->iod->Picture();
  // Both texts are outside what is accepted as a weekday, so the shown picture stays the same
  // object.
  s.frm->dn->SetText(QStringLiteral("8"));
  EXPECT_EQ(s.frm->iod->Picture(), before);
  s.frm->dn->SetText(QStringLiteral("7 "));
  EXPECT_EQ(s.frm->iod->Picture(), before);
}

struct DateTextRow {
  int year, month, day;
  const char* text;
};

class DateText : public ::testing::TestWithParam<DateTextRow> {};

TEST_P(DateText, YearMonthDayWithLeadingZeros) {
  const DateTextRow& row = GetParam();
  // Every row starts from the same date, so the caption check after the timer shows that the date
  // timer alone rewrote it.
  ClockScreen s(1920, 1080, {2026, 12, 13});
  EXPECT_EQ(s.frm->Label1->Caption(), QStringLiteral("2026/12/13"));
  s.fake.clock.Set(row.year, row.month, row.day);
  s.frm->Timer3_Timer();
  EXPECT_EQ(s.frm->Label1->Caption(), QString::fromLatin1(row.text));
}

INSTANTIATE_TEST_SUITE_P(Dates, DateText,
                         ::testing::Values(DateTextRow{2025, 1, 5, "2025/01/05"}, DateTextRow{2024, 5, 7, "2024/05/07"},
                                           DateTextRow{2030, 11, 30, "2030/11/30"},
                                           DateTextRow{999, 9, 9, "0999/09/09"}));

TEST(DateText, FollowsTheDateAcrossMidnight) {
  // The Wednesday picture is Image7, as in the row for 16 December, and the Thursday picture is
  // Image8.
  ClockScreen s(1920, 1080, {2025, 12, 31, 23, 59, 59.6});  // a Wednesday
  EXPECT_EQ(s.frm->Label1->Caption(), QStringLiteral("2025/12/31"));
  EXPECT_EQ(s.frm->iod->Picture(), s.frm->Image7->Picture());
  s.fake.clock.Set(2026, 1, 1, 0, 0, 0.6);  // a Thursday
  s.frm->Timer3_Timer();
  EXPECT_EQ(s.frm->Label1->Caption(), QStringLiteral("2026/01/01"));
  EXPECT_EQ(s.frm->dn->Text(), QStringLiteral("5"));
  EXPECT_EQ(s.frm->iod->Picture(), s.frm->Image8->Picture());
}

// A clock whose every reading is the next one of a list.
class SteppingClock : public IClock {
 public:
  explicit SteppingClock(std::deque<DateTimeReading> readings) : readings_(std::move(readings)) {}
  // Each reading is removed once it is returned, except the last, which repeats from then on. The
  // deque is mutable because Now is const.
  DateTimeReading Now() const override {
    DateTimeReading r = readings_.front();
    if (readings_.size() > 1) readings_.pop_front();
    return r;
  }

 private:
  mutable std::deque<DateTimeReading> readings_;
};

TEST(DateText, OneReadingPerTickNeverMixesTwoDates) {
  App();
  const DateTimeReading beforeMidnight{6, 2025, 1, 31, 86399.9};  // Friday 31 January
  const DateTimeReading afterMidnight{7, 2025, 2, 1, 0.1};        // Saturday 1 February
  test::FakeScreen screen(1920, 1080);
  test::FakeCursorDisplay cursor;
  test::FakeProcessControl process;
  // Two readings on each side of midnight. If Load or a tick read the clock twice, a caption and
  // its weekday could come from different readings, and the checks below would fail.
  SteppingClock clock({beforeMidnight, beforeMidnight, afterMidnight, afterMidnight});
  MainFrm frm(Runtime{clock, screen, cursor, process}, MainFrm::ShowMode::Normal);
  frm.Load();  // first reading
  EXPECT_EQ(frm.Label1->Caption(), QStringLiteral("2025/01/31"));
  EXPECT_FALSE(frm.Image1->Visible());
  frm.Timer3_Timer();  // second reading: still the 31st, whatever comes next
  EXPECT_EQ(frm.Label1->Caption(), QStringLiteral("2025/01/31"));
  EXPECT_EQ(frm.dn->Text(), QStringLiteral("6"));
  // Friday is weekday 6, shown by Image9; Saturday, weekday 7, uses Image3.
  EXPECT_EQ(frm.iod->Picture(), frm.Image9->Picture());
  frm.Timer3_Timer();
  EXPECT_EQ(frm.Label1->Caption(), QStringLiteral("2025/02/01"));
  EXPECT_EQ(frm.dn->Text(), QStringLiteral("7"));
  EXPECT_EQ(frm.iod->Picture(), frm.Image3->Picture());
}

}  // namespace
}  // namespace qm::clocktest
