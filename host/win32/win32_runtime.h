// The clock screen's host services on Windows: the local clock, a screen of
// a given size (each monitor's form has its own), the cursor's display count
// and the immediate end of the process.
#pragma once

#include "host/runtime.h"

namespace qm::win32 {

class Win32Clock final : public IClock {
 public:
  DateTimeReading Now() const override;
};

// A screen of the size it is given, in pixels.
class SizedScreen final : public IScreen {
 public:
  SizedScreen(int widthPx, int heightPx) : width_(widthPx), height_(heightPx) {}
  int WidthTwips() const override { return width_ * 15; }
  int HeightTwips() const override { return height_ * 15; }

 private:
  int width_;
  int height_;
};

class Win32Cursor final : public ICursorDisplay {
 public:
  int ShowCursor(bool show) override;
};

// Ends the process with exit code 0; does not return.
class Win32Process final : public IProcessControl {
 public:
  void EndNow() override;
};

}  // namespace qm::win32
