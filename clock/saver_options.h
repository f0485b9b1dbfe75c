// The screen saver's command line and environment: stand-alone, hosted in a
// window a screen-saver host hands over, or help, version and usage errors.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace qm {

struct SaverOptions {
  enum class Action {
    Run,      // show the clock
    Help,     // print the usage to stdout, exit 0
    Version,  // print the version to stdout, exit 0
    Error,    // print `error` (one line) to stderr, exit 2
    // add the clock to the programs list in ~/.xscreensaver, exit 0 or 1
    InstallXscreensaver,
  };
  enum class Target {
    StandAlone,  // one full-screen clock per monitor, ended by input
    Window,      // inside `windowId`, ended by the host
    Root,        // inside the real root window, ended by the host
  };

  Action action = Action::Run;
  Target target = Target::StandAlone;
  uint32_t windowId = 0;
  QString gifFile;  // empty: the built-in animation
  QString error;
};

// `args` without the program name; `xscreensaverWindow` is the value of
// XSCREENSAVER_WINDOW when set. Reads nothing else.
SaverOptions ParseSaverOptions(const QStringList& args, const std::optional<QString>& xscreensaverWindow);

// A window id as hosts write it: decimal or 0x-hex, not 0, within 32 bits.
std::optional<uint32_t> ParseWindowId(const QString& text);

QString SaverUsage();
QString SaverVersion();

}  // namespace qm
