// Handlers that call back into the control while it raises an event: loading
// another GIF, destroying the control, changing Action in the middle of a
// tick; controls destroyed with timers armed or a remote read under way. On
// the test host and on the Qt widget with its real timers.

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/ucanigif.h"
#include "host/qt/qt_timer_service.h"
#include "quillmere/anigif_widget.h"
#include "render/surface.h"
#include "support/gif_builder.h"
#include "support/http_test_server.h"
#include "support/qt_app.h"
#include "tests/support/testhost/test_surface.h"

namespace qm {
namespace {

using namespace qm::test;

// Three 4x3 frames, 20 ms each, looping `loops` times (0 = forever).
std::vector<uint8_t> ThreeFrames(std::optional<uint16_t> loops = std::nullopt) {
  GifSpec s;
  s.loops = loops;
  s.frames = {SolidFrame(4, 3, 1, Control(1, 2)), SolidFrame(4, 3, 2, Control(1, 2)),
              SolidFrame(4, 3, 3, Control(1, 2))};
  return MakeGif(s);
}

// Two 6x5 frames over another table, so a reload is visible.
std::vector<uint8_t> TwoOtherFrames() {
  return MakeGif({SolidFrame(6, 5, 0, Control(2, 3)), SolidFrame(6, 5, 7, Control(2, 3))}, Gray(8, 50));
}

ByteArrayArg Arg(const std::vector<uint8_t>& bytes) {
  ByteArrayArg a;
  a.extents = {static_cast<int64_t>(bytes.size())};
  a.storage = bytes;
  return a;
}

// A control on the test host whose refreshes paint at once, as a real
// container would, so that paint runs inside every re-entrant call too.
struct Host {
  test::TestSurface surface{20, 20};
  std::unique_ptr<ucAniGIF> ctl = std::make_unique<ucAniGIF>(surface);
  std::unique_ptr<render::Surface> target = render::Surface::Create(20, 20, 32, true);

