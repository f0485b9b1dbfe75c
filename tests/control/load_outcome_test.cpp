// The outcome of every load in the control core, and the words a face
// reports it in: one read and one parse tell why a load failed.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "control/load_outcome.h"
#include "control/support/control_harness.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

// One row of the outcome table: how to make the path, the stage that should fail, the read status
// and parser refusal the outcome should carry, and the kind and text DescribeLoad should turn them
// into.
struct OutcomeCase {
  // Row label; the instantiation's name lambda turns it into the test name, so it must be usable
  // as a test name.
  const char* name;
  // Makes the file in the folder; returns its path.
  std::function<std::string(const TempDir&)> make;
  LoadFailure failure;
  gif::FileReadStatus read;
  gif::ParseRefusal refusal;
  LoadErrorKind kind;
  std::string text;
};

// Runs the test below once for each row that OutcomeRows returns.
class FileOutcome : public ::testing::TestWithParam<OutcomeCase> {};

// A file-format error the parser names: the global table ends early.
std::vector<uint8_t> CutGlobalTable() {
  // The GIF standard puts 13 bytes of signature and logical screen descriptor first; keeping only
  // six bytes past them ends the stream before the declared global table does.
  std::vector<uint8_t> b = MakeGif({SolidFrame(2, 2, 0)}, Gray(4));
  b.resize(13 + 6);
  return b;
}

TEST_P(FileOutcome, SaysWhyAndTheBooleanMemberAgrees) {
  const OutcomeCase& c = GetParam();
  TempDir dir;
  const std::string path = c.make(dir);
  // A control with three frames already loaded, so a failure can be seen to keep them or drop
  // them.
  Harness h(100, 100, false);
  ASSERT_TRUE(h.Load(SolidFrames(3, 5, 4)));
  // A design-mode control keeps GifBytes, so this copy shows whether a failed load touched the
  // stream.
  const std::vector<uint8_t> before = h.ctl->State().g.GifBytes;
  const LoadOutcome o = h.ctl->LoadFile(path);
  EXPECT_EQ(o.failure, c.failure);
  EXPECT_EQ(o.read, c.read);
  EXPECT_EQ(o.refusal, c.refusal);
  // No failure row counts any frames.
  EXPECT_EQ(o.frames, 0);
  // The control also remembers the outcome, which is what the boolean entry points are checked by
  // below.
  EXPECT_EQ(h.ctl->LastLoadOutcome().failure, c.failure);
  const LoadReport r = DescribeLoad(o);
  EXPECT_EQ(r.kind, c.kind);
  EXPECT_EQ(r.text, c.text);
  // A read that failed leaves the control as it was; a refused stream
  // leaves nothing loaded.
  if (c.failure == LoadFailure::Read) {
    EXPECT_EQ(h.ctl->State().g.GifBytes, before);
    EXPECT_EQ(h.ctl->FrameCount(), 3);
  } else {
    EXPECT_EQ(h.ctl->FrameCount(), 0);
  }
  // A fresh control loading through the boolean file entry point must also fail, and must record
  // the same failure stage.
  Harness b(100, 100, false);
  EXPECT_FALSE(b.ctl->LoadAnimatedGIF_File(path));
  EXPECT_EQ(b.ctl->LastLoadOutcome().failure, c.failure);
}

using gif::FileReadStatus;
using gif::ParseRefusal;

std::vector<OutcomeCase> OutcomeRows() {
  // Each row pairs a way to make the path with its expected outcome; the missing, folder and empty
  // rows fail at the read and never reach the parser, while the rest read fine and are refused by
  // it.
  std::vector<OutcomeCase> rows = {
      OutcomeCase{"Missing", [](const TempDir& d) { return d.Path("none.gif"); }, LoadFailure::Read,
                  FileReadStatus::Missing, ParseRefusal::None, LoadErrorKind::FileNotFound, "no such file"},
      OutcomeCase{"Folder", [](const TempDir& d) { return d.dir().string(); }, LoadFailure::Read,
                  FileReadStatus::NotRegular, ParseRefusal::None, LoadErrorKind::ReadError, "not a regular file"},
      OutcomeCase{"EmptyFile", [](const TempDir& d) { return d.Write("e.gif", {}); }, LoadFailure::Read,
                  FileReadStatus::Empty, ParseRefusal::None, LoadErrorKind::NotAGif, "empty, not a GIF"},
      OutcomeCase{"Text",
                  [](const TempDir& d) {
                    // Five text bytes with no GIF signature: the read succeeds and the parser
                    // refuses at the signature.
                    return d.Write("t.gif", {'h', 'e', 'l', 'l', 'o'});
                  },
                  LoadFailure::Parse, FileReadStatus::Ok, ParseRefusal::BadSignature, LoadErrorKind::NotAGif,
                  "not a GIF (no GIF87a or GIF89a signature)"},
      OutcomeCase{"CutHeader",
                  [](const TempDir& d) {
                    // A valid signature followed by two bytes, short of the seven-byte logical
                    // screen descriptor that must follow it.
                    return d.Write("c.gif", {'G', 'I', 'F', '8', '9', 'a', 8, 0});
                  },
                  LoadFailure::Parse, FileReadStatus::Ok, ParseRefusal::ScreenTruncated, LoadErrorKind::NoUsableFrame,
                  "no usable frame in the GIF"},
      OutcomeCase{"CutGlobalTable", [](const TempDir& d) { return d.Write("g.gif", CutGlobalTable()); },
                  LoadFailure::Parse, FileReadStatus::Ok, ParseRefusal::GlobalTableTruncated,
                  LoadErrorKind::NoUsableFrame,
                  "no usable frame in the GIF: stream ends inside the global colour table"},
      OutcomeCase{"NoColorTable", [](const TempDir& d) { return d.Write("n.gif", MakeGif({SolidFrame(2, 2, 0)}, {})); },
                  LoadFailure::Parse, FileReadStatus::Ok, ParseRefusal::NoColorTable, LoadErrorKind::NoUsableFrame,
                  "no usable frame in the GIF: an image has no colour table (no local and no global table)"}};
#ifndef _WIN32  // Windows has no FIFO in its file system
  // A FIFO is not a regular file either, so it gets the same status and text as a folder.
  rows.push_back(OutcomeCase{"Fifo", [](const TempDir& d) { return d.Fifo("p.gif"); }, LoadFailure::Read,
                             FileReadStatus::NotRegular, ParseRefusal::None, LoadErrorKind::ReadError,
                             "not a regular file"});
#endif
  return rows;
}

