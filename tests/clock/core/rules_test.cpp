// The date text, the weekday and banner rules, the counter field's number
// and the eleventh move; plain, without a form.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "clock/core/rules.h"

namespace qm::clockcore {
namespace {

// One expected result per calendar date: the text DateText must produce and whether BannerDay is
// true for that day number.
struct DateRow {
  int year, month, day;
  const char* text;
  bool banner;
};

// The rows cross a leap day, month ends and a year end; among them the banner is true only for
// days 6, 12, 18, 24 and 30, so 25, 31 and the 1st are the checks on either side. Years pad to
// four digits, so 999 gives "0999", while 10000 keeps all five.
TEST(DateAndBanner, OverMonthAndYearEndsAndLeapDays) {
  const DateRow rows[] = {
      {2024, 2, 28, "2024/02/28", false},    {2024, 2, 29, "2024/02/29", false},  // leap day
      {2024, 3, 1, "2024/03/01", false},     {2023, 2, 28, "2023/02/28", false}, {2000, 2, 29, "2000/02/29", false},
      {2024, 4, 30, "2024/04/30", true},                                          // 30th: banner
      {2024, 5, 1, "2024/05/01", false},     {2024, 5, 31, "2024/05/31", false},  // 31st: none
      {2024, 6, 6, "2024/06/06", true},      {2024, 6, 12, "2024/06/12", true},  {2024, 6, 18, "2024/06/18", true},
      {2024, 6, 24, "2024/06/24", true},     {2024, 6, 25, "2024/06/25", false}, {2024, 12, 31, "2024/12/31", false},
      {2025, 1, 1, "2025/01/01", false},     {2025, 1, 5, "2025/01/05", false},  {999, 9, 9, "0999/09/09", false},
      {10000, 10, 10, "10000/10/10", false},
  };
  for (const DateRow& row : rows) {
    EXPECT_EQ(DateText(row.year, row.month, row.day), row.text);
    // BannerDay takes only the day number, so the same day in any month gives the same answer.
    EXPECT_EQ(BannerDay(row.day), row.banner) << row.text;
  }
}

TEST(Weekday, EachNumberSelectsItsOwnPicture) {
  for (int weekday = 1; weekday <= 7; ++weekday) {
    const std::string text = WeekdayText(weekday);
    // WeekdayText writes the number as a single digit, and WeekdayShown must read that text back
    // to the same number.
    EXPECT_EQ(text, std::string(1, static_cast<char>('0' + weekday)));
    EXPECT_EQ(WeekdayShown(text), weekday);
  }
}

TEST(Weekday, AnyOtherTextLeavesThePicture) {
  // Any text WeekdayShown does not accept, whether out of range, padded, signed or with a leading
  // zero, gives no value, which the screen takes as leaving the picture as it is.
  for (const char* text : {"", "0", "8", "07", " 7", "7 ", "x", "-1", "1.0"})
    EXPECT_FALSE(WeekdayShown(text).has_value()) << '"' << text << '"';
}

struct NumberRow {
  const char* text;
  double value;
};

TEST(LeadingNumber, ReadsTheNumberAtTheStartOfTheText) {
  // Per these rows, leading spaces and tabs are skipped, one optional sign and one decimal point
  // are read, an exponent is not ("1e5" gives 1), and text with no digits in that place gives 0.
  const NumberRow rows[] = {{"", 0},       {"0", 0},       {"10", 10},      {"7abc", 7},   {" 3", 3},
                            {"\t 42", 42}, {"abc", 0},     {"-2", -2},      {"1.5x", 1.5}, {"+4", 4},
                            {"12.", 12},   {".5", 0.5},    {"-.25", -0.25}, {"+-5", 0},    {"-", 0},
                            {".", 0},      {"1.2.3", 1.2}, {"3 4", 3},      {"1e5", 1},    {"007", 7}};
  for (const NumberRow& row : rows) EXPECT_EQ(LeadingNumber(row.text), row.value) << '"' << row.text << '"';
}

TEST(LeadingNumber, TooManyDigitsReadAsInfinity) {
  // Four hundred nines overflow a double, so the result is HUGE_VAL with the sign of the text.
  const std::string huge(400, '9');
  EXPECT_EQ(LeadingNumber(huge), HUGE_VAL);
  EXPECT_EQ(LeadingNumber("-" + huge), -HUGE_VAL);
}

TEST(MoveCounter, TheEleventhMoveFromStartUpEnds) {
  // From kCounterStart, moves one to ten give "1" to "10" and none of them ends; only the eleventh
  // move, giving "11", ends.
  std::string counter = kCounterStart;
  for (int move = 1; move <= 10; ++move) {
    counter = CountedMove(counter);
    EXPECT_EQ(counter, std::to_string(move));
    EXPECT_FALSE(CounterEnds(counter)) << "move " << move;
  }
  counter = CountedMove(counter);
  EXPECT_EQ(counter, "11");
  EXPECT_TRUE(CounterEnds(counter));
}

struct CountRow {
  const char* before;
  const char* after;
  bool ends;
};

TEST(MoveCounter, CountsFromWhateverNumberTheTextStartsWith) {
  // CountedMove adds one to the leading number and writes back only the number, so "7abc" becomes
  // "8". In these rows CounterEnds is true exactly when the new number is above 10, which is why
  // "9.5" ends but "9" does not.
  const CountRow rows[] = {{"", "1", false},
                           {"abc", "1", false},
                           {"9", "10", false},
                           {"10", "11", true},
                           {"9.5", "10.5", true},
                           {"7abc", "8", false},
                           {"-3", "-2", false},
                           {"99", "100", true},
                           // Past fifteen significant digits the shortest text takes an exponent, whose
                           // leading number reads 1 again.
                           {"999999999999999", "1e+15", false}};
  for (const CountRow& row : rows) {
    const std::string after = CountedMove(row.before);
    EXPECT_EQ(after, row.after) << row.before;
    EXPECT_EQ(CounterEnds(after), row.ends) << row.before;
  }
}

}  // namespace
}  // namespace qm::clockcore
