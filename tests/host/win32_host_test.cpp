// The Windows host services under the control: the DIB section as GDI sees it,
// timers routed by instance and id, and a GIF loaded into the control on a
// Win32 surface, painted, and moved on by its own frame timer.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "control/ucanigif.h"
#include "host/win32/dib_section.h"
#include "host/win32/win32_surface.h"
#include "host/win32/win32_timer_service.h"
#include "support/gif_builder.h"
#include "support/win32_pump.h"

namespace qm::test {
namespace {

using win32::DibSection;
using win32::Win32Surface;
using win32::Win32TimerService;

void PumpFor(ULONGLONG ms) {
  PumpUntil([] { return false; }, ms);
}

TEST(DibSection, RasterLayerAndGdiSeeTheSamePixels) {
  const std::unique_ptr<DibSection> dib = DibSection::Create(5, 3);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->Pixels().Width(), 5);
  EXPECT_EQ(dib->Pixels().Height(), 3);
  EXPECT_TRUE(dib->Pixels().TopDown());
  // The raster layer writes 0x00RRGGBB; GDI reads it at the same place, top line first.
  dib->Pixels().SetPixelValue(1, 2, 0x123456);
  EXPECT_EQ(::GetPixel(dib->Dc(), 1, 2), RGB(0x12, 0x34, 0x56));
  EXPECT_EQ(::GetPixel(dib->Dc(), 1, 0), RGB(0, 0, 0));
  // And the other way round.
  ::SetPixel(dib->Dc(), 4, 0, RGB(0xAB, 0xCD, 0xEF));
  ::GdiFlush();
  EXPECT_EQ(dib->Pixels().PixelColor(4, 0), 0xABCDEFu);
}

TEST(DibSection, RefusesSizesWithoutPixelsOrBeyondTheLimit) {
  const int32_t sizes[][2] = {{0, 1}, {1, 0}, {-1, 5}, {5, -1}, {65536, 65536}, {2147483647, 2}};
  for (const auto& s : sizes) EXPECT_EQ(DibSection::Create(s[0], s[1]), nullptr) << s[0] << "x" << s[1];
}

TEST(Win32Timers, EachInstanceGetsItsOwnTicksForTheSameId) {
  Win32TimerService a;
  Win32TimerService b;
  const TimerId id = 0x1234;
  std::vector<TimerId> ticksA;
  int ticksB = 0;
  // A tick kills its own timer, as the control's frame timer does: one tick each.
  ASSERT_TRUE(a.SetTimer(id, 10, [&](TimerId t) {
    ticksA.push_back(t);
    a.KillTimer(t);
  }));
  ASSERT_TRUE(b.SetTimer(id, 10, [&](TimerId t) {
    ++ticksB;
    b.KillTimer(t);
  }));
  EXPECT_TRUE(a.IsArmed(id));
  ASSERT_TRUE(PumpUntil([&] { return !ticksA.empty() && ticksB > 0; }, 5000));
  PumpFor(60);
  EXPECT_EQ(ticksA, std::vector<TimerId>{id});
  EXPECT_EQ(ticksB, 1);
  EXPECT_FALSE(a.IsArmed(id));
  EXPECT_FALSE(a.KillTimer(id));
}

TEST(Win32Timers, KilledOrGoneTimersDeliverNothing) {
  int ticks = 0;
  Win32TimerService kept;
  ASSERT_TRUE(kept.SetTimer(-7, 1, [&](TimerId) { ++ticks; }));
  {
    auto gone = std::make_unique<Win32TimerService>();
    ASSERT_TRUE(gone->SetTimer(7, 1, [&](TimerId) { ++ticks; }));
    ::Sleep(30);  // both timers are due now
    gone.reset();
  }
  EXPECT_TRUE(kept.KillTimer(-7));
  PumpFor(60);
  EXPECT_EQ(ticks, 0);
  EXPECT_FALSE(kept.SetTimer(1, 10, nullptr));
}

TEST(Win32Surface, ControlPaintsTheFirstFrameAndItsTimerShowsTheNext) {
  // Two 4x4 frames, red then blue, 0.2 s each, over a table of black, red, blue, green.
  const std::vector<uint8_t> gif = MakeGif({SolidFrame(4, 4, 1, Control(1, 20)), SolidFrame(4, 4, 2, Control(1, 20))},
                                           {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}});
  Win32Surface surface(6, 5);
  surface.SetUserMode(true);
  ucAniGIF ctl(surface);
  // FrameChanged names the frame that was shown and whether its timer ended it.
  std::vector<std::pair<int32_t, bool>> changes;
  ctl.Events().FrameChanged = [&](int32_t i, bool& viaTimer) { changes.emplace_back(i, viaTimer); };
  surface.SetPaintHandler([&](render::Surface& target) { ctl.UserControl_Paint(target); });
  ByteArrayArg a;
  a.storage = gif;
  a.extents = {static_cast<int64_t>(gif.size())};
  ASSERT_TRUE(ctl.LoadAnimatedGIF_Array(a));
  ASSERT_NE(surface.Dib(), nullptr);
  const HDC dc = surface.Dib()->Dc();

  ASSERT_TRUE(PumpUntil([&] { return surface.PaintCount() > 0; }, 5000)) << "no paint after the load";
  ASSERT_EQ(ctl.CurrentFrame(), 1);
  EXPECT_EQ(::GetPixel(dc, 2, 2), RGB(255, 0, 0));
  // Outside the GIF's 4x4 the surface keeps the container's black.
  EXPECT_EQ(::GetPixel(dc, 5, 4), RGB(0, 0, 0));

  // The frame timer alone moves the control on, and asks for the paint that shows frame 2
  // (painted here if the queue has not delivered it yet).
  const int before = surface.PaintCount();
  ASSERT_TRUE(PumpUntil([&] { return ctl.CurrentFrame() == 2; }, 5000)) << "the frame timer never fired";
  surface.PaintNow();
  EXPECT_GT(surface.PaintCount(), before);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), std::make_pair(1, true));
  EXPECT_EQ(::GetPixel(dc, 2, 2), RGB(0, 0, 255));
}

}  // namespace
}  // namespace qm::test
