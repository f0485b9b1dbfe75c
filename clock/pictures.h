// The pictures that travel inside the program.
#pragma once

#include <QByteArray>
#include <QCursor>
#include <QString>

#include <array>
#include <stdexcept>

#include "host/qt/forms.h"

namespace qm {

struct ClockPictures {
  // Index 1 Sunday .. 7 Saturday; index 0 unused.
  std::array<forms::PicturePtr, 8> weekday;
  forms::PicturePtr banner;
  QCursor pointingHand;
};

class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Loads the embedded pictures; throws PictureError naming the one that failed.
ClockPictures LoadClockPictures();

// Resource path of each picture.
QString WeekdayPicturePath(int weekday);  // 1 Sunday .. 7 Saturday
QString BannerPicturePath();
QString CursorPicturePath();

// A monochrome or colour cursor file: its first image and hot spot.
struct CursorFile {
  QImage image;
  int hotX = 0;
  int hotY = 0;
};
// Throws PictureError on anything that is not a cursor file.
CursorFile ParseCursorFile(const QByteArray& bytes);

}  // namespace qm
