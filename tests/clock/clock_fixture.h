// Builds a clock screen on a fake runtime and sends it real Qt input.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <memory>

#include "clock/main_frm.h"
#include "tests/support/testhost/fake_runtime.h"

namespace qm::clocktest {

// The QApplication is created on the first call and never destroyed, so every test shares one;
// argc and argv are static because QApplication keeps referring to them for its lifetime.
inline QApplication& App() {
  static int argc = 1;
  static char name[] = "clock_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

struct Date {
  int year, month, day;
  int hour = 12, minute = 0;
  double second = 0;
};

// A loaded clock screen on a fake screen of the given pixel size.
struct ClockScreen {
  test::FakeRuntime fake;
  // Declared after fake, so frm is destroyed before it.
  std::unique_ptr<MainFrm> frm;

  // App() must run before any widget is built; the fake screen and clock are set before MainFrm is
  // constructed, and load false leaves Load() to the test.
  ClockScreen(int widthPx, int heightPx, Date date = {2026, 12, 13}, bool load = true) {
    App();
    fake.screen.SetPixels(widthPx, heightPx);
    fake.clock.Set(date.year, date.month, date.day, date.hour, date.minute, date.second);
    frm = std::make_unique<MainFrm>(fake.runtime(), MainFrm::ShowMode::Normal);
    if (load) frm->Load();
  }
  forms::Form& form() { return frm->form(); }
  bool ended() const { return fake.process.ended(); }
};

inline void SendMove(QWidget* target, QPointF pos) {
  QMouseEvent e(QEvent::MouseMove, pos, target->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(target, &e);
}

inline void SendClick(QWidget* target, QPointF pos) {
  const QPointF global = target->mapToGlobal(pos);
  QMouseEvent press(QEvent::MouseButtonPress, pos, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  // The release reports no buttons held, as after a real release; sendEvent delivers both events
  // synchronously, in order.
  QMouseEvent release(QEvent::MouseButtonRelease, pos, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

// Sends a press and then a release carrying the same text and modifiers, each delivered before the
// call returns.
inline void SendKey(QWidget* target, int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent down(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(target, &down);
  QKeyEvent up(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(target, &up);
}

inline QPointF Centre(const forms::BoxElement& e) { return e.Box().center(); }

}  // namespace qm::clocktest
