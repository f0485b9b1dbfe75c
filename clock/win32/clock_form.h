// The clock screen on Windows: the form built from the clock core's
// description with the Win32 forms runtime, the animated picture on a
// Win32 surface, and the window's events routed to the core's handlers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "clock/core/screen.h"
#include "control/ucanigif.h"
#include "host/runtime.h"
#include "host/win32/win32_forms.h"

namespace qm::winsaver {

class AssetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ClockAssets {
  // Index 1 Sunday .. 7 Saturday; index 0 unused.
  std::array<win32::PicturePtr, 8> weekday;
  win32::PicturePtr banner;
  std::vector<std::uint8_t> animation;  // the GIF file
  // The built-in GIF when `animation` is a file of the user's; else empty.
  std::vector<std::uint8_t> fallbackAnimation;
};

// Decodes the pictures built into the program; throws AssetError naming the
// one that failed.
ClockAssets LoadClockAssets();

// Puts the GIF file `path` (UTF-16) in place of the built-in animation, which
// stays as the fallback. False, changing nothing, when the file cannot be
// read; whether it is a GIF the control takes shows when the form loads it.
bool UseGifFile(ClockAssets& assets, const std::wstring& path);

class ClockForm {
 public:
  // Full screen without `parent`; else a child window covering the parent.
  ClockForm(Runtime runtime, const ClockAssets& assets, HWND parent = nullptr);
  ~ClockForm();

  // Form_Load, then the timers may tick.
  void Load();
  // Where the input of this form goes: this form's own handlers, another
  // form's (one count for all monitors), or nowhere (a preview).
  void RouteInputTo(clockcore::ScreenLogic* logic);

  win32::Win32Form& Form() { return form_; }
  clockcore::ScreenLogic& Logic() { return *logic_; }
  ucAniGIF& Animation() { return *uc_; }
  win32::ControlHost& AnimationHost() { return *ucHost_; }
  win32::Image& WeekdayImage() { return *iod_; }
  win32::Label& Date() { return *label1_; }

 private:
  struct Arrays;
  Runtime runtime_;
  win32::Win32Form form_;
  win32::Image* iod_ = nullptr;
  win32::Label* label1_ = nullptr;
  win32::ControlHost* ucHost_ = nullptr;
  std::unique_ptr<ucAniGIF> uc_;
  std::unique_ptr<Arrays> arrays_;
  std::unique_ptr<clockcore::ScreenLogic> logic_;
};

}  // namespace qm::winsaver
