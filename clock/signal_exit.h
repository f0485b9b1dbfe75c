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
  // `onSignal` runs on the UI thread with the signal number. Only one
  // instance may exist at a time.
  explicit SignalExit(std::function<void(int)> onSignal, QObject* parent = nullptr);
  ~SignalExit() override;
  bool Installed() const { return notifier_ != nullptr; }

 private:
  void Drain();

  std::function<void(int)> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qm
