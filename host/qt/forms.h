// A small forms runtime on Qt Widgets: a form in pixel coordinates holding
// windowless elements (images, labels, shapes, lines) drawn in stored order,
// windowed child controls above them, hidden text boxes and timers.
//
// Stacking: an element added earlier is drawn over one added later. Only
// what changes is repainted, so a form whose elements keep still costs
// nothing per frame.
#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QImage>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/forms.h"

class QTimer;

namespace qm::forms {

class Form;

// Pictures are shared: assigning one element's picture to another shows the
// same object, never a copy.
using PicturePtr = std::shared_ptr<const QImage>;

using ClickHandler = std::function<void()>;
// Button mask (1 left, 2 right, 4 middle), shift mask (1 Shift, 2 Ctrl,
// 4 Alt), position in form pixels.
using MouseHandler = std::function<void(int16_t button, int16_t shift, float x, float y)>;
using KeyDownHandler = std::function<void(int keyCode, int16_t shift)>;
using KeyPressHandler = std::function<void(int16_t charCode)>;

class Element {
 public:
  explicit Element(Form& form) : form_(form) {}
  virtual ~Element() = default;
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);

  // Pixels the element touches when drawn (empty when it draws nothing).
  virtual QRect Bounds() const = 0;
  virtual void Paint(QPainter& painter) const = 0;
  // Whether the element receives mouse input over its area when visible.
  virtual bool TakesInput() const { return false; }
  virtual QRectF InputArea() const { return {}; }

  // Input handlers; an input-taking element without one swallows the event.
  ClickHandler onClick;
  MouseHandler onMouseMove;
  QString toolTip;
  std::optional<QCursor> mousePointer;

 protected:
  // Repaints what the element covered before and covers after `change`.
  template <class F>
  void Change(F&& change);
  template <class T>
  void Assign(T& field, const T& value) {
    if (field == value) return;
    Change([&] { field = value; });
  }

  Form& form_;

 private:
  QRect DrawnRect() const { return visible_ ? Bounds() : QRect(); }
  bool visible_ = true;
};

// An element with a rectangular place, in form pixels.
class BoxElement : public Element {
 public:
  using Element::Element;
  float Left() const { return left_; }
  float Top() const { return top_; }
  float Width() const { return width_; }
  float Height() const { return height_; }
  void SetLeft(float v) { Assign(left_, v); }
  void SetTop(float v) { Assign(top_, v); }
  void SetWidth(float v) { Assign(width_, v); }
  void SetHeight(float v) { Assign(height_, v); }
  void Move(float left, float top, float width, float height);
  QRectF Box() const { return QRectF(left_, top_, width_, height_); }

 protected:
  float left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};

class Image : public BoxElement {
 public:
  using BoxElement::BoxElement;
  const PicturePtr& Picture() const { return picture_; }
  // Without stretching the image takes the picture's size.
  void SetPicture(PicturePtr picture);
  bool Stretch() const { return stretch_; }
  void SetStretch(bool stretch) { Assign(stretch_, stretch); }

  QRect Bounds() const override;
  void Paint(QPainter& painter) const override;
  bool TakesInput() const override { return true; }
  QRectF InputArea() const override { return Box(); }

 private:
  PicturePtr picture_;
  bool stretch_ = false;
};

class Label : public BoxElement {
 public:
  using BoxElement::BoxElement;
  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& caption) { Assign(caption_, caption); }
  void SetFont(const QFont& font) { Assign(font_, font); }
  const QFont& Font() const { return font_; }
  void SetForeColor(QColor color) { Assign(foreColor_, color); }
  QColor ForeColor() const { return foreColor_; }
  // Opaque labels fill their box with the back colour first.
  void SetBackColor(std::optional<QColor> color) { Assign(backColor_, color); }
  void SetAlignment(Qt::Alignment alignment) { Assign(alignment_, alignment); }

  QRect Bounds() const override;
  void Paint(QPainter& painter) const override;
  bool TakesInput() const override { return true; }
  QRectF InputArea() const override { return Box(); }

 private:
  QString caption_;
  QFont font_;
  QColor foreColor_ = Qt::black;
  std::optional<QColor> backColor_;
  Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignTop;
};

class Shape : public BoxElement {
 public:
  enum class Kind { Rectangle, Circle };
  using BoxElement::BoxElement;
  void SetKind(Kind kind) { Assign(kind_, kind); }
  Kind GetKind() const { return kind_; }
  void SetBorderColor(QColor color) { Assign(borderColor_, color); }
  QColor BorderColor() const { return borderColor_; }
  void SetBorderWidth(int width) { Assign(borderWidth_, width); }
  int BorderWidth() const { return borderWidth_; }
  // No fill colour: the interior is transparent.
  void SetFillColor(std::optional<QColor> color) { Assign(fillColor_, color); }
  std::optional<QColor> FillColor() const { return fillColor_; }

