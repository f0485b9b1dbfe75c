/*
 * Implements a frameless Qt widget that draws lightweight elements itself and dispatches input to
 * them. A change to an element invalidates its bounds through Form::Invalidate, which adds to
 * dirty_ and schedules a repaint. paintEvent draws elements from last to first, so the first
 * element ends up on top, and InputElementAt searches from first to last, so the topmost element
 * takes input. Timers only run between FinishLoad and Halt, and DelayNextTick replaces one
 * interval with a one-off delay. Key presses reach HandleKey from the form itself and, through the
 * event filter, from windowed children.
 */
#include "host/qt/forms.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "host/qt/event_masks.h"

namespace qm::forms {

namespace {

// Antialiased edges bleed up to a pixel past the geometric outline.
QRect Grow(const QRectF& r, qreal by) { return r.normalized().adjusted(-by, -by, by, by).toAlignedRect(); }

}  // namespace

// ---- elements ----

void Element::SetVisible(bool visible) {
  // Bounds is taken before the flag flips and does not depend on it, so one rect repaints the area
  // both when hiding and when showing.
  if (visible_ == visible) return;
  const QRect area = Bounds();
  visible_ = visible;
  form_.Invalidate(area);
}

// Returns early on unchanged geometry, so nothing is invalidated.
void BoxElement::Move(float left, float top, float width, float height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  Change([&] {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
  });
}

void Image::SetPicture(PicturePtr picture) {
  if (picture == picture_) return;
  Change([&] {
    picture_ = std::move(picture);
    // An unstretched image takes its picture's pixel size, so its bounds and input area match what
    // is drawn. A stretched image keeps its box.
    if (!stretch_ && picture_) {
      width_ = static_cast<float>(picture_->width());
      height_ = static_cast<float>(picture_->height());
    }
  });
}

// With no picture nothing is drawn, and the empty rect makes Invalidate do nothing.
QRect Image::Bounds() const { return picture_ ? Grow(Box(), 1) : QRect(); }

void Image::Paint(QPainter& painter) const {
  if (!picture_) return;
  if (stretch_)
    painter.drawImage(Box(), *picture_);
  else
    painter.drawImage(QPointF(left_, top_), *picture_);
}

QRect Label::Bounds() const { return Grow(Box(), 1); }

void Label::Paint(QPainter& painter) const {
  if (backColor_) painter.fillRect(Box(), *backColor_);
  painter.setFont(font_);
  painter.setPen(foreColor_);
  painter.drawText(Box(), static_cast<int>(alignment_) | Qt::TextWordWrap, caption_);
}

QRect Shape::Bounds() const { return Grow(Box(), 1); }

void Shape::Paint(QPainter& painter) const {
  // The border lies inside the box, as the shape's outline does.
  const qreal inset = borderWidth_ / 2.0;
  // With a 4-pixel border the rect shrinks by 2 on each side, so the pen's outer edge meets the
  // box.
  const QRectF r = Box().adjusted(inset, inset, -inset, -inset);
  painter.setPen(borderWidth_ > 0 ? QPen(borderColor_, borderWidth_) : QPen(Qt::NoPen));
  painter.setBrush(fillColor_ ? QBrush(*fillColor_) : QBrush(Qt::NoBrush));
  if (kind_ == Kind::Circle) {
    // A circle uses the shorter side of the box as its diameter and is centred in the box.
    const qreal d = std::min(r.width(), r.height());
    painter.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
  } else {
    painter.drawRect(r);
  }
}

// Grows by half the pen width to cover the round caps past the end points, plus one pixel. For
// example, a 6-pixel line grows by 4.
QRect Line::Bounds() const { return Grow(QRectF(QPointF(x1_, y1_), QPointF(x2_, y2_)), width_ / 2.0 + 1); }

void Line::Paint(QPainter& painter) const {
  painter.setPen(QPen(color_, width_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawLine(QPointF(x1_, y1_), QPointF(x2_, y2_));
}

void TextBox::SetText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  // onChange runs only when the text actually changes.
  if (onChange) onChange();
}

// ---- timers ----

Timer::Timer(Form& form, int intervalMs, bool enabled)
    : form_(form), timer_(new QTimer(&form)), intervalMs_(intervalMs), enabled_(enabled) {
  // The form is the connection's context, so ticks stop reaching Fire once the form is destroyed.
  QObject::connect(timer_, &QTimer::timeout, &form, [this] { Fire(); });
}

Timer::~Timer() = default;  // the QTimer goes with the form

void Timer::SetInterval(int intervalMs) {
  intervalMs_ = intervalMs;
  Rearm();
}

void Timer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Rearm();
}

bool Timer::Armed() const { return timer_->isActive(); }

void Timer::Fire() {
  if (form_.Halted() || !form_.Loaded() || !enabled_) return;
  // A delayed tick is one tick: back to the interval unless the handler
  // delays the next one again.
  if (delayedMs_ != 0) Rearm();
  // Rearm runs before the handler, so a DelayNextTick called inside onTick sets the next delay and
  // is not reset afterwards.
  if (onTick) onTick();
}

void Timer::DelayNextTick(int delayMs) {
  if (!enabled_ || intervalMs_ <= 0 || !form_.Loaded() || form_.Halted()) return;
  // A delay of 0 or less becomes 1 ms, and the nonzero delayedMs_ marks the next tick as a delayed
  // one.
  delayedMs_ = std::max(delayMs, 1);
  // A coarse timer may come up to 5 % of its interval early or late.
  timer_->setTimerType(Qt::PreciseTimer);
  // start restarts the countdown and discards whatever remained of the current interval.
  timer_->start(delayedMs_);
}

void Timer::Rearm() {
  delayedMs_ = 0;
  // A timer that is disabled, has a zero interval, is unloaded or is halted gets stopped.
  // Otherwise the interval restarts from now.
  if (enabled_ && intervalMs_ > 0 && form_.Loaded() && !form_.Halted())
    timer_->start(intervalMs_);
  else
    timer_->stop();
}

// ---- form ----

Form::Form(QWidget* parent) : QWidget(parent) {
  setWindowFlag(Qt::FramelessWindowHint);
  // The widget paints every pixel itself: paintEvent first fills the exposed rect with the black
  // Window colour.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Tracking delivers move events even when no button is pressed, which the cursor and move
  // handlers rely on.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
}

Form::~Form() = default;

TextBox& Form::AddTextBox() {
  // Each item is held by unique_ptr, so the returned reference stays valid as the vector grows.
  textBoxes_.push_back(std::make_unique<TextBox>());
  return *textBoxes_.back();
}

Timer& Form::AddTimer(int intervalMs, bool enabled) {
  timers_.push_back(std::make_unique<Timer>(*this, intervalMs, enabled));
  return *timers_.back();
}

void Form::AddWindowed(QWidget* control) {
  control->setParent(this);
  WatchKeys(control);
}

void Form::WatchKeys(QWidget* widget) {
  widget->installEventFilter(this);
  // Filters the children that exist now. Later children are picked up through ChildAdded in
  // eventFilter.
  for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

void Form::SetOuterSizeTwips(int widthTwips, int heightTwips) {
  // Each size in twips is divided by kTwipsPerPixel and rounded to the nearest pixel.
  resize(static_cast<int>(std::lround(widthTwips / double(kTwipsPerPixel))),
         static_cast<int>(std::lround(heightTwips / double(kTwipsPerPixel))));
}

void Form::FinishLoad() {
  loaded_ = true;
  // Timers stay idle until loading finishes, because Rearm only starts them for a loaded form.
  for (auto& t : timers_) t->Rearm();
}

void Form::Halt() {
  halted_ = true;
  for (auto& t : timers_) {
    // Stops each timer and clears any pending delay. Every start path checks Halted, so none of
    // them restarts a timer afterwards.
    t->timer_->stop();
    t->delayedMs_ = 0;
  }
}

Element* Form::InputElementAt(QPointF pos) const {
  // The first match in elements_ order wins, and that is the element painted on top.
  for (const auto& e : elements_)
    if (e->Visible() && e->TakesInput() && e->InputArea().contains(pos)) return e.get();
  return nullptr;
}

QRegion Form::TakeDirtyRegion() {
  // Hands out the accumulated region once, so the next call starts from an empty region.
  QRegion r = dirty_;
  dirty_ = QRegion();
  return r;
}

void Form::Invalidate(const QRect& rect) {
  if (rect.isEmpty()) return;
  dirty_ += rect;
  // The rect both joins the dirty region and schedules a Qt repaint of that area.
  update(rect);
}

void Form::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), palette().color(QPalette::Window));
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRegion& region = event->region();
  // Back to front: the element added first ends up on top.
  for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
    const Element& e = **it;
    // Skips hidden elements and elements whose bounds lie outside the exposed region.
    if (!e.Visible() || !region.intersects(e.Bounds())) continue;
    // save and restore keep one element's pen, brush and font from reaching the next element.
    painter.save();
    e.Paint(painter);
    painter.restore();
  }
}

