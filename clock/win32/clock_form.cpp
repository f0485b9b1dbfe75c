/*
 * Loads the clock's built-in pictures and GIF from the embedded files, can put a user's GIF in
 * place of that GIF, and builds the Windows clock form from the core's form description. The
 * constructor adds each element to the Win32 form in stored order and keeps the ones the core
 * reaches in Arrays. It then creates the animated-picture control on a hosted surface and feeds it
 * its stored properties. Finally it hands every control to ScreenLogic and wires the timers and
 * input to it. Load must follow construction, since it and every handler call through logic_ and
 * uc_.
 */
#include "clock/win32/clock_form.h"

#include <cmath>
#include <exception>
#include <string>

#include "clock/core/form_description.h"
#include "clock/win32/embedded_files.h"
#include "clock/win32/saver_settings.h"
#include "host/property_bag.h"

namespace qm::winsaver {

namespace {

using clockcore::PxFromTwips;
namespace form = clockcore::form;

// Copies the core's red, green and blue channels field for field.
face::Color ToColor(clockcore::Rgb c) { return {c.r, c.g, c.b}; }

// Looks the file up by its built-in name; a missing one throws AssetError, so LoadClockAssets
// stops at the first absent picture instead of returning a partial set.
const embedded::File& Asset(const std::string& name) {
  const embedded::File* file = embedded::Find(name.c_str());
  if (file == nullptr) throw AssetError("the picture " + name + " is missing from the program");
  return *file;
}

win32::PicturePtr LoadPicture(const std::string& name) {
  const embedded::File& file = Asset(name);
  // Decodes straight from the embedded bytes; a null result becomes an AssetError naming the file.
  win32::PicturePtr picture = win32::DecodePicture(file.data, file.size);
  if (!picture) throw AssetError("cannot decode picture " + name);
  return picture;
}

// The animated picture's stored properties: its extent in HIMETRIC, the GIF
// (lower bound 1) and stretch 10 (fill, each direction on its own, with AutoSize).
PropertyBag UcStoredProperties(const std::vector<std::uint8_t>& gif) {
  PropertyBag bag;
  bag.Write("_extentx", int32_t{13414}, std::nullopt);
  bag.Write("_extenty", int32_t{13520}, std::nullopt);
  bag.Write("gif", ByteArray{1, gif}, std::nullopt);
  bag.Write("stretch", int32_t{10}, std::nullopt);
  return bag;
}

}  // namespace

ClockAssets LoadClockAssets() {
  ClockAssets assets;
  // Fills indexes 1 to 7 from weekday1.jpg to weekday7.jpg and leaves index 0 null, so a weekday
  // number indexes the array directly.
  for (int day = 1; day <= 7; ++day)
    assets.weekday[static_cast<std::size_t>(day)] = LoadPicture("weekday" + std::to_string(day) + ".jpg");
  assets.banner = LoadPicture("banner.bmp");
  // The GIF is kept as raw bytes; the control decodes it when the form reads its properties.
  const embedded::File& gif = Asset("animation.gif");
  assets.animation.assign(gif.data, gif.data + gif.size);
  return assets;
}

bool UseGifFile(ClockAssets& assets, const std::wstring& path) {
  // An empty path means the built-in animation, so nothing changes and false is returned.
  if (path.empty()) return false;
  std::vector<std::uint8_t> bytes;
  if (!ucAniGIF::ReadFileForLoad(Utf8FromWide(path), bytes).Ok()) return false;
  // Only the first user file moves the built-in GIF into the fallback; on a second call the
  // fallback is already set, so the earlier user file is dropped and the built-in copy stays.
  if (assets.fallbackAnimation.empty()) assets.fallbackAnimation = std::move(assets.animation);
  assets.animation = std::move(bytes);
  return true;
}

// The neutral arrays the core's handlers reach elements through.
struct ClockForm::Arrays {
  face::TextBox* dn = nullptr;
  face::TextBox* text1 = nullptr;
  face::Timer* timer1 = nullptr;
  // Indexed by weekday number like ClockAssets::weekday, so index 0 stays null.
  std::array<face::Image*, 8> weekdaySources{};
  face::Image* image1 = nullptr;
  face::Shape* shape1 = nullptr;
  face::ControlArray<face::Image> image2;
  face::ControlArray<face::Line> line3, line2, line1;
  face::ControlArray<face::Shape> shape4;
};

ClockForm::ClockForm(Runtime runtime, const ClockAssets& assets, HWND parent)
    : runtime_(runtime), form_(parent), arrays_(std::make_unique<Arrays>()) {
  clockcore::ScreenLogic::Initialize(runtime_);
  win32::Win32Form& f = form_;
  Arrays& a = *arrays_;
  f.SetCaption(form::kCaption);
  f.SetBackColor(ToColor(form::kBackColor));
  f.SetOuterSizeTwips(form::kClientWidthTwips, form::kClientHeightTwips);

  // Stored order; for the windowless elements also front to back.
  win32::TextBox& dn = f.AddTextBox();
  win32::TextBox& text1 = f.AddTextBox();
  // timer3 is not kept in Arrays; only its tick handler, set at the end, reaches it.
  win32::Timer& timer3 = f.AddTimer(form::kDateTimer.intervalMs, form::kDateTimer.enabled);
  win32::Timer& timer1 = f.AddTimer(form::kHandTimer.intervalMs, form::kHandTimer.enabled);
  a.dn = &dn;
  a.text1 = &text1;
  a.timer1 = &timer1;

  // Adds an Image at the spec's box converted from twips to pixels. A null picture leaves the
  // image empty, as the weekday image is at first.
  auto image = [&](const clockcore::ImageSpec& spec, win32::PicturePtr picture) {
    win32::Image& img = f.Add<win32::Image>();
    img.Move(PxFromTwips(spec.box.left), PxFromTwips(spec.box.top), PxFromTwips(spec.box.width),
             PxFromTwips(spec.box.height));
    if (picture) img.SetPicture(std::move(picture));
    img.SetVisible(spec.visible);
    return &img;
  };
  // iod_ is kept as a member because RouteInputTo and WeekdayImage reach it after construction.
  iod_ = image(form::kWeekdayImage, nullptr);
  // Each source image gets the asset picture of its own weekday and is stored at that weekday's
  // index.
  for (const clockcore::ImageSpec& spec : form::kWeekdaySources)
    a.weekdaySources[static_cast<std::size_t>(spec.weekday)] =
        image(spec, assets.weekday[static_cast<std::size_t>(spec.weekday)]);
  win32::Image* image1 = image(form::kBanner, assets.banner);
  a.image1 = image1;

  const clockcore::LabelSpec& date = form::kDateLabel;
  label1_ = &f.Add<win32::Label>();
  label1_->Move(PxFromTwips(date.box.left), PxFromTwips(date.box.top), PxFromTwips(date.box.width),
                PxFromTwips(date.box.height));
  label1_->SetForeColor(ToColor(date.foreColor));
  label1_->SetAlignment(DT_CENTER | DT_TOP);
  label1_->SetFont(date.font.family, date.font.points);

  const clockcore::FrameSpec& frame = form::kDateFrame;
  win32::Shape& shape1 = f.Add<win32::Shape>();
  shape1.Move(PxFromTwips(frame.box.left), PxFromTwips(frame.box.top), PxFromTwips(frame.box.width),
              PxFromTwips(frame.box.height));
  shape1.SetBorderColor(ToColor(frame.borderColor));
  shape1.SetBorderWidth(frame.borderWidth);
  a.shape1 = &shape1;

  // The host takes whole pixels, so its size and position are rounded with lround, while the other
  // elements take PxFromTwips values unrounded.
  ucHost_ = &f.AddControl(static_cast<int>(std::lround(PxFromTwips(form::kAnimationBox.width))),
                          static_cast<int>(std::lround(PxFromTwips(form::kAnimationBox.height))));
  ucHost_->Move(static_cast<int>(std::lround(PxFromTwips(form::kAnimationBox.left))),
                static_cast<int>(std::lround(PxFromTwips(form::kAnimationBox.top))));
  // uc_ must exist before the paint and resize handlers can fire, since both lambdas call through
  // it.
  uc_ = std::make_unique<ucAniGIF>(ucHost_->Surface());
  ucHost_->SetPaint([this](render::Surface& target) { uc_->UserControl_Paint(target); });
  ucHost_->onResize = [this] { uc_->UserControl_Resize(); };
  // The control restores its saved settings and its GIF as it is created.
  // A file of the user's that the control refuses (not a GIF, too large) gives
  // way to the built-in animation: the clock always starts.
  bool loaded = false;
  // A thrown load is swallowed only when a fallback exists. Without one, the animation was the
  // built-in GIF and the error propagates.
  try {
    uc_->UserControl_ReadProperties(UcStoredProperties(assets.animation));
    loaded = uc_->LastLoadOutcome().Ok();
  } catch (const std::exception&) {
    if (assets.fallbackAnimation.empty()) throw;
  }
  // A user file that loaded without throwing but whose outcome is not Ok also leaves loaded false,
  // so the built-in GIF is read next. This second read is not guarded and any throw leaves the
  // constructor.
  if (!loaded && !assets.fallbackAnimation.empty())
    uc_->UserControl_ReadProperties(UcStoredProperties(assets.fallbackAnimation));

  // Hotspots start at 0,0 at the hotspot size; each is stored in image2 under its spec's index.
  for (const clockcore::HotspotSpec& h : form::kHotspots) {
    win32::Image& spot = f.Add<win32::Image>();
    spot.Move(0, 0, PxFromTwips(form::kHotspotTwips), PxFromTwips(form::kHotspotTwips));
    a.image2.Add(h.index, spot);
  }

  // Each line spec becomes a Line with its color, width and end points in pixels, stored under its
  // index in the given array.
  auto hand = [&](face::ControlArray<face::Line>& array, const auto& lines) {
    for (const clockcore::HandLineSpec& l : lines) {
      win32::Line& line = f.Add<win32::Line>();
      line.SetColor(ToColor(l.color));
      line.SetWidth(l.width);
      line.SetX1(PxFromTwips(l.x1));
      line.SetY1(PxFromTwips(l.y1));
      line.SetX2(PxFromTwips(l.x2));
      line.SetY2(PxFromTwips(l.y2));
      array.Add(l.index, line);
    }
  };
  hand(a.line3, form::kSecondHand);
  hand(a.line2, form::kMinuteHand);
  hand(a.line1, form::kHourHand);

  // Ticks are added from the highest index down to 0, each at 0,0 and stored under its own index.
  for (int i = form::kTickCount - 1; i >= 0; --i) {
    const clockcore::TickSpec& spec = form::Tick(i);
    win32::Shape& tick = f.Add<win32::Shape>();
    tick.SetKind(win32::Shape::Kind::Circle);
    tick.Move(0, 0, PxFromTwips(spec.sizeTwips), PxFromTwips(spec.sizeTwips));
    tick.SetFillColor(ToColor(spec.fill));
    tick.SetBorderColor(ToColor(spec.border));
    a.shape4.Add(i, tick);
  }

  // The event handlers are set only after logic_ exists, because each one calls through it.
  logic_ = std::make_unique<clockcore::ScreenLogic>(
      clockcore::ScreenControls{f, dn, text1, timer1, *iod_, a.weekdaySources, *image1, *label1_, shape1, *ucHost_,
                                a.image2, a.line3, a.line2, a.line1, a.shape4},
      runtime_);
  dn.onChange = [this] { logic_->WeekdayChanged(); };
  timer1.onTick = [this] { logic_->HandTick(); };
  timer3.onTick = [this] { logic_->DateTick(); };
  // Label1, Image1 and the hotspots take input but handle none of it.
  RouteInputTo(logic_.get());
}

// Defined here because unique_ptr<Arrays> needs the complete Arrays type where it is destroyed.
ClockForm::~ClockForm() = default;

void ClockForm::RouteInputTo(clockcore::ScreenLogic* logic) {
  win32::Win32Form& f = form_;
  // Null clears the click, key and move handlers of the form, the weekday image and the host, so
  // input reaches nothing.
  if (logic == nullptr) {
    f.onClick = f.onKey = iod_->onClick = ucHost_->onClick = nullptr;
    f.onMouseMove = iod_->onMouseMove = ucHost_->onMouseMove = nullptr;
    return;
  }
  // Chained assignment gives the same handler to all three elements. `logic` may belong to another
  // form and must outlive these handlers.
  f.onClick = f.onKey = iod_->onClick = ucHost_->onClick = [logic] { logic->End(); };
  f.onMouseMove = iod_->onMouseMove = ucHost_->onMouseMove = [logic](float, float) { logic->CountMove(); };
}

// The core's Load runs before the control is shown and before the form finishes loading.
void ClockForm::Load() {
  logic_->Load();
  uc_->UserControl_Show();
  form_.FinishLoad();
}

}  // namespace qm::winsaver
