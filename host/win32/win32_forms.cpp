/*
 * Runs the Win32 forms: it decodes pictures through the OLE loader, paints the windowless elements
 * with GDI, drives timers through WM_TIMER on the form's window and copies the one windowed
 * control's DIB above them. A repaint goes from OnPaint, which keeps a DIB the size of the form
 * and clips it to the dirty part in form pixels, to Render, which fills the back, paints the
 * elements from last to first and then the control; the frame is then copied or stretched to the
 * window. Input is divided by the scale and offered first to the control, then to the topmost
 * element that takes input, then to the form. Once halted_ is set, ticks, clicks, moves and keys
 * are ignored, and timers arm only in FinishLoad.
 */
#include "host/win32/win32_forms.h"

#include <objbase.h>
#include <ocidl.h>
#include <olectl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qm::win32 {

namespace {

constexpr wchar_t kFormClass[] = L"QuillmereForm";

// std::lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int Px(float v) { return static_cast<int>(std::lround(v)); }

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  // The first call only measures the UTF-16 length; the second fills a string of exactly that
  // size. A failed measure gives n = 0 and so an empty result.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
  return w;
}

// Pixels of a bitmap handle as 32-bit top-down rows.
PicturePtr FromBitmap(HBITMAP bitmap) {
  BITMAP bm{};
  // A failed query or a zero-sized bitmap yields null rather than an empty picture.
  if (::GetObjectW(bitmap, sizeof bm, &bm) == 0 || bm.bmWidth <= 0 || bm.bmHeight <= 0) return nullptr;
  auto picture = std::make_shared<Picture>();
  picture->width = bm.bmWidth;
  picture->height = bm.bmHeight;
  picture->pixels.resize(static_cast<std::size_t>(bm.bmWidth) * static_cast<std::size_t>(bm.bmHeight));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = bm.bmWidth;
  // A negative height asks GetDIBits for top-down rows, so row 0 is the top line, as Picture
  // stores it.
  info.bmiHeader.biHeight = -bm.bmHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const HDC dc = ::GetDC(nullptr);
  const int rows =
      ::GetDIBits(dc, bitmap, 0, static_cast<UINT>(bm.bmHeight), picture->pixels.data(), &info, DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, dc);
  // GetDIBits returns the number of rows it copied; anything short of all of them counts as
  // failure.
  if (rows != bm.bmHeight) return nullptr;
  // In memory each pixel is B, G, R and an undefined fourth byte, read as 0xXXRRGGBB on a
  // little-endian word; the mask leaves 0x00RRGGBB.
  for (std::uint32_t& p : picture->pixels) p &= 0xFFFFFFu;
  return picture;
}

// The class procedure is only a placeholder: each form puts its own procedure on its window after
// creation.
bool RegisterFormClass() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kFormClass;
    return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

// Selects an object for one scope, then puts the earlier selection back before deleting the
// object, because GDI does not delete an object still selected into a DC.
class GdiObject {
 public:
  GdiObject(HDC dc, HGDIOBJ object) : dc_(dc), object_(object), previous_(::SelectObject(dc, object)) {}
  ~GdiObject() {
    ::SelectObject(dc_, previous_);
    ::DeleteObject(object_);
  }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ object_;
  HGDIOBJ previous_;
};

}  // namespace

PicturePtr DecodePicture(const std::uint8_t* bytes, std::size_t size) {
  if (bytes == nullptr || size == 0) return nullptr;
  // The bytes are copied into movable global memory so that a stream can be built over them.
  const HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, size);
  if (memory == nullptr) return nullptr;
  std::memcpy(::GlobalLock(memory), bytes, size);
  ::GlobalUnlock(memory);
  IStream* stream = nullptr;
  // The stream is made to free the memory on its release; if it cannot be made, the memory is
  // freed here instead.
  if (FAILED(::CreateStreamOnHGlobal(memory, TRUE, &stream))) {
    ::GlobalFree(memory);
    return nullptr;
  }
  IPicture* picture = nullptr;
  const HRESULT hr =
      ::OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture, reinterpret_cast<void**>(&picture));
  // Loading has read the stream, so it is released here, which also frees the global memory.
  stream->Release();
  if (FAILED(hr) || picture == nullptr) return nullptr;
  PicturePtr result;
  OLE_HANDLE handle = 0;
  SHORT type = PICTYPE_NONE;
  // Only bitmap pictures give a result; icons and metafiles come back null. The OLE_HANDLE is
  // widened through UINT_PTR before it becomes an HBITMAP, and its pixels are copied before the
  // picture is released.
  if (SUCCEEDED(picture->get_Type(&type)) && type == PICTYPE_BITMAP && SUCCEEDED(picture->get_Handle(&handle)))
    result = FromBitmap(reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle)));
  picture->Release();
  return result;
}

