// anigif sheet: every frame as render shows it, in a labelled grid, for
// people who would rather look than read.
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/anigif/commands.h"
#include "tools/anigif/headless.h"
#include "tools/anigif/io.h"
#include "tools/anigif/png.h"
#include "tools/anigif/qt_messages.h"

namespace anigif {
namespace {

constexpr int kDefaultBox = 240;  // the largest picture in a cell by default
constexpr int kPad = 6;
constexpr int kMostSide = 32767;  // pixels on a side of the sheet
// Pixels of the whole sheet: held as RGB (3 bytes a pixel), 128 megapixels
// are 384 MiB, within the 512 MiB any one surface of the control may take.
// Many frames fill the sides' limit with several gigabytes otherwise.
constexpr long long kMostPixels = 128LL * 1024 * 1024;
const QColor kBackground(48, 48, 48);
const QColor kLabel(224, 224, 224);

QString Label(const qm::gif::FrameInfo& f, int32_t k) {
  static const char* const kDisposal[] = {"unspecified", "keep", "background", "previous"};
  const QString disposal = f.Disposal < 4 ? QString::fromLatin1(kDisposal[f.Disposal]) : QString::number(f.Disposal);
  return QStringLiteral("#%1  %2 ms  %3").arg(k).arg(f.Delay).arg(disposal);
}

// The picture's size in its cell: fitted into the box, keeping its aspect.
QSize Fitted(QSize picture, QSize box, bool enlarge) {
  if (!enlarge && picture.width() <= box.width() && picture.height() <= box.height()) return picture;
  return picture.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

}  // namespace

int Sheet(const Options& o, int argc, char** argv) {
  if (o.out.empty()) return Fail(2, "sheet needs --out PNG");
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadInput(o.file, bytes, &error)) return Fail(2, error);
  // --size is the cell's picture box here; the frames render at the GIF's extent.
  Options atExtent = o;
  atExtent.size.reset();
  HeadlessControl c;
  if (int rc = c.Load(atExtent, std::move(bytes), InputName(o.file))) return rc;
  const int32_t n = c.FrameCount();

  // Labels need fonts, and fonts an application; the sheet never needs a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  HoldQtMessages("cannot draw the labels");
  QGuiApplication app(argc, argv);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  const QFontMetrics metrics(font);

  const QSize picture(c.Width(), c.Height());
  const QSize box = o.size ? QSize(o.size->first, o.size->second) : QSize(kDefaultBox, kDefaultBox);
  const QSize fitted = Fitted(picture, box, o.size.has_value());
  const qm::ucAniGIFState& state = c.control().State();
  int labelWidth = 0;
  for (int32_t k = 1; k <= n; ++k)
    labelWidth = std::max(labelWidth, metrics.horizontalAdvance(Label(state.g.Frames[k], k)));
  const int cellW = std::max(fitted.width(), labelWidth) + 2 * kPad;
  const int cellH = fitted.height() + metrics.height() + 3 * kPad;
  const int columns = std::min<int>(o.columns.value_or(static_cast<int>(std::ceil(std::sqrt(n)))), n);
  const int rows = (n + columns - 1) / columns;
  const long long sheetW = static_cast<long long>(columns) * cellW;
  const long long sheetH = static_cast<long long>(rows) * cellH;
  if (sheetW > kMostSide || sheetH > kMostSide)
    return Fail(2, "the sheet would be " + std::to_string(sheetW) + "x" + std::to_string(sheetH) +
                       " pixels, more than " + std::to_string(kMostSide) +
                       " on a side: give a smaller --size or "
                       "other --columns");
  if (sheetW * sheetH > kMostPixels)
    return Fail(2, "the sheet would be " + std::to_string(sheetW) + "x" + std::to_string(sheetH) +
                       " pixels, more than " + std::to_string(kMostPixels) +
                       " (128 megapixels) in all: give a smaller --size (--columns only changes its shape)");
  QImage sheet(static_cast<int>(sheetW), static_cast<int>(sheetH), QImage::Format_RGB888);
  if (sheet.isNull()) return Fail(1, "the sheet is too large to hold");
  sheet.fill(kBackground);
  QPainter p(&sheet);
  p.setFont(font);
  p.setPen(kLabel);
  for (int32_t k = 1; k <= n; ++k) {
    c.SkipTo(k);
    QImage frame = c.Paint();
    if (frame.isNull()) return Fail(1, "the output surface is too large");
    if (frame.size() != fitted) {
      // Enlarged pixels stay sharp; shrunk ones are averaged.
      const bool up = fitted.width() > frame.width();
      frame = frame.scaled(fitted, Qt::IgnoreAspectRatio, up ? Qt::FastTransformation : Qt::SmoothTransformation);
    }
    const int x0 = ((k - 1) % columns) * cellW;
    const int y0 = ((k - 1) / columns) * cellH;
    p.drawImage(x0 + (cellW - fitted.width()) / 2, y0 + kPad, frame);
    // The frame shown, which design mode keeps at 1.
    const int32_t shown = c.control().CurrentFrame();
    const QRect text(x0, y0 + 2 * kPad + fitted.height(), cellW, metrics.height());
    p.drawText(text, Qt::AlignHCenter | Qt::AlignVCenter, Label(state.g.Frames[shown], shown));
  }
  p.end();
  std::vector<uint8_t> png;
  if (!EncodePng(sheet, &png)) return Fail(2, "cannot encode the PNG for " + OutputName(o.out));
  if (!WriteOutput(o.out, png, &error)) return Fail(2, error);
  return 0;
}

}  // namespace anigif
