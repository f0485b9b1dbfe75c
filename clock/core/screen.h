// The clock screen's handlers, written against the neutral forms of
// host/forms.h: start-up and layout, the hand and date ticks, the weekday
// picture, the mouse-move count and the end. A face creates the controls
// from the form description and routes its events here.
#pragma once

#include <array>

#include "host/forms.h"
#include "host/runtime.h"

namespace qm::clockcore {

// The controls the handlers touch, by their role on the form.
struct ScreenControls {
  face::Form& form;
  face::TextBox& weekdayField;  // dn
  face::TextBox& moveCounter;   // Text1
  face::Timer& handTimer;       // Timer1
  face::Image& weekdayImage;    // iod
  // The hidden weekday sources by weekday, 1 Sunday .. 7 Saturday; [0] unused.
  std::array<face::Image*, 8> weekdaySources;
  face::Image& banner;                         // Image1
  face::Label& date;                           // Label1
  face::Shape& dateFrame;                      // Shape1
  face::WindowedControl& animation;            // uc
  face::ControlArray<face::Image>& hotspots;   // Image2
  face::ControlArray<face::Line>& secondHand;  // Line3
  face::ControlArray<face::Line>& minuteHand;  // Line2
  face::ControlArray<face::Line>& hourHand;    // Line1
  face::ControlArray<face::Shape>& ticks;      // Shape4
};

class ScreenLogic {
 public:
  ScreenLogic(const ScreenControls& controls, Runtime runtime) : c_(controls), runtime_(runtime) {}

  bool Ended() const { return c_.form.Halted(); }
  // Form_Initialize, before any control exists: the cursor goes.
  static void Initialize(Runtime runtime);
  // Form_Load: state fields, weekday, date, banner rule, size, layout, show.
  void Load();
  // Sizes the form to the screen again and places every control as start-up
  // does; the banner keeps the visibility start-up gave it.
  void Relayout();
  void HandTick();        // Timer1
  void DateTick();        // Timer3
  void WeekdayChanged();  // dn's change
  // A counted mouse move; the eleventh ends.
  void CountMove();
  // A click or a key: the cursor comes back and the program ends at once.
  void End();

 private:
  void ShowDate(const DateTimeReading& now);
  void Place(bool showBanner);

  ScreenControls c_;
  Runtime runtime_;
};

}  // namespace qm::clockcore
