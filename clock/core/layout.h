// Where start-up puts the visible controls, from the form's inner size; and
// how a host's window that is too small for that layout shows it (a preview).
#pragma once

#include <array>

namespace qm::clockcore {

struct SizeF {
  float width = 0, height = 0;
};

struct PointF {
  float left = 0, top = 0;
};

struct BoxF {
  float left = 0, top = 0, width = 0, height = 0;
};

// The animated picture's box in whole pixels.
struct PixelBox {
  int left = 0, top = 0, width = 0, height = 0;
};

// What the layout reads besides the inner size: the sizes the banner, the
// date label and the weekday picture have when it runs.
struct LayoutInput {
  double innerWidth = 0;  // ScaleWidth, pixels
  double innerHeight = 0;
  SizeF banner;
  SizeF dateLabel;
  SizeF weekdayImage;
};

struct TickPlace {
  int index;
  PointF place;
};

struct HotspotPlace {
  int index;
  PointF place;
};

struct ScreenLayout {
  PointF banner;  // applies only where the banner rule shows it
  PixelBox animation;
  PointF dateLabel;
  BoxF dateFrame;
  PointF weekdayImage;
  std::array<TickPlace, 60> ticks;  // index 0 to 59
  std::array<HotspotPlace, 5> hotspots;
};

// The animated picture keeps the box it is given, rounded to whole pixels.
int WholePixels(double v);
// The animated picture's left edge that centres `width` in the inner width.
int CentredAnimationLeft(double innerWidth, int width);

ScreenLayout LayoutScreen(const LayoutInput& in);

// The smallest window that gets the layout at its own size.
struct Size {
  int width = 0, height = 0;
  friend constexpr bool operator==(Size, Size) = default;
};
inline constexpr Size kSmallestUnscaledWindow{1024, 768};

// The layout is made for full screens: the animation's box reaches
// 0.6 x height + 300 pixels down and the dial takes 240 x 240 pixels. A
// smaller window shows the layout of a larger form scaled down as a whole:
// the form keeps the window's proportions and is at least 1024 x 768.
struct HostedScale {
  double scale = 1.0;  // window pixels per form pixel, at most 1
  Size form;           // the form's size in its own pixels
  bool Scaled() const { return scale < 1.0; }
};

HostedScale HostedScaleFor(Size window);

}  // namespace qm::clockcore
