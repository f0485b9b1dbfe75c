#include "control/qt/anigif_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/error.h"
#include "host/qt/forms.h"

namespace qm {

namespace {
// Set at load time, for the start-up report below.
const std::chrono::steady_clock::time_point kProcessStart = std::chrono::steady_clock::now();

// With QM_REPORT_FIRST_PAINT set, the first painted frame is reported once on
// stderr (used by the start-up benchmark).
void ReportFirstPaint() {
  static bool reported = false;
  if (reported || !std::getenv("QM_REPORT_FIRST_PAINT")) return;
  reported = true;
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kProcessStart).count();
  std::fprintf(stderr, "first-frame-ms %lld\n", static_cast<long long>(ms));
}

}  // namespace

UcAniGifWidget::UcAniGifWidget(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  control_ = std::make_unique<ucAniGIF>(*this);
  ucAniGIFEvents& ev = control_->Events();
  ev.Click = [this] { emit clicked(); };
  ev.MouseDown = [this](int16_t b, int16_t s, float x, float y) { emit mouseDown(b, s, x, y); };
  ev.MouseUp = [this](int16_t b, int16_t s, float x, float y) { emit mouseUp(b, s, x, y); };
  ev.MouseMove = [this](int16_t b, int16_t s, float x, float y) { emit mouseMoved(b, s, x, y); };
  ev.LoopsEnded = [this] { emit loopsEnded(); };
  ev.FrameChanged = [this](int32_t i, bool& via) { emit frameChanged(i, via); };
  ev.RemoteLoadComplete = [this](float w, float h, bool& cancel) { emit remoteLoadComplete(w, h, &cancel); };
  ev.RemoteLoadFailure = [this] { emit remoteLoadFailure(); };
}

UcAniGifWidget::~UcAniGifWidget() {
  // The control stops its timers before the services go.
  control_.reset();
}

void UcAniGifWidget::setLoops(int v) {
  try {
    control_->SetLoops(v);
    lastError_ = 0;
  } catch (const ControlError& e) {
    lastError_ = e.number();
  }
}

bool UcAniGifWidget::loadFile(const QString& fileName) {
  return control_->LoadAnimatedGIF_File(fileName.toStdString());
}

void UcAniGifWidget::loadRemote(const QString& path) { control_->LoadAnimatedGIF_Remote(path.toStdString()); }

bool UcAniGifWidget::loadBytes(const QByteArray& bytes) {
  ByteArrayArg arg;
  arg.extents = {bytes.size()};
  arg.storage.assign(bytes.begin(), bytes.end());
  return control_->LoadAnimatedGIF_Array(arg);
}

QVector<quint32> UcAniGifWidget::palette(int frameIndex, bool* ok) {
  PaletteArray a;
  bool result = false;
  try {
    result = control_->GetPalette(frameIndex, a);
    lastError_ = 0;
  } catch (const ControlError& e) {
    lastError_ = e.number();
  }
  if (ok) *ok = result;
  QVector<quint32> out;
  if (result)
    for (int32_t v : a.values) out.push_back(static_cast<quint32>(v));
  return out;
}

bool UcAniGifWidget::setPalette(int frameIndex, const QVector<quint32>& entries) {
  PaletteArray a;
  a.dimensioned = true;
  for (quint32 v : entries) a.values.push_back(static_cast<int32_t>(v));
  return control_->SetPalette(frameIndex, a);
}

QImage UcAniGifWidget::snapshot() const {
  PicturePtr pic = control_->AnimatedGIF();
  if (!pic || !pic->decoded) return {};
  QImage img(pic->width, pic->height, QImage::Format_Indexed8);
  QVector<QRgb> table(256, qRgb(0, 0, 0));
  for (int i = 0; i < pic->paletteSize; ++i) table[i] = 0xFF000000u | pic->palette[static_cast<size_t>(i)];
  img.setColorTable(table);
  for (int y = 0; y < pic->height; ++y)
    std::memcpy(img.scanLine(y), pic->indices.data() + static_cast<size_t>(y) * static_cast<size_t>(pic->width),
                static_cast<size_t>(pic->width));
  return img;
}

bool UcAniGifWidget::SetBackColor(uint32_t oleColor) {
  if (!IsAcceptedBackColor(oleColor)) return false;
  backColorOle_ = oleColor;
  return true;
}

bool UcAniGifWidget::SetMousePointer(int32_t pointer) {
  if (!IsKnownMousePointer(pointer)) return false;
  pointer_ = static_cast<int16_t>(pointer);
  ApplyCursor();
  return true;
}

bool UcAniGifWidget::SetMouseIcon(PicturePtr icon) {
  if (icon) {
    QPixmap pm;
    if (!pm.loadFromData(icon->imageBytes.data(), static_cast<uint>(icon->imageBytes.size()))) return false;
  }
  icon_ = std::move(icon);
  ApplyCursor();
  return true;
}

