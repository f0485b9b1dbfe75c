/*
 * Implements the date, weekday, banner and mouse-move counter rules that the screen handlers call,
 * as plain text and number functions.
 */
#include "clock/core/rules.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace qm::clockcore {

std::string DateText(int year, int month, int day) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", year, month, day);
  return text;
}

std::string WeekdayText(int weekday) { return std::to_string(weekday); }

std::optional<int> WeekdayShown(std::string_view weekdayText) {
  // Only a single digit from 1 to 7 counts, so "07", " 3" and "8" all give none.
  if (weekdayText.size() == 1 && weekdayText[0] >= '1' && weekdayText[0] <= '7') return weekdayText[0] - '0';
  return std::nullopt;
}

// The banner days are 6, 12, 18, 24 and 30.
bool BannerDay(int dayOfMonth) { return dayOfMonth % 6 == 0; }

double LeadingNumber(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  std::size_t start = 0;
  std::size_t end = 0;
  // "  +12.5abc" keeps "+12.5": end counts the sign, the digits stop at 'a', and start skips the
  // plus, so 12.5 is read.
  if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
  // The parser below takes a minus but no plus.
  if (end == 1 && text[0] == '+') start = 1;
  bool point = false;
  int digits = 0;
  for (; end < text.size(); ++end) {
    if (text[end] >= '0' && text[end] <= '9') {
      ++digits;
    } else if (text[end] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // A lone sign or point, or text with no number at all, reads as 0.
  if (digits == 0) return 0.0;
  double value = 0.0;
  const char* first = text.data() + start;
  const auto [ptr, ec] = std::from_chars(first, text.data() + end, value);
  // Too many digits for a double read as an infinity.
  if (ec == std::errc::result_out_of_range) return text[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  return value;
}

std::string CountedMove(std::string_view counterText) {
  char text[64];
  // %.15g writes whole counts with no point: "0" becomes "1" and "9" becomes "10", and text with
  // no number starts again at "1".
  std::snprintf(text, sizeof text, "%.15g", LeadingNumber(counterText) + 1);
  return text;
}

bool CounterEnds(std::string_view counterText) { return LeadingNumber(counterText) > kMovesAllowed; }

}  // namespace qm::clockcore