  QRect Bounds() const override;
  void Paint(QPainter& painter) const override;

 private:
  Kind kind_ = Kind::Rectangle;
  QColor borderColor_ = Qt::black;
  int borderWidth_ = 1;
  std::optional<QColor> fillColor_;
};

class Line : public Element {
 public:
  using Element::Element;
  float X1() const { return x1_; }
  float Y1() const { return y1_; }
  float X2() const { return x2_; }
  float Y2() const { return y2_; }
  void SetX1(float v) { Assign(x1_, v); }
  void SetY1(float v) { Assign(y1_, v); }
  void SetX2(float v) { Assign(x2_, v); }
  void SetY2(float v) { Assign(y2_, v); }
  void SetColor(QColor color) { Assign(color_, color); }
  QColor Color() const { return color_; }
  void SetWidth(int width) { Assign(width_, width); }
  int Width() const { return width_; }

  QRect Bounds() const override;
  void Paint(QPainter& painter) const override;

 private:
  float x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
  QColor color_ = Qt::black;
  int width_ = 1;
};

// A hidden text field used as a value holder; its change handler runs
// inside the assignment that changes the text.
class TextBox {
 public:
  const QString& Text() const { return text_; }
  void SetText(const QString& text);
  std::function<void()> onChange;

 private:
  QString text_;
};

// Ticks on the UI thread; never before the form's load handler has returned.
class Timer {
 public:
  Timer(Form& form, int intervalMs, bool enabled);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  int Interval() const { return intervalMs_; }
  void SetInterval(int intervalMs);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool Armed() const;
  // Delivers one tick now, as the message loop would.
  void Fire();
  // From a tick handler: the next tick comes after delayMs (at least 1)
  // instead of the interval, for a handler that knows nothing can change
  // before then. Only that one tick; Interval() stays what it is. Ignored
  // while the timer does not run.
  void DelayNextTick(int delayMs);
  // The delay DelayNextTick armed and not yet delivered; 0 for none.
  int DelayedTickMs() const { return delayedMs_; }
  std::function<void()> onTick;

 private:
  friend class Form;
  void Rearm();

  Form& form_;
  QTimer* timer_;
  int intervalMs_;
  bool enabled_;
  int delayedMs_ = 0;
};

// Elements of one name, reached by index.
using face::ControlArray;

class Form : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kTwipsPerPixel = 15;

  explicit Form(QWidget* parent = nullptr);
  ~Form() override;

  // Adds a windowless element behind every element added before it.
  template <class T>
  T& Add() {
    auto element = std::make_unique<T>(*this);
    T& ref = *element;
    elements_.push_back(std::move(element));
    return ref;
  }
  TextBox& AddTextBox();
  Timer& AddTimer(int intervalMs, bool enabled);
  // Makes `control` a windowed child (above every element); key presses
  // inside it go to the form's key handlers.
  void AddWindowed(QWidget* control);

  float ScaleWidth() const { return static_cast<float>(width()); }
  float ScaleHeight() const { return static_cast<float>(height()); }
  // The form has no frame, so its outer size is its inner size.
  void SetOuterSizeTwips(int widthTwips, int heightTwips);

  // Call once the load handler has returned: enabled timers start.
  void FinishLoad();
  bool Loaded() const { return loaded_; }
  // Stops everything: no handler or tick runs afterwards.
  void Halt();
  bool Halted() const { return halted_; }

  // The element that receives mouse input at `pos`, or null for the form.
  Element* InputElementAt(QPointF pos) const;

  // What has been asked to repaint since the last call.
  QRegion TakeDirtyRegion();
  void Invalidate(const QRect& rect);

  ClickHandler onClick;
  MouseHandler onMouseMove;
  KeyDownHandler onKeyDown;
  KeyPressHandler onKeyPress;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class Timer;
  void HandleKey(QKeyEvent* event);
  void WatchKeys(QWidget* widget);

  std::vector<std::unique_ptr<Element>> elements_;
  std::vector<std::unique_ptr<TextBox>> textBoxes_;
  std::vector<std::unique_ptr<Timer>> timers_;
  QRegion dirty_;
  // Target of the last press: an element, the form (nullptr) or nothing.
  std::optional<Element*> pressTarget_;
  bool loaded_ = false;
  bool halted_ = false;
};

template <class F>
void Element::Change(F&& change) {
  const QRect before = DrawnRect();
  change();
  const QRect after = DrawnRect();
  if (before == after && before.isEmpty()) return;
  form_.Invalidate(before);
  form_.Invalidate(after);
}

}  // namespace qm::forms
