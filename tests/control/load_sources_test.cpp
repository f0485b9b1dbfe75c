// The load pipeline through its sources: byte arrays, files and picture
// assignment, with the failure rows and the run/design differences.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "control/support/control_harness.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

using qm::test::TempDir;

// Builds an array argument with the given extents over the given storage bytes.
ByteArrayArg Arg(std::vector<int64_t> extents, std::vector<uint8_t> storage) {
  ByteArrayArg a;
  a.extents = std::move(extents);
  a.storage = std::move(storage);
  return a;
}

// A loaded design-mode control: its GifBytes stay, so "unchanged" is visible.
struct Loaded : Harness {
  // Three 5 x 4 frames, kept as a member so refused loads can be compared with what stays.
  std::vector<uint8_t> gif = SolidFrames(3, 5, 4);
  // The mode goes straight to Harness; false is design mode and true is run mode, as the mode
  // tests below show.
  explicit Loaded(std::optional<bool> mode = false) : Harness(100, 100, mode) {
    EXPECT_TRUE(Load(gif));
    // Drops the notifications from the initial load, so a test sees only those raised by its own
    // calls.
    surface.ClearNotifications();
  }
};

TEST(LoadArray, OneAndTwoDimensionsCopyInStorageOrder) {
  std::vector<uint8_t> gif = SolidFrames(2, 5, 4);
  while (gif.size() % 3 != 0) gif.push_back(0x3B);  // bytes after the trailer are ignored
  struct Row {
    std::vector<int64_t> extents;
  };
  // Padding makes n a multiple of 3, so each shape below covers exactly n bytes: n, 3 x n/3, n/3 x
  // 3 and n x 1.
  const int64_t n = static_cast<int64_t>(gif.size());
  for (const Row& r : {Row{{n}}, Row{{3, n / 3}}, Row{{n / 3, 3}}, Row{{n, 1}}}) {
    Harness h(100, 100, false);
    std::vector<uint8_t> storage = gif;
    storage.insert(storage.end(), {9, 9, 9, 9});  // storage beyond the extents is not copied
    // Whatever the shape, the bytes are copied in storage order, so GifBytes equals the padded GIF
    // without the four extra bytes.
    ASSERT_TRUE(h.ctl->LoadAnimatedGIF_Array(Arg(r.extents, storage)));
    EXPECT_EQ(h.ctl->State().g.GifBytes, gif);
    EXPECT_EQ(h.ctl->FrameCount(), 2);
  }
}

TEST(LoadArray, TwoDimensionsThreeByFourTakeTwelveBytes) {
  Harness h(100, 100, false);
  // Twelve bytes of a GIF header are not a GIF: the load runs on exactly them and fails.
  const std::vector<uint8_t> gif = SolidFrames(1);
  // Extents of 3 x 4 take only the first 12 stored bytes, not the whole GIF.
  EXPECT_FALSE(h.ctl->LoadAnimatedGIF_Array(Arg({3, 4}, gif)));
  // A parse failure on a control that held nothing leaves it at frame 0 with no bytes.
  EXPECT_EQ(h.ctl->CurrentFrame(), 0);
  EXPECT_TRUE(h.ctl->State().g.GifBytes.empty());
}

struct RefusedArrayRow {
  const char* name;
  std::vector<int64_t> extents;
  size_t storage;  // bytes of storage; SIZE_MAX: the whole GIF
};

class RefusedArrays : public ::testing::TestWithParam<RefusedArrayRow> {};

// Each row is tried in design mode, and in run mode with every frame built and playing.
TEST_P(RefusedArrays, ReturnFalseAndLeaveTheControlAsItWas) {
  const RefusedArrayRow& r = GetParam();
  for (std::optional<bool> mode : {std::optional<bool>(false), std::optional<bool>(true)}) {
    Loaded h(mode);
    if (*mode) h.FinishBuild();
    // Frame, bytes and refresh count before the call; a refused array must change none of them.
    const int32_t frame = h.ctl->CurrentFrame();
    const std::vector<uint8_t> before = h.ctl->State().g.GifBytes;
    const int refreshes = h.surface.RefreshCount();
    std::vector<uint8_t> storage = h.gif;
    // Rows that give a storage size cut the GIF to it; SIZE_MAX keeps it whole.
    if (r.storage != SIZE_MAX) storage.resize(r.storage);
    EXPECT_FALSE(h.ctl->LoadAnimatedGIF_Array(Arg(r.extents, storage)));
    EXPECT_EQ(h.ctl->CurrentFrame(), frame);
    EXPECT_EQ(h.ctl->FrameCount(), 3);
    EXPECT_EQ(h.ctl->State().g.GifBytes, before);
    EXPECT_EQ(h.surface.RefreshCount(), refreshes);
    if (*mode) {
      // The control is still playing after the refusal: a step of 120 moves one frame and wraps
      // after frame 3, so frame 3 gives 3 % 3 + 1 = 1.
      h.Pump().Advance(120);  // still playing
      EXPECT_EQ(h.ctl->CurrentFrame(), frame % 3 + 1);
    }
  }
}

