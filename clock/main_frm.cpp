/*
 * Builds the clock form from the core's form description, wraps each control in an adapter, and
 * hands the adapters to clockcore::ScreenLogic, which then drives them. The constructor runs
 * Form_Initialize, loads the pictures and creates the controls. Load runs Form_Load and then
 * finishes loading the form. Every event handler forwards to the logic: clicks and keys on the
 * form, iod and uc end the screen, while mouse moves are only counted.
 */
#include "clock/main_frm.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <memory>
#include <vector>

#include "clock/core/form_description.h"
#include "clock/core/rules.h"
#include "clock/uc_properties.h"
#include "clock/wayland_output.h"
#include "clock/x11_output.h"
#include "control/ucanigif.h"
#include "host/qt/face_forms.h"
#include "quillmere/anigif_widget.h"

namespace qm {

namespace {

using clockcore::PxFromTwips;
using forms::Image;
using forms::Line;
using forms::Shape;
namespace form = clockcore::form;

// Arial when it is installed, otherwise Liberation Sans; the point size may be fractional.
QFont ArialOrLookalike(double pointSize) {
  const QString family = QFontDatabase::families().contains(QStringLiteral("Arial"))
                             ? QStringLiteral("Arial")
                             : QStringLiteral("Liberation Sans");
  QFont font(family);
  font.setPointSizeF(pointSize);
  return font;
}

// QColor's three-component constructor leaves alpha fully opaque.
QColor ToQColor(clockcore::Rgb c) { return QColor(c.r, c.g, c.b); }

}  // namespace

// Each adapter holds a reference to its control, so Face may only be built once CreateControls has
// filled every pointer and array it reads.
struct MainFrm::Face {
  template <class Adapter, class E>
  static void Wrap(const forms::ControlArray<E>& from, std::vector<std::unique_ptr<Adapter>>& keep,
                   face::ControlArray<typename Adapter::Neutral>& to) {
    // Adapters are kept as unique_ptr so that growth of `keep` never moves one; the neutral array
    // stores references to them.
    for (const auto& [index, element] : from.Items()) {
      keep.push_back(std::make_unique<Adapter>(*element));
      to.Add(index, *keep.back());
    }
  }

  // Showing through the neutral form first places and shows the window by show mode, then calls
  // show on the form again.
  explicit Face(MainFrm& m)
      : faceForm(*m.form_,
                 [&m] {
                   m.SetWindowLayer();
                   m.form_->show();
                 }),
        dn(*m.dn),
        Text1(*m.Text1),
        Timer1(*m.Timer1),
        iod(*m.iod),
        Image3(*m.Image3),
        Image4(*m.Image4),
        Image5(*m.Image5),
        Image6(*m.Image6),
        Image7(*m.Image7),
        Image8(*m.Image8),
        Image9(*m.Image9),
        Image1(*m.Image1),
        Label1(*m.Label1),
        Shape1(*m.Shape1),
        uc(*m.uc) {
    Wrap(m.Image2, images, Image2);
    Wrap(m.Line3, lines, Line3);
    Wrap(m.Line2, lines, Line2);
    Wrap(m.Line1, lines, Line1);
    Wrap(m.Shape4, shapes, Shape4);
  }

  // The image list has eight slots with slot 0 null; the rest are not in creation order: Image4
  // comes first and Image3 last.
  clockcore::ScreenControls Controls() {
    return {faceForm, dn,     Text1,
            Timer1,   iod,    {nullptr, &Image4, &Image5, &Image6, &Image7, &Image8, &Image9, &Image3},
            Image1,   Label1, Shape1,
            uc,       Image2, Line3,
            Line2,    Line1,  Shape4};
  }

