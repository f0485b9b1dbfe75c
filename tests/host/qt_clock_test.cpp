// The local clock on the real system: readings equal Qt's local time, the
// zone is read again in a new minute (a zone set anew, a daylight-saving
// change, a jump of the wall clock).
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "host/qt/qt_runtime.h"

namespace qm {
namespace {

// Sets TZ for one test and puts the old value back.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    Set(zone);
  }
  ~ZoneScope() {
    if (old_)
      Set(old_->c_str());
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  void Set(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

bool HasZone(const char* name) { return QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/") + name); }

void ExpectLocal(const DateTimeReading& r, int64_t utcMs) {
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime);
  EXPECT_EQ(r.year, local.date().year());
  EXPECT_EQ(r.month, local.date().month());
  EXPECT_EQ(r.day, local.date().day());
  EXPECT_EQ(r.weekday, local.date().dayOfWeek() % 7 + 1);
  EXPECT_DOUBLE_EQ(r.secondsSinceMidnight, local.time().msecsSinceStartOfDay() / 1000.0);
}

int64_t Utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC).toMSecsSinceEpoch();
}

TEST(QtClock, AcrossADaylightSavingChangeAndAJumpBack) {
  if (!HasZone("Europe/Berlin")) GTEST_SKIP() << "no zone data";
  ZoneScope zone("Europe/Berlin");
  QtClock clock;
  // 2026-03-29 01:00 UTC: 02:00 CET becomes 03:00 CEST.
  for (int64_t t : {Utc(2026, 3, 29, 0, 59, 58, 500), Utc(2026, 3, 29, 0, 59, 59, 999), Utc(2026, 3, 29, 1, 0, 0),
                    Utc(2026, 3, 29, 1, 0, 30), Utc(2026, 3, 28, 23, 59, 59, 250), Utc(2026, 10, 25, 0, 59, 59),
                    Utc(2026, 10, 25, 1, 0, 0), Utc(1969, 12, 31, 23, 59, 30)}) {
    SCOPED_TRACE(t);
    ExpectLocal(clock.At(t), t);
  }
  const DateTimeReading summer = clock.At(Utc(2026, 3, 29, 1, 0, 0));
  EXPECT_DOUBLE_EQ(summer.secondsSinceMidnight, 3 * 3600);
}

TEST(QtClock, AZoneSetAnewShowsFromTheNextMinute) {
  if (!HasZone("Asia/Kolkata")) GTEST_SKIP() << "no zone data";
  ZoneScope zone("UTC");
  QtClock clock;
  const int64_t t = Utc(2026, 12, 13, 10, 0, 5);
  EXPECT_DOUBLE_EQ(clock.At(t).secondsSinceMidnight, 10 * 3600 + 5);
  zone.Set("Asia/Kolkata");
  // Later in the same minute the offset read at its start still holds.
  EXPECT_DOUBLE_EQ(clock.At(t + 20000).secondsSinceMidnight, 10 * 3600 + 25);
  // The next minute reads the zone again: UTC+5:30.
  const DateTimeReading next = clock.At(t + 60000);
  ExpectLocal(next, t + 60000);
  EXPECT_DOUBLE_EQ(next.secondsSinceMidnight, 15 * 3600 + 31 * 60 + 5);
}

TEST(QtClock, NowIsTheSystemsLocalTime) {
  QtClock clock;
  for (int i = 0; i < 3; ++i) {
    const int64_t before = QDateTime::currentMSecsSinceEpoch();
    const DateTimeReading r = clock.Now();
    const int64_t after = QDateTime::currentMSecsSinceEpoch();
    const QDateTime lo = QDateTime::fromMSecsSinceEpoch(before, Qt::LocalTime);
    const QDateTime hi = QDateTime::fromMSecsSinceEpoch(after, Qt::LocalTime);
    if (lo.date() != hi.date()) continue;  // read across midnight
    EXPECT_EQ(r.day, lo.date().day());
    EXPECT_GE(r.secondsSinceMidnight, lo.time().msecsSinceStartOfDay() / 1000.0);
    EXPECT_LE(r.secondsSinceMidnight, hi.time().msecsSinceStartOfDay() / 1000.0);
  }
}

}  // namespace
}  // namespace qm