void UcAniGifWidget::ApplyCursor() {
  static const Qt::CursorShape kShapes[16] = {
      Qt::ArrowCursor,     Qt::ArrowCursor,   Qt::CrossCursor,     Qt::IBeamCursor,
      Qt::ArrowCursor,     Qt::SizeAllCursor, Qt::SizeBDiagCursor, Qt::SizeVerCursor,
      Qt::SizeFDiagCursor, Qt::SizeHorCursor, Qt::UpArrowCursor,   Qt::WaitCursor,
      Qt::ForbiddenCursor, Qt::BusyCursor,    Qt::WhatsThisCursor, Qt::SizeAllCursor};
  if (pointer_ == kCustomMousePointer && icon_) {
    QPixmap pm;
    if (pm.loadFromData(icon_->imageBytes.data(), static_cast<uint>(icon_->imageBytes.size()))) {
      setCursor(QCursor(pm));
      return;
    }
  }
  if (pointer_ == 0) {
    unsetCursor();
  } else if (pointer_ > 0 && pointer_ < 16) {
    setCursor(kShapes[pointer_]);
  }
}

void UcAniGifWidget::PropertyNotify(std::string_view name) {
  emit propertyChanged(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

void UcAniGifWidget::Refresh() {
  if (!control_) {
    update();
    return;
  }
  const render::PresentRect r = control_->PendingDirtyRect();
  if (!r.Empty()) update(QRect(r.x, r.y, r.w, r.h));
}

void UcAniGifWidget::paintEvent(QPaintEvent* event) {
  const int w = width();
  const int h = height();
  if (w < 1 || h < 1) return;
  if (!backing_ || backing_->Width() != w || backing_->Height() != h) {
    backing_ = render::Surface::Create(w, h, 32, true);
    if (!backing_) return;
  }
  // An opaque surface shows its background colour; a transparent one the
  // container's background behind it. Only the asked-for part is drawn.
  const QRect area = event->rect().intersected(rect());
  if (area.isEmpty()) return;
  const uint32_t bg = ownBackStyle_ == 1
                          ? OleToRgb(backColorOle_)
                          : (parentWidget() ? parentWidget()->palette().color(QPalette::Window).rgb() & 0xFFFFFFu : 0u);
  // Under a kept picture that covers its part the background is never seen.
  const render::Presented* next = control_->KeptForPaint(w, h);
  const QRegion fill =
      next ? QRegion(area).subtracted(QRect(next->rect.x, next->rect.y, next->rect.w, next->rect.h)) : QRegion(area);
  for (const QRect& r : fill) render::FillRect(*backing_, r.left(), r.top(), r.right() + 1, r.bottom() + 1, bg);
  const render::Presented* kept = control_->UserControl_PaintDeferred(
      *backing_, render::PresentRect{area.x(), area.y(), area.width(), area.height()});
  QImage img(backing_->Bits(), w, h, static_cast<qsizetype>(backing_->Stride()), QImage::Format_RGB32);
  QPainter p(this);
  if (!kept || kept->put->BitCount() != 32) {
    p.drawImage(area, img, area);
  } else {
    // A kept frame is drawn straight from where it is kept: one copy per
    // frame; the backing surface shows only around it.
    const QRect at(kept->rect.x, kept->rect.y, kept->rect.w, kept->rect.h);
    const QRegion around = QRegion(area).subtracted(at);
    for (const QRect& r : around) p.drawImage(r, img, r);
    const QRect part = area.intersected(at);
    if (!part.isEmpty()) {
      const QImage frame(kept->put->Bits(), kept->rect.w, kept->rect.h, static_cast<qsizetype>(kept->put->Stride()),
                         QImage::Format_RGB32);
      p.drawImage(part, frame, part.translated(-at.topLeft()));
    }
  }
  if (control_->CurrentFrame() != 0) ReportFirstPaint();
}

void UcAniGifWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  control_->UserControl_Resize();
}

void UcAniGifWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  control_->UserControl_Show();
}

void UcAniGifWidget::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  control_->UserControl_Hide();
}

void UcAniGifWidget::mousePressEvent(QMouseEvent* event) {
  pressedInside_ = true;
  const QPointF p = event->position();
  control_->UserControl_MouseDown(forms::ButtonMask(event->buttons() | event->button()),
                                  forms::ShiftMask(event->modifiers()), static_cast<float>(p.x()),
                                  static_cast<float>(p.y()));
}

void UcAniGifWidget::mouseReleaseEvent(QMouseEvent* event) {
  const QPointF p = event->position();
  control_->UserControl_MouseUp(forms::ButtonMask(event->button()), forms::ShiftMask(event->modifiers()),
                                static_cast<float>(p.x()), static_cast<float>(p.y()));
  if (pressedInside_ && rect().contains(p.toPoint())) {
    pressedInside_ = false;
    control_->UserControl_Click();
  }
}

void UcAniGifWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPointF p = event->position();
  control_->UserControl_MouseMove(forms::ButtonMask(event->buttons()), forms::ShiftMask(event->modifiers()),
                                  static_cast<float>(p.x()), static_cast<float>(p.y()));
}

}  // namespace qm
