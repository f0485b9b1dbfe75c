// How a clock screen fits a host's window: the scale rule, and the whole
// screen inside the window at preview sizes; the layout following a resize;
// the mouse-move count shared between monitors.
#include <gtest/gtest.h>

#include "clock/hosted_layout.h"
#include "clock/standalone_saver.h"
#include "clock_fixture.h"
#include "quillmere/anigif_widget.h"

namespace qm::clocktest {
namespace {

struct ScaleRow {
  QSize window;
  double scale;
  QSize form;
};

class ScaleRule : public ::testing::TestWithParam<ScaleRow> {};

TEST_P(ScaleRule, FormSizeAndScale) {
  const ScaleRow& row = GetParam();
  const HostedLayout l = HostedLayoutFor(row.window);
  EXPECT_NEAR(l.scale, row.scale, 1e-9);
  EXPECT_EQ(l.form, row.form);
  // The scaled form covers the window and is never smaller than 1024 x 768.
  EXPECT_GE(l.form.width() * l.scale, row.window.width() - 1e-6);
  EXPECT_GE(l.form.height() * l.scale, row.window.height() - 1e-6);
  EXPECT_GE(l.form.width(), 1024);
  EXPECT_GE(l.form.height(), 768);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ScaleRule,
    ::testing::Values(ScaleRow{{1920, 1080}, 1.0, {1920, 1080}}, ScaleRow{{1024, 768}, 1.0, {1024, 768}},
                      ScaleRow{{1280, 768}, 1.0, {1280, 768}}, ScaleRow{{320, 240}, 0.3125, {1024, 768}},
                      ScaleRow{{640, 400}, 400.0 / 768, {1229, 768}}, ScaleRow{{640, 480}, 0.625, {1024, 768}},
                      ScaleRow{{1023, 768}, 1023.0 / 1024, {1024, 769}},
                      ScaleRow{{300, 600}, 300.0 / 1024, {1024, 2048}}, ScaleRow{{0, 0}, 1.0 / 1024, {1024, 1024}}));

// Every visible element and the animation's box inside the form, for the
// form sizes that windows from preview panes up to screens get.
class InsideTheForm : public ::testing::TestWithParam<QSize> {};

TEST_P(InsideTheForm, NothingFallsOutside) {
  const QSize form = HostedLayoutFor(GetParam()).form;
  ClockScreen s(form.width(), form.height(), Date{2026, 12, 12});  // a banner day
  MainFrm& f = *s.frm;
  f.Timer1_Timer();
  const QRect inside(QPoint(0, 0), form);
  EXPECT_TRUE(inside.contains(f.uc->geometry())) << "animation box outside";
  for (forms::BoxElement* e : std::initializer_list<forms::BoxElement*>{f.Label1, f.Shape1, f.iod, f.Image1})
    EXPECT_TRUE(QRectF(inside).contains(e->Box())) << "element outside";
  for (const auto& [i, tick] : f.Shape4.Items()) EXPECT_TRUE(QRectF(inside).contains(tick->Box()));
}

INSTANTIATE_TEST_SUITE_P(Windows, InsideTheForm,
                         ::testing::Values(QSize(320, 240), QSize(640, 400), QSize(400, 300), QSize(800, 600),
                                           QSize(1024, 768), QSize(1920, 1080)));

TEST(Relayout, PlacesEverythingForTheNewSizeAndKeepsTheBannerRule) {
  for (const Date& day : {Date{2026, 12, 12}, Date{2026, 12, 13}}) {
    ClockScreen s(1920, 1080, day);
    const bool banner = s.frm->Image1->Visible();
    s.fake.screen.SetPixels(1024, 768);
    s.frm->Relayout();
    ClockScreen fresh(1024, 768, day);
    EXPECT_EQ(s.form().size(), QSize(1024, 768));
    EXPECT_EQ(s.frm->uc->geometry(), fresh.frm->uc->geometry());
    EXPECT_EQ(s.frm->Label1->Box(), fresh.frm->Label1->Box());
    EXPECT_EQ(s.frm->Shape1->Box(), fresh.frm->Shape1->Box());
    EXPECT_EQ(s.frm->iod->Box(), fresh.frm->iod->Box());
    EXPECT_EQ(s.frm->Image1->Visible(), banner);
    if (banner) {
      EXPECT_EQ(s.frm->Image1->Box(), fresh.frm->Image1->Box());
    }
  }
}

TEST(SharedMoveCount, TheEleventhMoveOverAnyScreenEndsIt) {
  ClockScreen a(1024, 768);
  ClockScreen b(640, 480);
  StandAloneSaver::ShareMoveCount({a.frm.get(), b.frm.get()});
  for (int i = 0; i < 10; ++i) {
    ClockScreen& s = i % 2 ? b : a;
    SendMove(&s.form(), QPointF(700 - i, 5));
    EXPECT_FALSE(a.ended() || b.ended()) << "ended after " << i + 1 << " moves";
  }
  EXPECT_EQ(a.frm->Text1->Text(), QStringLiteral("10"));
  EXPECT_EQ(b.frm->Text1->Text(), QStringLiteral("10"));
  // The eleventh, over the animated picture of the second screen.
  auto* uc = static_cast<UcAniGifWidget*>(b.frm->uc);
  SendMove(uc, QPointF(5, 5));
  EXPECT_TRUE(b.ended());
}

}  // namespace
}  // namespace qm::clocktest
