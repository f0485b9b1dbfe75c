// The three hands of the 12-hour dial and the hand timer's pace.
#pragma once

namespace qm::clockcore {

// Angles are radians from the positive x axis, clockwise on the screen, with
// pi and pi/2 written to ten digits as the clock has always used them.
inline constexpr double kPi = 3.141592654;
inline constexpr double kHalfPi = 1.570796327;

struct LineEnds {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct HandLineSet {
  LineEnds hour;
  LineEnds minute;
  LineEnds second;
};

// The hands' end points for a time of day; fractions of a second are
// dropped, so every reading within one second gives the same lines.
HandLineSet HandLines(double secondsSinceMidnight);

// How long after a whole second the hand timer's tick comes.
inline constexpr int kTickPastSecondMs = 1;
// Milliseconds from a reading to the next whole second (1..1000).
int MsToNextSecond(double secondsSinceMidnight);

}  // namespace qm::clockcore
