// SIGTERM, SIGINT and SIGHUP turned into a call on the UI thread: the
// handler only writes the signal number into a pipe that a socket notifier
// watches, so no toolkit code runs inside the handler.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace qm {

class SignalExit : public QObject {
  Q_OBJECT
 public:
  // Catches the signals from now until the process ends: one that arrives
  // before a SignalExit exists waits in the pipe for it, one that arrives
  // after it is gone (during teardown) is dropped. Safe to call again.
  static bool CatchSignals();

  // `onSignal` runs on the UI thread with the signal number, also for a
  // signal caught before this was made. Only one instance may exist at a time.
  explicit SignalExit(std::function<void(int)> onSignal, QObject* parent = nullptr);
  // Stops the calls; the signals stay caught, so that one arriving while the
  // program takes itself apart cannot end it by the default action.
  ~SignalExit() override;
  bool Installed() const { return notifier_ != nullptr; }

 private:
  void Drain();

  std::function<void(int)> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qm
