/*
 * Implements the runtime services with Qt. The clock turns UTC milliseconds into a local date
 * reading and keeps the zone offset for one UTC minute. The screen reports the primary screen's
 * pixel size in twips. The cursor display pushes a blank override cursor while the count is below
 * zero. Process control ends the program at once.
 */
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
  // Without a primary screen both sizes read as 0 twips.
  return screen ? screen->size() : QSize(0, 0);
}
}  // namespace

DateTimeReading QtClock::Now() const { return At(QDateTime::currentMSecsSinceEpoch()); }

DateTimeReading QtClock::At(int64_t utcMs) const {
  // The starting empty range [0, 0) fails for every utcMs, so the first call always reads the
  // zone.
  if (utcMs < zoneFrom_ || utcMs >= zoneUntil_) {
    zoneOffsetS_ = QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime).offsetFromUtc();
    constexpr int64_t kMinuteMs = 60000;
    // Floors to the minute even before the epoch: utcMs = -1 gives zoneFrom_ = -60000, and 90000
    // gives 60000.
    zoneFrom_ = utcMs - ((utcMs % kMinuteMs) + kMinuteMs) % kMinuteMs;
    zoneUntil_ = zoneFrom_ + kMinuteMs;
  }
  // Local time is UTC moved by the offset; read as UTC, nothing looks at
  // the zone again.
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(utcMs + int64_t{zoneOffsetS_} * 1000, Qt::UTC);
  const QDate date = now.date();
  const QTime time = now.time();
  DateTimeReading r;
  // Monday 1 becomes 2 and Sunday 7 becomes 1, matching Sunday = 1.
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
  // Only a crossing of zero pushes or pops the override, so pushes and pops stay balanced; a move
  // from -1 to -2 changes nothing.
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
