// A widget that cannot be seen costs nothing: once shown, a widget hidden,
// of no size, in a minimised window or scrolled out of its scroll area arms
// none of the control's timers, so no frame moves and no frame is decoded,
// and it goes on where it stopped when it shows again.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <vector>

#include "host/qt/qt_timer_service.h"
#include "quillmere/anigif_widget.h"
#include "support/gif_builder.h"
#include "support/qt_app.h"

namespace qm::test {
namespace {

// Six frames of 20 ms (played at the 50 ms MinFrameDelay), looping for ever.
QByteArray SixFrames() {
  GifSpec s;
  s.loops = 0;
  for (uint8_t i = 1; i <= 6; ++i) s.frames.push_back(SolidFrame(8, 6, i, Control(1, 2)));
  return AsQt(MakeGif(s));
}

// Scrolls the window's scroll area to `y` (kept within its range).
void ScrollTo(QWidget& window, int y) {
  QScrollBar* bar = window.findChild<QScrollArea*>()->verticalScrollBar();
  bar->setValue(std::min(y, bar->maximum()));
}

// A way out of sight and back, and the play state the widget shows meanwhile.
struct Unseen {
  const char* name;
  std::function<void(QWidget& window, UcAniGifWidget& gif)> away;
  std::function<void(QWidget& window, UcAniGifWidget& gif)> back;
  int actionWhileAway;  // hiding pauses (the control's own rule); a size of 0 leaves it running
};

const std::vector<Unseen>& Ways() {
  static const std::vector<Unseen> ways = {
      {"hidden", [](QWidget&, UcAniGifWidget& g) { g.hide(); }, [](QWidget&, UcAniGifWidget& g) { g.show(); },
       UcAniGifWidget::Paused},
      {"zero size", [](QWidget&, UcAniGifWidget& g) { g.resize(0, 0); },
       [](QWidget&, UcAniGifWidget& g) { g.resize(40, 30); }, UcAniGifWidget::Running},
      {"zero height", [](QWidget&, UcAniGifWidget& g) { g.resize(40, 0); },
       [](QWidget&, UcAniGifWidget& g) { g.resize(40, 30); }, UcAniGifWidget::Running},
      // Qt hides a minimised window's children, so it pauses as a hide does.
      {"minimised window", [](QWidget& w, UcAniGifWidget&) { w.showMinimized(); },
       [](QWidget& w, UcAniGifWidget&) { w.showNormal(); }, UcAniGifWidget::Paused},
      {"scrolled out of view", [](QWidget& w, UcAniGifWidget&) { ScrollTo(w, 1000); },
       [](QWidget& w, UcAniGifWidget&) { ScrollTo(w, 0); }, UcAniGifWidget::Running},
      // Back with its lower half in view (it spans 10..40 of the page).
      {"scrolled back half", [](QWidget& w, UcAniGifWidget&) { ScrollTo(w, 1000); },
       [](QWidget& w, UcAniGifWidget&) { ScrollTo(w, 25); }, UcAniGifWidget::Running},
  };
  return ways;
}

// The widget near the top of a page of 100x400 in a scroll area that
// fills the window and shows 80 pixels of it.
struct Shown {
  QWidget window;
  QScrollArea* area = new QScrollArea(&window);
  QWidget* page = new QWidget;
  UcAniGifWidget* gif = new UcAniGifWidget(page);
  std::vector<int> ticks;  // frames reached by the timer

  Shown() {
    window.resize(120, 80);
    area->setGeometry(0, 0, 120, 80);
    page->resize(100, 400);
    area->setWidget(page);
    gif->setGeometry(10, 10, 40, 30);
    // The event names the frame before the tick; the widget shows the new one.
    QObject::connect(gif, &UcAniGifWidget::frameChanged, [this](int, bool via) {
      if (via) ticks.push_back(gif->currentFrame());
    });
    window.show();
  }
};

// Loaded in the background and put out of sight before the build's first
// tick: frames 2..6 stay unbuilt until it shows, then it builds and plays.
TEST(WidgetIdle, UnseenWidgetArmsNoTimerAndBuildsNothing) {
  App();
  for (const Unseen& way : Ways()) {
    SCOPED_TRACE(way.name);
    Shown s;
    ASSERT_TRUE(s.gif->isVisible());
    s.gif->setDelayAnimation(UcAniGifWidget::BuildInBackground);
    ASSERT_TRUE(s.gif->loadBytes(SixFrames()));
    EXPECT_GT(s.gif->timerService().ArmedCount(), 0u) << "the build is under way";
    way.away(s.window, *s.gif);
    EXPECT_EQ(s.gif->timerService().ArmedCount(), 0u);
    Drain(200);
    EXPECT_EQ(s.gif->timerService().ArmedCount(), 0u);
    EXPECT_TRUE(s.ticks.empty());
    EXPECT_EQ(s.gif->currentFrame(), 1);
    EXPECT_FALSE(s.gif->jumpToFrame(6)) << "frame 6 was built while out of sight";
    way.back(s.window, *s.gif);
    ASSERT_TRUE(RunUntil([&] { return s.ticks.size() >= 6; })) << "did not play after showing again";
    EXPECT_EQ(s.ticks.front(), 2);
    EXPECT_EQ(s.gif->action(), UcAniGifWidget::Running);
  }
}

// Playing, then out of sight: the frame on screen stays, and the next tick
// after it shows again brings the frame after it.
TEST(WidgetIdle, GoesOnWhereItStopped) {
  App();
  for (const Unseen& way : Ways()) {
    SCOPED_TRACE(way.name);
    Shown s;
    s.gif->setDelayAnimation(UcAniGifWidget::BuildAllThenPlay);
    ASSERT_TRUE(s.gif->loadBytes(SixFrames()));
    ASSERT_TRUE(RunUntil([&] { return s.ticks.size() >= 2; }));
    way.away(s.window, *s.gif);
    const int stopped = s.gif->currentFrame();
    const size_t seen = s.ticks.size();
    EXPECT_EQ(s.gif->timerService().ArmedCount(), 0u);
    Drain(200);
    EXPECT_EQ(s.ticks.size(), seen);
    EXPECT_EQ(s.gif->currentFrame(), stopped);
    EXPECT_EQ(s.gif->action(), way.actionWhileAway);
    way.back(s.window, *s.gif);
    EXPECT_GT(s.gif->timerService().ArmedCount(), 0u);
    ASSERT_TRUE(RunUntil([&] { return s.ticks.size() > seen; }));
    EXPECT_EQ(s.ticks[seen], stopped % 6 + 1);
  }
}

// A widget never shown (used without a window, for its pictures) plays as
// before: being out of sight counts only after its first show.
TEST(WidgetIdle, NeverShownWidgetPlays) {
  App();
  UcAniGifWidget w;
  w.resize(0, 0);
  int ticks = 0;
  QObject::connect(&w, &UcAniGifWidget::frameChanged, [&](int, bool via) { ticks += via ? 1 : 0; });
  ASSERT_TRUE(w.loadBytes(SixFrames()));
  EXPECT_TRUE(RunUntil([&] { return ticks >= 3; }));
}

}  // namespace
}  // namespace qm::test
