#include "clock/main_frm.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "clock/uc_properties.h"
#include "clock/x11_output.h"
#include "control/qt/anigif_widget.h"

namespace qm {

namespace {

using forms::Image;
using forms::Line;
using forms::Shape;

constexpr float Px(int twips) { return static_cast<float>(twips) / 15.0f; }

QFont ArialOrLookalike(double pointSize) {
  const QString family = QFontDatabase::families().contains(QStringLiteral("Arial"))
                             ? QStringLiteral("Arial")
                             : QStringLiteral("Liberation Sans");
  QFont font(family);
  font.setPointSizeF(pointSize);
  return font;
}

// Element `index` of a hand: colour, width and stored end points in twips.
struct HandLine {
  int index;
  QColor color;
  int width;
  int x1, y1, x2, y2;
};

}  // namespace

double LeadingNumber(const QString& text) {
  // Leading blanks, an optional sign, digits with at most one decimal point.
  const QString s = text.trimmed();
  int end = 0;
  if (end < s.size() && (s[end] == '+' || s[end] == '-')) ++end;
  bool point = false;
  int digits = 0;
  for (; end < s.size(); ++end) {
    if (s[end].isDigit() && s[end].unicode() < 128) {
      ++digits;
    } else if (s[end] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return 0.0;
  return s.left(end).toDouble();
}

MainFrm::MainFrm(Runtime runtime, ShowMode showMode, QScreen* screen)
    : runtime_(runtime), showMode_(showMode), screen_(screen), form_(std::make_unique<forms::Form>()) {
  Form_Initialize();
  pictures_ = LoadClockPictures();
  CreateControls();
}

MainFrm::~MainFrm() = default;

QWidget* MainFrm::CreateUc(QWidget* parent) {
  auto* control = new UcAniGifWidget(parent);
  // Stored extent 6084 x 6132 twips.
  control->resize(static_cast<int>(std::lround(Px(6084))), static_cast<int>(std::lround(Px(6132))));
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
  f.setWindowTitle(QStringLiteral("Quillmere"));
  QFont formFont = ArialOrLookalike(7.5);
  f.setFont(formFont);
  f.resize(754, 709);  // design-time client area, 11310 x 10635 twips

  // Stored order; for the windowless elements also front to back.
  dn = &f.AddTextBox();
  Text1 = &f.AddTextBox();
  Timer3 = &f.AddTimer(1000, true);
  Timer1 = &f.AddTimer(10, true);

  auto image = [&](int left, int top, int width, int height, bool visible, forms::PicturePtr picture) {
    Image& img = f.Add<Image>();
    img.Move(Px(left), Px(top), Px(width), Px(height));
    img.SetPicture(std::move(picture));
    img.SetVisible(visible);
    return &img;
  };
  iod = image(4680, 9360, 1350, 600, true, nullptr);
  Image9 = image(6600, 8640, 1350, 600, false, pictures_.weekday[6]);
  Image8 = image(6720, 7920, 1350, 600, false, pictures_.weekday[5]);
  Image7 = image(8040, 7200, 1350, 600, false, pictures_.weekday[4]);
  Image6 = image(8040, 7800, 1350, 600, false, pictures_.weekday[3]);
  Image5 = image(8160, 8160, 1350, 600, false, pictures_.weekday[2]);
  Image4 = image(8040, 8760, 1350, 600, false, pictures_.weekday[1]);
  Image3 = image(8160, 9240, 1350, 600, false, pictures_.weekday[7]);
  Image1 = image(4560, 1920, 7500, 2325, false, pictures_.banner);

  Label1 = &f.Add<forms::Label>();
  Label1->Move(0, 0, Px(2652), Px(612));
  Label1->SetForeColor(QColor(255, 255, 128));
  Label1->SetBackColor(std::nullopt);
  Label1->SetAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label1->SetFont(ArialOrLookalike(19.5));

  Shape1 = &f.Add<Shape>();
  Shape1->Move(0, Px(360), Px(2892), Px(852));
  Shape1->SetKind(Shape::Kind::Rectangle);
  Shape1->SetBorderColor(QColor(255, 255, 255));
  Shape1->SetBorderWidth(2);
  Shape1->SetFillColor(std::nullopt);

  uc = CreateUc(&f);
  f.AddWindowed(uc);
  uc->move(static_cast<int>(std::lround(Px(840))), static_cast<int>(std::lround(Px(1560))));

  struct Hotspot {
    int index;
    const char* tip;
  };
  for (const Hotspot& h : {Hotspot{18, "Help"}, Hotspot{19, "Hide For 10 Seconds"}, Hotspot{20, "Exit"},
                           Hotspot{14, nullptr}, Hotspot{15, nullptr}}) {
    Image& spot = f.Add<Image>();
    spot.Move(0, 0, Px(150), Px(150));
    spot.mousePointer = pictures_.pointingHand;
    if (h.tip) spot.toolTip = QString::fromLatin1(h.tip);
    Image2.Add(h.index, spot);
  }

  const QColor grey(64, 64, 64);
  auto hand = [&](forms::ControlArray<Line>& array, std::initializer_list<HandLine> lines) {
    for (const HandLine& l : lines) {
      Line& line = f.Add<Line>();
      line.SetColor(l.color);
      line.SetWidth(l.width);
      line.SetX1(Px(l.x1));
      line.SetY1(Px(l.y1));
      line.SetX2(Px(l.x2));
      line.SetY2(Px(l.y2));
      array.Add(l.index, line);
    }
  };
  hand(Line3, {{1, QColor(0, 255, 0), 2, 7365, 6210, 8595, 6210}, {0, grey, 4, 5745, 6210, 6975, 6210}});
  hand(Line2, {{1, QColor(255, 255, 255), 3, 7335, 5985, 8610, 5985}, {0, grey, 7, 5715, 5985, 6990, 5985}});
  hand(Line1, {{1, QColor(255, 128, 0), 5, 7365, 5730, 8595, 5730}, {0, grey, 9, 5745, 5730, 6975, 5730}});

  for (int i = 59; i >= 0; --i) {
    Shape& tick = f.Add<Shape>();
    const bool large = i % 5 == 0;
    tick.SetKind(Shape::Kind::Circle);
    tick.Move(0, 0, Px(large ? 156 : 72), Px(large ? 156 : 72));
    tick.SetFillColor(large ? QColor(255, 255, 0) : QColor(255, 255, 255));
    tick.SetBorderColor(large ? QColor(192, 255, 255) : QColor(255, 255, 255));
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

QString MainFrm::DateText(const DateTimeReading& now) {
  return QStringLiteral("%1/%2/%3")
      .arg(now.year, 4, 10, QLatin1Char('0'))
      .arg(now.month, 2, 10, QLatin1Char('0'))
      .arg(now.day, 2, 10, QLatin1Char('0'));
}

void MainFrm::Form_Initialize() { runtime_.cursor.ShowCursor(false); }

void MainFrm::Form_Load() {
  forms::Form& f = *form_;
  runtime_.cursor.ShowCursor(false);
  Text1->SetText(QStringLiteral("0"));

  // One reading for the weekday, the date and the banner rule, so that a
  // start at midnight cannot mix two days.
  const DateTimeReading today = runtime_.clock.Now();
  dn->SetText(QString::number(today.weekday));
  Image1->SetVisible(false);
  f.SetOuterSizeTwips(runtime_.screen.WidthTwips(), runtime_.screen.HeightTwips());
  Label1->SetCaption(DateText(today));

  PlaceControls(today.day % 6 == 0);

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
  if (showBanner) {
    Image1->SetLeft(static_cast<float>(sw / 2 - Image1->Width() / 2.0));
    Image1->SetTop(static_cast<float>(sh / 2 - Image1->Height() / 2.0));
    Image1->SetVisible(true);
  }

  // The control keeps the box it is given, in whole pixels.
  const auto whole = [](double v) { return static_cast<int>(std::lround(static_cast<float>(v))); };
  uc->resize(whole(sw * 0.6), uc->height());
  uc->resize(uc->width(), whole(sh * 0.6 + 100));
  const double ucWidth = uc->width();
  uc->move(whole(sw / 2 - ucWidth / 2), uc->y());
  uc->move(uc->x(), 200);

  Label1->SetTop(static_cast<float>(sh - Label1->Height() - 50));
  Label1->SetLeft(static_cast<float>(sw - Label1->Width() - 50));

  Shape1->SetLeft(Label1->Left());
  Shape1->SetTop(Label1->Top() - 5);
  Shape1->SetHeight(Label1->Height());
  Shape1->SetWidth(Label1->Width());

  iod->SetTop(Shape1->Top() - iod->Height() - 10);
  iod->SetLeft(static_cast<float>(Shape1->Left() + iod->Width() / 2.0));

  for (int i = 0; i <= 59; ++i) {
    const double theta = i * 2 * kPi / 60 - kHalfPi;
    const double half = i % 5 == 0 ? 5 : 2.5;
    Shape4(i).SetLeft(static_cast<float>(100 * std::cos(theta) + 120 - half));
    Shape4(i).SetTop(static_cast<float>(100 * std::sin(theta) + 120 - half));
    Shape4(i).SetBorderColor(QColor(0, 0, 0));
  }

  const struct {
    int index;
    double theta;
  } hotspots[] = {
      {18, -kHalfPi},           {19, 314.1592654 / 60 - kHalfPi}, {20, -0.5235987756666667},
      {14, 2.6179938783333334}, {15, 0.5235987756666667},
  };
  for (const auto& h : hotspots) {
    Image2(h.index).SetLeft(static_cast<float>(100 * std::cos(h.theta) + 130 - 5));
    Image2(h.index).SetTop(static_cast<float>(100 * std::sin(h.theta) + 130 - 5));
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
  const auto t = static_cast<long long>(std::floor(now));
  for (int k = 0; k <= 1; ++k) {
    const long long h = t % 43200;
    double theta = static_cast<double>(2 * h) * kPi / 43200 - kHalfPi;
    Line& hour = Line1(k);
    hour.SetX1(120);
    hour.SetY1(120);
    hour.SetX2(static_cast<float>(60 * std::cos(theta) + 120));
    hour.SetY2(static_cast<float>(60 * std::sin(theta) + 120));

    const long long m = (t / 60) % 60;
    theta = static_cast<double>(2 * m) * kPi / 60 - kHalfPi;
    Line& minute = Line2(k);
    minute.SetX1(120);
    minute.SetY1(120);
    minute.SetX2(static_cast<float>(90 * std::cos(theta) + 120));
    minute.SetY2(static_cast<float>(90 * std::sin(theta) + 120));

    const long long s = t % 60;
    theta = static_cast<double>(2 * s) * kPi / 60 - kHalfPi;
    Line& second = Line3(k);
    second.SetX1(static_cast<float>(120 - 15 * std::cos(theta)));
    second.SetY1(static_cast<float>(120 - 15 * std::sin(theta)));
    second.SetX2(static_cast<float>(90 * std::cos(theta) + 120));
    second.SetY2(static_cast<float>(90 * std::sin(theta) + 120));
  }
  // The hands read whole seconds, so nothing can change before the next
  // one: the timer sleeps until just past it instead of waking every 10 ms.
  Timer1->DelayNextTick(MsToNextSecond(now) + kTickPastSecondMs);
}

int MainFrm::MsToNextSecond(double secondsSinceMidnight) {
  const double ms = (secondsSinceMidnight - std::floor(secondsSinceMidnight)) * 1000;
  return 1000 - std::clamp(static_cast<int>(std::lround(ms)), 0, 999);
}

void MainFrm::Timer3_Timer() {
  if (Ended()) return;
  // One reading per tick: the weekday and the date text always agree.
  const DateTimeReading today = runtime_.clock.Now();
  dn->SetText(QString::number(today.weekday));
  Label1->SetCaption(DateText(today));
}

void MainFrm::dn_Change() {
  const struct {
    const char* text;
    forms::Image* source;
  } sources[] = {{"7", Image3}, {"1", Image4}, {"2", Image5}, {"3", Image6},
                 {"4", Image7}, {"5", Image8}, {"6", Image9}};
  for (const auto& s : sources)
    if (dn->Text() == QLatin1String(s.text)) iod->SetPicture(s.source->Picture());
}

void MainFrm::CountMouseMove() {
  if (Ended()) return;
  Text1->SetText(QString::number(LeadingNumber(Text1->Text()) + 1, 'g', 15));
  if (LeadingNumber(Text1->Text()) > 10) EndProgram();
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
