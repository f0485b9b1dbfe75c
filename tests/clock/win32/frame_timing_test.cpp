// Frame timing on Windows: a GIF of 100 ms frames in the control on a Win32
// surface and the Win32 timer service, run by the real message loop with the
// timer period the saver asks for. Each FrameChanged is timed with the
// performance counter: the frames keep their deadlines (the mean interval is
// the GIF's delay) and none is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <utility>
#include <vector>

#include "clock/win32/timer_period.h"
#include "control/ucanigif.h"
#include "host/win32/win32_surface.h"
#include "support/gif_builder.h"
#include "support/win32_pump.h"

namespace qm::test {
namespace {

using win32::Win32Surface;

double NowMs() {
  static const double perMs = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER c;
  ::QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / perMs;
}

TEST(FrameTiming, FramesOfOneHundredMsKeepTheirDeadlines) {
  // Four 8x8 frames of 100 ms (delay 10), looping for ever.
  GifSpec spec;
  spec.loops = 0;
  spec.globalTable = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  for (uint8_t i = 0; i < 4; ++i) spec.frames.push_back(SolidFrame(8, 8, i, Control(1, 10)));
  const std::vector<uint8_t> gif = MakeGif(spec);
  constexpr int kFrames = 40;
  constexpr int32_t kCount = 4;

  const winsaver::SystemTimerPeriod period;
  Win32Surface surface(8, 8);
  surface.SetUserMode(true);
  ucAniGIF ctl(surface);
  // The frame each change ends, and when it came.
  std::vector<std::pair<int32_t, double>> changes;
  ctl.Events().FrameChanged = [&](int32_t i, bool& viaTimer) {
    if (viaTimer) changes.emplace_back(i, NowMs());
  };
  surface.SetPaintHandler([&](render::Surface& target) { ctl.UserControl_Paint(target); });
  ByteArrayArg a;
  a.storage = gif;
  a.extents = {static_cast<int64_t>(gif.size())};
  ASSERT_TRUE(ctl.LoadAnimatedGIF_Array(a));
  ASSERT_EQ(ctl.FrameCount(), kCount);

  ASSERT_TRUE(PumpUntil([&] { return changes.size() > kFrames; }, 30000))
      << "only " << changes.size() << " frame changes in 30 s";
  ctl.SetAction(0);

  // No frame skipped: each change ends the frame after the one before.
  for (size_t k = 1; k < changes.size(); ++k)
    EXPECT_EQ(changes[k].first, changes[k - 1].first % kCount + 1) << "change " << k;
  // The mean interval over many frames, as the slope of the change times over
  // the frame numbers: a late tick on a busy machine is made up by the next
  // frame, whose deadline does not move, and one late tick at either end does
  // not weigh on it as on the first-to-last difference.
  double sumK = 0, sumT = 0;
  for (size_t k = 0; k <= kFrames; ++k) {
    sumK += static_cast<double>(k);
    sumT += changes[k].second;
  }
  const double meanK = sumK / (kFrames + 1), meanT = sumT / (kFrames + 1);
  double num = 0, den = 0;
  for (size_t k = 0; k <= kFrames; ++k) {
    num += (static_cast<double>(k) - meanK) * (changes[k].second - meanT);
    den += (static_cast<double>(k) - meanK) * (static_cast<double>(k) - meanK);
  }
  const double mean = num / den;
  double shortest = 1e9, longest = 0;
  for (size_t k = 1; k <= kFrames; ++k) {
    const double d = changes[k].second - changes[k - 1].second;
    shortest = std::min(shortest, d);
    longest = std::max(longest, d);
  }
  std::cout << "frame interval over " << kFrames << " frames: mean " << mean << " ms (first to last "
            << (changes[kFrames].second - changes[0].second) / kFrames << " ms), shortest " << shortest
            << " ms, longest " << longest << " ms (timer period " << period.PeriodMs() << " ms)\n";
  EXPECT_NEAR(mean, 100.0, 1.0);
}

}  // namespace
}  // namespace qm::test
