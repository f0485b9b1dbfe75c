// Controls that load the same bytes share their parse, their stream and
// their decoded frames, each keeping its own colours, mirroring and timing;
// the process budgets of decoded frames and kept pictures hold across all
// controls, giving memory back hidden first, then least recently shown, and
// never changing a pixel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/support/control_harness.h"
#include "render/surface.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

constexpr int32_t kSide = 40;

// n frames over a 12 x 9 extent: ramps of their own in varied places, a
// transparent index on every third, frame 2 with a local table, disposal
// to the background on frame 4. `salt` makes other bytes with other pixels.
std::vector<uint8_t> Animation(int n, int salt = 0) {
  GifSpec spec;
  spec.screenWidth = 12;
  spec.screenHeight = 9;
  spec.globalTable = Gray(32, static_cast<uint8_t>(salt));
  spec.loops = 0;
  for (int k = 1; k <= n; ++k) {
    Frame f;
    f.image.left = static_cast<uint16_t>(k % 3);
    f.image.top = static_cast<uint16_t>(k % 2);
    f.image.width = static_cast<uint16_t>(12 - k % 3);
    f.image.height = static_cast<uint16_t>(9 - k % 2);
    f.image.indices = Ramp(f.image.width, f.image.height, 32, k + salt + 1);
    if (k == 2) f.image.localTable = Gray(32, 7);
    f.gce = Control(k == 4 ? 2 : 1, 10, k % 3 == 0 ? 5 : -1);
    spec.frames.push_back(f);
  }
  return MakeGif(spec);
}

// The same stream with a byte after its trailer: other bytes (so nothing is
// shared with it), the same frames.
std::vector<uint8_t> OwnCopy(std::vector<uint8_t> bytes, size_t extra = 1) {
  bytes.resize(bytes.size() + extra, 0);
  return bytes;
}

std::vector<uint8_t> Painted(Harness& h) {
  auto target = render::Surface::Create(h.surface.InnerWidth(), h.surface.InnerHeight(), 32, true);
  h.ctl->UserControl_Paint(*target);
  return std::vector<uint8_t>(target->Bits(), target->Bits() + target->SizeBytes());
}

PaletteArray Reds() {
  PaletteArray p;
  p.dimensioned = true;
  for (int32_t i = 0; i < 32; ++i) p.values.push_back((i * 8) << 16 | 0x40);
  return p;
}

// The same change on a sharing control and on its reference copy.
template <class Change>
void OnBoth(Harness& sharing, Harness& copy, Change change) {
  change(sharing);
  change(copy);
}

// a and b load `gif` (sharing it); ra and rb load copies of their own
// with the same frames (sharing nothing); all four paint opaquely.
bool LoadSharingAndCopies(const std::vector<uint8_t>& gif, Harness& a, Harness& b, Harness& ra, Harness& rb) {
  for (Harness* h : {&a, &b, &ra, &rb}) h->ctl->SetBackStyle(1);
  return a.Load(gif) && b.Load(gif) && ra.Load(OwnCopy(gif)) && rb.Load(OwnCopy(gif, 2));
}

// Every test starts and ends with the default budgets and no control alive.
class Shared : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ucAniGIF::SharedStreamCount(), 0u);
    ASSERT_EQ(ucAniGIF::ProcessFrameBytes(), 0u);
  }
  void TearDown() override {
    ucAniGIF::SetProcessFrameBudget(int64_t{512} << 20);
    ucAniGIF::SetProcessPictureBudget(int64_t{128} << 20);
  }
};

TEST_F(Shared, DefaultBudgets) {
  EXPECT_EQ(ucAniGIF::ProcessFrameBudget(), int64_t{512} << 20);
  EXPECT_EQ(ucAniGIF::ProcessPictureBudget(), int64_t{128} << 20);
}

