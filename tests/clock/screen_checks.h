// What end-to-end tests of the screen saver share whatever the display:
// waiting for programs, and counting colours in the pictures they take.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>
#include <functional>

namespace qm::clocktest {

inline bool HaveProgram(const char* name) {
  return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

// Polls `done` every 20 ms for at most `ms`.
inline bool WaitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QThread::msleep(20);
  }
  return true;
}

// Pixels of `image` inside `area` whose colour is within `tol` of `rgb`.
inline int CountNear(const QImage& image, QRgb rgb, int tol = 30, QRect area = {}) {
  if (area.isNull()) area = image.rect();
  area &= image.rect();
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (std::abs(qRed(p) - qRed(rgb)) <= tol && std::abs(qGreen(p) - qGreen(rgb)) <= tol &&
          std::abs(qBlue(p) - qBlue(rgb)) <= tol)
        ++n;
    }
  return n;
}

// Pixels of `image` inside `area` for which `keep(pixel)` holds.
inline int CountWhere(const QImage& image, const std::function<bool(QRgb)>& keep, QRect area = {}) {
  if (area.isNull()) area = image.rect();
  area &= image.rect();
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += keep(image.pixel(x, y)) ? 1 : 0;
  return n;
}

// Shades of a colour as antialiasing over black leaves them at small sizes.
inline bool Yellowish(QRgb p) { return qRed(p) > 90 && qGreen(p) > 90 && qBlue(p) * 2 < qRed(p); }
inline bool Greenish(QRgb p) { return qGreen(p) > 90 && qRed(p) * 2 < qGreen(p) && qBlue(p) * 2 < qGreen(p); }

// Where a test keeps the pictures it took, to be looked at.
inline QString ShotPath(const QString& name) {
  QDir dir(qEnvironmentVariable("QM_BINARY_DIR", QDir::tempPath()));
  dir.mkpath(QStringLiteral("test-shots"));
  return dir.filePath(QStringLiteral("test-shots/%1.png").arg(name));
}

}  // namespace qm::clocktest
