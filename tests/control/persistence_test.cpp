// Saved properties: what a write stores, what a read restores, letter case,
// conversions and the errors of a bad bag.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "control/support/control_harness.h"
#include "host/error.h"
#include "host/property_bag.h"

namespace qm::test {
namespace {

// Key names in the order the bag holds them, so a test checks both which keys were written and
// their order.
std::vector<std::string> Names(const PropertyBag& bag) {
  std::vector<std::string> n;
  for (const auto& e : bag.Entries()) n.push_back(e.name);
  return n;
}

// A fresh instance writes the GIF key alone, as an array with lower bound 1 and no bytes;
// properties still at their defaults get no key.
TEST(Persistence, FreshInstanceWritesOnlyTheGif) {
  Harness h;
  PropertyBag bag;
  h.ctl->UserControl_WriteProperties(bag);
  ASSERT_EQ(Names(bag), (std::vector<std::string>{"GIF"}));
  EXPECT_EQ(ToBytes(bag.Read("GIF", EmptyValue{})), (ByteArray{1, {}}));
}

// An empty bag leaves every property at its creation value, e.g. MinFrameDelay 50 and Stretch 1,
// and the read raises no change notification.
TEST(Persistence, EmptyBagGivesCreationValues) {
  Harness h;
  PropertyBag bag;
  h.ctl->UserControl_ReadProperties(bag);
  EXPECT_EQ(h.ctl->MinFrameDelay(), 50);
  EXPECT_EQ(h.ctl->Stretch(), 1);
  EXPECT_FALSE(h.ctl->AutoSize());
  EXPECT_EQ(h.ctl->DelayAnimation(), 1);
  EXPECT_EQ(h.ctl->Loops(), 0);
  EXPECT_EQ(h.ctl->CurrentFrame(), 0);
  EXPECT_TRUE(h.ctl->Enabled());
  EXPECT_EQ(h.ctl->BackColor(), 0x8000000Fu);
  EXPECT_TRUE(h.surface.Notifications().empty());
}

// Design mode (third argument false) writes the GIF as loaded; each setting moved off its default
// gives one key, in the fixed order checked below.
TEST(Persistence, EveryKeyRoundTrips) {
  Harness a(100, 100, false);
  const std::vector<uint8_t> gif = SolidFrames(3, 5, 4, 12, 1, uint16_t{9});
  ASSERT_TRUE(a.Load(gif));
  auto icon = std::make_shared<Picture>();
  icon->imageBytes = {1, 2, 3};
  a.ctl->SetMinFrameDelay(70);
  a.ctl->SetStretch(2);
  // AutoSize has no key of its own: Stretch 2 with AutoSize on is written as Stretch 10, and
  // reading 10 back restores both.
  a.ctl->SetAutoSize(true);
  // 40000 does not fit in 16 bits; the round trip still keeps it whole.
  a.ctl->SetLoops(40000);
  a.ctl->SetDelayAnimation(0);
  a.ctl->SetMirrored(1);
  a.ctl->SetMouseIcon(icon);
  a.ctl->SetMousePointer(5);
  a.ctl->SetEnabled(false);
  a.ctl->SetOffsetX(4);
  a.ctl->SetOffsetY(-2);
  a.ctl->SetBackColor(0x00112233u);
  a.ctl->SetBackStyle(1);
  a.ctl->SetSteppedDelay(40);
  PropertyBag bag;
  a.ctl->UserControl_WriteProperties(bag);
  EXPECT_EQ(Names(bag), (std::vector<std::string>{"GIF", "Delay", "Stretch", "Loops", "DelayLoad", "Mirror",
                                                  "MouseIcon", "MousePointer", "Enabled", "OffsetX", "OffsetY",
                                                  "BkgFill", "BkgUsed", "StepDelay"}));
  EXPECT_EQ(ToBytes(bag.Read("GIF", EmptyValue{})).bytes, gif);
  EXPECT_EQ(ToInt32(bag.Read("Stretch", EmptyValue{})), 10);

  Harness b(100, 100, false);
  b.ctl->UserControl_ReadProperties(bag);
  // The second instance loads the saved bytes during the read: three frames and identical
  // GifBytes.
  EXPECT_EQ(b.ctl->FrameCount(), 3);
  EXPECT_EQ(b.ctl->State().g.GifBytes, gif);
  EXPECT_EQ(b.ctl->MinFrameDelay(), 70);
  EXPECT_EQ(b.ctl->Stretch(), 2);
  EXPECT_TRUE(b.ctl->AutoSize());
  EXPECT_EQ(b.ctl->Loops(), 40000);
  EXPECT_EQ(b.ctl->DelayAnimation(), 0);
  EXPECT_EQ(b.ctl->Mirrored(), 1);
  EXPECT_EQ(b.ctl->MouseIcon(), icon);
  EXPECT_EQ(b.ctl->MousePointer(), 5);
  EXPECT_FALSE(b.ctl->Enabled());
  EXPECT_EQ(b.ctl->OffsetX(), 4);
  EXPECT_EQ(b.ctl->OffsetY(), -2);
  EXPECT_EQ(b.ctl->BackColor(), 0x00112233u);
  EXPECT_EQ(b.ctl->BackStyle(), 1);
  EXPECT_EQ(b.ctl->SteppedDelay(), 40);
  EXPECT_TRUE(b.surface.Notifications().empty());  // a read notifies nothing

  // The frames come out mirrored once, as they were shown before the save.
  PropertyBag again;
  b.ctl->UserControl_WriteProperties(again);
  EXPECT_EQ(Names(again), Names(bag));
}

// In run mode, once the build has finished, the GIF key is written with no bytes, unlike the
// design-mode save in EveryKeyRoundTrips, which stores the whole file.
TEST(Persistence, RunModeWriteStoresEmptyGifOnceBuilt) {
  Harness h;
  ASSERT_TRUE(h.Load(SolidFrames(3)));
  h.FinishBuild();
  PropertyBag bag;
  h.ctl->UserControl_WriteProperties(bag);
  EXPECT_TRUE(ToBytes(bag.Read("GIF", EmptyValue{})).bytes.empty());
}

// Keys written to the bag in order, then the values expected after the read.
struct ReadRow {
  const char* name;
  std::vector<std::pair<std::string, PropertyValue>> keys;
  int32_t stretch;
  bool autoSize;
  int32_t delayMode;
  int32_t minFrameDelay;
  int32_t loops;
};

class ReadConversions : public ::testing::TestWithParam<ReadRow> {};

// Each row is read in design mode on a fresh instance, and all five properties are checked whether
// or not its keys touch them.
TEST_P(ReadConversions, StoreStraightIntoTheFields) {
  const ReadRow& r = GetParam();
  Harness h(100, 100, false);
  PropertyBag bag;
  for (const auto& [k, v] : r.keys) bag.Write(k, v, std::nullopt);
  h.ctl->UserControl_ReadProperties(bag);
  EXPECT_EQ(h.ctl->Stretch(), r.stretch);
  EXPECT_EQ(h.ctl->AutoSize(), r.autoSize);
  EXPECT_EQ(h.ctl->DelayAnimation(), r.delayMode);
  EXPECT_EQ(h.ctl->MinFrameDelay(), r.minFrameDelay);
  EXPECT_EQ(h.ctl->Loops(), r.loops);
}

// Two frames shared by the Loops rows here and by SavedLoops; the GIF carries a loop count of 6 of
// its own, which shows in the NoMagnitude row.
const std::vector<uint8_t> kGif = SolidFrames(2, 4, 4, 12, 1, uint16_t{6});

// Key names match regardless of letter case. Stretch 10 reads as Stretch 2 with AutoSize,
// DelayLoad -1 as mode 1, and Delay 5 stays 5. Loops stays 0 without a GIF and is 0 when a GIF is
// read without a Loops key, even though the GIF has a count of its own; a saved 40000 is kept
// whole.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReadConversions,
    ::testing::Values(
        ReadRow{"StretchTenIsFillWithAutoSize", {{"Stretch", int32_t{10}}}, 2, true, 1, 50, 0},
        ReadRow{"StretchTwo", {{"Stretch", int32_t{2}}}, 2, false, 1, 50, 0},
        ReadRow{"LowerCaseKeys", {{"stretch", int32_t{10}}, {"delay", int16_t{80}}}, 2, true, 1, 80, 0},
        ReadRow{"UpperCaseKeys", {{"STRETCH", int32_t{3}}, {"DELAYLOAD", int32_t{2}}}, 3, false, 2, 50, 0},
        ReadRow{"DelayLoadMinusOne", {{"DelayLoad", int32_t{-1}}}, 1, false, 1, 50, 0},
        ReadRow{"DelayLoadZero", {{"DelayLoad", int32_t{0}}}, 1, false, 0, 50, 0},
        ReadRow{"DelayNotClamped", {{"Delay", int16_t{5}}}, 1, false, 1, 5, 0},
        ReadRow{"LoopsWithoutGifStayZero", {{"Loops", int32_t{3}}}, 1, false, 1, 50, 0},
        ReadRow{"LoopsReplaceTheGifsOwn", {{"gif", ByteArray{1, kGif}}, {"Loops", int32_t{3}}}, 1, false, 1, 50, 3},
        ReadRow{"NoLoopsKeyMeansForever", {{"GIF", ByteArray{1, kGif}}}, 1, false, 1, 50, 0},
        ReadRow{
            "LoopsAboveSixteenBits", {{"GIF", ByteArray{1, kGif}}, {"Loops", int32_t{40000}}}, 1, false, 1, 50, 40000}),
    [](const auto& info) { return std::string(info.param.name); });

// The read stores 5 as it is; the setter raises 5 to 10 and notifies Delay, which the read did
// not.
TEST(Persistence, DelayReadUnclampedThenPropertyClamps) {
  Harness h(100, 100, false);
  PropertyBag bag;
  bag.Write("Delay", int16_t{5}, std::nullopt);
  h.ctl->UserControl_ReadProperties(bag);
  EXPECT_EQ(h.ctl->MinFrameDelay(), 5);
  h.ctl->SetMinFrameDelay(5);
  EXPECT_EQ(h.ctl->MinFrameDelay(), 10);
  EXPECT_EQ(h.surface.Notifications(), (std::vector<std::string>{"Delay"}));
}

// In run mode the read count of 40000 becomes the remaining count, and advancing the pump by 300
// leaves 39999.
TEST(Persistence, LoopsAboveSixteenBitsCountDown) {
  Harness h;
  PropertyBag bag;
  bag.Write("GIF", ByteArray{1, SolidFrames(3, 4, 4, 10)}, std::nullopt);
  bag.Write("Loops", int32_t{40000}, std::nullopt);
  h.ctl->UserControl_ReadProperties(bag);
  h.FinishBuild();
  EXPECT_EQ(h.ctl->LoopsRemaining(), 40000);
  h.Pump().Advance(300);
  EXPECT_EQ(h.ctl->LoopsRemaining(), 39999);
}

// One bad key: its name, its value, and the ControlError number the read must raise.
struct BadBagRow {
  const char* name;
  std::string key;
  PropertyValue value;
  int error;
};

class BadBags : public ::testing::TestWithParam<BadBagRow> {};

// The bag holds GIF, Delay 77, the bad key and StepDelay 99. The read stops at the bad key: a key
// before it keeps its value, StepDelay stays 0, and the GIF, although written first, is never
// loaded, so the load comes after all keys.
TEST_P(BadBags, RaiseAndKeepTheKeysBefore) {
  const BadBagRow& r = GetParam();
  Harness h(100, 100, false);
  PropertyBag bag;
  bag.Write("GIF", ByteArray{1, SolidFrames(2)}, std::nullopt);
  bag.Write("Delay", int16_t{77}, std::nullopt);
  bag.Write(r.key, r.value, std::nullopt);
  bag.Write("StepDelay", int32_t{99}, std::nullopt);  // read after every failing key
  try {
    h.ctl->UserControl_ReadProperties(bag);
    FAIL() << "no error";
  } catch (const ControlError& e) {
    EXPECT_EQ(e.number(), r.error);
  }
  if (r.key != "Delay") {
    EXPECT_EQ(h.ctl->MinFrameDelay(), 77);
  }
  EXPECT_EQ(h.ctl->SteppedDelay(), 0);
  EXPECT_EQ(h.ctl->CurrentFrame(), 0);  // the load was never reached
}

// Error 13 for text or bytes where a number is expected; error 6 for numbers too large for the
// setting (Delay 40000, MousePointer 70000).
INSTANTIATE_TEST_SUITE_P(Rows, BadBags,
                         ::testing::Values(BadBagRow{"TextForStretch", "Stretch", std::string("abc"), 13},
                                           BadBagRow{"DelayOverflow", "Delay", int32_t{40000}, 6},
                                           BadBagRow{"PointerOverflow", "MousePointer", int32_t{70000}, 6},
                                           BadBagRow{"BytesForMirror", "Mirror", ByteArray{1, {1, 2}}, 13}),
                         [](const auto& info) { return std::string(info.param.name); });

// A saved "Loops" takes the rule of the Loops property: a negative count is
// its magnitude; -2147483648 has none and is refused with the overflow error
// after everything else was read, so the GIF's own count (6) stays.
struct SavedLoopsRow {
  const char* name;
  int32_t saved;
  int32_t loops;
  int error;  // 0: none
};

class SavedLoops : public ::testing::TestWithParam<SavedLoopsRow> {};

// Each row runs in design and in run mode. Any error comes after the load, so FrameCount 2 and
// StepDelay 40 hold whether or not it raised; in run mode LoopsRemaining starts at the Loops value
// once built.
TEST_P(SavedLoops, FollowThePropertysRule) {
  const SavedLoopsRow& r = GetParam();
  for (bool run : {false, true}) {
    SCOPED_TRACE(run ? "run mode" : "design mode");
    Harness h(100, 100, run);
    PropertyBag bag;
    bag.Write("GIF", ByteArray{1, kGif}, std::nullopt);
    bag.Write("StepDelay", int32_t{40}, std::nullopt);
    bag.Write("Loops", r.saved, std::nullopt);
    int error = 0;
    try {
      h.ctl->UserControl_ReadProperties(bag);
    } catch (const ControlError& e) {
      error = e.number();
    }
    EXPECT_EQ(error, r.error);
    EXPECT_EQ(h.ctl->FrameCount(), 2) << "the load went on";
    EXPECT_EQ(h.ctl->SteppedDelay(), 40) << "the keys before were kept";
    EXPECT_EQ(h.ctl->Loops(), r.loops);
    h.FinishBuild();
    if (run) {
      EXPECT_EQ(h.ctl->LoopsRemaining(), r.loops);
    }
  }
}

// -2147483647 is the lowest value whose magnitude fits in int32, giving 2147483647.
INSTANTIATE_TEST_SUITE_P(Rows, SavedLoops,
                         ::testing::Values(SavedLoopsRow{"Positive", 3, 3, 0}, SavedLoopsRow{"MinusThree", -3, 3, 0},
                                           SavedLoopsRow{"MinusOne", -1, 1, 0},
                                           SavedLoopsRow{"MinusFortyThousand", -40000, 40000, 0},
                                           SavedLoopsRow{"MinusMaxInt", -2147483647, 2147483647, 0},
                                           SavedLoopsRow{"NoMagnitude", INT32_MIN, 6, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

// A negative saved count plays as many passes as its magnitude, then ends.
TEST(Persistence, NegativeSavedLoopsPlayTheirMagnitudeAndEnd) {
  // A count of -2 plays two passes: frame 1 is shown twice, LoopsEnded fires once, playback stops
  // (Action 0) on frame 3, and LoopsRemaining still reports 2.
  Harness h;
  PropertyBag bag;
  bag.Write("GIF", ByteArray{1, SolidFrames(3, 4, 4, 10)}, std::nullopt);
  bag.Write("Loops", int32_t{-2}, std::nullopt);
  h.ctl->UserControl_ReadProperties(bag);
  h.FinishBuild();
  h.TakeLog();
  h.Pump().Advance(3000);
  EXPECT_EQ(std::count(h.log.begin(), h.log.end(), "LoopsEnded"), 1);
  EXPECT_EQ(std::count(h.log.begin(), h.log.end(), "FrameChanged(1,1)"), 2);
  EXPECT_EQ(h.ctl->Action(), 0);
  EXPECT_EQ(h.ctl->CurrentFrame(), 3);
  EXPECT_EQ(h.ctl->LoopsRemaining(), 2);
}

// Three frames of a pattern whose every row and column differ, so that a
// flip shows in the strip.
std::vector<uint8_t> Asymmetric() {
  GifSpec s;
  for (int k = 0; k < 3; ++k) {
    Frame f = SolidFrame(4, 3, 0, Control(1, 10));
    f.image.indices = Ramp(4, 3, 4, k + 2);
    s.frames.push_back(f);
  }
  return MakeGif(s);
}

// Raw pixel values of the control's strip, row by row, so the decoded frames of two controls
// compare pixel for pixel.
std::vector<uint32_t> StripIndices(const ucAniGIF& c) {
  std::vector<uint32_t> v;
  const render::Surface& strip = *c.Pixels().Strip();
  for (int y = 0; y < strip.Height(); ++y)
    for (int x = 0; x < strip.Width(); ++x) v.push_back(strip.PixelValue(x, y));
  return v;
}

// The "frame 1 already mirrored" marker (32) belongs to a build under way: a
// save never stores it, and a stored one (written before this rule) reads as
// the style alone.
TEST(Persistence, MirrorMarkerIsNeitherSavedNorRead) {
  // For each style, the save made between Load and FinishBuild drops the 32; reading either stored
  // value gives the style alone and the same strip, so no frame is mirrored a second time.
  const std::vector<uint8_t> gif = Asymmetric();
  for (int32_t style : {1, 2, 3}) {
    SCOPED_TRACE(style);
    // Saved during the build window, where the style carries the marker.
    Harness a;
    a.ctl->SetMirrored(style);
    ASSERT_TRUE(a.Load(gif));
    ASSERT_EQ(a.ctl->Mirrored(), style | 32) << "the build window";
    PropertyBag saved;
    a.ctl->UserControl_WriteProperties(saved);
    EXPECT_EQ(ToInt32(saved.Read("Mirror", int32_t{0})), style);

    // Read with and without the marker: the same frames, all mirrored alike.
    std::vector<std::vector<uint32_t>> strips;
    for (int32_t stored : {style, style | 32}) {
      Harness h;
      PropertyBag bag;
      bag.Write("GIF", ByteArray{1, gif}, std::nullopt);
      bag.Write("Mirror", stored, std::nullopt);
      h.ctl->UserControl_ReadProperties(bag);
      h.FinishBuild();
      EXPECT_EQ(h.ctl->Mirrored(), style) << stored;
      strips.push_back(StripIndices(*h.ctl));
    }
    EXPECT_EQ(strips[0], strips[1]);
  }
}

// Values the surface refuses while a bag is read are skipped: the setting
// keeps its value and the read goes on to the keys after it and the load.
TEST(Persistence, ValuesTheSurfaceRefusesAreSkippedAndTheReadGoesOn) {
  Harness h;
  PropertyBag bag;
  bag.Write("GIF", ByteArray{1, SolidFrames(3)}, std::nullopt);
  bag.Write("MousePointer", int32_t{50}, std::nullopt);                            // no such pointer kind
  bag.Write("BkgFill", int32_t{static_cast<int32_t>(0x80001234u)}, std::nullopt);  // no such system colour
  bag.Write("BkgUsed", int32_t{1}, std::nullopt);
  bag.Write("StepDelay", int32_t{40}, std::nullopt);
  bag.Write("OffsetX", int32_t{3}, std::nullopt);
  bag.Write("Loops", int32_t{2}, std::nullopt);
  EXPECT_NO_THROW(h.ctl->UserControl_ReadProperties(bag));
  // MousePointer 50 and the system colour are refused, so those settings stay at 0 and 0x8000000F,
  // while BkgUsed, StepDelay, OffsetX, the load and Loops all take effect.
  EXPECT_EQ(h.ctl->MousePointer(), 0);
  EXPECT_EQ(h.ctl->BackColor(), 0x8000000Fu);
  EXPECT_EQ(h.ctl->BackStyle(), 1);
  EXPECT_EQ(h.ctl->SteppedDelay(), 40);
  EXPECT_EQ(h.ctl->OffsetX(), 3);
  EXPECT_EQ(h.ctl->FrameCount(), 3);
  EXPECT_EQ(h.ctl->Loops(), 2);
}

// The stream starts at array index 1 whatever the lower bound: with bound 1 the GIF is read from
// its first byte, with bound 0 the leading 0xAA at index 0 is skipped, and both load the same two
// frames.
TEST(Persistence, LowerBoundOfTheSavedArrayDoesNotShiftTheStream) {
  const std::vector<uint8_t> gif = SolidFrames(2, 4, 4);
  struct Row {
    int32_t lowerBound;
    std::vector<uint8_t> stored;
  };
  std::vector<uint8_t> withLead = {0xAA};
  withLead.insert(withLead.end(), gif.begin(), gif.end());
  for (const Row& r : {Row{1, gif}, Row{0, withLead}}) {
    Harness h(100, 100, false);
    PropertyBag bag;
    bag.Write("GIF", ByteArray{r.lowerBound, r.stored}, std::nullopt);
    h.ctl->UserControl_ReadProperties(bag);
    EXPECT_EQ(h.ctl->FrameCount(), 2) << r.lowerBound;
    EXPECT_EQ(h.ctl->State().g.GifBytes, gif) << r.lowerBound;
  }
}

}  // namespace
}  // namespace qm::test
