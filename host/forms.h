// The forms a clock face is written against, without a window system: a
// form of pixel scale with images, labels, shapes, lines, hidden text boxes,
// timers, a windowed child control and arrays of elements by index. Each
// face (Qt, another window system) implements these over its own controls;
// the clock's logic sees only them.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qm::face {

struct Color {
  std::uint8_t r = 0, g = 0, b = 0;
};

// A windowless element with a rectangular place, in form pixels.
class Box {
 public:
  virtual ~Box() = default;
  virtual bool Visible() const = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual float Left() const = 0;
  virtual float Top() const = 0;
  virtual float Width() const = 0;
  virtual float Height() const = 0;
  virtual void SetLeft(float v) = 0;
  virtual void SetTop(float v) = 0;
  virtual void SetWidth(float v) = 0;
  virtual void SetHeight(float v) = 0;
};

class Image : public Box {
 public:
  // Shows the very picture `source` holds (shared, not copied); an image
  // without stretching takes the picture's size.
  virtual void SharePictureOf(const Image& source) = 0;
};

class Label : public Box {
 public:
  virtual std::string Caption() const = 0;
  virtual void SetCaption(std::string_view caption) = 0;
};

class Shape : public Box {
 public:
  virtual void SetBorderColor(Color color) = 0;
};

class Line {
 public:
  virtual ~Line() = default;
  virtual float X1() const = 0;
  virtual float Y1() const = 0;
  virtual float X2() const = 0;
  virtual float Y2() const = 0;
  virtual void SetX1(float v) = 0;
  virtual void SetY1(float v) = 0;
  virtual void SetX2(float v) = 0;
  virtual void SetY2(float v) = 0;
};

// A hidden text field used as a value holder; setting a new text runs its
// change handler before the setter returns.
class TextBox {
 public:
  virtual ~TextBox() = default;
  virtual std::string Text() const = 0;
  virtual void SetText(std::string_view text) = 0;
};

class Timer {
 public:
  virtual ~Timer() = default;
  // From a tick handler: the next tick only comes after delayMs.
  virtual void DelayNextTick(int delayMs) = 0;
};

// A child control with a window of its own, placed in whole pixels; it may
// adjust a size it is given.
class WindowedControl {
 public:
  virtual ~WindowedControl() = default;
  virtual int X() const = 0;
  virtual int Y() const = 0;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual void Resize(int width, int height) = 0;
  virtual void Move(int x, int y) = 0;
};

class Form {
 public:
  virtual ~Form() = default;
  // The inner size, in pixels.
  virtual float ScaleWidth() const = 0;
  virtual float ScaleHeight() const = 0;
  virtual void SetOuterSizeTwips(int widthTwips, int heightTwips) = 0;
  // Shows the form as the face shows its clock screen.
  virtual void Show() = 0;
  // Stops everything at once: no handler or tick runs afterwards.
  virtual void Halt() = 0;
  virtual bool Halted() const = 0;
};

// Elements of one name, reached by index.
template <class T>
class ControlArray {
 public:
  void Add(int index, T& element) { items_[index] = &element; }
  T& operator()(int index) const {
    auto it = items_.find(index);
    if (it == items_.end()) throw std::out_of_range("control array index " + std::to_string(index));
    return *it->second;
  }
  bool Has(int index) const { return items_.count(index) != 0; }
  const std::map<int, T*>& Items() const { return items_; }

 private:
  std::map<int, T*> items_;
};

}  // namespace qm::face
