// The clock screen's form as the form defines it: every control with its
// stored place, size, colours, captions and timers, before any code runs.
// Places are in twips (15 to a pixel), as the form stores them; widths of
// lines and borders in pixels. A face builds its window from these values.
#pragma once

#include <array>
#include <cstdint>

namespace qm::clockcore {

inline constexpr int kTwipsPerPixel = 15;

// Twips to form pixels, as the form's pixel scale hands them to controls.
constexpr float PxFromTwips(int twips) { return static_cast<float>(twips) / static_cast<float>(kTwipsPerPixel); }

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend constexpr bool operator==(Rgb, Rgb) = default;
};

struct TwipsBox {
  int left = 0, top = 0, width = 0, height = 0;
};

struct FontSpec {
  const char* family;
  double points;
};

struct TimerSpec {
  int intervalMs;
  bool enabled;
};

// An image; `weekday` names the weekday picture it holds (1 Sunday ..
// 7 Saturday), 0 for none.
struct ImageSpec {
  TwipsBox box;
  bool visible;
  int weekday;
};

struct LabelSpec {
  TwipsBox box;
  Rgb foreColor;
  FontSpec font;
};

struct FrameSpec {
  TwipsBox box;
  Rgb borderColor;
  int borderWidth;
};

struct HotspotSpec {
  int index;
  const char* toolTip;  // null for none
};

// One element of a hand's line array: colour, width and stored end points.
struct HandLineSpec {
  int index;
  Rgb color;
  int width;
  int x1, y1, x2, y2;
};

struct TickSpec {
  int sizeTwips;
  Rgb fill;
  Rgb border;
};

namespace form {

inline constexpr const char* kCaption = "Quillmere";
inline constexpr Rgb kBackColor{0, 0, 0};
inline constexpr FontSpec kFont{"Arial", 7.5};
// Design-time client area, 754 x 709 pixels.
inline constexpr int kClientWidthTwips = 11310;
inline constexpr int kClientHeightTwips = 10635;

inline constexpr TimerSpec kDateTimer{1000, true};  // Timer3
inline constexpr TimerSpec kHandTimer{10, true};    // Timer1

// iod: the weekday picture on screen, empty until the weekday is set.
inline constexpr ImageSpec kWeekdayImage{{4680, 9360, 1350, 600}, true, 0};
// The hidden weekday sources in stored order: Image9, Image8, ... Image3.
inline constexpr std::array<ImageSpec, 7> kWeekdaySources{{
    {{6600, 8640, 1350, 600}, false, 6},
    {{6720, 7920, 1350, 600}, false, 5},
    {{8040, 7200, 1350, 600}, false, 4},
    {{8040, 7800, 1350, 600}, false, 3},
    {{8160, 8160, 1350, 600}, false, 2},
    {{8040, 8760, 1350, 600}, false, 1},
    {{8160, 9240, 1350, 600}, false, 7},
}};
// Image1: the banner, hidden until the banner rule shows it.
inline constexpr ImageSpec kBanner{{4560, 1920, 7500, 2325}, false, 0};

// Label1, the date: transparent background, text centred at the top.
inline constexpr LabelSpec kDateLabel{{0, 0, 2652, 612}, {255, 255, 128}, {"Arial", 19.5}};
// Shape1, the frame around the date: a rectangle with a transparent interior.
inline constexpr FrameSpec kDateFrame{{0, 360, 2892, 852}, {255, 255, 255}, 2};

// uc, the animated picture.
inline constexpr TwipsBox kAnimationBox{840, 1560, 6084, 6132};

// Image2: the dial hotspots in stored order, 150 x 150 twips each.
inline constexpr int kHotspotTwips = 150;
inline constexpr std::array<HotspotSpec, 5> kHotspots{{
    {18, "Help"},
    {19, "Hide For 10 Seconds"},
    {20, "Exit"},
    {14, nullptr},
    {15, nullptr},
}};

// The hands, element 1 (coloured, narrow) before element 0 (grey, wide).
inline constexpr Rgb kHandEdge{64, 64, 64};
inline constexpr std::array<HandLineSpec, 2> kSecondHand{
    {{1, {0, 255, 0}, 2, 7365, 6210, 8595, 6210}, {0, kHandEdge, 4, 5745, 6210, 6975, 6210}}};
inline constexpr std::array<HandLineSpec, 2> kMinuteHand{
    {{1, {255, 255, 255}, 3, 7335, 5985, 8610, 5985}, {0, kHandEdge, 7, 5715, 5985, 6990, 5985}}};
inline constexpr std::array<HandLineSpec, 2> kHourHand{
    {{1, {255, 128, 0}, 5, 7365, 5730, 8595, 5730}, {0, kHandEdge, 9, 5745, 5730, 6975, 5730}}};

// Shape4: sixty filled circles, stored from 59 down to 0; every fifth large.
inline constexpr int kTickCount = 60;
inline constexpr TickSpec kLargeTick{156, {255, 255, 0}, {192, 255, 255}};
inline constexpr TickSpec kSmallTick{72, {255, 255, 255}, {255, 255, 255}};
constexpr bool IsLargeTick(int index) { return index % 5 == 0; }
constexpr const TickSpec& Tick(int index) { return IsLargeTick(index) ? kLargeTick : kSmallTick; }

}  // namespace form

}  // namespace qm::clockcore