TEST_F(Shared, EveryTickPaintsAsAnOwnCopyWithPaletteAndMirrorKeptApart) {
  const std::vector<uint8_t> gif = Animation(6);
  // a and b share; ra and rb hold their own copies and take what a and b take.
  Harness a(kSide, kSide), b(kSide, kSide), ra(kSide, kSide), rb(kSide, kSide);
  ASSERT_TRUE(LoadSharingAndCopies(gif, a, b, ra, rb));
  EXPECT_EQ(ucAniGIF::SharedStreamCount(), 3u);
  EXPECT_TRUE(a.ctl->Pixels().SharesStrip());
  EXPECT_TRUE(b.ctl->Pixels().SharesStrip());
  EXPECT_EQ(a.ctl->Pixels().Shared(), b.ctl->Pixels().Shared());
  EXPECT_NE(a.ctl->Pixels().Shared(), ra.ctl->Pixels().Shared());
  EXPECT_NE(a.ctl->Pixels().Strip()->Bits(), ra.ctl->Pixels().Strip()->Bits());
  EXPECT_EQ(a.ctl->Pixels().Strip()->Bits(), b.ctl->Pixels().Strip()->Bits());

  for (int tick = 0; tick < 30; ++tick) {
    if (tick == 8) OnBoth(a, ra, [](Harness& h) { EXPECT_TRUE(h.ctl->SetPalette(0, Reds())); });
    if (tick == 16) {
      OnBoth(a, ra, [](Harness& h) { h.ctl->SetMirrored(1); });
      EXPECT_FALSE(a.ctl->Pixels().SharesStrip()) << "a mirrored control holds its own copy";
      EXPECT_TRUE(b.ctl->Pixels().SharesStrip());
    }
    if (tick == 22) OnBoth(a, ra, [](Harness& h) { h.ctl->SetMirrored(3); });
    const std::vector<uint8_t> pa = Painted(a), pb = Painted(b);
    ASSERT_EQ(pa, Painted(ra)) << "tick " << tick;
    ASSERT_EQ(pb, Painted(rb)) << "tick " << tick;
    if (tick >= 16) {
      EXPECT_NE(pa, pb) << "tick " << tick;
    }
    EXPECT_EQ(a.ctl->CurrentFrame(), ra.ctl->CurrentFrame());
    EXPECT_EQ(b.ctl->CurrentFrame(), rb.ctl->CurrentFrame());
    for (Harness* h : {&a, &b, &ra, &rb}) h->Pump().Advance(tick % 2 ? 50 : 60);
  }
  EXPECT_GT(a.ctl->CurrentFrame() + b.ctl->CurrentFrame(), 2) << "the animations ran";
  EXPECT_EQ(a.log, ra.log);
  EXPECT_EQ(b.log, rb.log);
}

TEST_F(Shared, SameBytesHoldTheFramesOnceAndTheLastControlFreesThem) {
  const std::vector<uint8_t> gif = Animation(5);
  auto a = std::make_unique<Harness>(kSide, kSide);
  ASSERT_TRUE(a->Load(gif));
  a->FinishBuild();
  const uint64_t one = ucAniGIF::ProcessFrameBytes();
  EXPECT_EQ(one, a->ctl->Pixels().Strip()->SizeBytes());
  auto b = std::make_unique<Harness>(kSide, kSide);
  ASSERT_TRUE(b->Load(gif));
  b->FinishBuild();
  EXPECT_EQ(ucAniGIF::SharedStreamCount(), 1u);
  EXPECT_EQ(ucAniGIF::SharedStripCount(), 1u);
  EXPECT_EQ(ucAniGIF::ProcessFrameBytes(), one) << "a second control showing the same bytes costs no frames";
  // Other bytes are a stream of their own.
  auto c = std::make_unique<Harness>(kSide, kSide);
  ASSERT_TRUE(c->Load(Animation(5, 3)));
  EXPECT_EQ(ucAniGIF::SharedStreamCount(), 2u);

  a.reset();
  EXPECT_EQ(ucAniGIF::SharedStreamCount(), 2u);
  EXPECT_EQ(ucAniGIF::SharedStripCount(), 2u);
  EXPECT_EQ(Painted(*b), Painted(*b)) << "b still paints from the strip a left";
  b.reset();
  EXPECT_EQ(ucAniGIF::SharedStreamCount(), 1u);
  EXPECT_EQ(ucAniGIF::SharedStripCount(), 1u);
  c->ctl->SetMirrored(2);
  EXPECT_EQ(ucAniGIF::SharedStripCount(), 0u) << "c's own copy, the shared strip freed";
  c.reset();
  EXPECT_EQ(ucAniGIF::SharedStreamCount(), 0u);
  EXPECT_EQ(ucAniGIF::ProcessFrameBytes(), 0u);
}

