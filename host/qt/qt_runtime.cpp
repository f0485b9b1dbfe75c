#include "host/qt/qt_runtime.h"

#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>

namespace qm {

namespace {
constexpr int kTwipsPerPixel = 15;

QSize PrimaryScreenPixels() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->size() : QSize(0, 0);
}
}  // namespace

DateTimeReading QtClock::Now() const {
  const QDateTime now = QDateTime::currentDateTime();
  const QDate date = now.date();
  const QTime time = now.time();
  DateTimeReading r;
  r.weekday = date.dayOfWeek() % 7 + 1;  // Qt counts Monday = 1 .. Sunday = 7
  r.year = date.year();
  r.month = date.month();
  r.day = date.day();
  r.secondsSinceMidnight = time.msecsSinceStartOfDay() / 1000.0;
  return r;
}

int QtScreen::WidthTwips() const { return PrimaryScreenPixels().width() * kTwipsPerPixel; }
int QtScreen::HeightTwips() const { return PrimaryScreenPixels().height() * kTwipsPerPixel; }

QtCursorDisplay::~QtCursorDisplay() {
  if (blanked_ && QGuiApplication::instance()) QGuiApplication::restoreOverrideCursor();
}

int QtCursorDisplay::ShowCursor(bool show) {
  count_ += show ? 1 : -1;
  const bool hide = count_ < 0;
  if (hide != blanked_ && QGuiApplication::instance()) {
    if (hide)
      QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    else
      QGuiApplication::restoreOverrideCursor();
    blanked_ = hide;
  }
  return count_;
}

void QtProcessControl::EndNow() {
  // Nothing more may run: no close events, no destructors, no queued ticks.
  std::_Exit(0);
}

}  // namespace qm
