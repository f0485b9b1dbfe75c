#include "clock/main_frm.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <optional>

#include "clock/core/form_description.h"
#include "clock/core/hands.h"
#include "clock/core/layout.h"
#include "clock/core/rules.h"
#include "clock/uc_properties.h"
#include "clock/x11_output.h"
#include "control/qt/anigif_widget.h"

namespace qm {

namespace {

using clockcore::PxFromTwips;
using forms::Image;
using forms::Line;
using forms::Shape;
namespace form = clockcore::form;

QFont ArialOrLookalike(double pointSize) {
  const QString family = QFontDatabase::families().contains(QStringLiteral("Arial"))
                             ? QStringLiteral("Arial")
                             : QStringLiteral("Liberation Sans");
  QFont font(family);
  font.setPointSizeF(pointSize);
  return font;
}

QColor ToQColor(clockcore::Rgb c) { return QColor(c.r, c.g, c.b); }

void SetEnds(Line& line, const clockcore::LineEnds& ends) {
  line.SetX1(ends.x1);
  line.SetY1(ends.y1);
  line.SetX2(ends.x2);
  line.SetY2(ends.y2);
}

}  // namespace

double LeadingNumber(const QString& text) { return clockcore::LeadingNumber(text.trimmed().toStdString()); }

MainFrm::MainFrm(Runtime runtime, ShowMode showMode, QScreen* screen)
    : runtime_(runtime), showMode_(showMode), screen_(screen), form_(std::make_unique<forms::Form>()) {
  Form_Initialize();
  pictures_ = LoadClockPictures();
  CreateControls();
}

MainFrm::~MainFrm() = default;

QWidget* MainFrm::CreateUc(QWidget* parent) {
  auto* control = new UcAniGifWidget(parent);
  control->resize(static_cast<int>(std::lround(PxFromTwips(form::kAnimationBox.width))),
                  static_cast<int>(std::lround(PxFromTwips(form::kAnimationBox.height))));
  connect(control, &UcAniGifWidget::clicked, this, &MainFrm::uc_Click);
  connect(control, &UcAniGifWidget::mouseMoved, this, &MainFrm::uc_MouseMove);
  // The control restores its saved settings and its GIF as it is created.
  control->control().UserControl_ReadProperties(UcStoredProperties());
  // Full screen, frames go straight to the control's own window on X. A
  // hosted clock may be moved into a scaled scene, where a native window
  // has no place: it paints as any widget.
  if (showMode_ == ShowMode::FullScreen) control->setDirectOutput(MakeX11Output);
  return control;
}

void MainFrm::CreateControls() {
  forms::Form& f = *form_;
  f.setWindowTitle(QString::fromLatin1(form::kCaption));
  QFont formFont = ArialOrLookalike(form::kFont.points);
  f.setFont(formFont);
  f.resize(form::kClientWidthTwips / forms::Form::kTwipsPerPixel,
           form::kClientHeightTwips / forms::Form::kTwipsPerPixel);

  // Stored order; for the windowless elements also front to back.
  dn = &f.AddTextBox();
  Text1 = &f.AddTextBox();
  Timer3 = &f.AddTimer(form::kDateTimer.intervalMs, form::kDateTimer.enabled);
  Timer1 = &f.AddTimer(form::kHandTimer.intervalMs, form::kHandTimer.enabled);

  auto image = [&](const clockcore::ImageSpec& spec, forms::PicturePtr picture) {
    Image& img = f.Add<Image>();
    img.Move(PxFromTwips(spec.box.left), PxFromTwips(spec.box.top), PxFromTwips(spec.box.width),
             PxFromTwips(spec.box.height));
    img.SetPicture(std::move(picture));
    img.SetVisible(spec.visible);
    return &img;
  };
  auto weekdaySource = [&](std::size_t i) {
    const clockcore::ImageSpec& spec = form::kWeekdaySources[i];
    return image(spec, pictures_.weekday[static_cast<std::size_t>(spec.weekday)]);
  };
  iod = image(form::kWeekdayImage, nullptr);
  Image9 = weekdaySource(0);
  Image8 = weekdaySource(1);
  Image7 = weekdaySource(2);
  Image6 = weekdaySource(3);
  Image5 = weekdaySource(4);
  Image4 = weekdaySource(5);
  Image3 = weekdaySource(6);
  Image1 = image(form::kBanner, pictures_.banner);

  const clockcore::LabelSpec& date = form::kDateLabel;
  Label1 = &f.Add<forms::Label>();
  Label1->Move(PxFromTwips(date.box.left), PxFromTwips(date.box.top), PxFromTwips(date.box.width),
               PxFromTwips(date.box.height));
  Label1->SetForeColor(ToQColor(date.foreColor));
  Label1->SetBackColor(std::nullopt);
  Label1->SetAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label1->SetFont(ArialOrLookalike(date.font.points));

  const clockcore::FrameSpec& frame = form::kDateFrame;
  Shape1 = &f.Add<Shape>();
  Shape1->Move(PxFromTwips(frame.box.left), PxFromTwips(frame.box.top), PxFromTwips(frame.box.width),
               PxFromTwips(frame.box.height));
  Shape1->SetKind(Shape::Kind::Rectangle);
  Shape1->SetBorderColor(ToQColor(frame.borderColor));
  Shape1->SetBorderWidth(frame.borderWidth);
  Shape1->SetFillColor(std::nullopt);

  uc = CreateUc(&f);
  f.AddWindowed(uc);
  uc->move(static_cast<int>(std::lround(PxFromTwips(form::kAnimationBox.left))),
           static_cast<int>(std::lround(PxFromTwips(form::kAnimationBox.top))));

  for (const clockcore::HotspotSpec& h : form::kHotspots) {
    Image& spot = f.Add<Image>();
    spot.Move(0, 0, PxFromTwips(form::kHotspotTwips), PxFromTwips(form::kHotspotTwips));
    spot.mousePointer = pictures_.pointingHand;
    if (h.toolTip) spot.toolTip = QString::fromLatin1(h.toolTip);
    Image2.Add(h.index, spot);
  }

  auto hand = [&](forms::ControlArray<Line>& array, const auto& lines) {
    for (const clockcore::HandLineSpec& l : lines) {
      Line& line = f.Add<Line>();
      line.SetColor(ToQColor(l.color));
      line.SetWidth(l.width);
      line.SetX1(PxFromTwips(l.x1));
      line.SetY1(PxFromTwips(l.y1));
      line.SetX2(PxFromTwips(l.x2));
      line.SetY2(PxFromTwips(l.y2));
      array.Add(l.index, line);
    }
  };
  hand(Line3, form::kSecondHand);
  hand(Line2, form::kMinuteHand);
  hand(Line1, form::kHourHand);

  for (int i = form::kTickCount - 1; i >= 0; --i) {
    const clockcore::TickSpec& spec = form::Tick(i);
    Shape& tick = f.Add<Shape>();
    tick.SetKind(Shape::Kind::Circle);
    tick.Move(0, 0, PxFromTwips(spec.sizeTwips), PxFromTwips(spec.sizeTwips));
    tick.SetFillColor(ToQColor(spec.fill));
    tick.SetBorderColor(ToQColor(spec.border));
    Shape4.Add(i, tick);
  }

  dn->onChange = [this] { dn_Change(); };
  Timer1->onTick = [this] { Timer1_Timer(); };
  Timer3->onTick = [this] { Timer3_Timer(); };
  f.onClick = [this] { Form_Click(); };
  f.onKeyDown = [this](int key, int16_t shift) { Form_KeyDown(key, shift); };
  f.onKeyPress = [this](int16_t ch) { Form_KeyPress(ch); };
  f.onMouseMove = [this](int16_t b, int16_t s, float x, float y) { Form_MouseMove(b, s, x, y); };
  iod->onClick = [this] { iod_Click(); };
  iod->onMouseMove = [this](int16_t b, int16_t s, float x, float y) { iod_MouseMove(b, s, x, y); };
  // Label1, Image1 and the hotspots take input but handle none of it.
  Label1->onClick = [] {};
  Image1->onClick = [] {};
}

void MainFrm::Load() {
  Form_Load();
  form_->FinishLoad();
}

void MainFrm::ShowDate(const DateTimeReading& now) {
  dn->SetText(QString::fromStdString(clockcore::WeekdayText(now.weekday)));
  Label1->SetCaption(QString::fromStdString(clockcore::DateText(now.year, now.month, now.day)));
}

void MainFrm::Form_Initialize() { runtime_.cursor.ShowCursor(false); }

void MainFrm::Form_Load() {
  forms::Form& f = *form_;
  runtime_.cursor.ShowCursor(false);
  Text1->SetText(QString::fromLatin1(clockcore::kCounterStart));

  // One reading for the weekday, the date and the banner rule, so that a
  // start at midnight cannot mix two days.
  const DateTimeReading today = runtime_.clock.Now();
  dn->SetText(QString::fromStdString(clockcore::WeekdayText(today.weekday)));
  Image1->SetVisible(false);
  f.SetOuterSizeTwips(runtime_.screen.WidthTwips(), runtime_.screen.HeightTwips());
  Label1->SetCaption(QString::fromStdString(clockcore::DateText(today.year, today.month, today.day)));

  PlaceControls(clockcore::BannerDay(today.day));

  // The colour key of the original has no effect on a window without a
  // layered style, so there is nothing to set here.
  SetWindowLayer();
  f.show();
}

void MainFrm::Relayout() {
  form_->SetOuterSizeTwips(runtime_.screen.WidthTwips(), runtime_.screen.HeightTwips());
  PlaceControls(Image1->Visible());
}

void MainFrm::PlaceControls(bool showBanner) {
  const double sw = form_->ScaleWidth();
  const double sh = form_->ScaleHeight();
  const clockcore::ScreenLayout l = clockcore::LayoutScreen({sw,
                                                             sh,
                                                             {Image1->Width(), Image1->Height()},
                                                             {Label1->Width(), Label1->Height()},
                                                             {iod->Width(), iod->Height()}});
  if (showBanner) {
    Image1->SetLeft(l.banner.left);
    Image1->SetTop(l.banner.top);
    Image1->SetVisible(true);
  }

  // Each size is set on its own and the width read back, as the control
  // may resize itself on each.
  uc->resize(l.animation.width, uc->height());
  uc->resize(uc->width(), l.animation.height);
  uc->move(clockcore::CentredAnimationLeft(sw, uc->width()), uc->y());
  uc->move(uc->x(), l.animation.top);

  Label1->SetTop(l.dateLabel.top);
  Label1->SetLeft(l.dateLabel.left);

  Shape1->SetLeft(l.dateFrame.left);
  Shape1->SetTop(l.dateFrame.top);
  Shape1->SetHeight(l.dateFrame.height);
  Shape1->SetWidth(l.dateFrame.width);

  iod->SetTop(l.weekdayImage.top);
  iod->SetLeft(l.weekdayImage.left);

  for (const clockcore::TickPlace& t : l.ticks) {
    Shape4(t.index).SetLeft(t.place.left);
    Shape4(t.index).SetTop(t.place.top);
    Shape4(t.index).SetBorderColor(QColor(0, 0, 0));
  }
  for (const clockcore::HotspotPlace& h : l.hotspots) {
    Image2(h.index).SetLeft(h.place.left);
    Image2(h.index).SetTop(h.place.top);
  }
}

void MainFrm::SetWindowLayer() {
  // Shown in the ordinary (not topmost) band, keeping size and place.
  forms::Form& f = *form_;
  if (showMode_ == ShowMode::FullScreen) {
    if (const QScreen* screen = screen_ ? screen_ : QGuiApplication::primaryScreen())
      f.move(screen->geometry().topLeft());
    f.showFullScreen();
    f.activateWindow();
    f.setFocus();
  } else {
    f.show();
  }
}

void MainFrm::Timer1_Timer() {
  if (Ended()) return;
  const double now = runtime_.clock.Now().secondsSinceMidnight;
  const clockcore::HandLineSet hands = clockcore::HandLines(now);
  for (int k = 0; k <= 1; ++k) {
    SetEnds(Line1(k), hands.hour);
    SetEnds(Line2(k), hands.minute);
    SetEnds(Line3(k), hands.second);
  }
  // The hands read whole seconds, so nothing can change before the next
  // one: the timer sleeps until just past it instead of waking every 10 ms.
  Timer1->DelayNextTick(clockcore::MsToNextSecond(now) + clockcore::kTickPastSecondMs);
}

void MainFrm::Timer3_Timer() {
  if (Ended()) return;
  // One reading per tick: the weekday and the date text always agree.
  ShowDate(runtime_.clock.Now());
}

void MainFrm::dn_Change() {
  // The hidden source that holds each weekday's picture; iod shares it.
  const std::optional<int> weekday = clockcore::WeekdayShown(dn->Text().toStdString());
  if (!weekday) return;
  forms::Image* const sources[] = {nullptr, Image4, Image5, Image6, Image7, Image8, Image9, Image3};
  iod->SetPicture(sources[*weekday]->Picture());
}

void MainFrm::CountMouseMove() {
  if (Ended()) return;
  Text1->SetText(QString::fromStdString(clockcore::CountedMove(Text1->Text().trimmed().toStdString())));
  if (clockcore::CounterEnds(Text1->Text().trimmed().toStdString())) EndProgram();
}

void MainFrm::EndProgram() {
  if (Ended()) return;
  runtime_.cursor.ShowCursor(true);
  runtime_.process.EndNow();
  form_->Halt();
}

void MainFrm::Form_Click() { EndProgram(); }
void MainFrm::Form_KeyDown(int, int16_t) { EndProgram(); }
void MainFrm::Form_KeyPress(int16_t) { EndProgram(); }
void MainFrm::Form_MouseMove(int16_t, int16_t, float, float) { CountMouseMove(); }
void MainFrm::iod_Click() { EndProgram(); }
void MainFrm::iod_MouseMove(int16_t, int16_t, float, float) { CountMouseMove(); }
void MainFrm::uc_Click() { EndProgram(); }
void MainFrm::uc_MouseMove(int16_t, int16_t, float, float) { CountMouseMove(); }

}  // namespace qm
