// The clock screen's handlers over a second, plain implementation of the
// neutral forms: start-up and layout, the ticks, the weekday picture and the
// eleventh move, with no window system at all.
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clock/core/form_description.h"
#include "clock/core/hands.h"
#include "clock/core/layout.h"
#include "clock/core/screen.h"

namespace qm::clockcore {
namespace {

// Base for the plain controls: visibility and the box are public fields, so tests can set and read
// them directly. Every control starts visible, at zero size.
template <class Base>
class PlainBox : public Base {
 public:
  bool Visible() const override { return visible; }
  void SetVisible(bool v) override { visible = v; }
  float Left() const override { return left; }
  float Top() const override { return top; }
  float Width() const override { return width; }
  float Height() const override { return height; }
  void SetLeft(float v) override { left = v; }
  void SetTop(float v) override { top = v; }
  void SetWidth(float v) override { width = v; }
  void SetHeight(float v) override { height = v; }
  bool visible = true;
  float left = 0, top = 0, width = 0, height = 0;
};

// Pictures are numbers here; an image takes the size of the picture it shows.
class PlainImage final : public PlainBox<face::Image> {
 public:
  void SharePictureOf(const face::Image& source) override {
    // Casting the reference throws std::bad_cast if the source is not a PlainImage. Copying the
    // size as well as the picture number is what lets a test tell that the weekday picture was
    // shared.
    const auto& s = dynamic_cast<const PlainImage&>(source);
    picture = s.picture;
    width = s.width;
    height = s.height;
  }
  int picture = 0;
};

class PlainLabel final : public PlainBox<face::Label> {
 public:
  std::string Caption() const override { return caption; }
  void SetCaption(std::string_view c) override { caption = c; }
  std::string caption;
};

class PlainShape final : public PlainBox<face::Shape> {
 public:
  void SetBorderColor(face::Color c) override { border = c; }
  // The border starts at a non-black colour, so the start-up test can see that the screen set
  // every tick's border to black.
  face::Color border{1, 2, 3};
};

class PlainLine final : public face::Line {
 public:
  float X1() const override { return ends.x1; }
  float Y1() const override { return ends.y1; }
  float X2() const override { return ends.x2; }
  float Y2() const override { return ends.y2; }
  void SetX1(float v) override { ends.x1 = v; }
  void SetY1(float v) override { ends.y1 = v; }
  void SetX2(float v) override { ends.x2 = v; }
  void SetY2(float v) override { ends.y2 = v; }
  LineEnds ends;
};

class PlainTextBox final : public face::TextBox {
 public:
  std::string Text() const override { return text; }
  // Like a real change event, onChange runs only when the text actually differs. Setting the
  // weekday to the same number therefore does not rerun WeekdayChanged.
  void SetText(std::string_view t) override {
    if (text == t) return;
    text = t;
    if (onChange) onChange();
  }
  std::string text;
  std::function<void()> onChange;
};

class PlainTimer final : public face::Timer {
 public:
  // Only the last delay asked for is kept, so a test can check the wait the most recent hand tick
  // set, or reset it to see whether a tick ran.
  void DelayNextTick(int ms) override { delayMs = ms; }
  int delayMs = 0;
};

class PlainWindowed final : public face::WindowedControl {
 public:
  int X() const override { return box.left; }
  int Y() const override { return box.top; }
  int Width() const override { return box.width; }
  int Height() const override { return box.height; }
  void Resize(int w, int h) override { box.width = w, box.height = h; }
  void Move(int x, int y) override { box.left = x, box.top = y; }
  PixelBox box;
};

class PlainForm final : public face::Form {
 public:
  // The inner size in pixels is taken straight from the stored outer twips, so this form has no
  // border or caption to subtract.
  float ScaleWidth() const override { return static_cast<float>(widthTwips / kTwipsPerPixel); }
  float ScaleHeight() const override { return static_cast<float>(heightTwips / kTwipsPerPixel); }
  void SetOuterSizeTwips(int w, int h) override { widthTwips = w, heightTwips = h; }
  void Show() override { ++shown; }
  void Halt() override { halted = true; }
  bool Halted() const override { return halted; }
  int widthTwips = 0, heightTwips = 0, shown = 0;
  bool halted = false;
};

// A single object serves as clock, screen, cursor display and process control. cursor is the
// running sum of ShowCursor calls (+1 to show, -1 to hide) and is also returned; ends counts
// EndNow calls. The screen size is held in pixels and reported in twips.
struct PlainRuntime : IClock, IScreen, ICursorDisplay, IProcessControl {
  DateTimeReading Now() const override { return now; }
  int WidthTwips() const override { return width * kTwipsPerPixel; }
  int HeightTwips() const override { return height * kTwipsPerPixel; }
  int ShowCursor(bool show) override { return cursor += show ? 1 : -1; }
  void EndNow() override { ++ends; }
  DateTimeReading now;
  int width = 1920, height = 1080, cursor = 0, ends = 0;
};

// The clock screen, made from the form description.
struct PlainScreen {
  // The clock is set before anything reads it. Each source image k (1 to 7) holds picture number k
  // at 90 x 40, and slot 0 stays unused. The banner and date label get the same sizes InputFor in
  // the layout tests uses, so the expected layout can be recomputed from them.
  explicit PlainScreen(DateTimeReading now) {
    rt.now = now;
    for (int weekday = 1; weekday <= 7; ++weekday) {
      sources[static_cast<std::size_t>(weekday)].picture = weekday;
      sources[static_cast<std::size_t>(weekday)].width = 90;
      sources[static_cast<std::size_t>(weekday)].height = 40;
    }
    banner.width = 500;
    banner.height = 155;
    date.width = PxFromTwips(form::kDateLabel.box.width);
    date.height = PxFromTwips(form::kDateLabel.box.height);
    // A deque keeps references to earlier elements valid when emplace_back adds another, so each
    // hotspot can be registered the moment it is created.
    for (const HotspotSpec& h : form::kHotspots) hotspotArray.Add(h.index, hotspots.emplace_back());
    // Each hand has two lines: elements 0 and 1 of lines are the second hand, 2 and 3 the minute
    // hand, 4 and 5 the hour hand.
    for (int k = 0; k <= 1; ++k) {
      secondArray.Add(k, lines[static_cast<std::size_t>(k)]);
      minuteArray.Add(k, lines[static_cast<std::size_t>(k + 2)]);
      hourArray.Add(k, lines[static_cast<std::size_t>(k + 4)]);
    }
    for (int i = 0; i < form::kTickCount; ++i) tickArray.Add(i, ticks[static_cast<std::size_t>(i)]);
    std::array<face::Image*, 8> bySource{};
    // The table is indexed by weekday number, so slot 0 stays null.
    for (std::size_t i = 1; i <= 7; ++i) bySource[i] = &sources[i];
    logic = std::make_unique<ScreenLogic>(
        ScreenControls{form, dn, counter, handTimer, weekdayImage, bySource, banner, date, frame, animation,
                       hotspotArray, secondArray, minuteArray, hourArray, tickArray},
        Runtime{rt, rt, rt, rt});
    // The change handler is attached before Initialize and Load, so the weekday that Load writes
    // into dn already selects the picture through WeekdayChanged.
    dn.onChange = [this] { logic->WeekdayChanged(); };
    ScreenLogic::Initialize(Runtime{rt, rt, rt, rt});
    logic->Load();
  }

