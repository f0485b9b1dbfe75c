// The surface rules live once in host/: the widget, the headless surface and
// the test surface take and refuse the same back colours and mouse pointers.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdint>
#include <string>

#include "host/control_surface.h"
#include "host/headless/headless_surface.h"
#include "host/surface_rules.h"
#include "quillmere/anigif_widget.h"
#include "support/qt_app.h"
#include "tests/support/testhost/test_surface.h"

namespace qm {
namespace {

using test::App;

// Every surface, asked the same thing, answers the same and keeps the value
// only when it takes it.
template <typename Setter, typename Getter>
void ExpectEverySurface(bool taken, Setter set, Getter get, const std::string& what) {
  // App() is called before any of the surfaces, the widget among them, is constructed.
  App();
  HeadlessSurface headless;
  test::TestSurface testSurface;
  UcAniGifWidget widget;
  // All three surfaces are driven through IControlSurface. The names array follows the same index
  // so a failure names the surface.
  IControlSurface* surfaces[] = {&headless, &testSurface, &widget.controlSurface()};
  const char* names[] = {"headless", "test", "widget"};
  for (int k = 0; k < 3; ++k) {
    // The value read before the set is compared only when the set is refused, so a refused value
    // must leave the old one in place.
    const auto before = get(*surfaces[k]);
    EXPECT_EQ(set(*surfaces[k]), taken) << names[k] << " " << what;
    if (!taken) {
      EXPECT_EQ(get(*surfaces[k]), before) << names[k] << " kept its value for " << what;
    }
  }
}

struct ColourCase {
  uint32_t ole;
  bool taken;
};

class BackColourRule : public ::testing::TestWithParam<ColourCase> {};

TEST_P(BackColourRule, SameOnEverySurface) {
  const ColourCase c = GetParam();
  // The shared rule is checked on its own first, then each surface must give the same answer.
  EXPECT_EQ(IsAcceptedBackColor(c.ole), c.taken);
  ExpectEverySurface(
      c.taken, [&](IControlSurface& s) { return s.SetBackColor(c.ole); },
      [](IControlSurface& s) { return s.BackColor(); }, std::to_string(c.ole));
}

// Any value whose top byte is 0 is taken, and so is 0x80000000 through 0x800000FF. 0x80000100 and
// the top bytes 0x81 and 0xFF are refused, so the edge of the 0x80 range lies between 0xFF and
// 0x100.
INSTANTIATE_TEST_SUITE_P(Colours, BackColourRule,
                         ::testing::Values(ColourCase{0x00000000u, true}, ColourCase{0x00FFFFFFu, true},
                                           ColourCase{0x00123456u, true}, ColourCase{0x80000000u, true},
                                           ColourCase{0x8000000Fu, true}, ColourCase{0x800000FFu, true},
                                           ColourCase{0x80000100u, false}, ColourCase{0x80001234u, false},
                                           ColourCase{0xFFFFFFFFu, false}, ColourCase{0x81000000u, false}));

struct PointerCase {
  int32_t pointer;
  bool taken;
};

class PointerRule : public ::testing::TestWithParam<PointerCase> {};

TEST_P(PointerRule, SameOnEverySurface) {
  const PointerCase c = GetParam();
  EXPECT_EQ(IsKnownMousePointer(c.pointer), c.taken);
  ExpectEverySurface(
      c.taken, [&](IControlSurface& s) { return s.SetMousePointer(c.pointer); },
      [](IControlSurface& s) { return s.MousePointer(); }, std::to_string(c.pointer));
}

// 0, 1 and 15 are taken while 16 is refused, so 15 ends the low range. 99 is taken alone, and 98,
// 50 and 100 check both sides of it.
INSTANTIATE_TEST_SUITE_P(Pointers, PointerRule,
                         ::testing::Values(PointerCase{0, true}, PointerCase{1, true}, PointerCase{15, true},
                                           PointerCase{99, true}, PointerCase{-1, false}, PointerCase{16, false},
                                           PointerCase{50, false}, PointerCase{98, false}, PointerCase{100, false},
                                           PointerCase{32767, false}));

// kDefaultBackColor is pinned to 0x8000000F, and each surface must start with that value before
// any set.
TEST(SurfaceDefaults, EverySurfaceStartsWithTheButtonFace) {
  App();
  HeadlessSurface headless;
  test::TestSurface testSurface;
  UcAniGifWidget widget;
  EXPECT_EQ(kDefaultBackColor, 0x8000000Fu);
  EXPECT_EQ(headless.BackColor(), kDefaultBackColor);
  EXPECT_EQ(testSurface.BackColor(), kDefaultBackColor);
  EXPECT_EQ(widget.controlSurface().BackColor(), kDefaultBackColor);
}

}  // namespace
}  // namespace qm