void Form::mousePressEvent(QMouseEvent* event) {
  if (halted_) return;
  // pressTarget_ holds nullptr when the press hit no element, so the form itself can get the
  // click. An empty optional means no press is pending.
  pressTarget_ = InputElementAt(event->position());
}

void Form::mouseReleaseEvent(QMouseEvent* event) {
  if (halted_ || !pressTarget_) return;
  Element* pressed = *pressTarget_;
  pressTarget_.reset();
  if (InputElementAt(event->position()) != pressed) return;  // released elsewhere: no click
  // A null target sends the click to the form's own handler.
  const ClickHandler& handler = pressed ? pressed->onClick : onClick;
  if (handler) handler();
}

void Form::mouseMoveEvent(QMouseEvent* event) {
  if (halted_) return;
  const QPointF pos = event->position();
  Element* target = InputElementAt(pos);
  // The cursor and the move handler follow the element under the pointer, and fall back to the
  // form's defaults.
  if (target && target->mousePointer)
    setCursor(*target->mousePointer);
  else
    unsetCursor();
  const MouseHandler& handler = target ? target->onMouseMove : onMouseMove;
  if (handler)
    handler(ButtonMask(event->buttons()), ShiftMask(event->modifiers()), static_cast<float>(pos.x()),
            static_cast<float>(pos.y()));
}