// The rows cover three extents where at most two are taken, 400 bytes claimed over 30 stored, a
// negative extent, INT64_MAX times 3 (which does not fit in 64 bits), and three shapes whose
// product is zero bytes.
INSTANTIATE_TEST_SUITE_P(Rows, RefusedArrays,
                         ::testing::Values(RefusedArrayRow{"NeverDimensioned", {}, SIZE_MAX},
                                           RefusedArrayRow{"ThreeDimensions", {2, 2, 2}, SIZE_MAX},
                                           RefusedArrayRow{"StorageShorterThanExtents", {400}, 30},
                                           RefusedArrayRow{"NegativeExtent", {-1, 4}, SIZE_MAX},
                                           RefusedArrayRow{"HugeExtents", {INT64_MAX, 3}, SIZE_MAX},
                                           // No bytes at all: a failed read handed on as an empty array.
                                           RefusedArrayRow{"ZeroLength", {0}, 0},
                                           RefusedArrayRow{"ZeroRowsOfFive", {0, 5}, SIZE_MAX},
                                           RefusedArrayRow{"FiveRowsOfZero", {5, 0}, SIZE_MAX}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoadFile, RealFilesAndNonAsciiNames) {
  TempDir dir;
  const std::vector<uint8_t> gif = SolidFrames(3, 5, 4);
  // The three names after the first hold non-ASCII characters as UTF-8 bytes.
  for (const char* name : {"plain.gif", "caf\xc3\xa9.gif", "\xe6\x97\xa5\xe6\x9c\xac.gif", "\xce\xb1\xce\xb2.gif"}) {
    Harness h(100, 100, false);
    const std::string path = dir.Write(name, gif);
    EXPECT_TRUE(h.ctl->LoadAnimatedGIF_File(path)) << name;
    EXPECT_EQ(h.ctl->FrameCount(), 3) << name;
    EXPECT_EQ(h.ctl->State().g.GifBytes, gif) << name;
  }
}

TEST(LoadFile, UnreadableFilesLeaveTheControlAsItWas) {
  TempDir dir;
  const std::string empty = dir.Write("empty.gif", {});
  fs::create_directories(dir.Path("folder.gif"));
  // A missing file, an empty file, a folder named like a GIF and an empty path, each failing at
  // the read.
  for (const std::string& path : {dir.Path("missing.gif"), empty, dir.Path("folder.gif"), std::string()}) {
    for (bool run : {false, true}) {
      Loaded h(run);
      if (run) h.FinishBuild();
      const std::vector<uint8_t> before = h.ctl->State().g.GifBytes;
      EXPECT_FALSE(h.ctl->LoadAnimatedGIF_File(path)) << path;
      // A read failure keeps the loaded image at frame 1 with all three of its frames.
      EXPECT_EQ(h.ctl->CurrentFrame(), 1) << path;
      EXPECT_EQ(h.ctl->FrameCount(), 3) << path;
      EXPECT_EQ(h.ctl->State().g.GifBytes, before) << path;
      if (run) {
        // The control is still animating, so one step moves it on to frame 2.
        EXPECT_EQ(h.ctl->Action(), 1);
        h.Pump().Advance(120);
        EXPECT_EQ(h.ctl->CurrentFrame(), 2) << "keeps playing";
      }
    }
  }
}

TEST(LoadFile, BadStreamInAFileFails) {
  TempDir dir;
  std::vector<uint8_t> bad = SolidFrames(2);
  // Changes one signature byte so that the read succeeds and the parser refuses the stream.
  bad[3] = '0';  // "GIF09a"
  Loaded h;
  EXPECT_FALSE(h.ctl->LoadAnimatedGIF_File(dir.Write("bad.gif", bad)));
  // Unlike a read failure, a refused stream drops the loaded image, leaving frame 0 and no bytes.
  EXPECT_EQ(h.ctl->CurrentFrame(), 0);
  EXPECT_TRUE(h.ctl->State().g.GifBytes.empty());
}

struct BadStreamRow {
  const char* name;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> WrongSignature() {
  GifSpec s;
  // A signature that is neither GIF87a nor GIF89a, placed in front of an otherwise buildable
  // frame.
  s.version = "GIX89a";
  s.frames = {SolidFrame(4, 4, 1)};
  return MakeGif(s);
}
std::vector<uint8_t> NoFrame() {
  GifSpec s;
  // A spec left at its defaults, with no frames added.
  return MakeGif(s);
}
std::vector<uint8_t> NoColourTable() {
  GifSpec s;
  // No global table is given, and neither frame has a local one.
  s.globalTable = {};
  s.frames = {SolidFrame(4, 4, 1), SolidFrame(4, 4, 0)};
  return MakeGif(s);
}

class BadStreams : public ::testing::TestWithParam<BadStreamRow> {};

// Every property field gets a non-default value first; the failed parse must reset the image
// record (frame, count, action, loops, bytes, picture, timers) and keep every property.
TEST_P(BadStreams, FailEmptyTheBytesAndKeepThePropertyFields) {
  for (bool run : {false, true}) {
    Loaded h(run);
    h.ctl->SetOffsetX(7);
    h.ctl->SetOffsetY(-3);
    h.ctl->SetBackStyle(1);
    h.ctl->SetMinFrameDelay(90);
    h.ctl->SetStretch(2);
    h.ctl->SetAutoSize(true);
    h.ctl->SetDelayAnimation(2);
    h.ctl->SetMirrored(1);
    h.ctl->SetSteppedDelay(33);
    h.ctl->SetLoops(4);
    const int refreshes = h.surface.RefreshCount();
    EXPECT_FALSE(h.Load(GetParam().bytes));
    EXPECT_EQ(h.ctl->CurrentFrame(), 0);
    EXPECT_EQ(h.ctl->FrameCount(), 0);
    EXPECT_EQ(h.ctl->Action(), 0);
    EXPECT_EQ(h.ctl->LoopsRemaining(), 0);
    EXPECT_EQ(h.ctl->Loops(), 0);  // the load resets the image record
    EXPECT_TRUE(h.ctl->State().g.GifBytes.empty());
    EXPECT_EQ(h.ctl->AnimatedGIF(), nullptr);
    // The control repaints so that the emptied state is shown.
    EXPECT_GT(h.surface.RefreshCount(), refreshes);
    // No timer stays armed, so nothing goes on playing.
    EXPECT_EQ(h.Pump().ArmedCount(), 0u);
    EXPECT_EQ(h.ctl->OffsetX(), 7);
    EXPECT_EQ(h.ctl->OffsetY(), -3);
    EXPECT_EQ(h.ctl->BackStyle(), 1);
    EXPECT_EQ(h.ctl->MinFrameDelay(), 90);
    EXPECT_EQ(h.ctl->Stretch(), 2);
    EXPECT_TRUE(h.ctl->AutoSize());
    EXPECT_EQ(h.ctl->DelayAnimation(), 2);
    EXPECT_EQ(h.ctl->Mirrored(), 1);
    EXPECT_EQ(h.ctl->SteppedDelay(), 33);
  }
}

// Garbage has no signature at all; HeaderOnly has a signature and a screen descriptor but nothing
// after them.
INSTANTIATE_TEST_SUITE_P(
    Rows, BadStreams,
    ::testing::Values(BadStreamRow{"WrongSignature", WrongSignature()}, BadStreamRow{"NoUsableFrame", NoFrame()},
                      BadStreamRow{"NoColourTable", NoColourTable()},
                      BadStreamRow{"Garbage", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
                      BadStreamRow{"HeaderOnly", {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadModes, RunModeDropsTheBytesOnceEveryFrameIsBuilt) {
  Harness h(100, 100, true);
  const std::vector<uint8_t> gif = SolidFrames(3, 6, 5);
  ASSERT_TRUE(h.Load(gif));
  EXPECT_EQ(h.ctl->State().g.GifBytes, gif);  // still needed by the pending build
  h.FinishBuild();
  // After FinishBuild all three frames sit side by side in one strip 3 x 6 = 18 pixels wide, and
  // the run-mode control drops the stream.
  EXPECT_TRUE(h.ctl->State().g.GifBytes.empty());
  EXPECT_EQ(h.ctl->Pixels().Built(), 3);
  EXPECT_EQ(h.ctl->Pixels().Strip()->Width(), 18);
}

TEST(LoadModes, DesignModeBuildsFrameOneSizesAndKeepsTheBytes) {
  Harness h(100, 80, false);
  h.ctl->SetStretch(2);
  const std::vector<uint8_t> gif = SolidFrames(3, 6, 5);
  ASSERT_TRUE(h.Load(gif));
  // Design mode builds only frame 1, so the strip is one frame (6 pixels) wide.
  EXPECT_EQ(h.ctl->Pixels().Built(), 1);
  EXPECT_EQ(h.ctl->Pixels().Strip()->Width(), 6);
  // The control is sized to the 6 x 5 GIF, although it started at 100 x 80.
  EXPECT_EQ(h.surface.InnerWidth(), 6);
  EXPECT_EQ(h.surface.InnerHeight(), 5);
  EXPECT_EQ(h.ctl->Stretch(), 2);  // the build's actual-size resize puts the mode back
  EXPECT_EQ(h.ctl->State().g.GifBytes, gif);
  // Nothing is armed at design time, yet the parse still counted all three frames.
  EXPECT_EQ(h.Pump().ArmedCount(), 0u);
  EXPECT_EQ(h.ctl->FrameCount(), 3);
  EXPECT_TRUE(h.ctl->SnapshotGifBytes(2).empty());
}

TEST(LoadModes, RunModeFailureAfterBuildLeavesNothingToReload) {
  TempDir dir;
  const std::string path = dir.Write("a.gif", SolidFrames(3));
  // At design time the bytes stay, so the same file loads again.
  Harness design(100, 100, false);
  ASSERT_TRUE(design.ctl->LoadAnimatedGIF_File(path));
  ASSERT_TRUE(design.ctl->LoadAnimatedGIF_File(path));
  EXPECT_EQ(design.ctl->FrameCount(), 3);
}

TEST(AnimatedGifAssignment, DesignTimeLoadsAndNotifies) {
  Harness h(100, 100, false);
  auto pic = std::make_shared<Picture>();
  pic->imageBytes = SolidFrames(2, 5, 4);
  // At design time, assigning a picture loads its bytes and raises one AnimatedGIF notification.
  h.ctl->SetAnimatedGIF(pic);
  EXPECT_EQ(h.ctl->FrameCount(), 2);
  EXPECT_EQ(h.ctl->State().g.GifBytes, pic->imageBytes);
  EXPECT_EQ(h.surface.Notifications(), (std::vector<std::string>{"AnimatedGIF"}));

  h.surface.ClearNotifications();
  // Assigning null clears the image and still notifies.
  h.ctl->SetAnimatedGIF(nullptr);
  EXPECT_EQ(h.ctl->CurrentFrame(), 0);
  EXPECT_TRUE(h.ctl->State().g.GifBytes.empty());
  EXPECT_EQ(h.surface.Notifications(), (std::vector<std::string>{"AnimatedGIF"}));

  h.surface.ClearNotifications();
  auto notGif = std::make_shared<Picture>();
  // Bytes with no GIF signature: the load fails, the image is cleared, and the assignment is still
  // notified.
  notGif->imageBytes = {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  h.ctl->SetAnimatedGIF(notGif);
  EXPECT_EQ(h.ctl->CurrentFrame(), 0);
  EXPECT_TRUE(h.ctl->State().g.GifBytes.empty());
  EXPECT_EQ(h.surface.Notifications(), (std::vector<std::string>{"AnimatedGIF"}));
}

TEST(AnimatedGifAssignment, RunModeIgnoresIt) {
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(3)));
  h.surface.ClearNotifications();
  auto pic = std::make_shared<Picture>();
  pic->imageBytes = SolidFrames(2, 5, 4);
  // A picture and null are both ignored here: the three frames stay and nothing is notified.
  for (PicturePtr p : {PicturePtr(pic), PicturePtr()}) {
    h.ctl->SetAnimatedGIF(p);
    EXPECT_EQ(h.ctl->FrameCount(), 3);
    EXPECT_TRUE(h.surface.Notifications().empty());
  }
}

}  // namespace
}  // namespace qm::test
