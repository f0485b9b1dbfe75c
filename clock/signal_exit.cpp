#include "clock/signal_exit.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace qm {

namespace {

// Made once and never closed: a handler running on another thread while an
// instance goes away must not write into a descriptor number reused since.
int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void OnSignal(int signo) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signo);
  // A full pipe already holds a pending signal: dropping this one is fine.
  [[maybe_unused]] const ssize_t n = write(g_pipe[1], &byte, 1);
  errno = saved;
}

void DrainPipe(int* last) {
  unsigned char byte = 0;
  while (read(g_pipe[0], &byte, 1) == 1)
    if (last) *last = byte;
}

}  // namespace

bool SignalExit::CatchSignals() {
  if (g_pipe[0] >= 0) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  g_pipe[0] = fds[0];
  g_pipe[1] = fds[1];
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : kSignals) sigaction(s, &sa, nullptr);
  return true;
}

SignalExit::SignalExit(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
  if (!CatchSignals()) return;
  // Level-triggered: a signal already in the pipe is seen at the first turn
  // of the event loop.
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
}

SignalExit::~SignalExit() {
  delete notifier_;
  if (g_pipe[0] >= 0) DrainPipe(nullptr);
}

void SignalExit::Drain() {
  int last = 0;
  DrainPipe(&last);
  if (last && onSignal_) onSignal_(last);
}

}  // namespace qm
