// The forms runtime on the Windows API behind the neutral forms of
// host/forms.h: a form is one window (top-level, or a child of a host's
// window) whose windowless elements are drawn with GDI in stored order, an
// element added earlier over one added later; the windowed control's DIB
// goes above them. The form is drawn at a scale, so a host's small window
// shows a larger form as a whole. Timers tick on the form's window and never
// before FinishLoad.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/forms.h"
#include "host/win32/win32_api.h"
#include "host/win32/win32_surface.h"

namespace qm::win32 {

// A decoded picture: 0x00RRGGBB pixels, top line first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};
using PicturePtr = std::shared_ptr<const Picture>;

// Decodes a BMP, JPEG or GIF file's bytes with the system's picture loader;
// null when the bytes are no picture it reads.
PicturePtr DecodePicture(const std::uint8_t* bytes, std::size_t size);

class Win32Form;

using ClickHandler = std::function<void()>;
// Position in form pixels.
using MouseHandler = std::function<void(float x, float y)>;

class Element {
 public:
  explicit Element(Win32Form& form) : form_(form) {}
  virtual ~Element() = default;
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  virtual void Paint(HDC dc) const = 0;
  bool Shown() const { return visible_; }
  // Whether the element takes mouse input over its box when visible; one
  // without a handler swallows the event.
  virtual bool TakesInput() const { return false; }
  virtual bool Hit(float, float) const { return false; }
  ClickHandler onClick;
  MouseHandler onMouseMove;

 protected:
  void Changed() const;
  Win32Form& form_;
  bool visible_ = true;
};

template <class Base>
class BoxElement : public Base, public Element {
 public:
  explicit BoxElement(Win32Form& form) : Element(form) {}
  bool Visible() const override { return visible_; }
  void SetVisible(bool visible) override { Set(visible_, visible); }
  float Left() const override { return left_; }
  float Top() const override { return top_; }
  float Width() const override { return width_; }
  float Height() const override { return height_; }
  void SetLeft(float v) override { Set(left_, v); }
  void SetTop(float v) override { Set(top_, v); }
  void SetWidth(float v) override { Set(width_, v); }
  void SetHeight(float v) override { Set(height_, v); }
  void Move(float left, float top, float width, float height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    Changed();
  }
  bool Hit(float x, float y) const override {
    return x >= left_ && y >= top_ && x < left_ + width_ && y < top_ + height_;
  }

 protected:
  template <class T>
  void Set(T& field, const T& value) {
    if (field == value) return;
    field = value;
    Changed();
  }
  float left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};

class Image final : public BoxElement<face::Image> {
 public:
  using BoxElement::BoxElement;
  const PicturePtr& GetPicture() const { return picture_; }
  // The image takes the picture's size.
  void SetPicture(PicturePtr picture);
  void SharePictureOf(const face::Image& source) override { SetPicture(dynamic_cast<const Image&>(source).picture_); }
  void Paint(HDC dc) const override;
  bool TakesInput() const override { return true; }

 private:
  PicturePtr picture_;
};

class Label final : public BoxElement<face::Label> {
 public:
  explicit Label(Win32Form& form);
  ~Label() override;
  std::string Caption() const override { return caption_; }
  void SetCaption(std::string_view caption) override { Set(caption_, std::string(caption)); }
  // A font by family and size in points, at 96 pixels per inch.
  void SetFont(const std::string& family, double points);
  void SetForeColor(face::Color color) { Set(fore_, RGB(color.r, color.g, color.b)); }
  // DrawText's alignment flags; the back stays transparent.
  void SetAlignment(UINT flags) { Set(align_, flags); }
  void Paint(HDC dc) const override;
  bool TakesInput() const override { return true; }

 private:
  std::string caption_;
  HFONT font_ = nullptr;
  COLORREF fore_ = RGB(0, 0, 0);
  UINT align_ = DT_LEFT | DT_TOP;
};

class Shape final : public BoxElement<face::Shape> {
 public:
  enum class Kind { Rectangle, Circle };
  using BoxElement::BoxElement;
  void SetKind(Kind kind) { Set(kind_, kind); }
  void SetBorderColor(face::Color c) override { Set(border_, RGB(c.r, c.g, c.b)); }
  void SetBorderWidth(int width) { Set(borderWidth_, width); }
  // None: the interior is transparent.
  void SetFillColor(std::optional<face::Color> c) {
    Set(fill_, c ? std::optional<COLORREF>(RGB(c->r, c->g, c->b)) : std::nullopt);
  }
  void Paint(HDC dc) const override;

 private:
  Kind kind_ = Kind::Rectangle;
  COLORREF border_ = RGB(0, 0, 0);
  int borderWidth_ = 1;
  std::optional<COLORREF> fill_;
};

class Line final : public face::Line, public Element {
 public:
  using Element::Element;
  float X1() const override { return x1_; }
  float Y1() const override { return y1_; }
  float X2() const override { return x2_; }
  float Y2() const override { return y2_; }
  void SetX1(float v) override { Set(x1_, v); }
  void SetY1(float v) override { Set(y1_, v); }
  void SetX2(float v) override { Set(x2_, v); }
  void SetY2(float v) override { Set(y2_, v); }
  void SetColor(face::Color c) { Set(color_, RGB(c.r, c.g, c.b)); }
  void SetWidth(int width) { Set(width_, width); }
  void Paint(HDC dc) const override;

