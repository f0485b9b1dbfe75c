// A control on a test surface with every event recorded, and the small GIF
// shapes the control tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/ucanigif.h"
#include "support/gif_builder.h"
#include "tests/support/testhost/test_surface.h"

namespace qm::test {

// Events as text, in the order raised: "Click", "MouseDown(1,2,150,300)",
// "FrameChanged(4,1)", "LoopsEnded", "RemoteLoadComplete(20,10)", "RemoteLoadFailure".
struct Harness {
  test::TestSurface surface;
  std::unique_ptr<ucAniGIF> ctl;
  std::vector<std::string> log;

  explicit Harness(int32_t w = 100, int32_t h = 100, std::optional<bool> userMode = true) : surface(w, h) {
    surface.SetUserMode(userMode);
    ctl = std::make_unique<ucAniGIF>(surface);
    Record();
  }

  void Record() {
    ucAniGIFEvents& e = ctl->Events();
    e.Click = [this] { log.push_back("Click"); };
    auto mouse = [this](const char* name) {
      return [this, name](int16_t b, int16_t s, float x, float y) {
        log.push_back(std::string(name) + "(" + std::to_string(b) + "," + std::to_string(s) + "," + Num(x) + "," +
                      Num(y) + ")");
      };
    };
    e.MouseDown = mouse("MouseDown");
    e.MouseUp = mouse("MouseUp");
    e.MouseMove = mouse("MouseMove");
    e.LoopsEnded = [this] { log.push_back("LoopsEnded"); };
    e.FrameChanged = [this](int32_t i, bool& via) {
      log.push_back("FrameChanged(" + std::to_string(i) + "," + (via ? "1" : "0") + ")");
    };
    e.RemoteLoadComplete = [this](float w, float h, bool&) {
      log.push_back("RemoteLoadComplete(" + Num(w) + "," + Num(h) + ")");
    };
    e.RemoteLoadFailure = [this] { log.push_back("RemoteLoadFailure"); };
  }

  static std::string Num(float v) {
    const auto i = static_cast<long long>(v);
    if (static_cast<float>(i) == v) return std::to_string(i);
    return std::to_string(v);
  }

  bool Load(const std::vector<uint8_t>& gif) {
    ByteArrayArg a;
    a.extents = {static_cast<int64_t>(gif.size())};
    a.storage = gif;
    return ctl->LoadAnimatedGIF_Array(a);
  }

  TimerId FrameTimer() const { return reinterpret_cast<TimerId>(ctl.get()); }
  TimerId BuildTimer() const { return -reinterpret_cast<TimerId>(ctl.get()); }
  ManualTimerService& Pump() { return surface.Pump(); }
  // Lets the 20 ms build timer fire, and its slices after it, so every
  // frame is built.
  void FinishBuild() {
    if (Pump().IsArmed(BuildTimer())) Pump().Advance(20);
    while (ctl && Pump().IsArmed(BuildTimer())) Pump().Advance(1);
  }
  std::vector<std::string> TakeLog() {
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }
};

// n frames of w x h, frame k (1-based) filled with index k % 4, each with the
// given disposal and delay (hundredths), over a Gray(4) global table.
inline std::vector<uint8_t> SolidFrames(int n, uint16_t w = 4, uint16_t h = 4, uint16_t delay = 12,
                                        uint8_t disposal = 1, std::optional<uint16_t> loops = std::nullopt) {
  GifSpec spec;
  spec.loops = loops;
  for (int k = 1; k <= n; ++k)
    spec.frames.push_back(SolidFrame(w, h, static_cast<uint8_t>(k % 4), Control(disposal, delay)));
  return MakeGif(spec);
}

// Frames with the given delays (hundredths), one frame per delay.
inline std::vector<uint8_t> FramesWithDelays(const std::vector<uint16_t>& delays) {
  GifSpec spec;
  int k = 0;
  for (uint16_t d : delays) spec.frames.push_back(SolidFrame(4, 4, static_cast<uint8_t>(++k % 4), Control(1, d)));
  return MakeGif(spec);
}

}  // namespace qm::test