  explicit Host(int32_t delayMode = 0) {
    ctl->SetDelayAnimation(delayMode);
    surface.SetOnRefresh([this] {
      if (ctl) ctl->UserControl_Paint(*target);
    });
  }
  TimerId FrameTimer(const ucAniGIF* c) const { return reinterpret_cast<TimerId>(c); }
  bool Load(const std::vector<uint8_t>& bytes) { return ctl->LoadAnimatedGIF_Array(Arg(bytes)); }
};

// What a FrameChanged handler does during a timer tick, and what must hold
// once the tick is over.
struct TickCase {
  const char* name;
  int action;         // Action the handler sets
  int32_t playState;  // PlayState after the tick
  int32_t frame;      // CurrentFrame after the tick
  bool frameTimerArmed;
};

class ActionDuringTick : public ::testing::TestWithParam<TickCase> {};

TEST_P(ActionDuringTick, TheHandlersChoiceHolds) {
  const TickCase& c = GetParam();
  Host h;
  ASSERT_TRUE(h.Load(ThreeFrames()));
  ucAniGIF* raw = h.ctl.get();
  int calls = 0;
  h.ctl->Events().FrameChanged = [&](int32_t, bool& via) {
    if (via && calls++ == 0) raw->SetAction(c.action);
  };
  h.surface.Pump().Advance(50);  // the first tick: frame 1 -> 2
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(raw->Action(), c.playState);
  EXPECT_EQ(raw->CurrentFrame(), c.frame);
  EXPECT_EQ(h.surface.Pump().IsArmed(h.FrameTimer(raw)), c.frameTimerArmed);
  EXPECT_EQ(h.surface.Pump().ArmedCount(), c.frameTimerArmed ? 1u : 0u);
  // A paused or stopped animation stays where it is however long we wait.
  const int32_t frameNow = raw->CurrentFrame();
  h.surface.Pump().Advance(1000);
  if (!c.frameTimerArmed) {
    EXPECT_EQ(raw->CurrentFrame(), frameNow);
  }
}

INSTANTIATE_TEST_SUITE_P(Reentrancy, ActionDuringTick,
                         ::testing::Values(TickCase{"stop", 0, 0, 1, false}, TickCase{"play", 1, 1, 2, true},
                                           TickCase{"pause", 2, 2, 2, false}, TickCase{"step", 3, 2, 3, false},
                                           TickCase{"restart", 4, 1, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where a handler destroys the control or loads another GIF into it.
enum class Event { FrameChangedByTimer, LoopsEnded, FrameChangedByStep, FrameChangedByOneFrameLoad };
enum class Deed { Destroy, Reload };

struct HandlerCase {
  const char* name;
  Event event;
  Deed deed;
};

class HandlerCallsBack : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(HandlerCallsBack, ControlStaysSound) {
  const HandlerCase& c = GetParam();
  Host h;
  ucAniGIF* raw = h.ctl.get();
  int fired = 0;
  auto deed = [&] {
    if (fired++ != 0) return;
    if (c.deed == Deed::Destroy) {
      h.ctl.reset();
    } else {
      EXPECT_TRUE(raw->LoadAnimatedGIF_Array(Arg(TwoOtherFrames())));
    }
  };
  switch (c.event) {
    case Event::FrameChangedByTimer:
      raw->Events().FrameChanged = [&](int32_t, bool& via) {
        if (via) deed();
      };
      break;
    case Event::LoopsEnded:
      raw->Events().LoopsEnded = deed;
      break;
    case Event::FrameChangedByStep:
    case Event::FrameChangedByOneFrameLoad:
      raw->Events().FrameChanged = [&](int32_t, bool& via) {
        if (!via) deed();
      };
      break;
  }
  if (c.event == Event::FrameChangedByOneFrameLoad) {
    h.Load(MakeGif({SolidFrame(3, 3, 2)}));
  } else {
    ASSERT_TRUE(h.Load(ThreeFrames(1)));
    if (c.event == Event::FrameChangedByStep) {
      raw->SetAction(3);
    } else {
      h.surface.Pump().Advance(500);  // one loop of three frames, then LoopsEnded
    }
  }
  ASSERT_GE(fired, 1);
  if (c.deed == Deed::Destroy) {
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(h.ctl, nullptr);
    EXPECT_EQ(h.surface.Pump().ArmedCount(), 0u);
    h.surface.Pump().Advance(1000);  // nothing left to deliver a tick to
    return;
  }
  // The new GIF replaced the old one entirely and animates on one timer.
  EXPECT_EQ(raw->FrameCount(), 2);
  EXPECT_EQ(raw->State().g.Info.GifWidth, 6);
  EXPECT_EQ(raw->Action(), 1);
  EXPECT_EQ(h.surface.Pump().ArmedCount(), 1u);
  EXPECT_TRUE(h.surface.Pump().IsArmed(h.FrameTimer(raw)));
  EXPECT_EQ(raw->Pixels().Strip()->PixelValue(6, 0), 7u) << "frame 2 of the new GIF is built";
  const int32_t frame = raw->CurrentFrame();
  h.surface.Pump().Advance(50);
  EXPECT_EQ(raw->CurrentFrame(), frame % 2 + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Reentrancy, HandlerCallsBack,
    ::testing::Values(HandlerCase{"tick_destroys", Event::FrameChangedByTimer, Deed::Destroy},
                      HandlerCase{"tick_reloads", Event::FrameChangedByTimer, Deed::Reload},
                      HandlerCase{"loops_ended_destroys", Event::LoopsEnded, Deed::Destroy},
                      HandlerCase{"loops_ended_reloads", Event::LoopsEnded, Deed::Reload},
                      HandlerCase{"step_destroys", Event::FrameChangedByStep, Deed::Destroy},
                      HandlerCase{"step_reloads", Event::FrameChangedByStep, Deed::Reload},
                      HandlerCase{"one_frame_load_destroys", Event::FrameChangedByOneFrameLoad, Deed::Destroy},
                      HandlerCase{"one_frame_load_reloads", Event::FrameChangedByOneFrameLoad, Deed::Reload}),
    [](const auto& info) { return std::string(info.param.name); });

// Destroyed with a timer armed: the build timer of a deferred build, the
// frame timer of a running animation, or both.
struct ArmedCase {
  const char* name;
  int32_t delayMode;
  bool playBeforeBuild;  // Action 1 arms the frame timer beside the build timer
};

class DestroyedWhileArmed : public ::testing::TestWithParam<ArmedCase> {};

TEST_P(DestroyedWhileArmed, NoTickReachesIt) {
  const ArmedCase& c = GetParam();
  Host h(c.delayMode);
  ASSERT_TRUE(h.Load(ThreeFrames()));
  if (c.playBeforeBuild) h.ctl->SetAction(1);
  ASSERT_GE(h.surface.Pump().ArmedCount(), 1u);
  h.ctl.reset();
  EXPECT_EQ(h.surface.Pump().ArmedCount(), 0u);
  h.surface.Pump().Advance(1000);
  EXPECT_TRUE(h.surface.Pump().FiredIds().empty());
}

INSTANTIATE_TEST_SUITE_P(Reentrancy, DestroyedWhileArmed,
                         ::testing::Values(ArmedCase{"build_timer", 1, false}, ArmedCase{"both_timers", 1, true},
                                           ArmedCase{"frame_timer", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A reader that keeps the callbacks and delivers whenever the test says,
// including after the control is gone (a reader that breaks its promise).
class LateReader : public IAsyncReader {
 public:
  bool Start(const std::string&, const std::string&, int, AsyncReadCallbacks cb) override {
    callbacks = std::move(cb);
    return true;
  }
  void Cancel(const std::string&) override { ++cancels; }
  AsyncReadCallbacks callbacks;
  int cancels = 0;
};

TEST(RemoteReentrancy, CompletionAfterDestructionIsDropped) {
  LateReader reader;
  test::TestSurface surface;
  surface.SetAsyncReader(&reader);
  auto ctl = std::make_unique<ucAniGIF>(surface);
  int events = 0;
  ctl->Events().RemoteLoadComplete = [&](float, float, bool&) { ++events; };
  ctl->Events().RemoteLoadFailure = [&] { ++events; };
  ctl->LoadAnimatedGIF_Remote("http://127.0.0.1:1/a.gif");
  ASSERT_TRUE(reader.callbacks.complete);
  ctl.reset();
  const std::vector<uint8_t> gif = ThreeFrames();
  reader.callbacks.progress("remoteGIF", 0);
  reader.callbacks.complete("remoteGIF", gif, static_cast<int64_t>(gif.size()));
  EXPECT_EQ(events, 0);
  EXPECT_EQ(surface.Pump().ArmedCount(), 0u);
}

struct RemoteHandlerCase {
  const char* name;
  bool failure;  // the failure event (a short body) instead of the completion
};

class RemoteHandlerDestroys : public ::testing::TestWithParam<RemoteHandlerCase> {};

TEST_P(RemoteHandlerDestroys, NothingRunsOnAfterwards) {
  LateReader reader;
  test::TestSurface surface;
  surface.SetAsyncReader(&reader);
  auto ctl = std::make_unique<ucAniGIF>(surface);
  int events = 0;
  ctl->Events().RemoteLoadComplete = [&](float, float, bool&) {
    ++events;
    ctl.reset();
  };
  ctl->Events().RemoteLoadFailure = [&] {
    ++events;
    ctl.reset();
  };
  ctl->LoadAnimatedGIF_Remote("http://127.0.0.1:1/a.gif");
  std::vector<uint8_t> body = ThreeFrames();
  if (GetParam().failure) body.resize(10);
  reader.callbacks.complete("remoteGIF", body, static_cast<int64_t>(body.size()));
  EXPECT_EQ(events, 1);
  EXPECT_EQ(ctl, nullptr);
  EXPECT_EQ(surface.Pump().ArmedCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Reentrancy, RemoteHandlerDestroys,
                         ::testing::Values(RemoteHandlerCase{"complete", false}, RemoteHandlerCase{"failure", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResizeReentrancy, ResizeHandlerThatDestroysTheControl) {
  Host h;
  h.ctl->SetAutoSize(true);  // the load asks for a new size: the host's Resize runs inside it
  int resizes = 0;
  h.surface.SetOnResize([&] {
    ++resizes;
    h.ctl.reset();
  });
  h.Load(ThreeFrames());
  EXPECT_EQ(resizes, 1);
  EXPECT_EQ(h.ctl, nullptr);
  EXPECT_EQ(h.surface.Pump().ArmedCount(), 0u);
}

// ---- The Qt widget with its real timer service -------------------------

class WidgetReentrancy : public ::testing::Test {
 protected:
  void SetUp() override { App(); }
};

struct WidgetCase {
  const char* name;
  bool onLoopsEnded;  // else on a timer FrameChanged
  Deed deed;
};

class WidgetHandlerCallsBack : public WidgetReentrancy, public ::testing::WithParamInterface<WidgetCase> {};

TEST_P(WidgetHandlerCallsBack, SurvivesAndKeepsOneTimer) {
  const WidgetCase& c = GetParam();
  QPointer<UcAniGifWidget> w = new UcAniGifWidget;
  w->resize(20, 20);
  w->setDelayAnimation(0);
  w->show();
  int fired = 0;
  auto deed = [&] {
    if (fired++ != 0) return;
    if (c.deed == Deed::Destroy) {
      delete w.data();  // from inside its own timer tick
    } else {
      EXPECT_TRUE(w->loadBytes(AsQt(TwoOtherFrames())));
    }
  };
  if (c.onLoopsEnded) {
    QObject::connect(w.data(), &UcAniGifWidget::loopsEnded, deed);
  } else {
    QObject::connect(w.data(), &UcAniGifWidget::frameChanged, [&](int, bool via) {
      if (via) deed();
    });
  }
  ASSERT_TRUE(w->loadBytes(AsQt(ThreeFrames(1))));
  ASSERT_TRUE(RunUntil([&] { return fired > 0; }));
  if (c.deed == Deed::Destroy) {
    EXPECT_TRUE(w.isNull());
    Drain(100);
    return;
  }
  ASSERT_FALSE(w.isNull());
  EXPECT_EQ(w->frameCount(), 2);
  EXPECT_EQ(w->timerService().ArmedCount(), 1u);
  int changes = 0;
  QObject::connect(w.data(), &UcAniGifWidget::frameChanged, [&](int, bool via) { changes += via ? 1 : 0; });
  EXPECT_TRUE(RunUntil([&] { return changes >= 3; }));  // the new GIF animates
  EXPECT_EQ(w->frameCount(), 2);
  EXPECT_EQ(w->timerService().ArmedCount(), 1u);
  delete w.data();
}

INSTANTIATE_TEST_SUITE_P(Widget, WidgetHandlerCallsBack,
                         ::testing::Values(WidgetCase{"tick_destroys", false, Deed::Destroy},
                                           WidgetCase{"tick_reloads", false, Deed::Reload},
                                           WidgetCase{"loops_ended_destroys", true, Deed::Destroy},
                                           WidgetCase{"loops_ended_reloads", true, Deed::Reload}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WidgetReentrancy, PauseDuringTickStopsTheRealTimer) {
  UcAniGifWidget w;
  w.resize(20, 20);
  w.setDelayAnimation(0);
  w.show();
  int ticks = 0;
  QObject::connect(&w, &UcAniGifWidget::frameChanged, [&](int, bool via) {
    if (via && ++ticks == 1) w.pause();
  });
  ASSERT_TRUE(w.loadBytes(AsQt(ThreeFrames())));
  ASSERT_TRUE(RunUntil([&] { return ticks > 0; }));
  EXPECT_EQ(w.action(), 2);
  EXPECT_EQ(w.timerService().ArmedCount(), 0u);
  const int frame = w.currentFrame();
  Drain(150);  // several frame intervals
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(w.currentFrame(), frame);
}

struct WidgetArmedCase {
  const char* name;
  int delayMode;
};

class WidgetDestroyedWhileArmed : public WidgetReentrancy, public ::testing::WithParamInterface<WidgetArmedCase> {};

TEST_P(WidgetDestroyedWhileArmed, LaterEventsFindNothing) {
  auto w = std::make_unique<UcAniGifWidget>();
  w->resize(20, 20);
  w->setDelayAnimation(GetParam().delayMode);
  w->show();
  ASSERT_TRUE(w->loadBytes(AsQt(ThreeFrames())));
  ASSERT_GE(w->timerService().ArmedCount(), 1u);
  w.reset();
  Drain(120);  // build (20 ms) and frame (50 ms) intervals pass with the widget gone
  SUCCEED();
}

INSTANTIATE_TEST_SUITE_P(Widget, WidgetDestroyedWhileArmed,
                         ::testing::Values(WidgetArmedCase{"build_timer", 1}, WidgetArmedCase{"frame_timer", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WidgetReentrancy, RemoteReadOutlivedByTheServerAfterWidgetGoes) {
  test::HttpTestServer server;
  ASSERT_TRUE(server.Listen());
  const std::vector<uint8_t> gif = ThreeFrames();
  server.Route("/slow.gif", test::HttpTestServer::Trickle(AsQt(gif), 2));
  auto w = std::make_unique<UcAniGifWidget>();
  int events = 0;
  QObject::connect(w.get(), &UcAniGifWidget::remoteLoadComplete, [&](QSizeF) { ++events; });
  QObject::connect(w.get(), &UcAniGifWidget::remoteLoadFailure, [&] { ++events; });
  w->loadRemote(server.Url("/slow.gif"));
  ASSERT_TRUE(RunUntil([&] { return server.BytesSent("/slow.gif") >= 4; }));
  w.reset();
  // The server goes on trickling to a reader that is gone.
  RunUntil([&] { return server.BytesSent("/slow.gif") >= static_cast<qint64>(gif.size()); }, 300);
  Drain(20);
  EXPECT_EQ(events, 0);
}

struct WidgetRemoteCase {
  const char* name;
  bool failure;  // the server closes early: the failure event
};

class WidgetRemoteHandlerDestroys : public WidgetReentrancy, public ::testing::WithParamInterface<WidgetRemoteCase> {};

TEST_P(WidgetRemoteHandlerDestroys, TheReadEndsWithTheWidget) {
  test::HttpTestServer server;
  ASSERT_TRUE(server.Listen());
  const QByteArray gif = AsQt(ThreeFrames());
  server.Route("/a.gif", GetParam().failure ? test::HttpTestServer::CloseEarly(gif.left(20), 4000)
                                            : test::HttpTestServer::Body(gif));
  QPointer<UcAniGifWidget> w = new UcAniGifWidget;
  int events = 0;
  auto destroy = [&] {
    ++events;
    delete w.data();
  };
  QObject::connect(w.data(), &UcAniGifWidget::remoteLoadComplete, [&](QSizeF) { destroy(); });
  QObject::connect(w.data(), &UcAniGifWidget::remoteLoadFailure, destroy);
  w->loadRemote(server.Url("/a.gif"));
  ASSERT_TRUE(RunUntil([&] { return events > 0; }));
  EXPECT_EQ(events, 1);
  EXPECT_TRUE(w.isNull());
  Drain(50);
  EXPECT_EQ(events, 1);
}

INSTANTIATE_TEST_SUITE_P(Widget, WidgetRemoteHandlerDestroys,
                         ::testing::Values(WidgetRemoteCase{"complete", false}, WidgetRemoteCase{"failure", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm
