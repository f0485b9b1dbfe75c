// Writes what the control shows on Windows, for a byte-for-byte comparison
// with the Linux build's pictures (pixel_check.sh):
//   pixel_dump fixture OUT.gif                     a GIF built here (sub-frames, transparency, disposals)
//   pixel_dump gif FILE W H STRETCH FRAME OUT.ppm  the control on a Win32 surface of W x H
//   pixel_dump screen W H FRAME OUT.ppm            the clock screen's animation on a W x H screen
//   pixel_dump preview W H FRAME OUT.ppm SHOWN.ppm the preview in a W x H host window: the animation's
//                                                  region of the form, and the window's picture
// The frame is reached as the Linux tool reaches it: stopped on frame 1, each
// frame composed once and stepped on. The box sizes go to standard output.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "clock/core/layout.h"
#include "clock/win32/clock_form.h"
#include "control/ucanigif.h"
#include "host/win32/dib_section.h"
#include "host/win32/win32_runtime.h"
#include "host/win32/win32_surface.h"
#include "support/gif_builder.h"

namespace {

using namespace qm;
using win32::DibSection;

class KeptCursor final : public ICursorDisplay {
 public:
  int ShowCursor(bool) override { return 0; }
};

class NoEnd final : public IProcessControl {
 public:
  void EndNow() override {}
};

int Usage() {
  std::fputs(
      "usage: pixel_dump fixture OUT.gif | gif FILE W H STRETCH FRAME OUT.ppm | screen W H FRAME OUT.ppm |"
      " preview W H FRAME OUT.ppm SHOWN.ppm\n",
      stderr);
  return 2;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The w x h part at (x, y) of a 32-bit top-down DIB as a binary PPM.
bool WritePpm(const std::string& path, DibSection& dib, int x, int y, int w, int h) {
  ::GdiFlush();
  const render::Surface& s = dib.Pixels();
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > s.Width() || y + h > s.Height()) return false;
  const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  for (int row = y; row < y + h; ++row) {
    const uint8_t* p =
        s.Bits() + static_cast<size_t>(row) * static_cast<size_t>(s.Stride()) + static_cast<size_t>(x) * 4;
    for (int col = 0; col < w; ++col, p += 4) bytes.insert(bytes.end(), {p[2], p[1], p[0]});
  }
  return WriteFile(path, bytes);
}

void StepTo(ucAniGIF& c, int32_t frame) {
  c.SetAction(0);
  for (int32_t k = 1; k < frame; ++k) {
    c.ComposeFrameOnly(c.CurrentFrame());
    c.SetAction(3);
  }
}

bool PaintControl(win32::Win32Surface& surface) {
  surface.Refresh();
  return surface.PaintNow();
}

int Fixture(const std::string& out) {
  using namespace qm::test;
  // 24 x 20 over eight colours: a whole frame, then frames that cover part of
  // it, with a transparent index, a local table and each disposal.
  GifSpec spec;
  spec.loops = 0;
  spec.globalTable = {{0, 0, 0},     {255, 255, 255}, {200, 30, 40},  {30, 160, 60},
                      {40, 70, 220}, {250, 200, 20},  {120, 40, 160}, {10, 190, 200}};
  spec.frames.push_back(PatternFrame(24, 20, 0, 0, 0, 0, 0));
  Frame second = SolidFrame(10, 8, 2, Control(2, 10, 0));
  second.image.left = 4;
  second.image.top = 3;
  second.image.indices = Ramp(10, 8, 6);
  spec.frames.push_back(second);
  Frame third = SolidFrame(12, 10, 1, Control(3, 10, 3));
  third.image.left = 10;
  third.image.top = 6;
  third.image.indices = Ramp(12, 10, 4, 3);
  third.image.localTable = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
  spec.frames.push_back(third);
  Frame fourth = SolidFrame(6, 6, 5, Control(1, 10));
  fourth.image.left = 2;
  fourth.image.top = 12;
  spec.frames.push_back(fourth);
  return WriteFile(out, MakeGif(spec)) ? 0 : 1;
}

int Gif(const std::string& file, int w, int h, int stretch, int frame, const std::string& out) {
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  win32::Win32Surface surface(w, h);
  surface.SetUserMode(true);
  ucAniGIF ctl(surface);
  surface.SetPaintHandler([&](render::Surface& target) { ctl.UserControl_Paint(target); });
  ctl.SetStretch(stretch);
  ctl.UserControl_Show();
  ByteArrayArg a;
  a.storage = std::move(bytes);
  a.extents = {static_cast<int64_t>(a.storage.size())};
  if (!ctl.LoadAnimatedGIF_Array(std::move(a)) || frame > ctl.FrameCount()) return 1;
  StepTo(ctl, frame);
  if (!PaintControl(surface) || surface.Dib() == nullptr) return 1;
  std::printf("%d %d\n", surface.InnerWidth(), surface.InnerHeight());
  return WritePpm(out, *surface.Dib(), 0, 0, surface.InnerWidth(), surface.InnerHeight()) ? 0 : 1;
}

int Screen(int w, int h, int frame, const std::string& out) {
  const winsaver::ClockAssets assets = winsaver::LoadClockAssets();
  win32::Win32Clock clock;
  win32::SizedScreen screen(w, h);
  KeptCursor cursor;
  NoEnd process;
  // As the screen starts on a monitor of that size.
  winsaver::ClockForm form(Runtime{clock, screen, cursor, process}, assets);
  form.Form().SetPlacement(0, 0, w, h);
  form.Load();
  win32::ControlHost& host = form.AnimationHost();
  StepTo(form.Animation(), frame);
  if (!PaintControl(host.Surface()) || host.Surface().Dib() == nullptr) return 1;
  std::printf("%d %d\n", host.Width(), host.Height());
  return WritePpm(out, *host.Surface().Dib(), 0, 0, host.Width(), host.Height()) ? 0 : 1;
}

int Preview(int w, int h, int frame, const std::string& out, const std::string& shown) {
  const winsaver::ClockAssets assets = winsaver::LoadClockAssets();
  // The host's window the display settings would give; never shown.
  const HWND parent = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, w, h, nullptr, nullptr,
                                        ::GetModuleHandleW(nullptr), nullptr);
  if (parent == nullptr) return 1;
  // As `/p` starts: clock/core's preview scale for the window's size.
  const clockcore::HostedScale scale = clockcore::HostedScaleFor({w, h});
  win32::Win32Clock clock;
  win32::SizedScreen screen(scale.form.width, scale.form.height);
  KeptCursor cursor;
  NoEnd process;
  int rc = 1;
  {
    winsaver::ClockForm form(Runtime{clock, screen, cursor, process}, assets, parent);
    form.Form().SetScale(scale.scale);
    form.Form().SetPlacement(0, 0, w, h);
    form.RouteInputTo(nullptr);
    form.Load();
    win32::ControlHost& host = form.AnimationHost();
    StepTo(form.Animation(), frame);
    PaintControl(host.Surface());
    // The form drawn at its own size, then scaled to the window as its paint does.
    const int fw = static_cast<int>(form.Form().ScaleWidth());
    const int fh = static_cast<int>(form.Form().ScaleHeight());
    std::unique_ptr<DibSection> whole = DibSection::Create(fw, fh);
    std::unique_ptr<DibSection> window = DibSection::Create(w, h);
    if (whole != nullptr && window != nullptr) {
      form.Form().Render(whole->Dc(), RECT{0, 0, fw, fh});
      ::GdiFlush();
      ::SetStretchBltMode(window->Dc(), HALFTONE);
      ::SetBrushOrgEx(window->Dc(), 0, 0, nullptr);
      ::StretchBlt(window->Dc(), 0, 0, static_cast<int>(std::lround(fw * scale.scale)),
                   static_cast<int>(std::lround(fh * scale.scale)), whole->Dc(), 0, 0, fw, fh, SRCCOPY);
      std::printf("%d %d form %d %d at %d %d scale %.6f\n", host.Width(), host.Height(), fw, fh, host.X(), host.Y(),
                  scale.scale);
      if (WritePpm(out, *whole, host.X(), host.Y(), host.Width(), host.Height()) &&
          WritePpm(shown, *window, 0, 0, w, h))
        rc = 0;
    }
  }
  ::DestroyWindow(parent);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  try {
    if (a.size() == 2 && a[0] == "fixture") return Fixture(a[1]);
    if (a.size() == 7 && a[0] == "gif")
      return Gif(a[1], std::stoi(a[2]), std::stoi(a[3]), std::stoi(a[4]), std::stoi(a[5]), a[6]);
    if (a.size() == 5 && a[0] == "screen") return Screen(std::stoi(a[1]), std::stoi(a[2]), std::stoi(a[3]), a[4]);
    if (a.size() == 6 && a[0] == "preview")
      return Preview(std::stoi(a[1]), std::stoi(a[2]), std::stoi(a[3]), a[4], a[5]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pixel_dump: %s\n", e.what());
    return 1;
  }
  return Usage();
}