void Form::keyPressEvent(QKeyEvent* event) { HandleKey(event); }

void Form::HandleKey(QKeyEvent* event) {
  // The event is accepted even when the form is halted, so the key never travels on to a parent.
  event->accept();
  if (halted_) return;
  if (onKeyDown) onKeyDown(event->key(), ShiftMask(event->modifiers()));
  // The key-down handler may have ended everything.
  if (halted_) return;
  const QString text = event->text();
  // Only the first UTF-16 unit of the key's text is passed on.
  if (!text.isEmpty() && onKeyPress) onKeyPress(static_cast<int16_t>(text.at(0).unicode()));
}

bool Form::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    Element* e = InputElementAt(help->pos());
    if (e && !e->toolTip.isEmpty())
      QToolTip::showText(help->globalPos(), e->toolTip, this);
    else
      QToolTip::hideText();
    // The tooltip event is consumed here in every case.
    return true;
  }
  return QWidget::event(event);
}

bool Form::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    HandleKey(static_cast<QKeyEvent*>(event));
    // Key presses on any watched child go to the form's handlers and are not passed on to that
    // child.
    return true;
  }
  if (event->type() == QEvent::ChildAdded) {
    auto* child = static_cast<QChildEvent*>(event)->child();
    // Children added later also get the filter, along with their own children.
    if (child->isWidgetType()) WatchKeys(static_cast<QWidget*>(child));
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace qm::forms