// ---- elements ----

void Element::Changed() const { form_.Invalidate(); }

void Image::SetPicture(PicturePtr picture) {
  picture_ = std::move(picture);
  // A null picture clears the image but keeps the box size it had.
  if (picture_) {
    width_ = static_cast<float>(picture_->width);
    height_ = static_cast<float>(picture_->height);
  }
  Changed();
}

// Draws at the picture's own size from the rounded top-left corner, whatever the box size; only
// the DC's clip limits it.
void Image::Paint(HDC dc) const {
  if (!picture_) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = picture_->width;
  info.bmiHeader.biHeight = -picture_->height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  ::SetDIBitsToDevice(dc, Px(left_), Px(top_), static_cast<DWORD>(picture_->width),
                      static_cast<DWORD>(picture_->height), 0, 0, 0, static_cast<UINT>(picture_->height),
                      picture_->pixels.data(), &info, DIB_RGB_COLORS);
}

Label::Label(Win32Form& form) : BoxElement(form) {}

Label::~Label() {
  if (font_ != nullptr) ::DeleteObject(font_);
}

void Label::SetFont(const std::string& family, double points) {
  // The old font is deleted before the new one replaces it; if creation fails, font_ stays null
  // and Paint uses the DC's current font.
  if (font_ != nullptr) ::DeleteObject(font_);
  LOGFONTW lf{};
  // A negative height asks for the character height: 12 points gives 12 * 96 / 72 = 16 pixels, so
  // -16.
  lf.lfHeight = -static_cast<LONG>(std::lround(points * 96.0 / 72.0));
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = ANTIALIASED_QUALITY;
  const std::wstring name = Wide(family);
  // The LOGFONTW was zeroed, so a name of LF_FACESIZE characters or more is cut and still ends in
  // a terminator.
  wcsncpy(lf.lfFaceName, name.c_str(), LF_FACESIZE - 1);
  font_ = ::CreateFontIndirectW(&lf);
  Changed();
}

void Label::Paint(HDC dc) const {
  const std::wstring text = Wide(caption_);
  RECT r{Px(left_), Px(top_), Px(left_ + width_), Px(top_ + height_)};
  const HGDIOBJ previous = font_ != nullptr ? ::SelectObject(dc, font_) : nullptr;
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, fore_);
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, align_ | DT_WORDBREAK | DT_NOPREFIX);
  if (previous != nullptr) ::SelectObject(dc, previous);
}

// The pen comes from the border width: PS_NULL when it is zero or less, so no outline is drawn.
void Shape::Paint(HDC dc) const {
  // The border lies inside the box, as the shape's outline does.
  const HGDIOBJ pen = borderWidth_ > 0 ? static_cast<HGDIOBJ>(::CreatePen(PS_INSIDEFRAME, borderWidth_, border_))
                                       : static_cast<HGDIOBJ>(::CreatePen(PS_NULL, 0, 0));
  // The stock null brush is not deleted; only a created fill brush is, after it has been
  // deselected.
  const HGDIOBJ brush = fill_ ? static_cast<HGDIOBJ>(::CreateSolidBrush(*fill_)) : ::GetStockObject(NULL_BRUSH);
  GdiObject penSel(dc, pen);
  const HGDIOBJ previousBrush = ::SelectObject(dc, brush);
  const int l = Px(left_), t = Px(top_), r = Px(left_ + width_), b = Px(top_ + height_);
  if (kind_ == Kind::Circle) {
    // A circle takes the shorter side as its diameter, centred in the box: for 0,0,100,60 the
    // diameter is 60, the centre 50,30, and the ellipse 20,0,80,60.
    const int d = std::min(r - l, b - t);
    const int cx = (l + r) / 2, cy = (t + b) / 2;
    ::Ellipse(dc, cx - d / 2, cy - d / 2, cx - d / 2 + d, cy - d / 2 + d);
  } else {
    ::Rectangle(dc, l, t, r, b);
  }
  ::SelectObject(dc, previousBrush);
  if (fill_) ::DeleteObject(brush);
}

