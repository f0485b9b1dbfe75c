// The screen saver's command line as the system passes it: `/s` runs the
// screen, `/p HWND` the preview in a host window, `/c` or `/c:HWND` the
// settings, `/a` the password change (nothing to do here). Letters in
// either case, after `/` or `-`; a window after a colon or as the next
// argument. No argument means the settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm::winsaver {

enum class SaverMode { Screen, Preview, Settings, Password, Invalid };

struct SaverArgs {
  SaverMode mode = SaverMode::Settings;
  // The host window of a preview or of the settings; 0 for none.
  std::uintptr_t window = 0;
  friend bool operator==(const SaverArgs&, const SaverArgs&) = default;
};

// `args` without the program's name.
SaverArgs ParseSaverArgs(const std::vector<std::string>& args);

}  // namespace qm::winsaver
