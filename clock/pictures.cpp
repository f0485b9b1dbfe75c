/*
 * Loads the pictures compiled into the program's resources: seven weekday pictures, a banner and a
 * pointing-hand cursor. Every failure throws PictureError with the resource path or reason. Cursor
 * files get their hot spot checked against the decoded image.
 */
#include "clock/pictures.h"

#include <QFile>
#include <QImage>
#include <QPixmap>

// Q_INIT_RESOURCE has to be called outside any namespace, hence this wrapper.
static void InitClockResources() { Q_INIT_RESOURCE(clock); }

namespace qm {

namespace {

QByteArray ReadResource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw PictureError("cannot open picture " + path.toStdString());
  return file.readAll();
}

// The format is detected from the data itself; the result is shared as a const image.
forms::PicturePtr LoadImage(const QString& path) {
  QImage image;
  if (!image.loadFromData(ReadResource(path))) throw PictureError("cannot decode picture " + path.toStdString());
  return std::make_shared<const QImage>(std::move(image));
}

// Little-endian. Each byte goes through uint8_t so a high char is not sign-extended; bytes 0x02,
// 0x00 give 2.
uint16_t U16(const QByteArray& b, int at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

}  // namespace

QString WeekdayPicturePath(int weekday) { return QStringLiteral(":/clock/weekday%1.jpg").arg(weekday); }
QString BannerPicturePath() { return QStringLiteral(":/clock/banner.bmp"); }
QString CursorPicturePath() { return QStringLiteral(":/clock/hand.cur"); }

CursorFile ParseCursorFile(const QByteArray& bytes) {
  // ICONDIR: reserved(2) = 0, type(2) = 2 for cursors, count(2) >= 1;
  // then 16-byte entries: w, h, colours, reserved, hotX(2), hotY(2), size(4), offset(4).
  if (bytes.size() < 22 || U16(bytes, 0) != 0 || U16(bytes, 2) != 2 || U16(bytes, 4) == 0)
    throw PictureError("not a cursor file");
  CursorFile cursor;
  // Offsets 10 and 12 are the first entry's hot spot (6 + 4 and 6 + 6); later entries are never
  // read.
  cursor.hotX = U16(bytes, 10);
  cursor.hotY = U16(bytes, 12);
  // The image decoder reads cursors through its icon reader.
  if (!cursor.image.loadFromData(bytes, "CUR") && !cursor.image.loadFromData(bytes, "ICO"))
    throw PictureError("cannot decode cursor image");
  // A hot spot equal to the width or height already lies outside the image.
  if (cursor.hotX >= cursor.image.width() || cursor.hotY >= cursor.image.height())
    throw PictureError("cursor hot spot outside its image");
  return cursor;
}

ClockPictures LoadClockPictures() {
  InitClockResources();
  ClockPictures pictures;
  // Slot 0 is left empty.
  for (int day = 1; day <= 7; ++day) pictures.weekday[day] = LoadImage(WeekdayPicturePath(day));
  pictures.banner = LoadImage(BannerPicturePath());
  const CursorFile hand = ParseCursorFile(ReadResource(CursorPicturePath()));
  pictures.pointingHand = QCursor(QPixmap::fromImage(hand.image), hand.hotX, hand.hotY);
  return pictures;
}

}  // namespace qm
