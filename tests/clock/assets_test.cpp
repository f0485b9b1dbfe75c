// The embedded pictures: formats, sizes and content; the cursor reader.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "clock_fixture.h"

namespace qm::clocktest {
namespace {

// App() makes sure the QApplication exists before QFile is used; an unreadable path gives an empty
// array, which the size assertions in the tests then reject.
QByteArray Resource(const QString& path) {
  App();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

uint8_t B(const QByteArray& b, int i) { return static_cast<uint8_t>(b[i]); }
// The top byte is widened to uint32_t before the shift: a uint8_t promotes to int, and 0xFF << 24
// does not fit a 32-bit int.
uint32_t Le32(const QByteArray& b, int i) {
  return B(b, i) | B(b, i + 1) << 8 | B(b, i + 2) << 16 | uint32_t(B(b, i + 3)) << 24;
}

class WeekdayFile : public ::testing::TestWithParam<int> {};

TEST_P(WeekdayFile, JfifWithExifAfterApp0) {
  App();
  LoadClockPictures();  // registers the resources
  const QByteArray jpeg = Resource(WeekdayPicturePath(GetParam()));
  ASSERT_GE(jpeg.size(), 1720);
  ASSERT_LE(jpeg.size(), 2419);
  // FF D8, then APP0 "JFIF\0", then APP1 "Exif\0\0" with a little-endian TIFF header.
  EXPECT_EQ(B(jpeg, 0), 0xFF);
  EXPECT_EQ(B(jpeg, 1), 0xD8);
  ASSERT_EQ(B(jpeg, 2), 0xFF);
  ASSERT_EQ(B(jpeg, 3), 0xE0);
  EXPECT_EQ(jpeg.mid(6, 5), QByteArray("JFIF\0", 5));
  // APP0's big-endian length at bytes 4..5 counts itself and the payload but not the FF E0 marker
  // at 2, so the next segment starts at 4 + length.
  const int app1 = 4 + (B(jpeg, 4) << 8 | B(jpeg, 5));
  // Keeps every read below, up to app1 + 13, inside the buffer.
  ASSERT_LT(app1 + 18, jpeg.size());
  EXPECT_EQ(B(jpeg, app1), 0xFF);
  EXPECT_EQ(B(jpeg, app1 + 1), 0xE1);
  EXPECT_EQ(jpeg.mid(app1 + 4, 6), QByteArray("Exif\0\0", 6));
  EXPECT_EQ(jpeg.mid(app1 + 10, 4), QByteArray("II*\0", 4));

  QImage image;
  ASSERT_TRUE(image.loadFromData(jpeg));
  EXPECT_EQ(image.size(), QSize(90, 40));
  // White writing on black: dark corners, some bright strokes in the middle.
  for (QPoint p : {QPoint(0, 0), QPoint(89, 0), QPoint(0, 39), QPoint(89, 39)})
    EXPECT_LT(image.pixelColor(p).lightness(), 40);
  int bright = 0;
  for (int y = 5; y < 35; ++y)
    for (int x = 5; x < 85; ++x) bright += image.pixelColor(x, y).lightness() > 200;
  EXPECT_GT(bright, 30);
}

// Range(1, 8) is half-open: parameters 1 to 7.
INSTANTIATE_TEST_SUITE_P(Week, WeekdayFile, ::testing::Range(1, 8));

TEST(BannerFile, EightBitBitmapWithFullPalette) {
  App();
  LoadClockPictures();
  const QByteArray bmp = Resource(BannerPicturePath());
  // 1078 header and table bytes plus 155 rows of 500 bytes (already a multiple of 4, so no row
  // padding) make 78578.
  ASSERT_EQ(bmp.size(), 78578);
  EXPECT_EQ(bmp.left(2), QByteArray("BM"));
  EXPECT_EQ(Le32(bmp, 2), 78578u);
  EXPECT_EQ(Le32(bmp, 10), 1078u);  // pixels after 14 + 40 + 256 * 4 bytes
  EXPECT_EQ(Le32(bmp, 14), 40u);
  EXPECT_EQ(Le32(bmp, 18), 500u);
  EXPECT_EQ(Le32(bmp, 22), 155u);
  EXPECT_EQ(B(bmp, 28), 8);
  EXPECT_EQ(Le32(bmp, 30), 0u);
  EXPECT_EQ(Le32(bmp, 46), 256u);
  QImage image;
  ASSERT_TRUE(image.loadFromData(bmp));
  EXPECT_EQ(image.size(), QSize(500, 155));
  EXPECT_EQ(image.format(), QImage::Format_Indexed8);
}

TEST(CursorFile, MonochromePointingHand) {
  App();
  LoadClockPictures();
  const QByteArray cur = Resource(CursorPicturePath());
  // 326 matches a 6-byte header, a 16-byte directory entry, a 40-byte info header, a two-colour
  // table of 8 bytes and two 32x32 one-bit masks of 128 bytes each.
  ASSERT_EQ(cur.size(), 326);
  const CursorFile parsed = ParseCursorFile(cur);
  EXPECT_EQ(parsed.hotX, 12);
  EXPECT_EQ(parsed.hotY, 9);
  ASSERT_EQ(parsed.image.size(), QSize(32, 32));
  const QImage argb = parsed.image.convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(qAlpha(argb.pixel(0, 0)), 0);                    // transparent around the hand
  EXPECT_EQ(argb.pixel(12, 9), qRgba(0, 0, 0, 255));         // outline at the fingertip
  EXPECT_EQ(argb.pixel(12, 12), qRgba(255, 255, 255, 255));  // white inside the finger
  // In the cursor layout byte 2 is the type, 18 the image offset in the directory entry, 22 the
  // info header's size field and 36 its bit count.
  EXPECT_EQ(B(cur, 2), 2);                                   // a cursor, not an icon
  EXPECT_EQ(Le32(cur, 18), 22u);
  EXPECT_EQ(Le32(cur, 22), 40u);
  EXPECT_EQ(B(cur, 36), 1);  // one bit per pixel
}

TEST(CursorFile, RefusesWhatIsNotACursor) {
  QByteArray valid = Resource(CursorPicturePath());
  ASSERT_EQ(valid.size(), 326);
  QByteArray icon = valid;
  icon[2] = 1;
  QByteArray noImages = valid;
  noImages[4] = 0;
  QByteArray hotOutside = valid;
  // Byte 10 is the hotspot x in the directory entry; 40 lies outside the 32-pixel-wide image.
  hotOutside[10] = char(40);
  const QByteArray cases[] = {QByteArray(),   QByteArray(5, '\0'),    icon, noImages, hotOutside,
                              valid.left(30), QByteArray(326, '\xFF')};
  // Each case must throw PictureError; streaming the size names the failing case in the report.
  for (const QByteArray& bytes : cases) EXPECT_THROW(ParseCursorFile(bytes), PictureError) << bytes.size();
}

}  // namespace
}  // namespace qm::clocktest
