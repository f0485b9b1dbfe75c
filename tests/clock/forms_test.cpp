// The forms runtime on its own: stacking, input routing, text boxes, timers,
// key routing and repaint regions.
#include <gtest/gtest.h>

#include <QImage>

#include "clock_fixture.h"

namespace qm::clocktest {
namespace {

using forms::Form;
using forms::Image;
using forms::Line;
using forms::Shape;

// Collects handler calls in the order they run, so one vector shows both which target got an event
// and the sequence. The lambdas capture `this`, so the Recorder must outlive every form that holds
// them. Move truncates coordinates with int(), so a move at (15.7, 12.2) is recorded as
// "name.move@15,12".
struct Recorder {
  std::vector<std::string> calls;
  forms::ClickHandler Click(std::string name) {
    return [this, name] { calls.push_back(name + ".click"); };
  }
  forms::MouseHandler Move(std::string name) {
    return [this, name](int16_t, int16_t, float x, float y) {
      calls.push_back(name + ".move@" + std::to_string(int(x)) + "," + std::to_string(int(y)));
    };
  }
};

// Builds a one-colour RGB32 image and shares it as a const pointer; FormImage later relies on this
// pointer, not a copy, coming back from Picture().
std::shared_ptr<const QImage> Solid(QSize size, QColor c) {
  QImage img(size, QImage::Format_RGB32);
  img.fill(c);
  return std::make_shared<const QImage>(img);
}

// The earlier element draws on top. At x = 30 both the red square (10..40) and the blue one
// (25..55) cover the pixel, and red wins. The hidden green shape at 70..90 leaves the form's black
// background. The windowed child at (0, 45) paints white over everything.
TEST(FormStacking, EarlierElementsDrawOverLaterOnesAndWindowsOverAll) {
  App();
  Form form;
  form.resize(100, 60);
  Shape& front = form.Add<Shape>();
  front.Move(10, 10, 30, 30);
  front.SetFillColor(QColor(255, 0, 0));
  front.SetBorderColor(QColor(255, 0, 0));
  Shape& back = form.Add<Shape>();
  back.Move(25, 10, 30, 30);
  back.SetFillColor(QColor(0, 0, 255));
  back.SetBorderColor(QColor(0, 0, 255));
  Shape& hidden = form.Add<Shape>();
  hidden.Move(70, 10, 20, 20);
  hidden.SetFillColor(QColor(0, 255, 0));
  hidden.SetVisible(false);
  // The widget fills its own background from the palette, so its white rectangle is what the check
  // at (5, 50) finds.
  auto* window = new QWidget;
  window->setAutoFillBackground(true);
  QPalette pal;
  pal.setColor(QPalette::Window, QColor(255, 255, 255));
  window->setPalette(pal);
  window->setGeometry(0, 45, 20, 10);
  form.AddWindowed(window);

  const QImage img = form.grab().toImage();
  EXPECT_EQ(img.pixelColor(15, 20), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(30, 20), QColor(255, 0, 0));  // overlap: the earlier one wins
  EXPECT_EQ(img.pixelColor(50, 20), QColor(0, 0, 255));
  EXPECT_EQ(img.pixelColor(80, 20), QColor(0, 0, 0));  // hidden: not drawn
  EXPECT_EQ(img.pixelColor(5, 50), QColor(255, 255, 255));
}

// Only elements with handlers, and the label, take input; a hidden element does not. The image
// takes (15, 12) because it spans 10..30. The handler-less label swallows its events, so neither
// it nor the form records anything. The line, the hidden image and the shape let events fall
// through to the form.
TEST(FormInput, RoutedToTheFrontmostInputTakingElementOrTheForm) {
  App();
  Form form;
  form.resize(200, 100);
  Recorder rec;
  form.onClick = rec.Click("form");
  form.onMouseMove = rec.Move("form");
  Image& handled = form.Add<Image>();
  handled.SetPicture(Solid(QSize(20, 20), Qt::white));
  handled.Move(10, 10, 20, 20);
  handled.onClick = rec.Click("image");
  handled.onMouseMove = rec.Move("image");
  forms::Label& mute = form.Add<forms::Label>();
  mute.Move(50, 10, 40, 20);
  Line& line = form.Add<Line>();
  line.SetX1(100), line.SetY1(20), line.SetX2(180), line.SetY2(20);
  line.SetWidth(9);
  Image& hidden = form.Add<Image>();
  hidden.Move(120, 50, 30, 30);
  hidden.SetVisible(false);
  hidden.onClick = rec.Click("hidden");
  Shape& shape = form.Add<Shape>();
  shape.Move(0, 60, 50, 30);

  SendMove(&form, QPointF(15, 12));
  SendClick(&form, QPointF(15, 12));
  SendMove(&form, QPointF(60, 15));  // label without handlers: swallowed
  SendClick(&form, QPointF(60, 15));
  SendMove(&form, QPointF(140, 20));   // over the line: the form's
  SendClick(&form, QPointF(130, 60));  // over the hidden image: the form's
  SendClick(&form, QPointF(20, 70));   // over the shape: the form's
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"image.move@15,12", "image.click", "form.move@140,20", "form.click",
                                                 "form.click"}));

  // Pressed on the image, released on the form: no click for either.
  rec.calls.clear();
  // The press lands on the image at (15, 15) and the release on bare form at (150, 90), right of
  // the shape's 0..50 span. A click needs both on the same target.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(15, 15), QPointF(15, 15), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&form, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(150, 90), QPointF(150, 90), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(&form, &release);
  EXPECT_TRUE(rec.calls.empty());
}

