// Remote loads through a scripted reader: the test decides when and what the
// read delivers.
#include <gtest/gtest.h>

#include "control/support/control_harness.h"

namespace qm::test {
namespace {

// Records every Start's arguments before checking accept, so starts, path, name and options
// reflect refused attempts too. Callbacks are stored only when the start is accepted. Progress and
// Complete replay them under the name the last Start received.
class ScriptedReader : public IAsyncReader {
 public:
  bool accept = true;
  int starts = 0;
  std::string path, name;
  int options = -1;
  AsyncReadCallbacks callbacks;
  // Each Cancel appends its name, so a repeated cancel shows up as a repeated entry. Tests compare
  // the whole vector or its size before and after a call.
  std::vector<std::string> cancels;

  bool Start(const std::string& p, const std::string& n, int o, AsyncReadCallbacks cb) override {
    ++starts;
    path = p;
    name = n;
    options = o;
    // Recording before this check is what makes RemoteBackToBack see two starts even when the
    // second one is refused.
    if (!accept) return false;
    // A refused start leaves the previous read's callbacks in place. A test that needs the first
    // read's callbacks after a later accepted start must copy them first.
    callbacks = std::move(cb);
    return true;
  }
  void Cancel(const std::string& n) override { cancels.push_back(n); }

  void Progress(int status) { callbacks.progress(name, status); }
  // Reports the real array size as the count. The two-argument overload lets a row claim a count
  // that differs from the bytes delivered, such as 14 or 4000.
  void Complete(const std::vector<uint8_t>& bytes) { Complete(bytes, static_cast<int64_t>(bytes.size())); }
  void Complete(const std::vector<uint8_t>& bytes, int64_t count) { callbacks.complete(name, bytes, count); }
};

// A design-mode control holding a loaded GIF (its bytes stay), reading remotely.
struct Remote : Harness {
  ScriptedReader reader;
  // Arguments are frame count, width and height. FullGifLoadsAfterTheCompleteEvent shows
  // SolidFrames(2, 7, 3) giving two frames with GifWidth 7.
  std::vector<uint8_t> held = SolidFrames(3, 5, 4);
  explicit Remote(std::optional<bool> mode = false) : Harness(100, 100, mode) {
    surface.SetAsyncReader(&reader);
    // At 15 twips per pixel, reported sizes are pixel sizes times 15. For example, a 40x30 header
    // is reported as 600 by 450.
    surface.SetTwipsPerPixel(15, 15);
    EXPECT_TRUE(Load(held));
    // Clears the events from the initial load, so each test's log holds only what the remote load
    // raised.
    TakeLog();
  }
  // Three frames, frame 1 current and unchanged bytes together show that a remote load neither
  // reparsed nor replaced the held GIF.
  void ExpectHeldGifUntouched() {
    EXPECT_EQ(ctl->FrameCount(), 3);
    EXPECT_EQ(ctl->CurrentFrame(), 1);
    EXPECT_EQ(ctl->State().g.GifBytes, held);
  }
};

std::vector<uint8_t> Header20(uint16_t w, uint16_t h, const char* sig = "GIF89a") {
  GifBuilder b;
  // Writes only a header, padded with zero bytes to 20. Any parse of the stream beyond the header
  // fails, which the non-heldStays rows rely on.
  b.Header(sig, w, h, 0x80, 0, 0);
  while (b.Size() < 20) b.Byte(0);
  return b.bytes;
}

TEST(RemoteLoad, EmptyPathDoesNothing) {
  Remote r;
  r.ctl->LoadAnimatedGIF_Remote("");
  EXPECT_EQ(r.reader.starts, 0);
  EXPECT_TRUE(r.log.empty());
}

TEST(RemoteLoad, StartsUnderItsPropertyName) {
  Remote r;
  r.ctl->LoadAnimatedGIF_Remote("http://example.invalid/a.gif");
  EXPECT_EQ(r.reader.starts, 1);
  EXPECT_EQ(r.reader.path, "http://example.invalid/a.gif");
  EXPECT_EQ(r.reader.name, "remoteGIF");
  // The option value is passed through unchanged; the test pins it exactly.
  EXPECT_EQ(r.reader.options, 0x80000);
  EXPECT_TRUE(r.log.empty());
  r.ExpectHeldGifUntouched();  // the previous GIF stays until the read ends
}

// Both cases raise exactly one failure event inside the call itself, before any reader
// notification.
TEST(RemoteLoad, RefusedStartOrNoReaderRaisesFailure) {
  Remote refused;
  refused.reader.accept = false;
  refused.ctl->LoadAnimatedGIF_Remote("x.gif");
  EXPECT_EQ(refused.log, (std::vector<std::string>{"RemoteLoadFailure"}));
  refused.ExpectHeldGifUntouched();

  Remote none;
  none.surface.SetAsyncReader(nullptr);
  none.ctl->LoadAnimatedGIF_Remote("x.gif");
  EXPECT_EQ(none.log, (std::vector<std::string>{"RemoteLoadFailure"}));
}

struct ProgressRow {
  int status;
  bool fails;
};

class RemoteProgress : public ::testing::TestWithParam<ProgressRow> {};

// Only status 0 cancels the read under remoteGIF and raises failure. The other rows, including a
// negative status, show any other value leaves the read running with no event.
TEST_P(RemoteProgress, StatusZeroCancelsAndFails) {
  Remote r;
  r.ctl->LoadAnimatedGIF_Remote("x.gif");
  r.reader.Progress(GetParam().status);
  if (GetParam().fails) {
    EXPECT_EQ(r.reader.cancels, (std::vector<std::string>{"remoteGIF"}));
    EXPECT_EQ(r.log, (std::vector<std::string>{"RemoteLoadFailure"}));
  } else {
    EXPECT_TRUE(r.reader.cancels.empty());
    EXPECT_TRUE(r.log.empty());
  }
  r.ExpectHeldGifUntouched();
}

INSTANTIATE_TEST_SUITE_P(Rows, RemoteProgress,
                         ::testing::Values(ProgressRow{0, true}, ProgressRow{1, false}, ProgressRow{5, false},
                                           ProgressRow{-1, false}));

struct CompletionRow {
  const char* name;
  std::vector<uint8_t> bytes;
  // A negative count is replaced by bytes.size() in the test body, so rows list it as -1 when the
  // true size is meant.
  int64_t count;  // < 0: bytes.size()
  std::vector<std::string> events;
  bool heldStays;  // the held GIF and its bytes are untouched
};

class RemoteCompletion : public ::testing::TestWithParam<CompletionRow> {};

TEST_P(RemoteCompletion, RaisesTheEventsOfTheTable) {
  const CompletionRow& row = GetParam();
  Remote r;
  r.ctl->LoadAnimatedGIF_Remote("x.gif");
  // Substitutes the array size for a negative count, matching the one-argument Complete overload.
  r.reader.Complete(row.bytes, row.count < 0 ? static_cast<int64_t>(row.bytes.size()) : row.count);
  EXPECT_EQ(r.log, row.events);
  if (row.heldStays) {
    r.ExpectHeldGifUntouched();
  } else {
    // The stream passed the signature check, then failed to load: quietly empty.
    EXPECT_EQ(r.ctl->CurrentFrame(), 0);
    EXPECT_TRUE(r.ctl->State().g.GifBytes.empty());
  }
}

// A 20-byte header truncated to 14 bytes, one short of the 15 the CountBelowFifteen row treats as
// the limit.
std::vector<uint8_t> Bytes14() {
  std::vector<uint8_t> b = Header20(4, 4);
  b.resize(14);
  return b;
}

// The first five rows fail before touching the held GIF: short data, a short claimed count, a
// count of 4000 past a 14-byte array, a bad version and non-GIF bytes. The header-only rows pass
// the signature check, with lowercase accepted. Their sizes are pixels times 15, so 65535 * 15 =
// 983025 shows a full 16-bit width converted without wrapping.
INSTANTIATE_TEST_SUITE_P(
    Rows, RemoteCompletion,
    ::testing::Values(CompletionRow{"FourteenBytes", Bytes14(), -1, {"RemoteLoadFailure"}, true},
                      CompletionRow{"CountBelowFifteen", Header20(4, 4), 14, {"RemoteLoadFailure"}, true},
                      CompletionRow{"CountBeyondTheArray", Bytes14(), 4000, {"RemoteLoadFailure"}, true},
                      CompletionRow{"WrongSignature", Header20(4, 4, "GIF90a"), -1, {"RemoteLoadFailure"}, true},
                      CompletionRow{"NotAGif", std::vector<uint8_t>(64, 'x'), -1, {"RemoteLoadFailure"}, true},
                      CompletionRow{"HeaderOnly89a", Header20(40, 30), -1, {"RemoteLoadComplete(600,450)"}, false},
                      CompletionRow{
                          "HeaderOnly87aLowerCase", Header20(2, 1, "gif87a"), -1, {"RemoteLoadComplete(30,15)"}, false},
                      CompletionRow{"WideHeader", Header20(65535, 1), -1, {"RemoteLoadComplete(983025,15)"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RemoteLoad, HeaderSizeConvertedAndRoundedDown) {
  Remote r;
  // Non-integer twips ratios are applied per axis, and each product is truncated separately.
  r.surface.SetTwipsPerPixel(0.63, 1.5);
  r.ctl->LoadAnimatedGIF_Remote("x.gif");
  r.reader.Complete(Header20(20, 3));  // 12.6 -> 12, 4.5 -> 4
  EXPECT_EQ(r.log, (std::vector<std::string>{"RemoteLoadComplete(12,4)"}));
}

TEST(RemoteLoad, FullGifLoadsAfterTheCompleteEvent) {
  Remote r(true);
  r.FinishBuild();
  const std::vector<uint8_t> gif = SolidFrames(2, 7, 3);
  int32_t framesDuringEvent = -1;
  // Replacing the handler means it must log the event itself for the log check. It also samples
  // FrameCount while the event is in progress.
  r.ctl->Events().RemoteLoadComplete = [&](float w, float h, bool&) {
    framesDuringEvent = r.ctl->FrameCount();
    r.log.push_back("RemoteLoadComplete(" + Harness::Num(w) + "," + Harness::Num(h) + ")");
  };
  r.ctl->LoadAnimatedGIF_Remote("x.gif");
  r.reader.Complete(gif);
  // 7 * 15 = 105 and 3 * 15 = 45 come from the new GIF's header. The 3 frames seen during the
  // event are still the held GIF's.
  EXPECT_EQ(r.log, (std::vector<std::string>{"RemoteLoadComplete(105,45)"}));
  EXPECT_EQ(framesDuringEvent, 3);  // parsed only after the event
  EXPECT_EQ(r.ctl->FrameCount(), 2);
  EXPECT_EQ(r.ctl->State().g.Info.GifWidth, 7);
  r.FinishBuild();
  EXPECT_EQ(r.ctl->Action(), 1);
}

// Runs in both modes. Setting cancel in the handler keeps the held GIF and its bytes. In run mode
// the old animation keeps going, stepping from frame 1 to 2.
TEST(RemoteLoad, CancelInTheHandlerLoadsNothing) {
  for (bool run : {false, true}) {
    Remote r(run);
    if (run) r.FinishBuild();
    r.ctl->Events().RemoteLoadComplete = [](float, float, bool& cancel) { cancel = true; };
    r.ctl->LoadAnimatedGIF_Remote("x.gif");
    const std::vector<uint8_t> before = r.ctl->State().g.GifBytes;
    r.reader.Complete(SolidFrames(2, 7, 3));
    EXPECT_EQ(r.ctl->FrameCount(), 3);
    EXPECT_EQ(r.ctl->CurrentFrame(), 1);
    EXPECT_EQ(r.ctl->State().g.GifBytes, before);
    if (run) {
      EXPECT_EQ(r.ctl->Action(), 1);
      r.Pump().Advance(120);
      EXPECT_EQ(r.ctl->CurrentFrame(), 2);
    }
  }
}

// The handler destroys the control mid-notification. Completion must return without touching it
// and leave no timer armed in the pump.
TEST(RemoteLoad, HandlerThatDestroysTheControl) {
  Remote r;
  r.ctl->Events().RemoteLoadComplete = [&](float, float, bool&) { r.ctl.reset(); };
  r.ctl->LoadAnimatedGIF_Remote("x.gif");
  r.reader.Complete(SolidFrames(2));
  EXPECT_EQ(r.ctl, nullptr);
  EXPECT_EQ(r.Pump().ArmedCount(), 0u);
}

TEST(RemoteLoad, NotificationsAfterTheControlIsGoneAreDropped) {
  Remote r;
  r.ctl->LoadAnimatedGIF_Remote("x.gif");
  // Copied before the control is destroyed, so the reader's notifications can still be delivered
  // afterwards.
  AsyncReadCallbacks saved = r.reader.callbacks;
  int events = 0;
  r.ctl->Events().RemoteLoadComplete = [&](float, float, bool&) { ++events; };
  r.ctl->Events().RemoteLoadFailure = [&] { ++events; };
  r.ctl.reset();
  saved.complete("remoteGIF", SolidFrames(2), 100);
  saved.progress("remoteGIF", 0);
  EXPECT_EQ(events, 0);
  EXPECT_TRUE(r.reader.cancels.empty());
}

// A second remote load while one is under way gives the first up: the first
// ends in RemoteLoadFailure, the second goes on, and every call has its one
// event. Rows: whether the second read starts, what the first read's late
// notifications do.
struct BackToBackRow {
  const char* name;
  bool secondStarts;
  std::vector<std::string> eventsOfTheSecondCall;
};

class RemoteBackToBack : public ::testing::TestWithParam<BackToBackRow> {};

TEST_P(RemoteBackToBack, TheFirstReadEndsInFailure) {
  const BackToBackRow& r = GetParam();
  Remote rm;
  rm.ctl->LoadAnimatedGIF_Remote("first.gif");
  // Needed only for the SecondStarts row. There an accepted second start overwrites the reader's
  // stored callbacks.
  const AsyncReadCallbacks first = rm.reader.callbacks;
  rm.reader.accept = r.secondStarts;
  rm.ctl->LoadAnimatedGIF_Remote("second.gif");
  EXPECT_EQ(rm.reader.starts, 2);
  EXPECT_EQ(rm.reader.cancels, (std::vector<std::string>{"remoteGIF"})) << "the first read is given up";
  // TakeLog returns and clears the log, so the later empty check sees only what the first read's
  // late notifications raise.
  EXPECT_EQ(rm.TakeLog(), r.eventsOfTheSecondCall);
  rm.ExpectHeldGifUntouched();

  // The first read's notifications, should a reader still deliver them, are
  // another read's: dropped.
  first.complete("remoteGIF", SolidFrames(2, 7, 3), 100);
  first.progress("remoteGIF", 0);
  EXPECT_TRUE(rm.log.empty());
  rm.ExpectHeldGifUntouched();

  if (r.secondStarts) {
    rm.reader.Complete(SolidFrames(4, 6, 2));
    // 6 * 15 = 90 and 2 * 15 = 30. Four frames confirm the second read, not the first, was loaded.
    EXPECT_EQ(rm.log, (std::vector<std::string>{"RemoteLoadComplete(90,30)"}));
    EXPECT_EQ(rm.ctl->FrameCount(), 4);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, RemoteBackToBack,
                         ::testing::Values(BackToBackRow{"SecondStarts", true, {"RemoteLoadFailure"}},
                                           BackToBackRow{
                                               "SecondCannotStart", false, {"RemoteLoadFailure", "RemoteLoadFailure"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs once for a completed read and once for a failed one. A read that already ended is neither
// cancelled nor reported again by the next call.
TEST(RemoteLoad, ReadEndedBeforeTheNextCallIsNotReportedAgain) {
  for (bool fail : {false, true}) {
    Remote r;
    r.ctl->LoadAnimatedGIF_Remote("first.gif");
    if (fail) {
      r.reader.Progress(0);
    } else {
      r.reader.Complete(Header20(3, 2));
    }
    r.TakeLog();
    // Taken after the first read ended, because status 0 itself cancels the read. Only cancels
    // added by the second call would change the count.
    const size_t cancels = r.reader.cancels.size();
    r.ctl->LoadAnimatedGIF_Remote("second.gif");
    EXPECT_TRUE(r.log.empty()) << fail;
    EXPECT_EQ(r.reader.cancels.size(), cancels) << fail;
  }
}

// A failure handler that starts yet another read: each call still gets one
// event, and the last read is the one under way.
TEST(RemoteLoad, FailureHandlerThatStartsAnotherRead) {
  Remote r;
  int failures = 0;
  r.ctl->Events().RemoteLoadFailure = [&] {
    // The count guard keeps the second failure from starting yet another read. The nested call on
    // the first failure gives up second.gif, which makes the second failure.
    if (++failures == 1) r.ctl->LoadAnimatedGIF_Remote("third.gif");
  };
  r.ctl->LoadAnimatedGIF_Remote("first.gif");
  r.ctl->LoadAnimatedGIF_Remote("second.gif");
  EXPECT_EQ(failures, 2) << "first and second given up";
  EXPECT_EQ(r.reader.path, "third.gif");
  r.reader.Complete(SolidFrames(4, 6, 2));
  EXPECT_EQ(r.ctl->FrameCount(), 4);
  // Completing the third read raises no further failure, so the count stays at 2.
  EXPECT_EQ(failures, 2);
}

}  // namespace
}  // namespace qm::test