  forms::FaceForm faceForm;
  forms::FaceTextBox dn, Text1;
  forms::FaceTimer Timer1;
  forms::FaceImage iod, Image3, Image4, Image5, Image6, Image7, Image8, Image9, Image1;
  forms::FaceLabel Label1;
  forms::FaceShape Shape1;
  forms::FaceWindowed uc;
  std::vector<std::unique_ptr<forms::FaceImage>> images;
  std::vector<std::unique_ptr<forms::FaceLine>> lines;
  std::vector<std::unique_ptr<forms::FaceShape>> shapes;
  face::ControlArray<face::Image> Image2;
  face::ControlArray<face::Line> Line3, Line2, Line1;
  face::ControlArray<face::Shape> Shape4;
};

// Trimming first means leading spaces do not stop the read; the text reaches the core as UTF-8.
double LeadingNumber(const QString& text) { return clockcore::LeadingNumber(text.trimmed().toStdString()); }

// The pictures must be loaded before CreateControls, whose images and hotspots use them. A
// PictureError thrown while loading leaves the constructor unfinished.
MainFrm::MainFrm(Runtime runtime, ShowMode showMode, QScreen* screen)
    : runtime_(runtime), showMode_(showMode), screen_(screen), form_(std::make_unique<forms::Form>()) {
  Form_Initialize();
  pictures_ = LoadClockPictures();
  CreateControls();
}

// Defined here because Face is complete only in this file. Members are destroyed in reverse order:
// logic_ first, then face_, then form_.
MainFrm::~MainFrm() = default;

// The control is sized to the animation box, with twips rounded to the nearest pixel. Direct
// output is offered only full screen. The factory tries X first and otherwise returns whatever the
// Wayland maker gives.
QWidget* MainFrm::CreateUc(QWidget* parent) {
  auto* control = new UcAniGifWidget(parent);
  control->resize(static_cast<int>(std::lround(PxFromTwips(form::kAnimationBox.width))),
                  static_cast<int>(std::lround(PxFromTwips(form::kAnimationBox.height))));
  connect(control, &UcAniGifWidget::clicked, this, &MainFrm::uc_Click);
  connect(control, &UcAniGifWidget::mouseMoved, this, &MainFrm::uc_MouseMove);
  // The control restores its saved settings and its GIF as it is created.
  control->control().UserControl_ReadProperties(UcStoredProperties());
  // Full screen, frames go straight to the control's own window on X and on
  // Wayland. A hosted clock may be moved into a scaled scene, where a native
  // window has no place: it paints as any widget.
  if (showMode_ == ShowMode::FullScreen)
    control->setDirectOutput([](QWidget& window) -> std::unique_ptr<UcAniGifWidget::DirectOutput> {
      if (auto x = MakeX11Output(window)) return x;
      return MakeWaylandOutput(window);
    });
  return control;
}

void MainFrm::CreateControls() {
  forms::Form& f = *form_;
  f.setWindowTitle(QString::fromLatin1(form::kCaption));
  QFont formFont = ArialOrLookalike(form::kFont.points);
  f.setFont(formFont);
  // Integer division: any twips left over from a whole pixel are dropped, not rounded.
  f.resize(form::kClientWidthTwips / forms::Form::kTwipsPerPixel,
           form::kClientHeightTwips / forms::Form::kTwipsPerPixel);

  // Stored order; for the windowless elements also front to back.
  dn = &f.AddTextBox();
  Text1 = &f.AddTextBox();
  Timer3 = &f.AddTimer(form::kDateTimer.intervalMs, form::kDateTimer.enabled);
  Timer1 = &f.AddTimer(form::kHandTimer.intervalMs, form::kHandTimer.enabled);

  // Creates a windowless image on the form and returns its address for the named pointer.
  auto image = [&](const clockcore::ImageSpec& spec, forms::PicturePtr picture) {
    Image& img = f.Add<Image>();
    img.Move(PxFromTwips(spec.box.left), PxFromTwips(spec.box.top), PxFromTwips(spec.box.width),
             PxFromTwips(spec.box.height));
    img.SetPicture(std::move(picture));
    img.SetVisible(spec.visible);
    return &img;
  };
  // The picture is chosen by the spec's own weekday value, not by the position i.
  auto weekdaySource = [&](std::size_t i) {
    const clockcore::ImageSpec& spec = form::kWeekdaySources[i];
    return image(spec, pictures_.weekday[static_cast<std::size_t>(spec.weekday)]);
  };
  // The weekday image starts empty.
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

  // uc is a real child widget with integer geometry, so its position is rounded. The windowless
  // elements take the unrounded pixel values.
  uc = CreateUc(&f);
  f.AddWindowed(uc);
  uc->move(static_cast<int>(std::lround(PxFromTwips(form::kAnimationBox.left))),
           static_cast<int>(std::lround(PxFromTwips(form::kAnimationBox.top))));

  // Every hotspot starts at the origin at the hotspot size and is keyed by its spec index. Only
  // hotspots with a tooltip text get one.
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
  // By the stored-order rule, the second hand, added first, lies in front of the minute and hour
  // hands.
  hand(Line3, form::kSecondHand);
  hand(Line2, form::kMinuteHand);
  hand(Line1, form::kHourHand);

  // Added from the last index down: with N ticks, tick N-1 is stored first and tick 0 last. Each
  // tick is keyed by its own index.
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

  // Face needs every control, and the logic needs Face's adapters, so both come last and in this
  // order.
  face_ = std::make_unique<Face>(*this);
  logic_ = std::make_unique<clockcore::ScreenLogic>(face_->Controls(), runtime_);
}

// Form_Load runs before the form finishes loading.
void MainFrm::Load() {
  Form_Load();
  form_->FinishLoad();
}

void MainFrm::Form_Initialize() { clockcore::ScreenLogic::Initialize(runtime_); }

void MainFrm::Form_Load() { logic_->Load(); }

void MainFrm::Relayout() { logic_->Relayout(); }

void MainFrm::SetWindowLayer() {
  // Shown in the ordinary (not topmost) band, keeping size and place.
  forms::Form& f = *form_;
  if (showMode_ == ShowMode::FullScreen) {
    // Moving before going full screen puts the window on the chosen screen. With no screen at all,
    // it goes full screen wherever it stands.
    if (const QScreen* screen = screen_ ? screen_ : QGuiApplication::primaryScreen())
      f.move(screen->geometry().topLeft());
    f.showFullScreen();
    // Activation and focus let key presses reach the form, where they end the screen.
    f.activateWindow();
    f.setFocus();
  } else {
    // Normal mode shows the form at whatever size and place it already has.
    f.show();
  }
}

void MainFrm::Timer1_Timer() { logic_->HandTick(); }
void MainFrm::Timer3_Timer() { logic_->DateTick(); }
void MainFrm::dn_Change() { logic_->WeekdayChanged(); }

// Clicks and keys end the screen at once; mouse moves only go to the logic's count.
void MainFrm::Form_Click() { logic_->End(); }
void MainFrm::Form_KeyDown(int, int16_t) { logic_->End(); }
void MainFrm::Form_KeyPress(int16_t) { logic_->End(); }
void MainFrm::Form_MouseMove(int16_t, int16_t, float, float) { logic_->CountMove(); }
void MainFrm::iod_Click() { logic_->End(); }
void MainFrm::iod_MouseMove(int16_t, int16_t, float, float) { logic_->CountMove(); }
void MainFrm::uc_Click() { logic_->End(); }
void MainFrm::uc_MouseMove(int16_t, int16_t, float, float) { logic_->CountMove(); }

}  // namespace qm