void Line::Paint(HDC dc) const {
  // The pen is deselected and deleted when the GdiObject leaves scope.
  GdiObject pen(dc, ::CreatePen(PS_SOLID, width_, color_));
  ::MoveToEx(dc, Px(x1_), Px(y1_), nullptr);
  ::LineTo(dc, Px(x2_), Px(y2_));
}

void TextBox::SetText(std::string_view text) {
  // Setting the same text runs no change handler.
  if (text == text_) return;
  text_ = std::string(text);
  if (onChange) onChange();
}

// ---- timers ----

void Timer::Arm(int ms) {
  // Without a window no timer is set, and armed_ keeps its value.
  if (form_.hwnd_ == nullptr) return;
  // SetTimer with the same window and id replaces the running timer, so re-arming only changes its
  // interval; 0 or a negative count becomes 1 ms.
  armed_ = ::SetTimer(form_.hwnd_, id_, static_cast<UINT>(std::max(ms, 1)), nullptr) != 0;
}

void Timer::Stop() {
  if (armed_ && form_.hwnd_ != nullptr) ::KillTimer(form_.hwnd_, id_);
  armed_ = false;
}

void Timer::DelayNextTick(int delayMs) {
  // Ignored while the timer is not running. With an interval of 100 and DelayNextTick(500), the
  // next tick comes after 500 ms and Fire sets 100 again.
  if (!armed_) return;
  Arm(delayMs);
  delayed_ = true;
}

void Timer::Fire() {
  // A halted form or a disabled timer gets no tick, and its interval is not restored either.
  if (form_.halted_ || !enabled_) return;
  // After a delayed tick the interval holds again.
  if (delayed_) {
    delayed_ = false;
    Arm(intervalMs_);
  }
  if (onTick) onTick();
}

// ---- the windowed control ----

ControlHost::ControlHost(Win32Form& form, int width, int height) : form_(form), surface_(*this, width, height) {}

void ControlHost::SetPaint(std::function<void(render::Surface&)> paint) {
  paint_ = std::move(paint);
  // After the control paints, only the control's box on the form is invalidated, so its new pixels
  // reach the window.
  surface_.SetPaintHandler([this](render::Surface& target) {
    if (paint_) paint_(target);
    form_.InvalidateControl();
  });
}

void ControlHost::HostedSurface::SetSize(int32_t widthPx, int32_t heightPx) {
  Win32Surface::SetSize(widthPx, heightPx);
  // The whole form is invalidated, since the old box may have been larger than the new one.
  host_.form_.Invalidate();
}

void ControlHost::Resize(int width, int height) {
  // An unchanged size neither resizes the surface nor calls onResize.
  if (width == Width() && height == Height()) return;
  surface_.SetSize(width, height);
  // The control answers a resize by the size it wants, as a window's resize event.
  if (onResize) onResize();
}

void ControlHost::Move(int x, int y) {
  x_ = x;
  y_ = y;
  form_.Invalidate();
}

void ControlHost::Paint(HDC dc) const {
  // Dib() is not const, hence the cast; without a DIB nothing is drawn.
  DibSection* dib = const_cast<HostedSurface&>(surface_).Dib();
  if (dib == nullptr) return;
  ::BitBlt(dc, x_, y_, dib->Width(), dib->Height(), dib->Dc(), 0, 0, SRCCOPY);
}

// ---- the form ----

Win32Form::Win32Form(HWND parent) : child_(parent != nullptr) {
  if (!RegisterFormClass()) return;
  // A child clips its siblings; a popup has no frame and no caption. The window starts at 1 by 1
  // until Show places it.
  const DWORD style = child_ ? WS_CHILD | WS_CLIPSIBLINGS : WS_POPUP;
  hwnd_ =
      ::CreateWindowExW(0, kFormClass, L"", style, 0, 0, 1, 1, parent, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  // Until the two calls below, messages (creation among them) go to DefWindowProcW.
  if (hwnd_ == nullptr) return;
  ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32Form::Proc));
}

Win32Form::~Win32Form() {
  // Timers are stopped while the window still exists, since KillTimer needs it; clearing the
  // pointer first sends messages during destruction to the default procedure.
  for (auto& t : timers_) t->Stop();
  if (hwnd_ == nullptr) return;
  ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  ::DestroyWindow(hwnd_);
}

void Win32Form::SetCaption(const std::string& caption) {
  if (hwnd_ != nullptr) ::SetWindowTextW(hwnd_, Wide(caption).c_str());
}