TEST_F(Shared, ALoadOfSharedBytesSavesThemAsItsOwnWould) {
  const std::vector<uint8_t> gif = Animation(4);
  Harness a(kSide, kSide), b(kSide, kSide);
  ASSERT_TRUE(a.Load(gif));
  ASSERT_TRUE(b.Load(gif));
  // While frames are built a save writes the stream; after the build nothing.
  EXPECT_EQ(a.ctl->State().g.GifBytes, gif);
  PropertyBag bag;
  b.ctl->UserControl_WriteProperties(bag);
  EXPECT_EQ(ToBytes(bag.Read("GIF", EmptyValue{})).bytes, gif);
  a.FinishBuild();
  b.FinishBuild();
  EXPECT_TRUE(a.ctl->State().g.GifBytes.empty());
  EXPECT_TRUE(b.ctl->State().g.GifBytes.empty());
  PropertyBag after;
  b.ctl->UserControl_WriteProperties(after);
  EXPECT_TRUE(ToBytes(after.Read("GIF", EmptyValue{})).bytes.empty());
  // The stream the first control lent stays whole for the second.
  Harness c(kSide, kSide), ref(kSide, kSide);
  ASSERT_TRUE(c.Load(gif));
  ASSERT_TRUE(ref.Load(OwnCopy(gif)));
  c.FinishBuild();
  ref.FinishBuild();
  EXPECT_EQ(Painted(c), Painted(ref));
}

TEST_F(Shared, TheControlThatLentTheBytesMayGoOrLoadAgainMidBuild) {
  const std::vector<uint8_t> gif = Animation(7);
  for (int way = 0; way < 3; ++way) {
    auto a = std::make_unique<Harness>(kSide, kSide);
    Harness b(kSide, kSide), ref(kSide, kSide);
    ASSERT_TRUE(a->Load(gif));
    ASSERT_TRUE(b.Load(gif));
    ASSERT_TRUE(ref.Load(OwnCopy(gif)));
    EXPECT_TRUE(b.ctl->State().g.GifBytes.empty());
    // a goes, loads other bytes, or loads the same bytes again.
    if (way == 0) a.reset();
    const bool reloaded = way == 0 || a->Load(way == 1 ? OwnCopy(gif, 3) : gif);
    ASSERT_TRUE(reloaded);
    PropertyBag bag;
    b.ctl->UserControl_WriteProperties(bag);
    EXPECT_EQ(ToBytes(bag.Read("GIF", EmptyValue{})).bytes, gif) << way;
    for (int t = 0; t < 12; ++t) {
      ASSERT_EQ(Painted(b), Painted(ref)) << way << " tick " << t;
      b.Pump().Advance(100);
      ref.Pump().Advance(100);
    }
    EXPECT_EQ(ucAniGIF::SharedStreamCount(), way == 1 ? 3u : 2u) << way;
  }
}

// Frames painted by a control on every tick, from a fresh set of controls.
std::vector<std::vector<uint8_t>> PlayAll(std::vector<std::unique_ptr<Harness>>& hs, int ticks, uint64_t budget,
                                          bool* withinBudget) {
  std::vector<std::vector<uint8_t>> out;
  for (int t = 0; t < ticks; ++t) {
    for (auto& h : hs) {
      out.push_back(Painted(*h));
      if (ucAniGIF::ProcessFrameBytes() > budget) *withinBudget = false;
    }
    for (auto& h : hs) h->Pump().Advance(100);
  }
  return out;
}

