// The screen saver. With no option it covers every monitor with the clock
// and ends on input. A screen-saver host hands it a window instead
// (XSCREENSAVER_WINDOW, --window-id, --root); it then draws there and runs
// until the host ends it with a signal or destroys the window.
#include <QApplication>

#include <unistd.h>
#include <cstdio>
#include <exception>
#include <optional>

#include "clock/gif_option.h"
#include "clock/hosted_saver.h"
#include "clock/raster_only.h"
#include "clock/saver_options.h"
#include "clock/session_lock.h"
#include "clock/signal_exit.h"
#include "clock/standalone_saver.h"
#include "clock/xscreensaver_setup.h"

namespace {

void PrintLine(std::FILE* to, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), to);
  if (!text.endsWith(QLatin1Char('\n'))) std::fputc('\n', to);
  std::fflush(to);
}

// The end of a run. A --gif file still being read holds a pool thread that
// the toolkit's teardown would wait for: a host that ended us expects us
// gone at once, so the process ends without it.
int Ended(int code, bool gifLoading) {
  if (!gifLoading) return code;
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  std::optional<QString> hostWindow;
  if (qEnvironmentVariableIsSet("XSCREENSAVER_WINDOW")) hostWindow = qEnvironmentVariable("XSCREENSAVER_WINDOW");
  const qm::SaverOptions options = qm::ParseSaverOptions(args, hostWindow);
  switch (options.action) {
    case qm::SaverOptions::Action::Help:
      PrintLine(stdout, qm::SaverUsage());
      return 0;
    case qm::SaverOptions::Action::Version:
      PrintLine(stdout, qm::SaverVersion());
      return 0;
    case qm::SaverOptions::Action::Error:
      PrintLine(stderr, QStringLiteral("quillmere: ") + options.error);
      return 2;
    case qm::SaverOptions::Action::InstallXscreensaver:
      return qm::InstallXscreensaver(stdout, stderr);
    case qm::SaverOptions::Action::Run:
      break;
  }

  // From here on SIGTERM, SIGINT and SIGHUP end the program with 0, also
  // while the toolkit starts and while it takes itself apart.
  qm::SignalExit::CatchSignals();

  qm::UseRasterOnly();
  // Our options are ours alone: none reaches the toolkit.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  // A signal is an ordinary end: leave the event loop and exit with 0.
  qm::SignalExit signalExit([](int) { QCoreApplication::exit(0); });

  if (options.target == qm::SaverOptions::Target::StandAlone) {
    // On Wayland an idle manager starts us: a start while we run adds
    // nothing (see session_lock.h), and outputs come and go under us.
    const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    qm::SessionLock lock;
    if (wayland && !lock.Take(qm::SessionLock::PathFor(qEnvironmentVariable("XDG_RUNTIME_DIR"),
                                                       qEnvironmentVariable("WAYLAND_DISPLAY")))) {
      PrintLine(stderr, QStringLiteral("quillmere: already running in this session"));
      return 0;
    }
    qm::StandAloneSaver saver;
    try {
      saver.Start(options.gifFile,
                  [&](const QString& reason) { PrintLine(stderr, qm::GifFallbackMessage(options.gifFile, reason)); });
      if (wayland) saver.CoverAddedScreens();
      const int code = app.exec();
      return Ended(code, saver.GifLoading());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quillmere: %s\n", e.what());
      return 1;
    }
  }

  qm::HostedSaver saver;
  try {
    QString error;
    const uint32_t window = options.target == qm::SaverOptions::Target::Root ? 0 : options.windowId;
    if (!saver.Start(window, options.gifFile, error)) {
      PrintLine(stderr, QStringLiteral("quillmere: ") + error);
      return 1;
    }
    QObject::connect(&saver, &qm::HostedSaver::gifRefused, &app, [&](const QString& reason) {
      PrintLine(stderr, qm::GifFallbackMessage(options.gifFile, reason));
    });
    QObject::connect(&saver, &qm::HostedSaver::hostGone, &app, [] { QCoreApplication::exit(0); });
    const int code = app.exec();
    return Ended(code, saver.gifLoading());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillmere: %s\n", e.what());
    return 1;
  }
}