// Keys sent to a windowed child or to its own child reach the form's handlers. The Shift modifier
// arrives as shift = 1. Text "A" gives onKeyPress the code 65, while Left carries no text and so
// yields only a key-down.
TEST(FormKeys, KeyDownThenKeyPressUnlessHaltedAndChildKeysReachTheForm) {
  App();
  Form form;
  auto* child = new QWidget;
  form.AddWindowed(child);
  auto* grandChild = new QWidget(child);
  std::vector<std::string> calls;
  form.onKeyDown = [&](int key, int16_t shift) {
    calls.push_back("down" + std::to_string(key) + "/" + std::to_string(shift));
  };
  form.onKeyPress = [&](int16_t ch) { calls.push_back("press" + std::to_string(ch)); };
  form.FinishLoad();

  QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
  QApplication::sendEvent(grandChild, &a);
  QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::ShiftModifier, QString());
  QApplication::sendEvent(child, &left);
  EXPECT_EQ(calls, (std::vector<std::string>{"down" + std::to_string(Qt::Key_A) + "/1", "press65",
                                             "down" + std::to_string(Qt::Key_Left) + "/1"}));

  calls.clear();
  // Halt inside onKeyDown stops the key-press for 'b', and the second event then reaches no
  // handler at all.
  form.onKeyDown = [&](int, int16_t) {
    calls.push_back("down");
    form.Halt();
  };
  QKeyEvent b(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
  QApplication::sendEvent(&form, &b);
  QApplication::sendEvent(&form, &b);
  EXPECT_EQ(calls, std::vector<std::string>{"down"});
}

// This needs no App() or Form. onChange runs inside SetText and already sees the new text. Writing
// "1" twice fires once, and clearing to an empty string after "2" counts as a change.
TEST(FormTextBox, ChangeHandlerRunsInsideTheAssignmentOnlyOnChange) {
  forms::TextBox box;
  std::vector<QString> seen;
  box.onChange = [&] { seen.push_back(box.Text()); };
  box.SetText(QStringLiteral("1"));
  box.SetText(QStringLiteral("1"));
  box.SetText(QStringLiteral("2"));
  box.SetText(QString());
  EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("1"), QStringLiteral("2"), QString()}));
}

// The disabled timer adds 100 per tick, so a total of exactly 1 proves it never ran. Fire before
// FinishLoad, or after Halt, does nothing and leaves the timer unarmed.
TEST(FormTimer, NoTickBeforeLoadOrAfterHalt) {
  App();
  Form form;
  int ticks = 0;
  forms::Timer& enabled = form.AddTimer(10, true);
  enabled.onTick = [&] { ++ticks; };
  forms::Timer& disabled = form.AddTimer(10, false);
  disabled.onTick = [&] { ticks += 100; };
  enabled.Fire();
  EXPECT_EQ(ticks, 0);
  EXPECT_FALSE(enabled.Armed());
  form.FinishLoad();
  EXPECT_TRUE(enabled.Armed());
  EXPECT_FALSE(disabled.Armed());
  enabled.Fire();
  disabled.Fire();
  EXPECT_EQ(ticks, 1);
  form.Halt();
  EXPECT_FALSE(enabled.Armed());
  enabled.Fire();
  EXPECT_EQ(ticks, 1);
}