  PlainRuntime rt;
  PlainForm form;
  PlainTextBox dn, counter;
  PlainTimer handTimer;
  PlainImage weekdayImage, banner;
  std::array<PlainImage, 8> sources;
  PlainLabel date;
  PlainShape frame;
  PlainWindowed animation;
  std::deque<PlainImage> hotspots;
  std::array<PlainLine, 6> lines;
  std::array<PlainShape, 60> ticks;
  face::ControlArray<face::Image> hotspotArray;
  face::ControlArray<face::Line> secondArray, minuteArray, hourArray;
  face::ControlArray<face::Shape> tickArray;
  // Declared last, so it is destroyed first, before the controls and runtime it holds references
  // to.
  std::unique_ptr<ScreenLogic> logic;
};

// Saturday 12 December 2026, a banner day, at 10:08:30.25; the quarter second leaves 750 ms to the
// next whole second.
constexpr DateTimeReading kSaturdayBannerDay{7, 2026, 12, 12, 10 * 3600 + 8 * 60 + 30.25};
// Sunday 13 December 2026, not a banner day, at exactly 03:00:00.
constexpr DateTimeReading kSunday{1, 2026, 12, 13, 3 * 3600};

TEST(ScreenLogic, StartUpSetsStatePlacesEverythingAndShows) {
  PlainScreen s(kSaturdayBannerDay);
  EXPECT_EQ(s.rt.cursor, -2);  // initialize and load each hide it once
  EXPECT_EQ(s.counter.text, "0");
  EXPECT_EQ(s.dn.text, "7");
  EXPECT_EQ(s.weekdayImage.picture, 7);
  EXPECT_EQ(s.date.caption, "2026/12/12");
  EXPECT_EQ(s.form.shown, 1);

  // The expected layout is recomputed from the same sizes the screen's controls had, for the
  // default 1920 x 1080 screen.
  const ScreenLayout l = LayoutScreen({1920, 1080, {500, 155}, {s.date.width, s.date.height}, {90, 40}});
  EXPECT_TRUE(s.banner.visible);
  EXPECT_EQ(s.banner.left, l.banner.left);
  EXPECT_EQ(s.banner.top, l.banner.top);
  // These are the full-HD values of the layout tests: 20 % of 1920 is 384, and 60 % is 1152.
  EXPECT_EQ(s.animation.box.left, 384);
  EXPECT_EQ(s.animation.box.top, 200);
  EXPECT_EQ(s.animation.box.width, 1152);
  EXPECT_EQ(s.animation.box.height, 748);
  EXPECT_EQ(s.date.left, l.dateLabel.left);
  EXPECT_EQ(s.date.top, l.dateLabel.top);
  EXPECT_EQ(s.frame.left, l.dateFrame.left);
  EXPECT_EQ(s.frame.top, l.dateFrame.top);
  EXPECT_EQ(s.weekdayImage.left, l.weekdayImage.left);
  EXPECT_EQ(s.weekdayImage.top, l.weekdayImage.top);
  for (const TickPlace& t : l.ticks) {
    const PlainShape& tick = s.ticks[static_cast<std::size_t>(t.index)];
    EXPECT_EQ(tick.left, t.place.left);
    EXPECT_EQ(tick.top, t.place.top);
    EXPECT_EQ(tick.border.r + tick.border.g + tick.border.b, 0) << t.index;
  }
  EXPECT_NEAR(s.hotspots[0].left, 125, 1e-3);  // element 18, 12 o'clock
  EXPECT_NEAR(s.hotspots[0].top, 25, 1e-3);
}

// A relayout for 1024 x 768 gives the same animation box as the layout tests' xga row, and it does
// not make the banner visible.
TEST(ScreenLogic, NoBannerOnOtherDaysNorAfterARelayout) {
  PlainScreen s(kSunday);
  EXPECT_FALSE(s.banner.visible);
  s.rt.width = 1024;
  s.rt.height = 768;
  s.logic->Relayout();
  EXPECT_FALSE(s.banner.visible);
  EXPECT_EQ(s.animation.box.left, 205);
  EXPECT_EQ(s.animation.box.width, 614);
  EXPECT_EQ(s.animation.box.height, 561);
}

TEST(ScreenLogic, HandTickSetsBothLinesOfEachHandAndWaitsForTheNextSecond) {
  PlainScreen s(kSaturdayBannerDay);
  s.logic->HandTick();
  // The expected lines come from the same reading, so the comparison can be exact.
  const HandLineSet want = HandLines(kSaturdayBannerDay.secondsSinceMidnight);
  for (int k = 0; k <= 1; ++k) {
    EXPECT_EQ(s.lines[static_cast<std::size_t>(k)].ends.x1, want.second.x1);
    EXPECT_EQ(s.lines[static_cast<std::size_t>(k)].ends.y2, want.second.y2);
    EXPECT_EQ(s.lines[static_cast<std::size_t>(k + 2)].ends.x2, want.minute.x2);
    EXPECT_EQ(s.lines[static_cast<std::size_t>(k + 4)].ends.y2, want.hour.y2);
  }
  // 30.25 s leaves 1000 - 250 = 750 ms to the next whole second; the timer adds kTickPastSecondMs
  // on top.
  EXPECT_EQ(s.handTimer.delayMs, 750 + kTickPastSecondMs);
}

// Just past midnight the date and weekday move to Sunday the 13th, with the picture changing
// through dn's change handler, but the banner keeps the visibility it got at load.
TEST(ScreenLogic, DateTickFollowsMidnightButNotTheBanner) {
  PlainScreen s(kSaturdayBannerDay);
  s.rt.now = {1, 2026, 12, 13, 0.5};
  s.logic->DateTick();
  EXPECT_EQ(s.date.caption, "2026/12/13");
  EXPECT_EQ(s.dn.text, "1");
  EXPECT_EQ(s.weekdayImage.picture, 1);
  EXPECT_TRUE(s.banner.visible);
}

TEST(ScreenLogic, TheEleventhMoveEndsOnceAndNothingRunsAfter) {
  PlainScreen s(kSunday);
  for (int move = 1; move <= 10; ++move) {
    s.logic->CountMove();
    EXPECT_FALSE(s.logic->Ended()) << move;
  }
  EXPECT_EQ(s.counter.text, "10");
  s.logic->CountMove();
  EXPECT_TRUE(s.logic->Ended());
  // Start-up hid the cursor twice (-2), and ending shows it once.
  EXPECT_EQ(s.rt.cursor, -1);
  EXPECT_EQ(s.rt.ends, 1);
  // Nothing more once ended: no second end, no tick, no count.
  s.logic->End();
  s.logic->CountMove();
  // Zeroing the delay means any further HandTick would show up as a new value.
  s.handTimer.delayMs = 0;
  s.logic->HandTick();
  // The clock now reads a different date, so a DateTick that ran would change the caption.
  s.rt.now = kSaturdayBannerDay;
  s.logic->DateTick();
  EXPECT_EQ(s.rt.ends, 1);
  EXPECT_EQ(s.rt.cursor, -1);
  EXPECT_EQ(s.counter.text, "11");
  EXPECT_EQ(s.handTimer.delayMs, 0);
  EXPECT_EQ(s.date.caption, "2026/12/13");
}

// Ending directly hides nothing more and counts no move: the counter keeps its start-up "0", and
// the cursor is shown once, from -2 to -1.
TEST(ScreenLogic, AClickEndsAtOnceWithoutCounting) {
  PlainScreen s(kSunday);
  s.logic->End();
  EXPECT_TRUE(s.logic->Ended());
  EXPECT_EQ(s.counter.text, "0");
  EXPECT_EQ(s.rt.cursor, -1);
}

}  // namespace
}  // namespace qm::clockcore
