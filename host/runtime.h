// The services the clock screen takes from its host: the date and time of
// day, the screen size, the cursor display count and the immediate end.
#pragma once

namespace qm {

// One reading of the local clock; every field comes from the same instant.
struct DateTimeReading {
  int weekday = 1;  // Sunday = 1 .. Saturday = 7
  int year = 1970;
  int month = 1;                      // 1..12
  int day = 1;                        // 1..31
  double secondsSinceMidnight = 0.0;  // 0 <= s < 86400, with fractions
};

class IClock {
 public:
  virtual ~IClock() = default;
  virtual DateTimeReading Now() const = 0;
};

class IScreen {
 public:
  virtual ~IScreen() = default;
  // Size of the primary screen in twips (15 per pixel).
  virtual int WidthTwips() const = 0;
  virtual int HeightTwips() const = 0;
};

class ICursorDisplay {
 public:
  virtual ~ICursorDisplay() = default;
  // Raises (show) or lowers the display count by one and returns the new
  // count; the cursor is visible while the count is 0 or more.
  virtual int ShowCursor(bool show) = 0;
};

class IProcessControl {
 public:
  virtual ~IProcessControl() = default;
  // Ends the program at once: no unload handler, no pending timer tick.
  // The real service does not return.
  virtual void EndNow() = 0;
};

// The services bundled for a form; the objects outlive the form.
struct Runtime {
  IClock& clock;
  IScreen& screen;
  ICursorDisplay& cursor;
  IProcessControl& process;
};

}  // namespace qm
