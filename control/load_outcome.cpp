/*
 * Builds LoadOutcome values for accepted frames, a failed read and a parser refusal, and turns any
 * outcome into a LoadReport: an error kind plus a short text that callers prefix with the source.
 * DescribeLoad dispatches on the failure field. Read failures go to DescribeRead and parse
 * failures to DescribeRefusal; the rest are worded inline.
 */
#include "control/load_outcome.h"

#include "gif/parser.h"

#include <cstring>

namespace qm {

// Only frames is set and failure stays None, so Ok() holds even for Loaded(0).
LoadOutcome LoadOutcome::Loaded(int32_t n) {
  LoadOutcome o;
  o.frames = n;
  return o;
}

LoadOutcome LoadOutcome::ReadFailed(gif::FileReadStatus status, int error) {
  LoadOutcome o;
  o.failure = LoadFailure::Read;
  o.read = status;
  o.readErrno = error;
  return o;
}

LoadOutcome LoadOutcome::Refused(gif::ParseRefusal reason) {
  LoadOutcome o;
  o.failure = LoadFailure::Parse;
  o.refusal = reason;
  return o;
}

namespace {

constexpr char kEmpty[] = "empty, not a GIF";
constexpr char kNoSignature[] = "not a GIF (no GIF87a or GIF89a signature)";
constexpr char kNoFrame[] = "no usable frame in the GIF";

// Missing, Empty and TooLarge each get a kind of their own. Ok, Short, NotRegular and any unlisted
// value leave the switch and end as a ReadError with the status's own text.
LoadReport DescribeRead(const LoadOutcome& o) {
  using gif::FileReadStatus;
  switch (o.read) {
    case FileReadStatus::Missing:
      return {LoadErrorKind::FileNotFound, gif::FileReadStatusText(o.read)};
    case FileReadStatus::Empty:
      return {LoadErrorKind::NotAGif, kEmpty};
    case FileReadStatus::TooLarge:
      return {LoadErrorKind::TooLarge, gif::FileReadStatusText(o.read)};
    case FileReadStatus::Unreadable:
      // The system's words, as a file dialog shows them ("Permission denied").
      if (o.readErrno != 0) return {LoadErrorKind::ReadError, std::strerror(o.readErrno)};
      // With no errno saved, as in ReadFailed(Unreadable, 0), the status text stands in.
      return {LoadErrorKind::ReadError, gif::FileReadStatusText(o.read)};
    case FileReadStatus::Ok:
    case FileReadStatus::Short:
    case FileReadStatus::NotRegular:
      break;
  }
  return {LoadErrorKind::ReadError, gif::FileReadStatusText(o.read)};
}

// EmptyStream and BadSignature read as NotAGif. GlobalTableTruncated, NoColorTable, OutOfMemory
// and any unlisted value fall through to the shared text with the parser's words after it, e.g.
// "no usable frame in the GIF: " followed by ParseRefusalText(OutOfMemory).
LoadReport DescribeRefusal(gif::ParseRefusal reason) {
  using gif::ParseRefusal;
  switch (reason) {
    case ParseRefusal::EmptyStream:
      return {LoadErrorKind::NotAGif, kEmpty};
    case ParseRefusal::BadSignature:
      return {LoadErrorKind::NotAGif, kNoSignature};
    case ParseRefusal::TooLarge:
      return {LoadErrorKind::TooLarge, gif::ParseRefusalText(reason)};
    case ParseRefusal::None:
    case ParseRefusal::NoImage:
    case ParseRefusal::ScreenTruncated:
      // No complete image, or a header cut short: the plain words say it.
      return {LoadErrorKind::NoUsableFrame, kNoFrame};
    case ParseRefusal::GlobalTableTruncated:
    case ParseRefusal::NoColorTable:
    case ParseRefusal::OutOfMemory:
      break;
  }
  return {LoadErrorKind::NoUsableFrame, std::string(kNoFrame) + ": " + gif::ParseRefusalText(reason)};
}

}  // namespace

LoadReport DescribeLoad(const LoadOutcome& o) {
  switch (o.failure) {
    case LoadFailure::None:
      return {};
    case LoadFailure::Read:
      return DescribeRead(o);
    case LoadFailure::Parse:
      return DescribeRefusal(o.refusal);
    // Both size failures report the extent and frame count the parse found: 4000 by 3000 with 120
    // frames gives "... (4000 x 3000, 120 frames)".
    case LoadFailure::OverBudget:
    case LoadFailure::NoSurface:
      return {LoadErrorKind::TooLarge, "the GIF's frames are too large to hold (" + std::to_string(o.gifWidth) + " x " +
                                           std::to_string(o.gifHeight) + ", " + std::to_string(o.parsedFrames) +
                                           " frames)"};
    case LoadFailure::BadArray:
      return {LoadErrorKind::ReadError, "not an array of bytes that can be loaded"};
    // Cancelled, and any value outside the enum, end as a NetworkError.
    case LoadFailure::Cancelled:
      break;
  }
  return {LoadErrorKind::NetworkError, "the load was given up"};
}

}  // namespace qm