void Win32Form::SetScale(double scale) {
  scale_ = scale;
  Invalidate();
}

// Kept as a RECT, so right and bottom are x + width and y + height.
void Win32Form::SetPlacement(int x, int y, int width, int height) { place_ = {x, y, x + width, y + height}; }

TextBox& Win32Form::AddTextBox() {
  textBoxes_.push_back(std::make_unique<TextBox>());
  return *textBoxes_.back();
}

Timer& Win32Form::AddTimer(int intervalMs, bool enabled) {
  // Ids start at 1 in the order timers are added; WM_TIMER carries them in wParam.
  timers_.push_back(std::make_unique<Timer>(*this, timers_.size() + 1, intervalMs, enabled));
  return *timers_.back();
}

ControlHost& Win32Form::AddControl(int width, int height) {
  // A second control replaces the first.
  control_ = std::make_unique<ControlHost>(*this, width, height);
  return *control_;
}

void Win32Form::FinishLoad() {
  loaded_ = true;
  if (halted_) return;
  // Disabled timers, intervals of zero or less and timers already running are left alone.
  for (auto& t : timers_)
    if (t->enabled_ && t->intervalMs_ > 0 && !t->armed_) t->Arm(t->intervalMs_);
}

void Win32Form::SetOuterSizeTwips(int widthTwips, int heightTwips) {
  // No border and no caption: the outer size is the inner size.
  width_ = widthTwips / 15;
  height_ = heightTwips / 15;
  buffer_.reset();
  Invalidate();
}

void Win32Form::Show() {
  if (hwnd_ == nullptr) return;
  ::SetWindowPos(hwnd_, HWND_TOP, place_.left, place_.top, place_.right - place_.left, place_.bottom - place_.top,
                 SWP_SHOWWINDOW);
  // Where the pointer rests as the form appears: a move to there is none.
  POINT cursor;
  // Kept in client pixels, so the first WM_MOUSEMOVE at that same place is dropped.
  if (::GetCursorPos(&cursor) && ::ScreenToClient(hwnd_, &cursor)) lastMouse_ = cursor;
  if (!child_) {
    ::SetForegroundWindow(hwnd_);
    ::SetFocus(hwnd_);
  }
  ::UpdateWindow(hwnd_);
}

void Win32Form::Halt() {
  halted_ = true;
  for (auto& t : timers_) t->Stop();
}

void Win32Form::Invalidate() const {
  // FALSE: the background is not erased, since Render fills it.
  if (hwnd_ != nullptr) ::InvalidateRect(hwnd_, nullptr, FALSE);
}

// At scale 0.5, with X 10 and Width 21, the box is floor(5) - 1 = 4 to ceil(15.5) + 1 = 17.
void Win32Form::InvalidateControl() const {
  if (hwnd_ == nullptr || control_ == nullptr) return;
  // The control's box in window pixels, a pixel wider for the rounding of a scale.
  const RECT r{static_cast<LONG>(std::floor(control_->X() * scale_)) - 1,
               static_cast<LONG>(std::floor(control_->Y() * scale_)) - 1,
               static_cast<LONG>(std::ceil((control_->X() + control_->Width()) * scale_)) + 1,
               static_cast<LONG>(std::ceil((control_->Y() + control_->Height()) * scale_)) + 1};
  ::InvalidateRect(hwnd_, &r, FALSE);
}

void Win32Form::Render(HDC dc, const RECT& area) const {
  const HBRUSH back = ::CreateSolidBrush(back_);
  ::FillRect(dc, &area, back);
  ::DeleteObject(back);
  // Stored order is front to back: the last element is drawn first.
  for (auto it = elements_.rbegin(); it != elements_.rend(); ++it)
    if ((*it)->Shown()) (*it)->Paint(dc);
  if (control_) control_->Paint(dc);
}

