// On a real X server: a window that is shown but not exposed (unmapped
// behind the program's back, as a window server may leave a window it
// covers) holds its controls' timers with no hide and no pause, and they go
// on where they stopped once it is exposed again. Skips without Xvfb.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <vector>

#include <xcb/xcb.h>

#include "clock/xvfb_app_suite.h"
#include "host/qt/qt_timer_service.h"
#include "quillmere/anigif_widget.h"
#include "support/gif_builder.h"
#include "support/qt_app.h"

namespace qm::test {
namespace {

class WidgetIdleX11 : public clocktest::XvfbAppSuite {
 protected:
  static void SetUpTestSuite() { StartXvfbApp(); }
};

// Six frames of 20 ms (played at the 50 ms MinFrameDelay), looping for ever.
QByteArray SixFrames() {
  GifSpec s;
  s.loops = 0;
  for (uint8_t i = 1; i <= 6; ++i) s.frames.push_back(SolidFrame(8, 6, i, Control(1, 2)));
  return AsQt(MakeGif(s));
}

// Maps or unmaps the window through a connection of its own, so that Qt
// learns of it only from the server.
void SetMapped(const QString& display, WId window, bool mapped) {
  xcb_connection_t* c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  const auto id = static_cast<xcb_window_t>(window);
  if (mapped) {
    xcb_map_window(c, id);
  } else {
    xcb_unmap_window(c, id);
  }
  // A round trip before letting go: requests still in flight when the
  // connection closes may be dropped.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

TEST_F(WidgetIdleX11, UnexposedWindowHoldsItsTimers) {
  QWidget window;
  window.resize(100, 80);
  auto* gif = new UcAniGifWidget(&window);
  gif->setGeometry(10, 10, 40, 30);
  std::vector<int> ticks;
  QObject::connect(gif, &UcAniGifWidget::frameChanged, [&](int, bool via) {
    if (via) ticks.push_back(gif->currentFrame());
  });
  window.show();
  QWindow* handle = window.windowHandle();
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(RunUntil([&] { return handle->isExposed(); }));
  gif->setDelayAnimation(UcAniGifWidget::BuildAllThenPlay);
  ASSERT_TRUE(gif->loadBytes(SixFrames()));
  ASSERT_TRUE(RunUntil([&] { return ticks.size() >= 2; }));

  SetMapped(xvfb_->name(), window.winId(), false);
  ASSERT_TRUE(RunUntil([&] { return !handle->isExposed(); })) << "the server did not unmap the window";
  ASSERT_TRUE(gif->isVisible()) << "Qt hid the widget: this is the hidden case, not the unexposed one";
  const int stopped = gif->currentFrame();
  const size_t seen = ticks.size();
  EXPECT_EQ(gif->timerService().ArmedCount(), 0u);
  Drain(250);
  EXPECT_EQ(ticks.size(), seen);
  EXPECT_EQ(gif->currentFrame(), stopped);
  EXPECT_EQ(gif->action(), UcAniGifWidget::Running) << "not being exposed does not pause";

  SetMapped(xvfb_->name(), window.winId(), true);
  ASSERT_TRUE(RunUntil([&] { return handle->isExposed(); }));
  EXPECT_GT(gif->timerService().ArmedCount(), 0u);
  ASSERT_TRUE(RunUntil([&] { return ticks.size() > seen; }));
  EXPECT_EQ(ticks[seen], stopped % 6 + 1);
}

}  // namespace
}  // namespace qm::test