TEST_F(Shared, UnderASmallProcessBudgetFramesStayWithinItAndPaintTheSame) {
  std::vector<std::vector<uint8_t>> gifs;
  for (int k = 0; k < 4; ++k) gifs.push_back(Animation(60 + k, k * 5));
  auto make = [&] {
    std::vector<std::unique_ptr<Harness>> hs;
    for (size_t k = 0; k < gifs.size() * 2; ++k) {
      hs.push_back(std::make_unique<Harness>(kSide, kSide));
      EXPECT_TRUE(hs.back()->Load(gifs[k % gifs.size()]));
    }
    return hs;
  };
  bool unused = true;
  std::vector<std::vector<uint8_t>> expected;
  uint64_t unbounded = 0;
  {
    std::vector<std::unique_ptr<Harness>> hs = make();
    for (auto& h : hs) h->FinishBuild();
    unbounded = ucAniGIF::ProcessFrameBytes();
    expected = PlayAll(hs, 12, UINT64_MAX, &unused);
  }
  // Room for about two strips: the others' frames are decoded on demand.
  const uint64_t budget = unbounded / 2;
  ucAniGIF::SetProcessFrameBudget(static_cast<int64_t>(budget));
  std::vector<std::unique_ptr<Harness>> hs = make();
  bool within = ucAniGIF::ProcessFrameBytes() <= budget;
  for (auto& h : hs) h->FinishBuild();
  EXPECT_EQ(PlayAll(hs, 12, budget, &within), expected);
  EXPECT_TRUE(within) << "decoded bytes passed the process budget";
  int onDemand = 0;
  for (auto& h : hs) onDemand += h->ctl->FramesOnDemand();
  EXPECT_GT(onDemand, 0);
  EXPECT_LT(onDemand, static_cast<int>(hs.size()));

  // The least a budget leaves while they play: every control's slots, and
  // the few frames of each stream lately decoded for the others.
  ucAniGIF::SetProcessFrameBudget(1);
  uint64_t slots = 0;
  for (auto& h : hs) {
    EXPECT_TRUE(h->ctl->FramesOnDemand());
    slots += h->ctl->Pixels().Strip()->SizeBytes();
  }
  PlayAll(hs, 4, UINT64_MAX, &unused);
  const uint64_t recent = gifs.size() * RecentDecodes::kCapacity * 12 * 9;
  EXPECT_GE(ucAniGIF::ProcessFrameBytes(), slots);
  EXPECT_LE(ucAniGIF::ProcessFrameBytes(), slots + recent);
  EXPECT_LT(slots + recent, budget);
  ucAniGIF::SetProcessFrameBudget(int64_t{512} << 20);
  for (auto& h : hs) EXPECT_FALSE(h->ctl->FramesOnDemand()) << "more room: the frames come back";
  EXPECT_EQ(ucAniGIF::ProcessFrameBytes(), unbounded);
}

TEST_F(Shared, FramesDecodedOnDemandForOneControlServeTheOthersUnchanged) {
  // No room for a strip: every control decodes on demand, and a frame one
  // of a and b decoded is copied for the other, mirrored or recoloured.
  ucAniGIF::SetProcessFrameBudget(1);
  const std::vector<uint8_t> gif = Animation(9);
  Harness a(kSide, kSide), b(kSide, kSide), ra(kSide, kSide), rb(kSide, kSide);
  ASSERT_TRUE(LoadSharingAndCopies(gif, a, b, ra, rb));
  for (Harness* h : {&a, &b, &ra, &rb}) {
    h->FinishBuild();
    ASSERT_TRUE(h->ctl->FramesOnDemand());
  }
  const SharedGif* stream = a.ctl->Pixels().Shared();
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(stream, b.ctl->Pixels().Shared());
  for (int tick = 0; tick < 40; ++tick) {
    if (tick == 6) OnBoth(b, rb, [](Harness& h) { EXPECT_TRUE(h.ctl->SetPalette(0, Reds())); });
    if (tick == 12) OnBoth(a, ra, [](Harness& h) { h.ctl->SetMirrored(1); });
    if (tick == 25) OnBoth(b, rb, [](Harness& h) { h.ctl->SetMirrored(2); });
    ASSERT_EQ(Painted(a), Painted(ra)) << "tick " << tick;
    ASSERT_EQ(Painted(b), Painted(rb)) << "tick " << tick;
    // b runs a little behind a, as controls loaded one after another do.
    a.Pump().Advance(100);
    ra.Pump().Advance(100);
    b.Pump().Advance(tick == 0 ? 95 : 100);
    rb.Pump().Advance(tick == 0 ? 95 : 100);
  }
  EXPECT_EQ(a.ctl->CurrentFrame(), ra.ctl->CurrentFrame());
  EXPECT_GT(stream->recent->Copies(), 20u) << "the second control decoded every frame again";
  EXPECT_LE(stream->recent->Bytes(), RecentDecodes::kCapacity * 12 * 9);
  EXPECT_EQ(ra.ctl->Pixels().Shared()->recent->Bytes(), 0u) << "a control alone on its stream keeps no copies";
}

// The same stream with global colour 1 changed: as long, other pixels.
std::vector<uint8_t> Recoloured(std::vector<uint8_t> bytes) {
  bytes[13 + 3] ^= 0xFF;
  return bytes;
}

