// Writes the clock screen's pictures into a folder:
//   weekday1.jpg .. weekday7.jpg  90x40 JFIF with an Exif block, the Arabic
//                                 weekday name (1 Sunday .. 7 Saturday)
//   banner.bmp                    500x155, 8 bits per pixel, 256-colour palette
//   hand.cur                      32x32 monochrome pointing hand, hot spot (12, 9)
// Usage: assetgen OUTDIR
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// ---- little-endian and big-endian writers ----

void Le16(QByteArray& out, int v) {
  // Writes the low byte first and keeps only the low 16 bits of v, so 0x1234 becomes the bytes 34
  // 12.
  out.append(char(v & 0xFF));
  out.append(char((v >> 8) & 0xFF));
}
// Writes the low half through Le16 before the high half, so 96 becomes 60 00 00 00. TIFF "II" data
// and BMP/CUR headers all rely on this order.
void Le32(QByteArray& out, uint32_t v) {
  Le16(out, int(v & 0xFFFF));
  Le16(out, int(v >> 16));
}
// Writes the high byte first, which the JPEG segment length needs; 0x0102 becomes 01 02.
void Be16(QByteArray& out, int v) {
  out.append(char((v >> 8) & 0xFF));
  out.append(char(v & 0xFF));
}

// A short write counts as failure, just like an open failure. Callers stop at the first false, so
// later files are not written.
bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "assetgen: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s: %lld bytes\n", qPrintable(path), static_cast<long long>(bytes.size()));
  return true;
}

// ---- weekday pictures ----

struct Weekday {
  const char* english;
  const char* arabic;  // UTF-8
};
// Indexed by weekday number, so entry n matches weekday n. WriteWeekdays reads only entries 1..7,
// and the empty entry 0 just keeps that numbering.
const Weekday kWeekdays[8] = {
    {"", ""},
    {"Sunday", "الأحد"},
    {"Monday", "الاثنين"},
    {"Tuesday", "الثلاثاء"},
    {"Wednesday", "الأربعاء"},
    {"Thursday", "الخميس"},
    {"Friday", "الجمعة"},
    {"Saturday", "السبت"},
};

// An Exif APP1 segment with one IFD:
//   FF E1, length (big-endian, counts itself), "Exif\0\0",
//   TIFF header "II" 2A 00, offset of IFD0 = 8,
//   IFD0: entry count, entries of 12 bytes (tag, type, count, value/offset), next IFD = 0,
//   then the values that do not fit in four bytes.
QByteArray ExifSegment(const QByteArray& description) {
  // One IFD entry whose data already holds the value bytes in little-endian order. The loop below
  // stores them inline when they fit in four bytes, and after the IFD otherwise.
  struct Entry {
    uint16_t tag;
    uint16_t type;  // 2 ASCII, 3 SHORT, 5 RATIONAL
    uint32_t count;
    QByteArray data;
  };
  // A RATIONAL is two LONGs, numerator then denominator. That makes 8 bytes, so both resolution
  // values go out of line.
  QByteArray ratio96;
  Le32(ratio96, 96);
  Le32(ratio96, 1);
  QByteArray one, inch;
  Le16(one, 1);
  Le16(inch, 2);
  // ASCII counts include the terminating NUL, hence the appended '\0' and count equal to size.
  const QByteArray software = QByteArray("Quillmere assetgen") + '\0';
  const QByteArray text = description + '\0';
  const std::vector<Entry> entries = {
      {0x010E, 2, uint32_t(text.size()), text},          // ImageDescription
      {0x0112, 3, 1, one},                               // Orientation: top-left
      {0x011A, 5, 1, ratio96},                           // XResolution 96/1
      {0x011B, 5, 1, ratio96},                           // YResolution 96/1
      {0x0128, 3, 1, inch},                              // ResolutionUnit: inch
      {0x0131, 2, uint32_t(software.size()), software},  // Software
  };
  QByteArray tiff("II\x2A\x00", 4);
  Le32(tiff, 8);
  // Offsets count from the start of the TIFF header: 8 header bytes, 2 for the entry count, 6 × 12
  // = 72 for the entries and 4 for the next-IFD link. That puts the first out-of-line value at 86.
  uint32_t dataOffset = 8 + 2 + uint32_t(entries.size()) * 12 + 4;
  QByteArray data;
  Le16(tiff, int(entries.size()));
  for (const Entry& e : entries) {
    Le16(tiff, e.tag);
    Le16(tiff, e.type);
    Le32(tiff, e.count);
    // A value of up to four bytes sits in the value field, zero-padded at its end. Orientation
    // SHORT 1 becomes 01 00 00 00.
    if (e.data.size() <= 4) {
      QByteArray inlined = e.data;
      inlined.append(4 - inlined.size(), '\0');
      tiff.append(inlined);
    } else {
      // Each offset is dataOffset plus the bytes already queued. For "Sunday\0" (7 bytes): it
      // lands at 86, a pad byte follows, and XResolution lands at 94.
      Le32(tiff, dataOffset + uint32_t(data.size()));
      data.append(e.data);
      if (data.size() % 2) data.append('\0');  // values start on word boundaries
    }
  }
  // A next-IFD offset of 0 ends the chain. These four bytes were already counted in dataOffset, so
  // they must precede the data.
  Le32(tiff, 0);
  tiff.append(data);

  QByteArray segment("\xFF\xE1", 2);
  // The length counts its own two bytes, the six bytes of "Exif\0\0" and the TIFF block, but not
  // the FF E1 marker.
  Be16(segment, 2 + 6 + int(tiff.size()));
  segment.append(QByteArray("Exif\0\0", 6));
  segment.append(tiff);
  return segment;
}

