// Keys, clicks and mouse moves: what ends the screen saver and what does not.
#include <gtest/gtest.h>

#include <string>

#include "clock_fixture.h"

namespace qm::clocktest {
namespace {

// A place the form itself receives input: black background outside every control.
const QPointF kBackground(300, 1000);

// Sends one mouse move from the source named by a letter: 'F' over the black form background,
// shifted n pixels right so each move lands on a new point; 'I' over the weekday picture's centre,
// shifted by n % 3 (0, 1 or 2 pixels); 'U' straight to the picture control's own window at (10 +
// n, 20). Any other letter fails the running test.
void MoveOver(ClockScreen& s, char source, int n) {
  switch (source) {
    case 'F':
      SendMove(&s.form(), kBackground + QPointF(n, 0));
      break;
    case 'I':
      SendMove(&s.form(), Centre(*s.frm->iod) + QPointF(n % 3, 0));
      break;
    case 'U':
      SendMove(s.frm->uc, QPointF(10 + n, 20));
      break;
    default:
      FAIL() << "unknown source " << source;
  }
}

class MouseMoves : public ::testing::TestWithParam<std::string> {};

TEST_P(MouseMoves, TheEleventhCountedMoveEnds) {
  ClockScreen s(1920, 1080);
  const std::string& sources = GetParam();  // eleven moves
  // The condition i + 1 < size stops one move short, so an eleven-letter row sends ten moves here
  // and the count must read "10" with nothing ended yet.
  for (size_t i = 0; i + 1 < sources.size(); ++i) MoveOver(s, sources[i], int(i));
  EXPECT_FALSE(s.ended());
  EXPECT_EQ(s.frm->Text1->Text(), QStringLiteral("10"));
  EXPECT_EQ(s.fake.cursor.count, -2);
  // The eleventh move uses n = 99, so its point differs from every earlier one.
  MoveOver(s, sources.back(), 99);
  EXPECT_TRUE(s.ended());
  EXPECT_EQ(s.fake.process.endCalls, 1);
  EXPECT_EQ(s.fake.cursor.count, -1);
  EXPECT_FALSE(s.frm->Timer1->Armed());
  EXPECT_FALSE(s.frm->Timer3->Armed());
}

// Each row has eleven letters; the mixed rows show that moves over the form, the weekday picture
// and the picture control all add to one shared count.
INSTANTIATE_TEST_SUITE_P(Mixes, MouseMoves,
                         ::testing::Values("FFFFFFFFFFF", "IIIIIIIIIII", "UUUUUUUUUUU", "FIUFIUFIUFI", "UUUUUUUUUUF",
                                           "FFFFFFFFFFI", "IIIIIFFFFFU"));

// Between moves, three ticks of each timer run; the count keeps growing to ten, and the next move,
// over the picture control, still ends the saver.
TEST(MouseMoves, CounterNeverDecays) {
  ClockScreen s(1920, 1080);
  for (int i = 0; i < 10; ++i) {
    MoveOver(s, 'F', i);
    for (int tick = 0; tick < 3; ++tick) {
      s.frm->Timer1_Timer();
      s.frm->Timer3_Timer();
    }
  }
  EXPECT_FALSE(s.ended());
  MoveOver(s, 'U', 0);
  EXPECT_TRUE(s.ended());
}

struct KeyRow {
  const char* name;
  int key;
  const char* text;
  // The key event's text, empty for keys that produce no character.
  bool toChild;  // sent to the picture control's window instead of the form
};

class Keys : public ::testing::TestWithParam<KeyRow> {};

TEST_P(Keys, AnyKeyEndsOnKeyDown) {
  const KeyRow& row = GetParam();
  ClockScreen s(1920, 1080);
  // The cast gives both branches of the conditional the same QWidget* type.
  QWidget* target = row.toChild ? s.frm->uc : static_cast<QWidget*>(&s.form());
  QKeyEvent down(QEvent::KeyPress, row.key, Qt::NoModifier, QString::fromLatin1(row.text));
  QApplication::sendEvent(target, &down);
  EXPECT_TRUE(s.ended());
  EXPECT_EQ(s.fake.process.endCalls, 1);
  EXPECT_EQ(s.fake.cursor.count, -1);
}

INSTANTIATE_TEST_SUITE_P(
    All, Keys,
    ::testing::Values(KeyRow{"letter", Qt::Key_A, "a", false}, KeyRow{"shift", Qt::Key_Shift, "", false},
                      KeyRow{"left", Qt::Key_Left, "", false}, KeyRow{"f5", Qt::Key_F5, "", false},
                      KeyRow{"escape", Qt::Key_Escape, "\x1b", false}, KeyRow{"space", Qt::Key_Space, " ", false},
                      KeyRow{"letterInChild", Qt::Key_Q, "q", true}, KeyRow{"arrowInChild", Qt::Key_Down, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct ClickRow {
  const char* name;
  // Besides the four places listed, 'L' is the date label, 'H' a hotspot and 'T' a tick mark.
  char target;  // F form, I weekday picture, U picture control, B frame border
  bool ends;
};

class Clicks : public ::testing::TestWithParam<ClickRow> {};

TEST_P(Clicks, EndingAndNonEndingPlaces) {
  const ClickRow& row = GetParam();
  ClockScreen s(1920, 1080);
  switch (row.target) {
    case 'F':
      SendClick(&s.form(), kBackground);
      break;
    case 'I':
      SendClick(&s.form(), Centre(*s.frm->iod));
      break;
    case 'U':
      SendClick(s.frm->uc, QPointF(50, 50));
      break;
    // Between the frame's top edge and the label: the frame takes no input.
    case 'B':
      // The frame sits 5 pixels above the label, so 1.5 pixels below the frame's top edge lies
      // above the label, on the frame's border.
      SendClick(&s.form(), QPointF(s.frm->Shape1->Left() + 20, s.frm->Shape1->Top() + 1.5));
      break;
    case 'L':
      SendClick(&s.form(), Centre(*s.frm->Label1));
      break;
    case 'H':
      SendClick(&s.form(), Centre(s.frm->Image2(20)));
      break;
    case 'T':
      SendClick(&s.form(), Centre(s.frm->Shape4(45)));
      break;  // a tick mark: shapes pass it on
  }
  EXPECT_EQ(s.ended(), row.ends);
  // The fake cursor count reads -1 once the saver has ended and stays at -2 while it runs.
  EXPECT_EQ(s.fake.cursor.count, row.ends ? -1 : -2);
  EXPECT_EQ(s.frm->Text1->Text(), QStringLiteral("0"));  // clicks are not counted
}

INSTANTIATE_TEST_SUITE_P(Places, Clicks,
                         ::testing::Values(ClickRow{"form", 'F', true}, ClickRow{"weekday", 'I', true},
                                           ClickRow{"pictureControl", 'U', true}, ClickRow{"frameBorder", 'B', true},
                                           ClickRow{"tickMark", 'T', true}, ClickRow{"date", 'L', false},
                                           ClickRow{"hotspot", 'H', false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NonEndingPlaces, DateBannerAndHotspotsNeitherCountNorEnd) {
  // On a small screen on a banner day part of the banner shows beside the picture control.
  ClockScreen s(800, 600, {2025, 1, 6});
  ASSERT_TRUE(s.frm->Image1->Visible());
  std::vector<QPointF> places = {Centre(*s.frm->Label1), QPointF(155, 300), QPointF(645, 370)};
  // The five hotspots placed around the dial.
  for (int index : {18, 19, 20, 14, 15}) places.push_back(Centre(s.frm->Image2(index)));
  for (const QPointF& p : places) {
    SCOPED_TRACE(::testing::PrintToString(std::make_pair(p.x(), p.y())));
    // Twelve moves on each place, one more than would end the saver elsewhere, then a click.
    for (int i = 0; i < 12; ++i) SendMove(&s.form(), p);
    SendClick(&s.form(), p);
  }
  EXPECT_FALSE(s.ended());
  EXPECT_EQ(s.frm->Text1->Text(), QStringLiteral("0"));
  EXPECT_EQ(s.fake.cursor.count, -2);
}

TEST(NonEndingPlaces, HiddenControlsLeaveInputToTheForm) {
  ClockScreen s(1920, 1080);
  // A hidden weekday source at its stored place, the hidden banner.
  EXPECT_EQ(s.form().InputElementAt(QPointF(8160 / 15 + 5, 9240 / 15 + 5)), nullptr);
  // 4560 / 15 = 304 and 1920 / 15 = 128: 5 pixels inside the hidden banner, which must not catch
  // input.
  EXPECT_EQ(s.form().InputElementAt(QPointF(4560 / 15 + 5, 1920 / 15 + 5)), nullptr);
  EXPECT_EQ(s.form().InputElementAt(Centre(*s.frm->iod)), s.frm->iod);
  EXPECT_EQ(s.form().InputElementAt(Centre(*s.frm->Label1)), s.frm->Label1);
}

// After the end, timers firing, a day passing on the clock, clicks, a key and twelve moves must
// change nothing: one end call, the same second-hand tip and date, and a count still at "0".
TEST(AfterTheEnd, NothingRunsAnyMore) {
  ClockScreen s(1920, 1080, {2026, 12, 13, 10, 0, 0});
  s.frm->Timer1_Timer();
  SendClick(&s.form(), kBackground);
  ASSERT_TRUE(s.ended());
  // The second hand's tip after the first tick, to compare once the clock has moved on.
  const float tip = s.frm->Line3(1).X2();
  s.fake.clock.Set(2026, 12, 14, 10, 0, 30);
  s.frm->Timer1->Fire();
  s.frm->Timer3->Fire();
  SendClick(&s.form(), kBackground);
  SendClick(s.frm->uc, QPointF(5, 5));
  SendKey(&s.form(), Qt::Key_A, QStringLiteral("a"));
  for (int i = 0; i < 12; ++i) SendMove(&s.form(), kBackground);
  EXPECT_EQ(s.fake.process.endCalls, 1);
  EXPECT_EQ(s.fake.cursor.count, -1);
  EXPECT_EQ(s.frm->Line3(1).X2(), tip);
  EXPECT_EQ(s.frm->Label1->Caption(), QStringLiteral("2026/12/13"));
  EXPECT_EQ(s.frm->Text1->Text(), QStringLiteral("0"));
}

struct NumberRow {
  const char* text;
  double value;
};

TEST(LeadingNumber, ReadsTheNumberAtTheStartOfTheText) {
  // The rows show leading spaces skipped, a leading + or - read, a decimal part kept, trailing
  // text ignored, and text with no leading number read as 0.
  const NumberRow rows[] = {{"", 0},    {"0", 0},   {"10", 10},    {"7abc", 7}, {" 3", 3},
                            {"abc", 0}, {"-2", -2}, {"1.5x", 1.5}, {"+4", 4},   {"12.", 12}};
  for (const NumberRow& row : rows) EXPECT_EQ(LeadingNumber(QString::fromLatin1(row.text)), row.value) << row.text;
}

}  // namespace
}  // namespace qm::clocktest
