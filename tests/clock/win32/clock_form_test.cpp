// The clock screen on the Windows forms runtime: the built-in pictures
// decode, start-up lays the form out from the core's description, the
// animation plays on its surface, and input ends the screen as the core says.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "clock/core/layout.h"
#include "clock/win32/clock_form.h"
#include "clock/win32/saver_settings.h"
#include "host/win32/dib_section.h"
#include "support/gif_builder.h"
#include "support/temp_dir.h"
#include "support/win32_pump.h"

namespace qm::test {
namespace {

using winsaver::ClockAssets;
using winsaver::ClockForm;

// Stands in for the system clock: every Now() returns the same reading, so the date caption and
// weekday picture the form shows are fixed by the fixture.
class FixedClock : public IClock {
 public:
  DateTimeReading Now() const override { return reading; }
  DateTimeReading reading;
};

// Reports its size in twips at 15 per pixel, e.g. 1280 px gives 19200 twips; the start-up test
// expects the form's ScaleWidth to come back as 1280.
class Screen : public IScreen {
 public:
  Screen(int w, int h) : w_(w), h_(h) {}
  int WidthTwips() const override { return w_ * 15; }
  int HeightTwips() const override { return h_ * 15; }

 private:
  int w_, h_;
};

class CountingCursor : public ICursorDisplay {
 public:
  // Keeps a running count the way the Win32 display counter does: each hide subtracts one, each
  // show adds one. A negative count therefore means the cursor is hidden.
  int ShowCursor(bool show) override { return count += show ? 1 : -1; }
  int count = 0;
};

// Counts calls to EndNow instead of ending the test process, so a test can check that the screen
// asked to end exactly once.
class RecordedEnd : public IProcessControl {
 public:
  void EndNow() override { ++ends; }
  int ends = 0;
};

struct Fixture {
  explicit Fixture(int day) : screen(1280, 1024) {
    // The last field is seconds since midnight: 10*3600 + 8*60 + 30.25 = 36510.25, that is
    // 10:08:30.25.
    clock.reading = {3, 2026, 12, day, 10 * 3600 + 8 * 60 + 30.25};  // a Tuesday
  }
  FixedClock clock;
  Screen screen;
  CountingCursor cursor;
  RecordedEnd process;
  Runtime Services() { return {clock, screen, cursor, process}; }
};

// Decoded once, on first use, into a function-local static that every test then shares. The
// fallback test loads its own copies because UseGifFile changes the assets it is given.
const ClockAssets& Assets() {
  static const ClockAssets assets = winsaver::LoadClockAssets();
  return assets;
}

TEST(ClockForm, BuiltInPicturesDecode) {
  const ClockAssets& a = Assets();
  for (int day = 1; day <= 7; ++day) {
    ASSERT_NE(a.weekday[static_cast<std::size_t>(day)], nullptr) << day;
    EXPECT_EQ(a.weekday[static_cast<std::size_t>(day)]->width, 90) << day;
    EXPECT_EQ(a.weekday[static_cast<std::size_t>(day)]->height, 40) << day;
  }
  ASSERT_NE(a.banner, nullptr);
  EXPECT_EQ(a.banner->width, 500);
  EXPECT_EQ(a.banner->height, 155);
  EXPECT_GT(a.animation.size(), 6u);
}

TEST(ClockForm, StartUpLaysOutTheScreenAndTheDialIsDrawn) {
  Fixture fx(13);
  ClockForm clock(fx.Services(), Assets());
  clock.Load();
  win32::Win32Form& form = clock.Form();
  EXPECT_EQ(form.ScaleWidth(), 1280.0f);
  EXPECT_EQ(form.ScaleHeight(), 1024.0f);
  EXPECT_LT(fx.cursor.count, 0) << "the cursor is hidden";
  EXPECT_EQ(clock.Date().Caption(), "2026/12/13");
  EXPECT_EQ(clock.WeekdayImage().GetPicture(), Assets().weekday[3]) << "Tuesday's picture";

  // The animated picture takes the layout's box (or the size it wants in it), centred.
  const clockcore::ScreenLayout l = clockcore::LayoutScreen({1280, 1024, {}, {}, {}});
  const win32::ControlHost& uc = clock.AnimationHost();
  EXPECT_EQ(uc.Y(), l.animation.top);
  EXPECT_LE(uc.Width(), l.animation.width);
  EXPECT_EQ(uc.X(), clockcore::CentredAnimationLeft(1280, uc.Width()));

  // Runs the message loop until the animation's surface has painted at least once, or until 5000
  // ms have passed.
  ASSERT_TRUE(PumpUntil([&] { return clock.AnimationHost().Surface().PaintCount() > 0; }, 5000));
  auto dib = win32::DibSection::Create(1280, 1024);
  const RECT all{0, 0, 1280, 1024};
  form.Render(dib->Dc(), all);
  ::GdiFlush();
  // The large tick at 12 o'clock is filled yellow at its centre, (120, 20).
  EXPECT_EQ(::GetPixel(dib->Dc(), 120, 20), RGB(255, 255, 0));
  // The animation is not blank.
  int lit = 0;
  // Samples every 7th pixel in both directions. A 200x150 box, for example, gives 29 x 22 = 638
  // samples, of which more than 100 must be non-black.
  for (int y = uc.Y(); y < uc.Y() + uc.Height(); y += 7)
    for (int x = uc.X(); x < uc.X() + uc.Width(); x += 7) lit += ::GetPixel(dib->Dc(), x, y) != RGB(0, 0, 0);
  EXPECT_GT(lit, 100);
  // The hands' ticks move them to the time read.
  form.FinishLoad();
  ASSERT_TRUE(PumpUntil([&] { return clock.Animation().CurrentFrame() > 0; }, 5000));
}

// Ten moves leave the screen running; the eleventh halts it. A click halts it at once.
TEST(ClockForm, TheEleventhMoveOrAClickEnds) {
  Fixture fx(12);  // a banner day
  ClockForm clock(fx.Services(), Assets());
  clock.Load();
  win32::Win32Form& form = clock.Form();
  for (int i = 1; i <= 10; ++i) form.MouseMove(static_cast<float>(600 + i), 900);
  EXPECT_FALSE(form.Halted());
  form.MouseMove(700, 900);
  EXPECT_TRUE(form.Halted());
  EXPECT_EQ(fx.process.ends, 1);

  // A second fixture, so that the click's end is counted apart from the mouse moves' end.
  Fixture fx2(13);
  ClockForm other(fx2.Services(), Assets());
  other.Load();
  other.Form().Click(5, 900);
  EXPECT_TRUE(other.Form().Halted());
  EXPECT_EQ(fx2.process.ends, 1);
}

TEST(ClockForm, APreviewIgnoresInput) {
  Fixture fx(13);
  ClockForm clock(fx.Services(), Assets());
  // Routing input nowhere before Load is the preview case: neither moves nor clicks may halt the
  // form or end the process.
  clock.RouteInputTo(nullptr);
  clock.Load();
  for (int i = 0; i < 20; ++i) clock.Form().MouseMove(static_cast<float>(i), 900);
  clock.Form().Click(5, 900);
  EXPECT_FALSE(clock.Form().Halted());
  EXPECT_EQ(fx.process.ends, 0);
}

// The user's GIF in place of the built-in animation; the built-in one when
// the file cannot be read or the control refuses it.
TEST(ClockForm, AChosenGifShowsAndFallsBackToTheBuiltInOne) {
  TempDir dir;
  const std::vector<uint8_t> chosen = MakeGif({SolidFrame(8, 6, 1), SolidFrame(8, 6, 2), SolidFrame(8, 6, 3)});
  const std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'a', ' ', 'g', 'i', 'f', 0, 1, 2};
  // Only the first 6 bytes of a valid GIF survive here.
  const std::vector<uint8_t> truncated(chosen.begin(), chosen.begin() + 6);  // a signature and nothing else
  const std::string gifPath = dir.Write("\u00e9t\u00e9 \u65e5.gif", chosen);
  const std::string garbagePath = dir.Write("garbage.gif", garbage);
  const std::string truncatedPath = dir.Write("truncated.gif", truncated);
  const std::vector<uint8_t>& builtIn = Assets().animation;
  int32_t builtInFrames = 0;
  {
    Fixture fx(13);
    ClockForm clock(fx.Services(), Assets());
    builtInFrames = clock.Animation().FrameCount();
  }
  ASSERT_GT(builtInFrames, 3);
  const struct {
    const char* what;
    std::string path;
    // A file can be read and still not be shown. Garbage and a bare signature read true, yet the
    // control refuses them and the built-in animation plays instead.
    bool read;  // UseGifFile's answer
    const std::vector<uint8_t>& shown;
  } cases[] = {
      {"a GIF at a non-ASCII path", gifPath, true, chosen},
      {"a missing file", dir.Path("missing.gif"), false, builtIn},
      {"a folder", TempDir::Utf8(dir.dir()), false, builtIn},
      {"not a GIF", garbagePath, true, builtIn},
      {"a signature only", truncatedPath, true, builtIn},
      {"no file chosen", "", false, builtIn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh assets for each case, because UseGifFile replaces the animation bytes in the set it is
    // given.
    ClockAssets assets = winsaver::LoadClockAssets();
    EXPECT_EQ(winsaver::UseGifFile(assets, winsaver::WideFromUtf8(c.path)), c.read);
    Fixture fx(13);
    ClockForm clock(fx.Services(), assets);
    clock.Load();
    // Load reports success even when the chosen file fell back to the built-in animation.
    EXPECT_TRUE(clock.Animation().LastLoadOutcome().Ok());
    EXPECT_EQ(clock.Animation().State().g.GifBytes, c.shown);
    // Compares addresses to tell which animation is expected: 3 frames for the chosen GIF,
    // otherwise the built-in count.
    EXPECT_EQ(clock.Animation().FrameCount(), &c.shown == &chosen ? 3 : builtInFrames);
  }
}

}  // namespace
}  // namespace qm::test