// Puts the Exif segment right after the JFIF APP0 segment.
std::optional<QByteArray> WithExif(const QByteArray& jpeg, const QByteArray& exif) {
  // Requires SOI (FF D8) followed directly by an APP0 marker. Otherwise it returns nullopt, which
  // WriteWeekdays treats as fatal.
  if (jpeg.size() < 6 || uint8_t(jpeg[0]) != 0xFF || uint8_t(jpeg[1]) != 0xD8 || uint8_t(jpeg[2]) != 0xFF ||
      uint8_t(jpeg[3]) != 0xE0)
    return std::nullopt;
  // The APP0 length counts itself but not the marker, so the segment ends at 4 plus that length; a
  // length of 16 ends it at byte 20.
  const int app0End = 4 + (uint8_t(jpeg[4]) << 8 | uint8_t(jpeg[5]));
  // Rejects a length that runs past the end of the data instead of splitting beyond it.
  if (app0End > jpeg.size()) return std::nullopt;
  QByteArray out = jpeg.left(app0End);
  out.append(exif);
  out.append(jpeg.mid(app0End));
  return out;
}

QImage WeekdayImage(const Weekday& day, const QString& family) {
  QImage image(90, 40, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter p(&image);
  p.setRenderHint(QPainter::TextAntialiasing);
  QFont font(family);
  font.setPixelSize(24);
  p.setFont(font);
  p.setPen(Qt::white);
  // The text box is the whole picture with its top edge raised by 2 pixels, which centres the text
  // slightly higher.
  p.drawText(image.rect().adjusted(0, -2, 0, 0), Qt::AlignCenter, QString::fromUtf8(day.arabic));
  return image;
}

bool WriteWeekdays(const QDir& out) {
  // Takes the first listed family that is installed, in the order given. With neither present, no
  // weekday file is written.
  const QStringList families = QFontDatabase::families();
  QString family;
  for (const char* candidate : {"Noto Naskh Arabic", "Noto Sans Arabic"})
    if (families.contains(QLatin1String(candidate))) {
      family = QLatin1String(candidate);
      break;
    }
  if (family.isEmpty()) {
    std::fprintf(stderr, "assetgen: no Arabic font (install fonts-noto-core)\n");
    return false;
  }
  // kAim = (1720 + 2419) / 2 = 2069 by integer division. The bounds apply to the whole file, Exif
  // block included.
  constexpr int kMin = 1720, kMax = 2419, kAim = (kMin + kMax) / 2;
  for (int n = 1; n <= 7; ++n) {
    const QImage image = WeekdayImage(kWeekdays[n], family);
    const QByteArray exif = ExifSegment(QByteArray(kWeekdays[n].english));
    std::optional<QByteArray> best;
    // Tries every quality from 100 down to 5 and keeps the in-range file closest to kAim. Because
    // the comparison is strict, a tie keeps the higher quality. A failed save ends the search but
    // keeps whatever was found.
    for (int quality = 100; quality >= 5; --quality) {
      QByteArray jpeg;
      QBuffer buffer(&jpeg);
      buffer.open(QIODevice::WriteOnly);
      if (!image.save(&buffer, "JPEG", quality)) break;
      std::optional<QByteArray> file = WithExif(jpeg, exif);
      if (!file) {
        std::fprintf(stderr, "assetgen: the JPEG writer made no JFIF header\n");
        return false;
      }
      if (file->size() < kMin || file->size() > kMax) continue;
      if (!best || std::abs(file->size() - kAim) < std::abs(best->size() - kAim)) best = file;
    }
    // If no quality lands in range, this weekday and every later file are skipped. Files for
    // earlier weekdays are already written.
    if (!best) {
      std::fprintf(stderr, "assetgen: no quality puts %s within %d..%d bytes\n", kWeekdays[n].english, kMin, kMax);
      return false;
    }
    if (!WriteFile(out.filePath(QStringLiteral("weekday%1.jpg").arg(n)), *best)) return false;
  }
  return true;
}

// ---- banner ----

// A 256-colour palette fitted to the picture: weighted k-means over its
// distinct colours, seeded with the most frequent ones.
QList<QRgb> FittedPalette(const QImage& image) {
  // Alpha is forced to opaque so that pixels differing only in alpha count as one colour.
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
  // Sorted by descending count, with ties broken by RGB value, so the seeds and the palette are
  // deterministic.
  std::vector<std::pair<QRgb, int>> colours(counts.begin(), counts.end());
  std::sort(colours.begin(), colours.end(),
            [](auto& a, auto& b) { return a.second > b.second || (a.second == b.second && a.first < b.first); });
  struct Centre {
    double r, g, b;
  };
  std::vector<Centre> centres;
  // Seeds with up to 256 of the most frequent colours. With 256 or fewer distinct colours, each
  // one is its own centre and the refinement loop is skipped.
  for (size_t i = 0; i < colours.size() && centres.size() < 256; ++i)
    centres.push_back(
        {double(qRed(colours[i].first)), double(qGreen(colours[i].first)), double(qBlue(colours[i].first))});
  // Uses squared RGB distance. A tie goes to the lower index because the comparison is strict.
  auto nearest = [&](QRgb c) {
    size_t best = 0;
    double bestD = 1e18;
    for (size_t k = 0; k < centres.size(); ++k) {
      const double dr = qRed(c) - centres[k].r, dg = qGreen(c) - centres[k].g, db = qBlue(c) - centres[k].b;
      const double d = dr * dr + dg * dg + db * db;
      if (d < bestD) {
        bestD = d;
        best = k;
      }
    }
    return best;
  };
  // Runs at most 8 rounds. Each round moves every centre to the count-weighted mean of the colours
  // nearest it, and a centre with no colours stays where it was.
  for (int round = 0; round < 8 && colours.size() > 256; ++round) {
    std::vector<Centre> sum(centres.size(), {0, 0, 0});
    std::vector<double> weight(centres.size(), 0);
    for (auto& [c, n] : colours) {
      const size_t k = nearest(c);
      sum[k].r += qRed(c) * double(n);
      sum[k].g += qGreen(c) * double(n);
      sum[k].b += qBlue(c) * double(n);
      weight[k] += n;
    }
    for (size_t k = 0; k < centres.size(); ++k)
      if (weight[k] > 0) centres[k] = {sum[k].r / weight[k], sum[k].g / weight[k], sum[k].b / weight[k]};
  }
  // Centres are rounded to integers. Fewer than 256 centres are padded with black, so the table
  // always has 256 entries.
  QList<QRgb> palette;
  for (const Centre& c : centres)
    palette.append(qRgb(int(std::lround(c.r)), int(std::lround(c.g)), int(std::lround(c.b))));
  while (palette.size() < 256) palette.append(qRgb(0, 0, 0));
  return palette;
}

QImage BannerImage() {
  // No fill is needed, since the gradient below covers every pixel.
  QImage image(500, 155, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QLinearGradient sky(0, 0, 0, 155);
  sky.setColorAt(0, QColor(10, 16, 48));
  sky.setColorAt(0.6, QColor(40, 20, 80));
  sky.setColorAt(1, QColor(90, 30, 60));
  p.fillRect(image.rect(), sky);

  const QColor gold(222, 180, 70), paleGold(250, 225, 150);
  p.setPen(QPen(gold, 4));
  p.drawRect(QRectF(4, 4, 492, 147));
  p.setPen(QPen(paleGold, 1));
  // The .5 coordinates put the 1-pixel line on pixel centres so it stays sharp under antialiasing.
  p.drawRect(QRectF(11.5, 11.5, 477, 132));
  // Corner ornaments: small diamonds.
  for (QPointF c : {QPointF(11.5, 11.5), QPointF(488.5, 11.5), QPointF(11.5, 143.5), QPointF(488.5, 143.5)}) {
    QPainterPath d;
    d.moveTo(c + QPointF(0, -7));
    d.lineTo(c + QPointF(7, 0));
    d.lineTo(c + QPointF(0, 7));
    d.lineTo(c + QPointF(-7, 0));
    d.closeSubpath();
    p.fillPath(d, gold);
  }
  // A small dial on the left.
  const QPointF centre(78, 77.5);
  p.setPen(QPen(paleGold, 3));
  p.setBrush(QColor(20, 24, 60));
  p.drawEllipse(centre, 44, 44);
  // Places 12 ticks 30° apart between radius 36 and 40. With y pointing down, angle 0 is at the
  // right, and i = 0, 3, 6, 9 give the thicker ticks at the right, bottom, left and top.
  for (int i = 0; i < 12; ++i) {
    const double a = i * M_PI / 6;
    p.setPen(QPen(gold, i % 3 == 0 ? 4 : 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre + QPointF(36 * std::cos(a), 36 * std::sin(a)),
               centre + QPointF(40 * std::cos(a), 40 * std::sin(a)));
  }
  // The short orange hand points up-right to (+18, −12); the long white one points almost straight
  // up.
  p.setPen(QPen(QColor(255, 128, 0), 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(centre, centre + QPointF(18, -12));
  p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(centre, centre + QPointF(-6, -32));

  QFont title(QStringLiteral("DejaVu Serif"));
  title.setPixelSize(54);
  title.setBold(true);
  p.setFont(title);
  p.setPen(paleGold);
  p.drawText(QRectF(140, 22, 340, 70), Qt::AlignCenter, QStringLiteral("Quillmere"));
  QFont sub(QStringLiteral("DejaVu Sans"));
  sub.setPixelSize(18);
  p.setFont(sub);
  p.setPen(QColor(200, 200, 230));
  p.drawText(QRectF(140, 92, 340, 34), Qt::AlignCenter, QStringLiteral("time, quietly kept"));
  p.end();
  return image;
}

// Expects an 8-bit indexed image, with one byte per pixel in each scan line.
QByteArray Bmp8(const QImage& indexed) {
  // BITMAPFILEHEADER (14) + BITMAPINFOHEADER (40) + 256 RGBQUADs + rows
  // bottom-up, each padded to four bytes.
  const int w = indexed.width(), h = indexed.height();
  // Rows are padded to a multiple of four bytes; a width of 90 gives 92, and 500 needs no padding.
  const int stride = (w + 3) / 4 * 4;
  const int offBits = 14 + 40 + 256 * 4;
  // For the 500 × 155 banner this is 1078 + 77500 = 78578 bytes.
  const uint32_t fileSize = uint32_t(offBits + stride * h);
  QByteArray out;
  out.append("BM");
  Le32(out, fileSize);
  Le32(out, 0);  // reserved
  Le32(out, offBits);
  Le32(out, 40);
  Le32(out, uint32_t(w));
  Le32(out, uint32_t(h));  // positive: bottom-up
  Le16(out, 1);            // planes
  Le16(out, 8);            // bits per pixel
  Le32(out, 0);            // BI_RGB
  Le32(out, uint32_t(stride * h));
  // 96 dots per inch ÷ 0.0254 m ≈ 3779.5, written as 3780.
  Le32(out, 3780);  // 96 dpi in pixels per metre
  Le32(out, 3780);
  Le32(out, 256);  // colours used
  Le32(out, 0);    // all important
  const QList<QRgb> table = indexed.colorTable();
  for (int i = 0; i < 256; ++i) {
    // Table slots past the image's colour count are written black. Each RGBQUAD is stored as blue,
    // green, red, then a zero byte.
    const QRgb c = i < table.size() ? table[i] : 0;
    out.append(char(qBlue(c)));
    out.append(char(qGreen(c)));
    out.append(char(qRed(c)));
    out.append('\0');
  }
  // The positive height in the header means the last image row is stored first.
  for (int y = h - 1; y >= 0; --y) {
    out.append(reinterpret_cast<const char*>(indexed.constScanLine(y)), w);
    out.append(stride - w, '\0');
  }
  return out;
}

// ---- cursor ----

// 'X' black outline, 'o' white inside, '.' transparent. Hot spot (12, 9) is
// the tip of the raised index finger.
const char* const kHand[32] = {
    "................................",  // 0
    "................................", "................................", "................................",
    "................................", "................................", "................................",
    "................................", "................................",
    "...........XXX..................",  // 9
    "..........XoooX.................", "..........XoooX.................", "..........XoooX.................",
    "..........XoooX.................", "..........XoooXXX.XX............", "..........XoooXooXooXX..........",
    "..........XoooXooXooXoXX........", "..........XoooXooXooXooXX.......", "......XXX.XoooooooooXooXoX......",
    "......XooXXoooooooooooooooX.....", "......XoooXoooooooooooooooX.....", ".......XooXoooooooooooooooX.....",
    "........XoooooooooooooooooX.....", "........XooooooooooooooooX......", ".........XoooooooooooooooX......",
    ".........XooooooooooooooX.......", "..........XoooooooooooooX.......", "..........XoooooooooooooX.......",
    "...........XooooooooooooX.......", "...........XooooooooooooX.......", "...........XXXXXXXXXXXXXX.......",
    "................................",  // 31
};

QByteArray HandCursor() {
  // ICONDIR (6) + ICONDIRENTRY (16) + BITMAPINFOHEADER (40) + 2 RGBQUADs (8)
  // + XOR bits (32 rows x 4 bytes) + AND bits (32 x 4), rows bottom-up.
  // AND 1 / XOR 0 is transparent; AND 0 takes the XOR colour.
  QByteArray out;
  // ICONDIR: reserved 0, resource type 2, one image.
  Le16(out, 0);
  Le16(out, 2);  // cursor
  Le16(out, 1);
  out.append(char(32));
  out.append(char(32));
  out.append(char(2));  // colours
  out.append('\0');
  // In a cursor entry, the two fields that an icon uses for planes and bit count hold the hot spot
  // instead.
  Le16(out, 12);  // hot spot x
  Le16(out, 9);   // hot spot y
  // The resource size is 40 + 8 + 128 + 128 = 304 bytes. It starts at 22, which is 6 + 16, just
  // after the directory.
  Le32(out, 40 + 8 + 128 + 128);
  Le32(out, 22);
  Le32(out, 40);
  Le32(out, 32);
  // The height is doubled to 64 because the XOR and AND masks are stacked in one bitmap.
  Le32(out, 64);  // XOR and AND bitmaps stacked
  Le16(out, 1);
  Le16(out, 1);
  Le32(out, 0);
  // 256 bytes is two 32-row planes of 4 bytes per row.
  Le32(out, 256);
  Le32(out, 0);
  Le32(out, 0);
  Le32(out, 2);
  Le32(out, 0);
  Le32(out, 0x000000);  // index 0 black
  Le32(out, 0xFFFFFF);  // index 1 white
  // Packs each 32-character row into 4 bytes, with the most significant bit on the left. The XOR
  // bit is set for 'o' (white) and the AND bit for '.' (transparent). 'X' leaves both bits clear,
  // which draws black.
  auto plane = [&](bool andMask) {
    for (int y = 31; y >= 0; --y)
      for (int byte = 0; byte < 4; ++byte) {
        int bits = 0;
        for (int bit = 0; bit < 8; ++bit) {
          const char c = kHand[y][byte * 8 + bit];
          const bool set = andMask ? c == '.' : c == 'o';
          if (set) bits |= 0x80 >> bit;
        }
        out.append(char(bits));
      }
  };
  // The XOR plane must come before the AND plane, matching the stacked-bitmap layout.
  plane(false);
  plane(true);
  return out;
}

}  // namespace

// Returns 2 for bad usage or an output folder it cannot create, and 1 for the first failed
// picture, skipping the rest.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: assetgen OUTDIR\n");
    return 2;
  }
  // Uses the offscreen platform unless one is already set, so no display is needed.
  // QGuiApplication must exist before fonts and QPainter text are used.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.exists() && !QDir().mkpath(out.path())) {
    std::fprintf(stderr, "assetgen: cannot create %s\n", argv[1]);
    return 2;
  }
  if (!WriteWeekdays(out)) return 1;
  const QImage art = BannerImage();
  // The palette is fitted to this very picture, and ThresholdDither maps each pixel to a palette
  // colour without error diffusion.
  const QImage banner = art.convertToFormat(QImage::Format_Indexed8, FittedPalette(art), Qt::ThresholdDither);
  if (!WriteFile(out.filePath(QStringLiteral("banner.bmp")), Bmp8(banner))) return 1;
  if (!WriteFile(out.filePath(QStringLiteral("hand.cur")), HandCursor())) return 1;
  return 0;
}
