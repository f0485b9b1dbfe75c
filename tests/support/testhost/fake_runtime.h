// Hand-driven stand-ins for the runtime services, for tests.
#pragma once

#include "host/runtime.h"

namespace qm::test {

class FakeClock : public IClock {
 public:
  DateTimeReading Now() const override {
    ++reads;
    return reading;
  }
  // Sets the reading from calendar parts; the weekday is computed.
  void Set(int year, int month, int day, int hour = 0, int minute = 0, double second = 0.0) {
    reading.year = year;
    reading.month = month;
    reading.day = day;
    reading.weekday = WeekdayOf(year, month, day);
    reading.secondsSinceMidnight = hour * 3600.0 + minute * 60.0 + second;
  }
  // Sunday = 1 .. Saturday = 7 (Sakamoto's rule).
  static int WeekdayOf(int y, int m, int d) {
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 3) y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + offsets[m - 1] + d) % 7 + 1;
  }

  DateTimeReading reading;
  mutable int reads = 0;
};

class FakeScreen : public IScreen {
 public:
  FakeScreen(int widthPx = 1920, int heightPx = 1080) { SetPixels(widthPx, heightPx); }
  void SetPixels(int widthPx, int heightPx) {
    widthTwips = widthPx * 15;
    heightTwips = heightPx * 15;
  }
  int WidthTwips() const override { return widthTwips; }
  int HeightTwips() const override { return heightTwips; }

  int widthTwips = 0;
  int heightTwips = 0;
};

class FakeCursorDisplay : public ICursorDisplay {
 public:
  int ShowCursor(bool show) override {
    count += show ? 1 : -1;
    return count;
  }
  int count = 0;
};

// Records the end instead of ending the test process; the form stops its
// handlers and timers itself once this returns.
class FakeProcessControl : public IProcessControl {
 public:
  void EndNow() override { ++endCalls; }
  bool ended() const { return endCalls > 0; }
  int endCalls = 0;
};

struct FakeRuntime {
  FakeClock clock;
  FakeScreen screen;
  FakeCursorDisplay cursor;
  FakeProcessControl process;
  Runtime runtime() { return Runtime{clock, screen, cursor, process}; }
};

}  // namespace qm::test
