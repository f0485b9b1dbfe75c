// anigif play's window: its title follows the frame and the loop, and the
// control fills it, scaling the GIF by its own rule over its back colour,
// whatever size the window gets (a tiling compositor decides it, not us).
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>

#include "support/gif_builder.h"
#include "support/qt_app.h"
#include "tools/anigif/play_window.h"

namespace anigif {
namespace {

using qm::test::App;
using qm::test::RunUntil;

TEST(PlayTitleTest, SaysTheFileTheFrameAndTheLoop) {
  struct Case {
    int frame, frames, loop;
    const char* title;
  } cases[] = {
      {3, 7, 2, "name.gif \u2014 frame 3/7, loop 2"},
      {1, 1, 1, "name.gif \u2014 frame 1/1, loop 1"},
      // Nothing loaded yet: the name alone.
      {0, 0, 1, "name.gif"},
      {1, 0, 1, "name.gif"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlayTitle(QStringLiteral("name.gif"), c.frame, c.frames, c.loop).toStdString(), c.title);
}

// Three 4x3 frames of 20 ms, grey 1, 2, 3 of a four-grey table, for ever.
QByteArray ThreeFrames() {
  qm::test::GifSpec s;
  s.loops = 0;
  s.frames = {qm::test::SolidFrame(4, 3, 1, qm::test::Control(1, 2)),
              qm::test::SolidFrame(4, 3, 2, qm::test::Control(1, 2)),
              qm::test::SolidFrame(4, 3, 3, qm::test::Control(1, 2))};
  return qm::test::AsQt(qm::test::MakeGif(s));
}

TEST(PlayWindowTest, TitleFollowsFramesAndLoops) {
  App();
  PlayWindow w(QStringLiteral("three.gif"));
  EXPECT_EQ(w.windowTitle(), QStringLiteral("three.gif"));
  w.resize(40, 30);
  w.show();
  ASSERT_TRUE(w.view()->loadBytes(ThreeFrames()));
  ASSERT_TRUE(RunUntil([&] { return w.loop() >= 3; })) << "the loops were never counted";
  // The title says what is on screen now.
  const QString expected = PlayTitle(QStringLiteral("three.gif"), w.view()->currentFrame(), 3, w.loop());
  EXPECT_EQ(w.windowTitle(), expected);
  EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("three.gif \u2014 frame "))) << w.windowTitle().toStdString();
}

TEST(PlayWindowTest, TheControlFillsTheWindowOverItsBackColour) {
  App();
  const QColor back(255, 0, 255);
  for (QSize size : {QSize(200, 100), QSize(60, 150)}) {
    SCOPED_TRACE(size.width());
    PlayWindow w(QStringLiteral("three.gif"));
    w.view()->setBackColor(back);
    ASSERT_TRUE(w.view()->loadBytes(ThreeFrames()));
    w.view()->setAction(0);  // stopped on frame 1: grey 1 of the table
    w.resize(size);
    w.show();
    EXPECT_EQ(w.view()->geometry(), w.rect()) << "the control does not fill the window";
    EXPECT_EQ(w.palette().color(QPalette::Window), back);
    const QImage shot = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), size);
    int gif = 0, backColour = 0;
    const QRgb frameColour = w.view()->currentImage().pixel(0, 0);
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QRgb p = shot.pixel(x, y);
        gif += (p & 0xffffff) == (frameColour & 0xffffff) ? 1 : 0;
        backColour += (p & 0xffffff) == (back.rgb() & 0xffffff) ? 1 : 0;
      }
    const int area = size.width() * size.height();
    // 4:3 kept and scaled to the window's smaller side: far more than its 12
    // pixels, and the rest of the window in the back colour, not tiled with it.
    const int scaled = std::min(size.width(), size.height() * 4 / 3) * std::min(size.height(), size.width() * 3 / 4);
    EXPECT_GT(gif, scaled * 9 / 10);
    EXPECT_GT(backColour, (area - scaled) * 9 / 10);
    // Only the edges of the scaled picture may blend the two.
    EXPECT_GE(gif + backColour, area * 97 / 100) << "pixels that are neither the GIF nor the back colour";
  }
}

}  // namespace
}  // namespace anigif
