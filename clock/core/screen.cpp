#include "clock/core/screen.h"

#include "clock/core/hands.h"
#include "clock/core/layout.h"
#include "clock/core/rules.h"

namespace qm::clockcore {

namespace {

void SetEnds(face::Line& line, const LineEnds& ends) {
  line.SetX1(ends.x1);
  line.SetY1(ends.y1);
  line.SetX2(ends.x2);
  line.SetY2(ends.y2);
}

}  // namespace

void ScreenLogic::Initialize(Runtime runtime) { runtime.cursor.ShowCursor(false); }

void ScreenLogic::Load() {
  runtime_.cursor.ShowCursor(false);
  c_.moveCounter.SetText(kCounterStart);

  // One reading for the weekday, the date and the banner rule, so that a
  // start at midnight cannot mix two days.
  const DateTimeReading today = runtime_.clock.Now();
  c_.weekdayField.SetText(WeekdayText(today.weekday));
  c_.banner.SetVisible(false);
  c_.form.SetOuterSizeTwips(runtime_.screen.WidthTwips(), runtime_.screen.HeightTwips());
  c_.date.SetCaption(DateText(today.year, today.month, today.day));

  Place(BannerDay(today.day));

  // The colour key of the original has no effect on a window without a
  // layered style, so there is nothing to set here.
  c_.form.Show();
}

void ScreenLogic::Relayout() {
  c_.form.SetOuterSizeTwips(runtime_.screen.WidthTwips(), runtime_.screen.HeightTwips());
  Place(c_.banner.Visible());
}

void ScreenLogic::Place(bool showBanner) {
  const double sw = c_.form.ScaleWidth();
  const double sh = c_.form.ScaleHeight();
  const ScreenLayout l = LayoutScreen({sw,
                                       sh,
                                       {c_.banner.Width(), c_.banner.Height()},
                                       {c_.date.Width(), c_.date.Height()},
                                       {c_.weekdayImage.Width(), c_.weekdayImage.Height()}});
  if (showBanner) {
    c_.banner.SetLeft(l.banner.left);
    c_.banner.SetTop(l.banner.top);
    c_.banner.SetVisible(true);
  }

  // Each size is set on its own and the width read back, as the control
  // may resize itself on each.
  face::WindowedControl& uc = c_.animation;
  uc.Resize(l.animation.width, uc.Height());
  uc.Resize(uc.Width(), l.animation.height);
  uc.Move(CentredAnimationLeft(sw, uc.Width()), uc.Y());
  uc.Move(uc.X(), l.animation.top);

  c_.date.SetTop(l.dateLabel.top);
  c_.date.SetLeft(l.dateLabel.left);

  c_.dateFrame.SetLeft(l.dateFrame.left);
  c_.dateFrame.SetTop(l.dateFrame.top);
  c_.dateFrame.SetHeight(l.dateFrame.height);
  c_.dateFrame.SetWidth(l.dateFrame.width);

  c_.weekdayImage.SetTop(l.weekdayImage.top);
  c_.weekdayImage.SetLeft(l.weekdayImage.left);

  for (const TickPlace& t : l.ticks) {
    face::Shape& tick = c_.ticks(t.index);
    tick.SetLeft(t.place.left);
    tick.SetTop(t.place.top);
    tick.SetBorderColor({0, 0, 0});
  }
  for (const HotspotPlace& h : l.hotspots) {
    c_.hotspots(h.index).SetLeft(h.place.left);
    c_.hotspots(h.index).SetTop(h.place.top);
  }
}

void ScreenLogic::HandTick() {
  if (Ended()) return;
  const double now = runtime_.clock.Now().secondsSinceMidnight;
  const HandLineSet hands = HandLines(now);
  for (int k = 0; k <= 1; ++k) {
    SetEnds(c_.hourHand(k), hands.hour);
    SetEnds(c_.minuteHand(k), hands.minute);
    SetEnds(c_.secondHand(k), hands.second);
  }
  // The hands read whole seconds, so nothing can change before the next
  // one: the timer sleeps until just past it instead of waking every 10 ms.
  c_.handTimer.DelayNextTick(MsToNextSecond(now) + kTickPastSecondMs);
}

void ScreenLogic::DateTick() {
  if (Ended()) return;
  // One reading per tick: the weekday and the date text always agree.
  ShowDate(runtime_.clock.Now());
}

void ScreenLogic::ShowDate(const DateTimeReading& now) {
  c_.weekdayField.SetText(WeekdayText(now.weekday));
  c_.date.SetCaption(DateText(now.year, now.month, now.day));
}

void ScreenLogic::WeekdayChanged() {
  const std::optional<int> weekday = WeekdayShown(c_.weekdayField.Text());
  if (!weekday) return;
  if (const face::Image* source = c_.weekdaySources[static_cast<std::size_t>(*weekday)])
    c_.weekdayImage.SharePictureOf(*source);
}

void ScreenLogic::CountMove() {
  if (Ended()) return;
  c_.moveCounter.SetText(CountedMove(c_.moveCounter.Text()));
  if (CounterEnds(c_.moveCounter.Text())) End();
}

void ScreenLogic::End() {
  if (Ended()) return;
  runtime_.cursor.ShowCursor(true);
  runtime_.process.EndNow();
  c_.form.Halt();
}

}  // namespace qm::clockcore