TEST_F(Shared, AFileLoadedAgainShowsItAsItIsNow) {
  TempDir dir;
  const std::vector<uint8_t> first = Animation(5), second = Recoloured(first);
  ASSERT_EQ(first.size(), second.size());
  // Files last written a while ago (the loads below take a settled file's
  // entry without reading it), and one written just now.
  const std::vector<std::string> names = {"kept.gif", "rewritten.gif", "replaced.gif", "removed.gif"};
  for (const std::string& n : names) dir.Write(n, first);
  std::this_thread::sleep_for(std::chrono::milliseconds(3200));
  const std::string fresh = dir.Write("fresh.gif", first);

  Harness other(kSide, kSide);
  ASSERT_TRUE(other.Load(second));
  const std::vector<uint8_t> showsSecond = Painted(other);
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    const std::string path = dir.Path(n);
    Harness a(kSide, kSide), b(kSide, kSide);
    ASSERT_TRUE(a.ctl->LoadAnimatedGIF_File(path));
    const std::vector<uint8_t> showsFirst = Painted(a);
    ASSERT_NE(showsFirst, showsSecond);
    if (n == "rewritten.gif") {
      dir.Write(n, second);  // in place: the same inode and size
    } else if (n == "replaced.gif") {
      std::filesystem::rename(dir.Write("new.gif", second), path);
    } else if (n == "removed.gif") {
      std::filesystem::remove(path);
    }
    const uint64_t reads = ucAniGIF::FilesRead();
    const bool loads = b.ctl->LoadAnimatedGIF_File(path);
    // Where the system tells no file identity (Windows), every load reads.
    const bool identified = gif::IdentifyFile(path).known;
    EXPECT_EQ(ucAniGIF::FilesRead() == reads, n == "kept.gif" && identified) << "read again";
    if (n == "removed.gif") {
      EXPECT_FALSE(loads);
      EXPECT_EQ(b.ctl->FrameCount(), 0);
      continue;
    }
    ASSERT_TRUE(loads);
    if (n == "kept.gif") {
      EXPECT_EQ(b.ctl->Pixels().Shared(), a.ctl->Pixels().Shared());
      EXPECT_EQ(Painted(b), showsFirst);
    } else {
      EXPECT_EQ(b.ctl->Pixels().Shared(), other.ctl->Pixels().Shared()) << "the new bytes are the other control's";
      EXPECT_EQ(Painted(b), showsSecond);
    }
  }
  // A file written just now is read again every time until it has settled
  // (on file systems with coarse time stamps a rewrite of the same size may
  // keep its identity).
  Harness a(kSide, kSide), b(kSide, kSide);
  ASSERT_TRUE(a.ctl->LoadAnimatedGIF_File(fresh));
  dir.Write("fresh.gif", second);
  ASSERT_TRUE(b.ctl->LoadAnimatedGIF_File(fresh));
  EXPECT_EQ(Painted(b), showsSecond);
}

TEST_F(Shared, HiddenControlsGiveBackFirstThenTheLeastRecentlyShown) {
  std::vector<std::unique_ptr<Harness>> hs;
  for (int k = 0; k < 3; ++k) {
    hs.push_back(std::make_unique<Harness>(kSide, kSide));
    ASSERT_TRUE(hs.back()->Load(Animation(6, k * 4)));
    hs.back()->FinishBuild();
  }
  const uint64_t strip = hs[0]->ctl->Pixels().Strip()->SizeBytes();
  ASSERT_EQ(ucAniGIF::ProcessFrameBytes(), 3 * strip);
  struct Row {
    int hidden;                   // -1: none
    std::vector<int> paintOrder;  // least recent first
    int givesBack;
  };
  for (const Row& r : {Row{1, {1, 0, 2}, 1}, Row{-1, {2, 0, 1}, 2}, Row{-1, {0, 1, 2}, 0}, Row{0, {1, 2, 0}, 0}}) {
    for (auto& h : hs) h->ctl->UserControl_Show();
    if (r.hidden >= 0) hs[static_cast<size_t>(r.hidden)]->ctl->UserControl_Hide();
    for (int i : r.paintOrder) Painted(*hs[static_cast<size_t>(i)]);
    // Room for two strips and the slots of the third.
    ucAniGIF::SetProcessFrameBudget(static_cast<int64_t>(3 * strip - 1));
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(hs[static_cast<size_t>(i)]->ctl->FramesOnDemand(), i == r.givesBack) << "control " << i;
    ucAniGIF::SetProcessFrameBudget(int64_t{512} << 20);
    for (auto& h : hs) EXPECT_FALSE(h->ctl->FramesOnDemand());
  }
}