// TakeDirtyRegion returns the collected region and empties it. The first call here discards
// whatever setup dirtied.
TEST(FormRepaint, UnchangedWritesRepaintNothingChangesRepaintOldAndNew) {
  App();
  Form form;
  form.resize(400, 400);
  Line& line = form.Add<Line>();
  line.SetWidth(3);
  line.SetX1(10), line.SetY1(10), line.SetX2(50), line.SetY2(10);
  Image& hidden = form.Add<Image>();
  hidden.SetVisible(false);
  form.TakeDirtyRegion();

  line.SetX1(10), line.SetY1(10), line.SetX2(50), line.SetY2(10);
  line.SetWidth(3);
  hidden.Move(200, 200, 50, 50);  // hidden elements draw nothing
  EXPECT_TRUE(form.TakeDirtyRegion().isEmpty());

  // The line goes from (10,10)-(50,10) to (10,10)-(10,300). The region is the union of the old and
  // new boxes, not their bounding rectangle, so (50, 200), which lies inside that rectangle, stays
  // clean.
  line.SetX2(10);
  line.SetY2(300);
  const QRegion dirty = form.TakeDirtyRegion();
  EXPECT_TRUE(dirty.contains(QPoint(50, 10)));   // old end
  EXPECT_TRUE(dirty.contains(QPoint(10, 300)));  // new end
  EXPECT_FALSE(dirty.contains(QPoint(300, 300)));
  EXPECT_FALSE(dirty.contains(QPoint(50, 200)));  // outside both boxes

  // A hidden image repaints nothing even when its picture changes. Once shown, it dirties its box
  // at (200, 200), which is 8 x 8 because the picture sets its size, so (204, 204) falls inside.
  hidden.SetPicture(Solid(QSize(8, 8), Qt::red));
  EXPECT_TRUE(form.TakeDirtyRegion().isEmpty());
  hidden.SetVisible(true);
  EXPECT_TRUE(form.TakeDirtyRegion().contains(QPoint(204, 204)));
}

// Without stretching, SetPicture replaces the 100 x 100 from Move with the picture's 90 x 40. With
// SetStretch(true) set first, the moved width stays.
TEST(FormImage, TakesThePictureSizeUnlessStretching) {
  App();
  Form form;
  Image& plain = form.Add<Image>();
  plain.Move(5, 5, 100, 100);
  const auto pic = Solid(QSize(90, 40), Qt::white);
  plain.SetPicture(pic);
  EXPECT_EQ(plain.Width(), 90);
  EXPECT_EQ(plain.Height(), 40);
  EXPECT_EQ(plain.Picture(), pic);
  Image& stretched = form.Add<Image>();
  stretched.SetStretch(true);
  stretched.Move(5, 5, 100, 100);
  stretched.SetPicture(pic);
  EXPECT_EQ(stretched.Width(), 100);
}

// Entries are keyed by the index passed to Add, not by position, so index 3 exists while 4 throws
// std::out_of_range.
TEST(FormArrays, UnknownIndexIsAClearError) {
  App();
  Form form;
  forms::ControlArray<Shape> shapes;
  shapes.Add(3, form.Add<Shape>());
  EXPECT_NO_THROW(shapes(3));
  EXPECT_THROW(shapes(4), std::out_of_range);
}

// The expected values mean 15 twips per pixel, with no outer frame taken off: 28800 twips gives a
// ScaleWidth of 1920.
TEST(FormSize, OuterSizeInTwips) {
  App();
  Form form;
  form.SetOuterSizeTwips(1920 * 15, 1080 * 15);
  EXPECT_EQ(form.ScaleWidth(), 1920);
  EXPECT_EQ(form.ScaleHeight(), 1080);
}

}  // namespace
}  // namespace qm::clocktest
