// quillmere.scr: the clock screen saver for Windows. The system starts it
// with `/s` for the screen, `/p HWND` for the preview in the display
// settings, `/c` for the settings and `/a` for the password.
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "clock/core/layout.h"
#include "clock/win32/clock_form.h"
#include "clock/win32/saver_args.h"
#include "clock/win32/saver_settings.h"
#include "clock/win32/settings_dialog.h"
#include "clock/win32/timer_period.h"
#include "host/win32/win32_runtime.h"

namespace {

using namespace qm;
using winsaver::ClockForm;

// The preview changes nothing about the cursor.
class KeptCursor final : public ICursorDisplay {
 public:
  int ShowCursor(bool) override { return 0; }
};

HWND previewParent = nullptr;

void CALLBACK CheckParent(HWND, UINT, UINT_PTR, DWORD) {
  // The preview ends with the window it is shown in.
  if (!::IsWindow(previewParent)) ::PostQuitMessage(0);
}

int RunMessageLoop() {
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return 0;
}

BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!::GetMonitorInfoW(monitor, &info)) return TRUE;
  auto& rects = *reinterpret_cast<std::vector<RECT>*>(data);
  // The primary monitor first: its form holds the one move count.
  if (info.dwFlags & MONITORINFOF_PRIMARY)
    rects.insert(rects.begin(), info.rcMonitor);
  else
    rects.push_back(info.rcMonitor);
  return TRUE;
}

int RunScreen(const winsaver::ClockAssets& assets) {
  std::vector<RECT> monitors;
  ::EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&monitors));
  if (monitors.empty()) monitors.push_back({0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)});
  static win32::Win32Clock clock;
  static win32::Win32Cursor cursor;
  static win32::Win32Process process;
  std::deque<win32::SizedScreen> screens;
  std::vector<std::unique_ptr<ClockForm>> forms;
  for (const RECT& r : monitors) {
    screens.emplace_back(r.right - r.left, r.bottom - r.top);
    forms.push_back(std::make_unique<ClockForm>(Runtime{clock, screens.back(), cursor, process}, assets));
    forms.back()->Form().SetPlacement(r.left, r.top, r.right - r.left, r.bottom - r.top);
    // A key, a click or the eleventh move on any monitor ends them all.
    forms.back()->RouteInputTo(&forms.front()->Logic());
  }
  // Frame deadlines to the millisecond while the screen runs.
  const winsaver::SystemTimerPeriod period;
  for (auto& f : forms) f->Load();
  return RunMessageLoop();
}

int RunPreview(const winsaver::ClockAssets& assets, HWND parent) {
  if (!::IsWindow(parent)) return 1;
  RECT client{};
  ::GetClientRect(parent, &client);
  const clockcore::Size window{client.right - client.left, client.bottom - client.top};
  const clockcore::HostedScale scale = clockcore::HostedScaleFor(window);
  static win32::Win32Clock clock;
  static KeptCursor cursor;
  static win32::Win32Process process;
  win32::SizedScreen screen(scale.form.width, scale.form.height);
  ClockForm form(Runtime{clock, screen, cursor, process}, assets, parent);
  form.Form().SetScale(scale.scale);
  form.Form().SetPlacement(0, 0, window.width, window.height);
  // Never ended by input: the settings page owns the mouse and the keys.
  form.RouteInputTo(nullptr);
  previewParent = parent;
  ::SetTimer(nullptr, 0, 250, &CheckParent);
  const winsaver::SystemTimerPeriod period;
  form.Load();
  return RunMessageLoop();
}

// The built-in pictures, and the user's GIF in place of the animation when
// one is chosen and can be read.
winsaver::ClockAssets AssetsForSettings() {
  winsaver::ClockAssets assets = winsaver::LoadClockAssets();
  winsaver::UseGifFile(assets, winsaver::ReadSaverSettings(HKEY_CURRENT_USER).gifFile);
  return assets;
}

std::vector<std::string> SplitArgs(const char* commandLine) {
  std::vector<std::string> args;
  std::istringstream in(commandLine != nullptr ? commandLine : "");
  for (std::string word; in >> word;) args.push_back(word);
  return args;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  const winsaver::SaverArgs args = winsaver::ParseSaverArgs(SplitArgs(commandLine));
  try {
    switch (args.mode) {
      case winsaver::SaverMode::Password:
        return 0;
      case winsaver::SaverMode::Invalid:
        return 2;
      case winsaver::SaverMode::Settings: {
        const auto result = winsaver::RunSettingsDialog(reinterpret_cast<HWND>(args.window));
        return result == winsaver::SettingsResult::Failed ? 1 : 0;
      }
      case winsaver::SaverMode::Screen:
        return RunScreen(AssetsForSettings());
      case winsaver::SaverMode::Preview:
        return RunPreview(AssetsForSettings(), reinterpret_cast<HWND>(args.window));
    }
  } catch (const std::exception& e) {
    ::MessageBoxA(nullptr, e.what(), "Quillmere", MB_OK | MB_ICONERROR);
    return 1;
  }
  return 2;
}
