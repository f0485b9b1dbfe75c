// The Qt forms runtime behind the neutral forms of host/forms.h: one small
// adapter per element, forwarding to the Qt element it wraps. Inside an
// adapter the neutral base's name hides the Qt class's, hence forms::.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "host/forms.h"
#include "host/qt/forms.h"

namespace qm::forms {

// Passes the explicit length, because a string_view need not end in a NUL.
inline QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Forwards the visibility and box geometry of any element E that has those methods to the neutral
// Base interface, holding E by reference.
template <class Base, class E>
class FaceBox : public Base {
 public:
  explicit FaceBox(E& element) : e_(element) {}
  E& element() const { return e_; }
  bool Visible() const override { return e_.Visible(); }
  void SetVisible(bool visible) override { e_.SetVisible(visible); }
  float Left() const override { return e_.Left(); }
  float Top() const override { return e_.Top(); }
  float Width() const override { return e_.Width(); }
  float Height() const override { return e_.Height(); }
  void SetLeft(float v) override { e_.SetLeft(v); }
  void SetTop(float v) override { e_.SetTop(v); }
  void SetWidth(float v) override { e_.SetWidth(v); }
  void SetHeight(float v) override { e_.SetHeight(v); }

 protected:
  // The adapter does not own the element, so the wrapped element must outlive it.
  E& e_;
};

class FaceImage final : public FaceBox<face::Image, Image> {
 public:
  using Neutral = face::Image;
  using FaceBox::FaceBox;
  // Every image of one face is this face's own.
  void SharePictureOf(const face::Image& source) override {
    // A reference dynamic_cast throws std::bad_cast when source belongs to another face. The
    // picture goes to SetPicture, which keeps it and, unless the image stretches, resizes the box
    // to the picture's size.
    e_.SetPicture(dynamic_cast<const FaceImage&>(source).e_.Picture());
  }
};

class FaceLabel final : public FaceBox<face::Label, Label> {
 public:
  using FaceBox::FaceBox;
  // toStdString yields UTF-8, which matches FromUtf8 on the way in.
  std::string Caption() const override { return e_.Caption().toStdString(); }
  void SetCaption(std::string_view caption) override { e_.SetCaption(FromUtf8(caption)); }
};

class FaceShape final : public FaceBox<face::Shape, Shape> {
 public:
  using Neutral = face::Shape;
  using FaceBox::FaceBox;
  // Only red, green and blue are passed, so the border colour is opaque.
  void SetBorderColor(face::Color c) override { e_.SetBorderColor(QColor(c.r, c.g, c.b)); }
};

class FaceLine final : public face::Line {
 public:
  using Neutral = face::Line;
  // Derives from face::Line directly rather than from FaceBox, because a line is given by its two
  // end points and not by a box.
  explicit FaceLine(forms::Line& line) : e_(line) {}
  float X1() const override { return e_.X1(); }
  float Y1() const override { return e_.Y1(); }
  float X2() const override { return e_.X2(); }
  float Y2() const override { return e_.Y2(); }
  void SetX1(float v) override { e_.SetX1(v); }
  void SetY1(float v) override { e_.SetY1(v); }
  void SetX2(float v) override { e_.SetX2(v); }
  void SetY2(float v) override { e_.SetY2(v); }

 private:
  forms::Line& e_;
};

class FaceTextBox final : public face::TextBox {
 public:
  explicit FaceTextBox(forms::TextBox& box) : e_(box) {}
  std::string Text() const override { return e_.Text().toStdString(); }
  void SetText(std::string_view text) override { e_.SetText(FromUtf8(text)); }

 private:
  forms::TextBox& e_;
};

class FaceTimer final : public face::Timer {
 public:
  explicit FaceTimer(forms::Timer& timer) : e_(timer) {}
  // The form's timer ignores this call while it is disabled, has no positive interval, is not yet
  // loaded, or is halted.
  void DelayNextTick(int delayMs) override { e_.DelayNextTick(delayMs); }

 private:
  forms::Timer& e_;
};

class FaceWindowed final : public face::WindowedControl {
 public:
  // Geometry here is in integer widget pixels relative to the parent, unlike the float geometry of
  // drawn elements.
  explicit FaceWindowed(QWidget& widget) : w_(widget) {}
  int X() const override { return w_.x(); }
  int Y() const override { return w_.y(); }
  int Width() const override { return w_.width(); }
  int Height() const override { return w_.height(); }
  void Resize(int width, int height) override { w_.resize(width, height); }
  void Move(int x, int y) override { w_.move(x, y); }

 private:
  QWidget& w_;
};

// `show` puts the form on screen as the face wants it (full screen, in a
// host's window, ...).
class FaceForm final : public face::Form {
 public:
  FaceForm(forms::Form& form, std::function<void()> show) : f_(form), show_(std::move(show)) {}
  float ScaleWidth() const override { return f_.ScaleWidth(); }
  float ScaleHeight() const override { return f_.ScaleHeight(); }
  void SetOuterSizeTwips(int widthTwips, int heightTwips) override { f_.SetOuterSizeTwips(widthTwips, heightTwips); }
  void Show() override { show_(); }
  // Form::Halt sets the halted flag and stops every timer of the form.
  void Halt() override { f_.Halt(); }
  bool Halted() const override { return f_.Halted(); }

 private:
  forms::Form& f_;
  std::function<void()> show_;
};

}  // namespace qm::forms