void Win32Form::OnPaint() {
  PAINTSTRUCT ps;
  const HDC dc = ::BeginPaint(hwnd_, &ps);
  // At least 1 by 1, so the DIB gets a valid size before the form is sized.
  const int fw = std::max(width_, 1), fh = std::max(height_, 1);
  // The buffer is remade only when the form's size differs; if that fails, the paint only
  // validates the window.
  if (buffer_ == nullptr || buffer_->Width() != fw || buffer_->Height() != fh) buffer_ = DibSection::Create(fw, fh);
  if (buffer_ != nullptr) {
    // The part to paint, in form pixels; the frame is drawn there first and
    // then copied (or scaled) to the window in one go, so nothing flickers.
    RECT area{static_cast<LONG>(std::floor(ps.rcPaint.left / scale_)) - 1,
              static_cast<LONG>(std::floor(ps.rcPaint.top / scale_)) - 1,
              static_cast<LONG>(std::ceil(ps.rcPaint.right / scale_)) + 1,
              static_cast<LONG>(std::ceil(ps.rcPaint.bottom / scale_)) + 1};
    area.left = std::max<LONG>(area.left, 0);
    area.top = std::max<LONG>(area.top, 0);
    area.right = std::min<LONG>(area.right, fw);
    area.bottom = std::min<LONG>(area.bottom, fh);
    const HRGN clip = ::CreateRectRgnIndirect(&area);
    ::SelectClipRgn(buffer_->Dc(), clip);
    ::DeleteObject(clip);
    Render(buffer_->Dc(), area);
    ::SelectClipRgn(buffer_->Dc(), nullptr);
    ::GdiFlush();
    // At scale 1 only the dirty part is copied. Otherwise the whole buffer is stretched; its parts
    // outside the area still hold earlier frames.
    if (scale_ == 1.0) {
      ::BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, buffer_->Dc(), area.left,
               area.top, SRCCOPY);
    } else {
      ::SetStretchBltMode(dc, HALFTONE);
      ::SetBrushOrgEx(dc, 0, 0, nullptr);
      ::StretchBlt(dc, 0, 0, static_cast<int>(std::lround(fw * scale_)), static_cast<int>(std::lround(fh * scale_)),
                   buffer_->Dc(), 0, 0, fw, fh, SRCCOPY);
    }
  }
  ::EndPaint(hwnd_, &ps);
}

// Shapes and lines keep the default TakesInput of false, so only images and labels are found here.
Element* Win32Form::InputElementAt(float x, float y) const {
  // The element drawn on top is the first in stored order.
  for (const auto& e : elements_)
    if (e->Shown() && e->TakesInput() && e->Hit(x, y)) return e.get();
  return nullptr;
}

// The first taker wins: the control, then an element, then the form; a taker without a handler
// still swallows the click.
void Win32Form::Click(float x, float y) {
  if (halted_) return;
  if (control_ && control_->Hit(x, y)) {
    if (control_->onClick) control_->onClick();
    return;
  }
  if (Element* e = InputElementAt(x, y)) {
    if (e->onClick) e->onClick();
    return;
  }
  if (onClick) onClick();
}

void Win32Form::MouseMove(float x, float y) {
  if (halted_) return;
  if (control_ && control_->Hit(x, y)) {
    if (control_->onMouseMove) control_->onMouseMove(x, y);
    return;
  }
  if (Element* e = InputElementAt(x, y)) {
    if (e->onMouseMove) e->onMouseMove(x, y);
    return;
  }
  if (onMouseMove) onMouseMove(x, y);
}

LRESULT CALLBACK Win32Form::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<Win32Form*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self != nullptr) return self->OnMessage(message, wParam, lParam);
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT Win32Form::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // lParam packs signed 16-bit client coordinates; the cast to short keeps negatives. At scale
  // 0.5, window x 40 is form x 80.
  const auto at = [&] {
    return std::make_pair(static_cast<float>(static_cast<short>(LOWORD(lParam)) / scale_),
                          static_cast<float>(static_cast<short>(HIWORD(lParam)) / scale_));
  };
  switch (message) {
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased, so nothing is filled before WM_PAINT draws the whole
      // area.
      return 1;
    case WM_TIMER:
      for (auto& t : timers_)
        if (t->id_ == wParam) t->Fire();
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // Returning 0 keeps both messages from DefWindowProcW, so system keys get no default
      // handling here.
      if (!halted_ && onKey) onKey();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      const auto [x, y] = at();
      Click(x, y);
      return 0;
    }
    case WM_MOUSEMOVE: {
      // The system also sends a move when a window appears under a still
      // pointer: only a new position counts.
      const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      // Compared in window pixels, before the scale is applied.
      if (lastMouse_ && lastMouse_->x == p.x && lastMouse_->y == p.y) return 0;
      lastMouse_ = p;
      const auto [x, y] = at();
      MouseMove(x, y);
      return 0;
    }
    default:
      return ::DefWindowProcW(hwnd_, message, wParam, lParam);
  }
}

}  // namespace qm::win32