// A control is driven by one thread: controls of another thread neither
// share its frames nor take its memory, whatever the budget.
TEST_F(Shared, ControlsOfAnotherThreadShareNothingAndTakeNothing) {
  const std::vector<uint8_t> gif = Animation(6);
  Harness a(kSide, kSide);
  ASSERT_TRUE(a.Load(gif));
  a.FinishBuild();
  const uint64_t one = ucAniGIF::ProcessFrameBytes();
  ASSERT_GT(one, 0u);
  const std::vector<uint8_t> before = Painted(a);

  struct Seen {
    bool loaded = false, shares = true, ownBytes = false, alone = false, onDemand = false;
  } seen;
  std::thread([&] {
    Harness b(kSide, kSide);
    seen.loaded = b.Load(gif);
    if (!seen.loaded) return;
    b.FinishBuild();
    seen.shares = b.ctl->Pixels().Shared() == a.ctl->Pixels().Shared();
    seen.alone = ucAniGIF::SharedStreamCount() == 1;
    seen.ownBytes = ucAniGIF::ProcessFrameBytes() == one;
    // Room for no strip: this thread's control gives its frames back, the
    // other thread's keeps them.
    ucAniGIF::SetProcessFrameBudget(1);
    seen.onDemand = b.ctl->FramesOnDemand();
    ucAniGIF::SetProcessFrameBudget(int64_t{512} << 20);
  }).join();

  ASSERT_TRUE(seen.loaded);
  EXPECT_FALSE(seen.shares) << "a control of another thread took this thread's strip";
  EXPECT_TRUE(seen.alone);
  EXPECT_TRUE(seen.ownBytes);
  EXPECT_TRUE(seen.onDemand);
  EXPECT_FALSE(a.ctl->FramesOnDemand()) << "another thread's budget call took this thread's frames";
  EXPECT_TRUE(a.ctl->Pixels().SharesStrip());
  EXPECT_EQ(ucAniGIF::SharedStreamCount(), 1u);
  EXPECT_EQ(ucAniGIF::ProcessFrameBytes(), one);
  EXPECT_EQ(Painted(a), before);
}

TEST_F(Shared, ControlsSharingAStripGiveItBackTogether) {
  const std::vector<uint8_t> gif = Animation(6);
  Harness a(kSide, kSide), b(kSide, kSide), c(kSide, kSide);
  ASSERT_TRUE(a.Load(gif));
  ASSERT_TRUE(b.Load(gif));
  ASSERT_TRUE(c.Load(Animation(6, 9)));
  for (Harness* h : {&a, &b, &c}) h->FinishBuild();
  Painted(a);
  Painted(c);
  Painted(b);  // a's group (a and b) was shown last through b
  ucAniGIF::SetProcessFrameBudget(static_cast<int64_t>(ucAniGIF::ProcessFrameBytes() - 1));
  EXPECT_FALSE(a.ctl->FramesOnDemand());
  EXPECT_FALSE(b.ctl->FramesOnDemand());
  EXPECT_TRUE(c.ctl->FramesOnDemand());
}

