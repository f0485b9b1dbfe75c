// The runtime services on the real system, through Qt.
#pragma once

#include "host/runtime.h"

namespace qm {

class QtClock : public IClock {
 public:
  DateTimeReading Now() const override;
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
