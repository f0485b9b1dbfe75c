// The rules every face of the control shares, without any face: when a
// paint covers the face, the see-through picture from paints over black and
// white, and the cursor of each MousePointer value.
#include <gtest/gtest.h>

#include <functional>

#include "control/face_rules.h"
#include "control/support/control_harness.h"
#include "host/surface_rules.h"

namespace qm::test {
namespace {

struct CoverCase {
  const char* name;
  std::vector<uint8_t> gif;
  std::function<void(ucAniGIF&)> set;  // after the load
  int32_t width;
  int32_t height;
  bool covers;
};

class PaintCovers : public ::testing::TestWithParam<CoverCase> {};

TEST_P(PaintCovers, OnlyWhenEveryPixelIsSet) {
  const CoverCase& c = GetParam();
  Harness h(c.width, c.height, true);
  ASSERT_TRUE(h.Load(c.gif));
  h.ctl->SetStretch(2);  // stretched over the whole face
  if (c.set) c.set(*h.ctl);
  EXPECT_EQ(PaintCoversFace(*h.ctl, c.width, c.height), c.covers);
}

std::vector<uint8_t> Opaque() { return MakeGif({SolidFrame(8, 6, 1), SolidFrame(8, 6, 2)}); }

INSTANTIATE_TEST_SUITE_P(
    Table, PaintCovers,
    ::testing::Values(
        CoverCase{"OpaqueFramesStretched", Opaque(), nullptr, 20, 10, true},
        CoverCase{"TransparentIndex", MakeGif({SolidFrame(8, 6, 1, Control(1, 10, 1))}), nullptr, 20, 10, false},
        CoverCase{"TransparentIndexOverOpaqueBackStyle", MakeGif({SolidFrame(8, 6, 1, Control(1, 10, 1))}),
                  [](ucAniGIF& c) { c.SetBackStyle(1); }, 20, 10, true},
        CoverCase{"Offset", Opaque(), [](ucAniGIF& c) { c.SetOffsetX(1); }, 20, 10, false},
        CoverCase{"ActualSizeSmallerThanTheFace", Opaque(), [](ucAniGIF& c) { c.SetStretch(0); }, 20, 10, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PaintCoversFace, NothingLoadedCoversNothing) {
  Harness h(10, 10, true);
  EXPECT_FALSE(PaintCoversFace(*h.ctl, 10, 10));
}

TEST(CombineOverBlackAndWhite, AgreementIsOpaqueDifferenceIsSeeThrough) {
  struct Row {
    uint32_t overBlack, overWhite, out;
  };
  const Row rows[] = {
      {0x123456, 0x123456, 0xFF123456},  // painted: the same over both
      {0x000000, 0xFFFFFF, 0x00000000},  // nothing painted: all background
      {0x400000, 0xC0BFBF, 0x40400000},  // a quarter-opaque red, premultiplied
      {0x102030, 0x90A0B0, 0x7F102030},  // half through: alpha 127, colour kept under it
  };
  const int n = static_cast<int>(std::size(rows));
  auto black = render::Surface::Create(n, 1, 32, true);
  auto white = render::Surface::Create(n, 1, 32, true);
  ASSERT_TRUE(black && white);
  for (int x = 0; x < n; ++x) {
    reinterpret_cast<uint32_t*>(black->Line(0))[x] = rows[x].overBlack;
    reinterpret_cast<uint32_t*>(white->Line(0))[x] = rows[x].overWhite | 0xAB000000u;  // top byte ignored
  }
  std::vector<uint32_t> out(static_cast<size_t>(n), 0xDEADBEEF);
  CombineOverBlackAndWhite(*black, *white, out.data(), out.size() * 4);
  for (int x = 0; x < n; ++x) EXPECT_EQ(out[static_cast<size_t>(x)], rows[x].out) << "row " << x;
}

TEST(CursorFor, EveryPointerValue) {
  const CursorShape shapes[16] = {
      CursorShape::Default,   CursorShape::Arrow,   CursorShape::Cross,     CursorShape::IBeam,
      CursorShape::Arrow,     CursorShape::SizeAll, CursorShape::SizeBDiag, CursorShape::SizeVer,
      CursorShape::SizeFDiag, CursorShape::SizeHor, CursorShape::UpArrow,   CursorShape::Wait,
      CursorShape::Forbidden, CursorShape::Busy,    CursorShape::WhatsThis, CursorShape::SizeAll};
  for (int p = 0; p < 16; ++p) {
    EXPECT_EQ(CursorFor(p, false), shapes[p]) << p;
    EXPECT_EQ(CursorFor(p, true), shapes[p]) << p;  // the icon is only for the custom pointer
  }
  EXPECT_EQ(CursorFor(kCustomMousePointer, true), CursorShape::Custom);
  // A custom pointer without a usable icon, or a value beyond the table,
  // keeps the cursor set now.
  EXPECT_EQ(CursorFor(kCustomMousePointer, false), CursorShape::Unchanged);
  EXPECT_EQ(CursorFor(16, false), CursorShape::Unchanged);
  EXPECT_EQ(CursorFor(-1, false), CursorShape::Unchanged);
}

}  // namespace
}  // namespace qm::test
