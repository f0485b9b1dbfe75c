// The clock screen's rules on text and numbers: the date and weekday shown,
// the banner day, and the mouse-move counter that ends the screen.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::clockcore {

// The date as shown: yyyy/mm/dd, zero-padded.
std::string DateText(int year, int month, int day);

// The weekday field's text for a weekday number (1 Sunday .. 7 Saturday).
std::string WeekdayText(int weekday);
// The weekday whose picture a weekday field's text selects; none for any
// text other than "1" to "7", which leaves the picture as it is.
std::optional<int> WeekdayShown(std::string_view weekdayText);

// The banner is shown when the day of the month is a multiple of 6; the
// rule is read once, at start-up.
bool BannerDay(int dayOfMonth);

// The leading number of a text, as the counter field is read: blanks, an
// optional sign, digits with at most one decimal point; 0 when none.
double LeadingNumber(std::string_view text);

// The mouse-move counter held as text, "0" at start-up and never reset.
// Each counted move writes the next text; the move after which the counter
// reads more than 10 (the eleventh from "0") ends the screen.
inline constexpr double kMovesAllowed = 10;
inline constexpr const char* kCounterStart = "0";
std::string CountedMove(std::string_view counterText);
bool CounterEnds(std::string_view counterText);

}  // namespace qm::clockcore