// ValuesIn builds the parameter list from OutcomeRows once, and the lambda names each instance
// after its row.
INSTANTIATE_TEST_SUITE_P(Table, FileOutcome, ::testing::ValuesIn(OutcomeRows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoadOutcome, UnreadableCarriesTheSystemsErrorNumber) {
  // For an unreadable file with a nonzero errno, the report uses the system's own message for that
  // number.
  const LoadReport r = DescribeLoad(LoadOutcome::ReadFailed(gif::FileReadStatus::Unreadable, EACCES));
  EXPECT_EQ(r.kind, LoadErrorKind::ReadError);
  EXPECT_EQ(r.text, std::strerror(EACCES));
  // With errno 0 there is no system message, so the text falls back to the read status's own text.
  EXPECT_EQ(DescribeLoad(LoadOutcome::ReadFailed(gif::FileReadStatus::Unreadable, 0)).text,
            gif::FileReadStatusText(gif::FileReadStatus::Unreadable));
}

TEST(LoadOutcome, AcceptedFramesAreCounted) {
  Harness h(100, 100, false);
  TempDir dir;
  // Write returns the path it wrote, so the file goes straight into LoadFile.
  const LoadOutcome o = h.ctl->LoadFile(dir.Write("ok.gif", SolidFrames(3, 5, 4)));
  EXPECT_TRUE(o.Ok());
  // On success frames equals the control's own count, and the report is empty with kind None.
  EXPECT_EQ(o.frames, h.ctl->FrameCount());
  EXPECT_EQ(DescribeLoad(o).kind, LoadErrorKind::None);
  EXPECT_TRUE(DescribeLoad(o).text.empty());
}

TEST(LoadOutcome, OverTheMemoryBudgetNamesTheExtent) {
  // A run-mode control whose budget is set before the load, so the parsed frames are measured
  // against it.
  Harness h(100, 100, true);
  ucAniGIFMemorySettings m;
  m.memoryBudget = 1000;
  h.ctl->SetMemorySettings(m);
  ByteArrayArg a;
  a.storage = MakeGif({SolidFrame(40, 30, 1)});
  // A single extent covering every stored byte, so the whole GIF is copied.
  a.extents = {static_cast<int64_t>(a.storage.size())};
  const LoadOutcome o = h.ctl->LoadArray(std::move(a));
  // The outcome carries the screen size and the parsed frame count so the text can name them (40 x
  // 30 and 1 frame here), and nothing stays loaded.
  EXPECT_EQ(o.failure, LoadFailure::OverBudget);
  EXPECT_EQ(o.gifWidth, 40);
  EXPECT_EQ(o.gifHeight, 30);
  EXPECT_EQ(o.parsedFrames, 1);
  EXPECT_EQ(DescribeLoad(o).kind, LoadErrorKind::TooLarge);
  EXPECT_EQ(DescribeLoad(o).text, "the GIF's frames are too large to hold (40 x 30, 1 frames)");
  EXPECT_EQ(h.ctl->FrameCount(), 0);
}

TEST(LoadOutcome, ArraysThatCannotBeCopied) {
  Harness h(100, 100, false);
  ByteArrayArg none;  // never dimensioned
  // With no extents the array cannot be copied; both the outcome call and the boolean call report
  // BadArray.
  EXPECT_EQ(h.ctl->LoadArray(ByteArrayArg(none)).failure, LoadFailure::BadArray);
  EXPECT_FALSE(h.ctl->LoadAnimatedGIF_Array(none));
  EXPECT_EQ(h.ctl->LastLoadOutcome().failure, LoadFailure::BadArray);
  ByteArrayArg empty;
  // A zero extent is a dimensioned array with no bytes: it reaches the parser, is refused as an
  // empty stream, and gets the same words as an empty file.
  empty.extents = {0};
  const LoadOutcome o = h.ctl->LoadArray(std::move(empty));
  EXPECT_EQ(o.failure, LoadFailure::Parse);
  EXPECT_EQ(o.refusal, gif::ParseRefusal::EmptyStream);
  EXPECT_EQ(DescribeLoad(o).text, "empty, not a GIF");
}

}  // namespace
}  // namespace qm::test