TEST_F(Shared, KeptPicturesStayWithinTheProcessBudgetHiddenFirst) {
  const int32_t w = 64, h = 48;
  Harness a(w, h), b(w, h);
  for (Harness* x : {&a, &b}) {
    x->ctl->SetStretch(2);
    x->ctl->SetBackStyle(1);
  }
  ASSERT_TRUE(a.Load(Animation(5)));
  ASSERT_TRUE(b.Load(Animation(5, 2)));
  a.FinishBuild();
  b.FinishBuild();
  // Two loops of the five frames: the second is what every later loop shows.
  std::vector<std::vector<uint8_t>> plain;
  for (int t = 0; t < 10; ++t) {
    plain.push_back(Painted(a));
    a.Pump().Advance(100);
  }
  EXPECT_GT(ucAniGIF::ProcessPictureBytes(), 0u);
  const uint64_t picture = static_cast<uint64_t>(w) * h * 4;
  // Room for about three pictures: a hidden b gives its pictures to a.
  for (int t = 0; t < 12; ++t) {
    Painted(b);
    b.Pump().Advance(100);
  }
  b.ctl->UserControl_Hide();
  ucAniGIF::SetProcessPictureBudget(static_cast<int64_t>(3 * picture + picture / 2));
  EXPECT_LE(ucAniGIF::ProcessPictureBytes(), 3 * picture + picture / 2);
  EXPECT_EQ(b.ctl->PresentCache().Count(), 0u) << "the hidden control's pictures went first";
  for (int t = 10; t < 30; ++t) {
    EXPECT_EQ(Painted(a), plain[static_cast<size_t>(5 + t % 5)]) << t;
    EXPECT_LE(ucAniGIF::ProcessPictureBytes(), 3 * picture + picture / 2);
    a.Pump().Advance(100);
  }
  EXPECT_GT(a.ctl->PresentCache().Count(), 0u);
}

// Controls showing the same frames at the same size keep each picture once:
// a second control takes the first one's pictures instead of making its
// own, until its mirroring sets it apart.
TEST_F(Shared, KeptPicturesOfTheSameFramesAreHeldOnce) {
  // Opaque frames over the whole extent: mirrored either way, a frame keeps
  // its place, so only its pixels tell the two apart.
  GifSpec spec;
  spec.screenWidth = 12;
  spec.screenHeight = 9;
  spec.globalTable = Gray(32, 3);
  spec.loops = 0;
  for (int k = 1; k <= 4; ++k) {
    Frame f;
    f.image.width = 12;
    f.image.height = 9;
    f.image.indices = Ramp(12, 9, 32, k + 1);
    f.gce = Control(1, 10, -1);
    spec.frames.push_back(f);
  }
  const std::vector<uint8_t> gif = MakeGif(spec);
  const int32_t w = 64, h = 48;
  Harness a(w, h), b(w, h), rb(w, h);
  for (Harness* x : {&a, &b, &rb}) {
    x->ctl->SetStretch(2);
    x->ctl->SetBackStyle(1);
  }
  ASSERT_TRUE(a.Load(gif));
  ASSERT_TRUE(b.Load(gif));
  ASSERT_TRUE(rb.Load(OwnCopy(gif)));
  for (Harness* x : {&a, &b, &rb}) x->FinishBuild();
  const auto loops = [&](Harness& x, Harness* twin) {
    for (int t = 0; t < 10; ++t) {
      const std::vector<uint8_t> shown = Painted(x);
      if (twin) {
        ASSERT_EQ(shown, Painted(*twin)) << t;
        twin->Pump().Advance(100);
      }
      x.Pump().Advance(100);
    }
  };
  // Two loops and more of a alone keep every frame once.
  loops(a, nullptr);
  const uint64_t once = ucAniGIF::ProcessPictureBytes();
  const size_t kept = a.ctl->PresentCache().Count();
  ASSERT_GT(kept, 1u);
  // b takes a's pictures; its unshared twin makes its own.
  loops(b, &rb);
  EXPECT_EQ(b.ctl->PresentCache().Count(), kept);
  EXPECT_EQ(b.ctl->PresentCache().Bytes(), a.ctl->PresentCache().Bytes());
  EXPECT_EQ(ucAniGIF::ProcessPictureBytes(), 2 * once) << "b kept pictures of its own";

  // Mirrored one way, a keeps pictures of its own; b, mirrored another
  // way, takes none of them and shows what its twin shows.
  a.ctl->SetMirrored(1);
  loops(a, nullptr);
  EXPECT_GT(ucAniGIF::ProcessPictureBytes(), 2 * once);
  b.ctl->SetMirrored(2);
  rb.ctl->SetMirrored(2);
  loops(b, &rb);

  // What the last holder lets go is no longer counted.
  const uint64_t before = ucAniGIF::ProcessPictureBytes();
  a.ctl->SetPresentCacheBudget(0);
  b.ctl->SetPresentCacheBudget(0);
  EXPECT_LT(ucAniGIF::ProcessPictureBytes(), before);
  rb.ctl->SetPresentCacheBudget(0);
  EXPECT_EQ(ucAniGIF::ProcessPictureBytes(), 0u);
}

}  // namespace
}  // namespace qm::test
