/*
 * Turns a time of day into the three hands' end points around (120, 120), and into the wait until
 * the next whole second.
 */
#include "clock/core/hands.h"

#include <algorithm>
#include <cmath>

namespace qm::clockcore {

HandLineSet HandLines(double secondsSinceMidnight) {
  const auto t = static_cast<long long>(std::floor(secondsSinceMidnight));
  HandLineSet lines;

  // Twelve hours are 43200 s, so the hour hand moves every second: at 3:00, h = 10800 gives theta
  // 0 and the end (180, 120).
  const long long h = t % 43200;
  double theta = static_cast<double>(2 * h) * kPi / 43200 - kHalfPi;
  lines.hour = {120, 120, static_cast<float>(60 * std::cos(theta) + 120),
                static_cast<float>(60 * std::sin(theta) + 120)};

  const long long m = (t / 60) % 60;
  theta = static_cast<double>(2 * m) * kPi / 60 - kHalfPi;
  lines.minute = {120, 120, static_cast<float>(90 * std::cos(theta) + 120),
                  static_cast<float>(90 * std::sin(theta) + 120)};

  const long long s = t % 60;
  theta = static_cast<double>(2 * s) * kPi / 60 - kHalfPi;
  // The second hand starts 15 pixels behind the centre, on the side opposite its tip.
  lines.second = {static_cast<float>(120 - 15 * std::cos(theta)), static_cast<float>(120 - 15 * std::sin(theta)),
                  static_cast<float>(90 * std::cos(theta) + 120), static_cast<float>(90 * std::sin(theta) + 120)};
  return lines;
}

int MsToNextSecond(double secondsSinceMidnight) {
  const double ms = (secondsSinceMidnight - std::floor(secondsSinceMidnight)) * 1000;
  // A reading of 12.3456 gives 654; a fraction that rounds to 1000 is clamped to 999, so the
  // result is 1, never 0.
  return 1000 - std::clamp(static_cast<int>(std::lround(ms)), 0, 999);
}

}  // namespace qm::clockcore
