// Loop counting as a widget user meets it, on the widget's real timers: a
// deferred start that must count the GIF's loops, and a handler that restarts
// the animation on its last tick.
#include <gtest/gtest.h>

#include <QByteArray>

#include <vector>

#include "control/ucanigif.h"
#include "host/property_bag.h"
#include "host/qt/qt_timer_service.h"
#include "quillmere/anigif_widget.h"
#include "support/gif_builder.h"
#include "support/qt_app.h"

namespace qm::test {
namespace {

// Three frames of 20 ms that loop `loops` times.
QByteArray ThreeFrames(uint16_t loops) {
  GifSpec s;
  s.loops = loops;
  s.frames = {SolidFrame(4, 3, 1, Control(1, 2)), SolidFrame(4, 3, 2, Control(1, 2)),
              SolidFrame(4, 3, 3, Control(1, 2))};
  return AsQt(MakeGif(s));
}

struct Counts {
  int ticks = 0;  // timer-driven frame changes
  int loopsEnded = 0;
};

void Count(UcAniGifWidget& w, Counts& c) {
  QObject::connect(&w, &UcAniGifWidget::frameChanged, [&c](int, bool via) { c.ticks += via ? 1 : 0; });
  QObject::connect(&w, &UcAniGifWidget::loopsEnded, [&c] { ++c.loopsEnded; });
}

TEST(WidgetPlayback, DeferredStartPlaysTheGifsLoopCount) {
  App();
  for (int mode : {2, 3}) {
    SCOPED_TRACE(mode);
    UcAniGifWidget w;
    w.resize(20, 20);
    w.setDelayAnimation(mode);
    Counts c;
    Count(w, c);
    ASSERT_TRUE(w.loadBytes(ThreeFrames(2)));
    ASSERT_TRUE(RunUntil([&] { return w.frameCount() == 3 && w.timerService().ArmedCount() == 0; }));
    EXPECT_EQ(w.action(), 0) << "the load did not start it";
    w.play();
    EXPECT_EQ(w.loopsRemaining(), 2);
    ASSERT_TRUE(RunUntil([&] { return c.loopsEnded > 0; })) << "played on past its two loops";
    Drain(100);
    EXPECT_EQ(c.loopsEnded, 1);
    EXPECT_EQ(c.ticks, 6);
    EXPECT_EQ(w.action(), 0);
    EXPECT_EQ(w.currentFrame(), 3);
    EXPECT_EQ(w.loopsRemaining(), 2);
  }
}

TEST(WidgetPlayback, RestartOnTheLastTickEndsItsLoopOnce) {
  App();
  UcAniGifWidget w;
  w.resize(20, 20);
  w.setDelayAnimation(0);
  Counts c;
  Count(w, c);
  bool restarted = false;
  QObject::connect(&w, &UcAniGifWidget::frameChanged, [&](int frame, bool via) {
    if (via && frame == 3 && !restarted) {
      restarted = true;
      w.restart();
    }
  });
  ASSERT_TRUE(w.loadBytes(ThreeFrames(1)));
  ASSERT_TRUE(RunUntil([&] { return c.loopsEnded > 0; }));
  Drain(100);
  EXPECT_TRUE(restarted);
  EXPECT_EQ(c.loopsEnded, 1) << "no LoopsEnded while the handler's restart plays";
  EXPECT_EQ(c.ticks, 6) << "the restarted pass played to its end";
  EXPECT_EQ(w.action(), 0);
}

// A form saved with a negative loop count: the widget plays its magnitude
// and ends, and values the widget refuses as a surface are skipped.
TEST(WidgetPlayback, SavedPropertiesReadIntoTheWidget) {
  App();
  UcAniGifWidget w;
  w.resize(20, 20);
  Counts c;
  Count(w, c);
  PropertyBag bag;
  const QByteArray gif = ThreeFrames(0);
  bag.Write("GIF", ByteArray{1, std::vector<uint8_t>(gif.begin(), gif.end())}, std::nullopt);
  bag.Write("DelayLoad", int32_t{0}, std::nullopt);
  bag.Write("MousePointer", int32_t{50}, std::nullopt);
  bag.Write("BkgFill", int32_t{static_cast<int32_t>(0x80001234u)}, std::nullopt);
  bag.Write("BkgUsed", int32_t{1}, std::nullopt);
  bag.Write("Mirror", int32_t{33}, std::nullopt);
  bag.Write("Loops", int32_t{-2}, std::nullopt);
  EXPECT_NO_THROW(w.control().UserControl_ReadProperties(bag));
  EXPECT_EQ(w.mousePointer(), 0);
  EXPECT_EQ(w.backColor(), 0x8000000Fu);
  EXPECT_EQ(w.backStyle(), 1);
  EXPECT_EQ(w.mirrored(), 1);
  EXPECT_EQ(w.loops(), 2);
  ASSERT_TRUE(RunUntil([&] { return c.loopsEnded > 0; })) << "played on past its two loops";
  Drain(100);
  EXPECT_EQ(c.loopsEnded, 1);
  EXPECT_EQ(c.ticks, 6);
  EXPECT_EQ(w.loopsRemaining(), 2);
}

}  // namespace
}  // namespace qm::test
