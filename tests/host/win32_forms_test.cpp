// The Windows forms runtime: elements drawn with GDI in stored order, the
// control's DIB above them, pictures decoded from file bytes, input routed to
// the element on top, and timers that start with the load and stop with the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/win32/dib_section.h"
#include "host/win32/win32_forms.h"
#include "support/win32_pump.h"

namespace qm::test {
namespace {

using win32::DibSection;
using win32::Win32Form;

// Renders the whole form into a new w×h DIB. GdiFlush makes any batched GDI drawing finish before
// the test reads pixels.
std::unique_ptr<DibSection> Draw(const Win32Form& form, int w, int h) {
  auto dib = DibSection::Create(w, h);
  const RECT all{0, 0, w, h};
  form.Render(dib->Dc(), all);
  ::GdiFlush();
  return dib;
}

// A bottom-up 24-bit BMP of w x h from top-down 0xRRGGBB pixels.
std::vector<uint8_t> Bmp(int w, int h, const std::vector<uint32_t>& pixels) {
  // Each row is padded to a multiple of 4 bytes: with w = 3, 9 bytes become 12.
  const int stride = (w * 3 + 3) & ~3;
  // 54 bytes is the 14-byte file header plus the 40-byte info header; a 3×2 image gives 54 + 12×2
  // = 78.
  const uint32_t size = 54 + static_cast<uint32_t>(stride * h);
  std::vector<uint8_t> b(size, 0);
  auto put32 = [&](std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  // The header fields are the file size at offset 2, the pixel-data offset at 10, the info-header
  // size at 14, the width at 18 and the height at 22. Planes go at 26 and bits per pixel at 28.
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  // A positive height marks the rows as stored bottom-up.
  put32(22, static_cast<uint32_t>(h));
  b[26] = 1;
  b[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = pixels[static_cast<std::size_t>(y * w + x)];
      // Top-down row y is written to stored row h-1-y; the bytes go blue, green, red, taken from
      // the low byte of 0xRRGGBB upward.
      const std::size_t at = 54 + static_cast<std::size_t>((h - 1 - y) * stride + x * 3);
      b[at] = static_cast<uint8_t>(p);
      b[at + 1] = static_cast<uint8_t>(p >> 8);
      b[at + 2] = static_cast<uint8_t>(p >> 16);
    }
  return b;
}

TEST(Win32Forms, ElementsAreDrawnInStoredOrderWithTheControlOnTop) {
  Win32Form form;
  // 15 twips per pixel, so 60×15 twips gives a scale width of 60.
  form.SetOuterSizeTwips(60 * 15, 40 * 15);
  EXPECT_EQ(form.ScaleWidth(), 60.0f);
  EXPECT_EQ(form.ScaleHeight(), 40.0f);
  // Added first, drawn on top: a red filled circle over a wide green line.
  auto& circle = form.Add<win32::Shape>();
  circle.SetKind(win32::Shape::Kind::Circle);
  circle.Move(0, 0, 20, 20);
  circle.SetFillColor(face::Color{255, 0, 0});
  circle.SetBorderColor({255, 0, 0});
  auto& line = form.Add<win32::Line>();
  line.SetColor({0, 255, 0});
  line.SetWidth(5);
  line.SetX1(2);
  line.SetY1(10);
  line.SetX2(50);
  // A 5-pixel line centred on y = 10 covers y = 8 to 12: at x = 40, y = 12 is green and y = 14 is
  // black.
  line.SetY2(10);
  // A frame with a 2-pixel white border inside its box and nothing inside.
  auto& frame = form.Add<win32::Shape>();
  // The box spans x 30 to 49 and y 20 to 34. The 2-pixel border paints x 30 and 31 and leaves x 32
  // empty; (49,34) is the last pixel inside and (50,35) is outside.
  frame.Move(30, 20, 20, 15);
  frame.SetBorderColor({255, 255, 255});
  frame.SetBorderWidth(2);
  auto& label = form.Add<win32::Label>();
  label.Move(0, 22, 28, 18);
  label.SetFont("Arial", 9);
  label.SetForeColor({255, 255, 0});
  // These are DrawText flags: centred horizontally, placed at the top.
  label.SetAlignment(DT_CENTER | DT_TOP);
  label.SetCaption("88");

  auto dib = Draw(form, 60, 40);
  const HDC dc = dib->Dc();
  EXPECT_EQ(::GetPixel(dc, 10, 10), RGB(255, 0, 0)) << "the circle lies over the line";
  EXPECT_EQ(::GetPixel(dc, 40, 10), RGB(0, 255, 0));
  EXPECT_EQ(::GetPixel(dc, 40, 12), RGB(0, 255, 0)) << "the line is 5 pixels wide";
  EXPECT_EQ(::GetPixel(dc, 40, 14), RGB(0, 0, 0));
  EXPECT_EQ(::GetPixel(dc, 30, 27), RGB(255, 255, 255));
  EXPECT_EQ(::GetPixel(dc, 31, 27), RGB(255, 255, 255));
  EXPECT_EQ(::GetPixel(dc, 32, 27), RGB(0, 0, 0)) << "the frame's interior stays transparent";
  EXPECT_EQ(::GetPixel(dc, 49, 34), RGB(255, 255, 255));
  EXPECT_EQ(::GetPixel(dc, 50, 35), RGB(0, 0, 0)) << "the border stays inside the box";
  // The caption leaves its colour inside the label's box and nowhere else.
  int inside = 0;
  // Counts the non-black pixels in the label's box, x 0 to 27 and y 22 to 39; the "88" caption
  // must leave more than 5.
  for (int y = 22; y < 40; ++y)
    for (int x = 0; x < 28; ++x) inside += ::GetPixel(dc, x, y) != RGB(0, 0, 0);
  EXPECT_GT(inside, 5);

  // A hidden element is not drawn; the control's pixels go above every element.
  circle.SetVisible(false);
  auto& control = form.AddControl(4, 4);
  // The 4×4 surface is painted blue and placed at (38,8), so it covers x 38 to 41 and y 8 to 11,
  // on top of the line at (40,10).
  control.SetPaint([](render::Surface& target) { render::FillRect(target, 0, 0, 4, 4, 0x0000FF); });
  control.Move(38, 8);
  control.Surface().Refresh();
  // Refresh only queues a paint, so messages are pumped for up to 5 s until a paint has happened.
  ASSERT_TRUE(PumpUntil([&] { return control.Surface().PaintCount() > 0; }, 5000));
  dib = Draw(form, 60, 40);
  // With the circle hidden, the line now shows at (10,10); (42,10) lies past the control, so it is
  // the line's green.
  EXPECT_EQ(::GetPixel(dib->Dc(), 10, 10), RGB(0, 255, 0));
  EXPECT_EQ(::GetPixel(dib->Dc(), 40, 10), RGB(0, 0, 255));
  EXPECT_EQ(::GetPixel(dib->Dc(), 42, 10), RGB(0, 255, 0));

  // A resize reaches the surface and its listener.
  int resized = 0;
  control.onResize = [&] { ++resized; };
  control.Resize(7, 3);
  EXPECT_EQ(control.Width(), 7);
  EXPECT_EQ(control.Height(), 3);
  EXPECT_EQ(resized, 1);
}

TEST(Win32Forms, PicturesDecodeFromFileBytesAndImagesTakeTheirSize) {
  // Three columns by two rows, listed top row first.
  const std::vector<uint32_t> pixels{0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF, 0x000000};
  const std::vector<uint8_t> bmp = Bmp(3, 2, pixels);
  const win32::PicturePtr picture = win32::DecodePicture(bmp.data(), bmp.size());
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width, 3);
  EXPECT_EQ(picture->height, 2);
  // Decoding recovers the pixels in the same top-down order they were built from.
  EXPECT_EQ(picture->pixels, pixels);

  const std::vector<uint8_t> junk{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
  EXPECT_EQ(win32::DecodePicture(junk.data(), junk.size()), nullptr);
  EXPECT_EQ(win32::DecodePicture(nullptr, 0), nullptr);

  Win32Form form;
  form.SetOuterSizeTwips(10 * 15, 10 * 15);
  auto& source = form.Add<win32::Image>();
  source.SetPicture(picture);
  source.SetVisible(false);
  auto& shown = form.Add<win32::Image>();
  // The box is given as 90×40, but the image takes the 3×2 size of its picture once it gets one,
  // as the checks below show.
  shown.Move(4, 5, 90, 40);
  // The hidden source still supplies the picture; the two images end up holding the same object.
  shown.SharePictureOf(source);
  EXPECT_EQ(shown.GetPicture().get(), picture.get()) << "shared, not copied";
  EXPECT_EQ(shown.Width(), 3.0f);
  EXPECT_EQ(shown.Height(), 2.0f);
  auto dib = Draw(form, 10, 10);
  // (4,5) is the picture's first pixel, red; (6,5) is its third, blue; (4,6) starts row two,
  // 0x123456. (7,5) is one past the width, so it stays black.
  EXPECT_EQ(::GetPixel(dib->Dc(), 4, 5), RGB(255, 0, 0));
  EXPECT_EQ(::GetPixel(dib->Dc(), 6, 5), RGB(0, 0, 255));
  EXPECT_EQ(::GetPixel(dib->Dc(), 4, 6), RGB(0x12, 0x34, 0x56));
  EXPECT_EQ(::GetPixel(dib->Dc(), 7, 5), RGB(0, 0, 0));
}

TEST(Win32Forms, InputGoesToTheElementOnTopOrIsSwallowed) {
  Win32Form form;
  form.SetOuterSizeTwips(100 * 15, 100 * 15);
  std::vector<std::string> heard;
  auto& handled = form.Add<win32::Image>();
  handled.Move(0, 0, 10, 10);
  handled.onClick = [&] { heard.push_back("image click"); };
  handled.onMouseMove = [&](float, float) { heard.push_back("image move"); };
  // The label overlaps the image at x 5 to 10. A click at (7,7) reaches the image, while (20,20)
  // hits only the label, which takes the click and reports nothing.
  auto& silent = form.Add<win32::Label>();  // takes input, handles none
  silent.Move(5, 5, 20, 20);
  auto& hidden = form.Add<win32::Image>();
  hidden.Move(30, 30, 10, 10);
  hidden.SetVisible(false);
  hidden.onClick = [&] { heard.push_back("hidden click"); };
  auto& shape = form.Add<win32::Shape>();  // takes no input
  shape.Move(50, 50, 10, 10);
  auto& control = form.AddControl(10, 10);
  control.Move(70, 70);
  control.onClick = [&] { heard.push_back("control click"); };
  control.onMouseMove = [&](float, float) { heard.push_back("control move"); };
  form.onClick = [&] { heard.push_back("form click"); };
  form.onMouseMove = [&](float, float) { heard.push_back("form move"); };

  const struct {
    float x, y;
    const char* click;
  } cases[] = {
      {7, 7, "image click"},  {20, 20, nullptr},         {35, 35, "form click"},
      {55, 55, "form click"}, {75, 75, "control click"}, {90, 5, "form click"},
  };
  for (const auto& c : cases) {
    heard.clear();
    form.Click(c.x, c.y);
    if (c.click) {
      EXPECT_EQ(heard, std::vector<std::string>{c.click}) << c.x << "," << c.y;
    } else {
      EXPECT_TRUE(heard.empty()) << c.x << "," << c.y;
    }
  }
  heard.clear();
  form.MouseMove(1, 1);
  // A move at (20,20) lands on the silent label and is swallowed, which is why only three moves
  // are heard.
  form.MouseMove(20, 20);
  form.MouseMove(75, 71);
  form.MouseMove(95, 95);
  EXPECT_EQ(heard, (std::vector<std::string>{"image move", "control move", "form move"}));

  // After the end nothing is heard.
  form.Halt();
  heard.clear();
  form.Click(90, 5);
  form.MouseMove(95, 95);
  EXPECT_TRUE(heard.empty());
  EXPECT_TRUE(form.Halted());
}

TEST(Win32Forms, OnlyAMoveToANewPlaceCounts) {
  Win32Form form;
  // The test needs a real window, because it sends raw WM_MOUSEMOVE messages to the form's handle.
  if (form.Handle() == nullptr) GTEST_SKIP() << "no window can be made here (Wine without a graphics driver?)";
  form.SetOuterSizeTwips(200 * 15, 200 * 15);
  form.SetPlacement(0, 0, 200, 200);
  form.Show();
  int moves = 0;
  form.onMouseMove = [&](float, float) { ++moves; };
  // The system also reports a move when the window appears under a still pointer, or the
  // pointer is shown again.
  POINT rest;
  ASSERT_TRUE(::GetCursorPos(&rest));
  ::ScreenToClient(form.Handle(), &rest);
  const auto move = [&](LONG x, LONG y) { ::SendMessageW(form.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(x, y)); };
  // A move to the point where the pointer already rests counts nothing; a repeat at the same new
  // point counts once, and going back counts again.
  move(rest.x, rest.y);
  EXPECT_EQ(moves, 0);
  move(rest.x + 3, rest.y + 1);
  move(rest.x + 3, rest.y + 1);
  EXPECT_EQ(moves, 1);
  move(rest.x, rest.y);
  EXPECT_EQ(moves, 2);
}

TEST(Win32Forms, TimersStartWithTheLoadTakeOneDelayAndStopAtTheEnd) {
  Win32Form form;
  // Timers tick on the form's window; Wine without a display driver makes none.
  if (form.Handle() == nullptr) GTEST_SKIP() << "no window can be made here (Wine without a graphics driver?)";
  // The second argument is the enabled flag; off is created disabled and is never armed.
  auto& fast = form.AddTimer(10, true);
  auto& off = form.AddTimer(10, false);
  int fastTicks = 0, offTicks = 0;
  fast.onTick = [&] { ++fastTicks; };
  off.onTick = [&] { ++offTicks; };
  // Waits 60 ms, long enough for a 10-ms timer to tick several times had it been armed before
  // FinishLoad.
  PumpUntil([] { return false; }, 60);
  EXPECT_EQ(fastTicks, 0) << "no tick before the load has finished";
  EXPECT_FALSE(fast.Armed());
  form.FinishLoad();
  EXPECT_TRUE(fast.Armed());
  EXPECT_FALSE(off.Armed());
  ASSERT_TRUE(PumpUntil([&] { return fastTicks >= 3; }, 5000));

  // One tick asks for a long pause: the next tick waits for it, the one after runs at the interval again.
  std::vector<ULONGLONG> at;
  fast.onTick = [&] {
    at.push_back(::GetTickCount64());
    // Only the first tick asks for the 300-ms delay; the check allows down to 250 ms for timer
    // slack, and the following gap returns to the 10-ms interval.
    if (at.size() == 1) fast.DelayNextTick(300);
  };
  ASSERT_TRUE(PumpUntil([&] { return at.size() >= 3; }, 5000));
  EXPECT_GE(at[1] - at[0], 250u);
  EXPECT_LT(at[2] - at[1], 250u);

  form.Halt();
  const std::size_t ticks = at.size();
  // Pumps for 80 ms after Halt to show that no further tick arrives.
  PumpUntil([] { return false; }, 80);
  EXPECT_EQ(at.size(), ticks);
  EXPECT_FALSE(fast.Armed());
  EXPECT_EQ(offTicks, 0);
}

TEST(Win32Forms, TextBoxRunsItsChangeHandlerOnlyOnAChange) {
  Win32Form form;
  auto& box = form.AddTextBox();
  std::vector<std::string> seen;
  box.onChange = [&] { seen.push_back(box.Text()); };
  box.SetText("1");
  // Setting "1" a second time is not a change, so onChange runs for "1" and "2" only.
  box.SetText("1");
  box.SetText("2");
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
}

}  // namespace
}  // namespace qm::test
