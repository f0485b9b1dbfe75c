// The Qt application of a test program, event-loop helpers for tests that
// wait on real timers, sockets or widgets, and test bytes as Qt takes them.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QEventLoop>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <vector>

namespace qm::test {

// The program's QApplication, made on first use (under the offscreen
// platform CTest sets). Never destroyed: Qt's own statics go first at exit,
// and an application object torn down after them crashes.
inline QApplication& App() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return *app;
  static int argc = 1;
  static char name[] = "quillmere_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Runs the event loop until `done` holds or the guard of guardMs expires;
// true when done.
inline bool RunUntil(const std::function<bool()>& done, int guardMs = 10000) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(1);
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
  guard.start(guardMs);
  if (!done()) loop.exec();
  return done();
}

// The same for a flag that a callback sets.
inline bool RunUntil(const bool& flag, int guardMs = 10000) {
  return RunUntil([&flag] { return flag; }, guardMs);
}

// Runs the event loop for ms milliseconds: for checks that something does
// NOT happen, or the time a late tick would need to show.
inline void Drain(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Bytes (a GIF made by the builder) as a QByteArray, copied.
inline QByteArray AsQt(const std::vector<uint8_t>& v) {
  return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

}  // namespace qm::test