 private:
  template <class T>
  void Set(T& field, const T& value) {
    if (field == value) return;
    field = value;
    Changed();
  }
  float x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
  COLORREF color_ = RGB(0, 0, 0);
  int width_ = 1;
};

// A hidden text field; its change handler runs inside the assignment.
class TextBox final : public face::TextBox {
 public:
  std::string Text() const override { return text_; }
  void SetText(std::string_view text) override;
  std::function<void()> onChange;

 private:
  std::string text_;
};

class Timer final : public face::Timer {
 public:
  Timer(Win32Form& form, UINT_PTR id, int intervalMs, bool enabled)
      : form_(form), id_(id), intervalMs_(intervalMs), enabled_(enabled) {}
  // From a tick handler: only the next tick comes after delayMs.
  void DelayNextTick(int delayMs) override;
  // Delivers one tick now, as the window's timer message does.
  void Fire();
  bool Armed() const { return armed_; }
  std::function<void()> onTick;

 private:
  friend class Win32Form;
  void Arm(int ms);
  void Stop();

  Win32Form& form_;
  UINT_PTR id_;
  int intervalMs_;
  bool enabled_;
  bool armed_ = false;
  bool delayed_ = false;
};

// The windowed control: a Win32 surface whose DIB the form draws above its
// windowless elements at the control's place. The surface follows every size
// the control or the layout gives it.
class ControlHost final : public face::WindowedControl {
 public:
  ControlHost(Win32Form& form, int width, int height);
  Win32Surface& Surface() { return surface_; }
  // Who paints the surface (the control's paint), and who hears a resize.
  void SetPaint(std::function<void(render::Surface&)> paint);
  std::function<void()> onResize;
  ClickHandler onClick;
  MouseHandler onMouseMove;

  int X() const override { return x_; }
  int Y() const override { return y_; }
  int Width() const override { return surface_.InnerWidth(); }
  int Height() const override { return surface_.InnerHeight(); }
  void Resize(int width, int height) override;
  void Move(int x, int y) override;
  void Paint(HDC dc) const;
  bool Hit(float x, float y) const {
    return x >= static_cast<float>(x_) && y >= static_cast<float>(y_) && x < static_cast<float>(x_ + Width()) &&
           y < static_cast<float>(y_ + Height());
  }

 private:
  class HostedSurface final : public Win32Surface {
   public:
    HostedSurface(ControlHost& host, int width, int height) : Win32Surface(width, height), host_(host) {}
    void SetSize(int32_t widthPx, int32_t heightPx) override;

   private:
    ControlHost& host_;
  };
  Win32Form& form_;
  int x_ = 0, y_ = 0;
  HostedSurface surface_;
  std::function<void(render::Surface&)> paint_;
};

class Win32Form final : public face::Form {
 public:
  // A top-level window without a frame, or with `parent`, a child of a
  // host's window covering its client area.
  explicit Win32Form(HWND parent = nullptr);
  ~Win32Form() override;
  Win32Form(const Win32Form&) = delete;
  Win32Form& operator=(const Win32Form&) = delete;

  HWND Handle() const { return hwnd_; }
  void SetBackColor(face::Color c) { back_ = RGB(c.r, c.g, c.b); }
  void SetCaption(const std::string& caption);
  // Window pixels per form pixel (at most 1 for a scaled preview).
  void SetScale(double scale);
  double Scale() const { return scale_; }
  // Where `Show` puts the window, in screen (or parent) pixels.
  void SetPlacement(int x, int y, int width, int height);

  template <class T>
  T& Add() {
    auto element = std::make_unique<T>(*this);
    T& ref = *element;
    elements_.push_back(std::move(element));
    return ref;
  }
  TextBox& AddTextBox();
  Timer& AddTimer(int intervalMs, bool enabled);
  ControlHost& AddControl(int width, int height);
  // The load handler has returned: enabled timers start.
  void FinishLoad();

  // Draws the whole form at its scale into `dc`, the clip of `dc` limiting it.
  void Render(HDC dc, const RECT& area) const;
  // Routes input as the window does, in form pixels.
  void Click(float x, float y);
  void MouseMove(float x, float y);
  ClickHandler onClick;
  ClickHandler onKey;
  MouseHandler onMouseMove;

  // face::Form
  float ScaleWidth() const override { return static_cast<float>(width_); }
  float ScaleHeight() const override { return static_cast<float>(height_); }
  void SetOuterSizeTwips(int widthTwips, int heightTwips) override;
  void Show() override;
  void Halt() override;
  bool Halted() const override { return halted_; }

  void Invalidate() const;
  void InvalidateControl() const;

 private:
  friend class Timer;
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnPaint();
  Element* InputElementAt(float x, float y) const;

  HWND hwnd_ = nullptr;
  COLORREF back_ = RGB(0, 0, 0);
  int width_ = 0, height_ = 0;  // form pixels
  double scale_ = 1.0;
  RECT place_{0, 0, 0, 0};
  bool child_ = false;
  bool halted_ = false;
  bool loaded_ = false;
  std::optional<POINT> lastMouse_;
  std::vector<std::unique_ptr<Element>> elements_;
  std::vector<std::unique_ptr<TextBox>> textBoxes_;
  std::vector<std::unique_ptr<Timer>> timers_;
  std::unique_ptr<ControlHost> control_;
  std::unique_ptr<DibSection> buffer_;
};

}  // namespace qm::win32
