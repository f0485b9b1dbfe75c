// The runtime services on the real system, through Qt.
#pragma once

#include <cstdint>

#include "host/runtime.h"

namespace qm {

// The local clock. Reading the zone costs a look at the system's zone data
// (a file check on every call); the zone's offset from UTC is therefore
// kept for the rest of the UTC minute it was read in. Offsets change on
// whole minutes, so readings equal a fresh read of the zone, except that a
// zone set anew shows from the next minute on. A jump of the wall clock
// leaves that minute and reads the zone again. One thread only.
class QtClock : public IClock {
 public:
  DateTimeReading Now() const override;
  // The reading at an instant (milliseconds since the epoch, UTC).
  DateTimeReading At(int64_t utcMs) const;

 private:
  mutable int64_t zoneFrom_ = 0;   // the UTC minute the offset holds for
  mutable int64_t zoneUntil_ = 0;  // (empty: none read yet)
  mutable int zoneOffsetS_ = 0;
};

// The primary screen, as Qt reports it.
class QtScreen : public IScreen {
 public:
  int WidthTwips() const override;
  int HeightTwips() const override;
};

// A display count that starts at 0; below 0 the application shows a blank
// cursor over all of its windows.
class QtCursorDisplay : public ICursorDisplay {
 public:
  ~QtCursorDisplay() override;
  int ShowCursor(bool show) override;
  int count() const { return count_; }

 private:
  int count_ = 0;
  bool blanked_ = false;
};

class QtProcessControl : public IProcessControl {
 public:
  [[noreturn]] void EndNow() override;
};

struct QtRuntime {
  QtClock clock;
  QtScreen screen;
  QtCursorDisplay cursor;
  QtProcessControl process;
  Runtime runtime() { return Runtime{clock, screen, cursor, process}; }
};

}  // namespace qm
