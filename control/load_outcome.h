// How a load of the control ended, and the words a face reports it in.
#pragma once

#include <cstdint>
#include <string>

#include "gif/gif_data.h"
#include "gif/sources.h"

namespace qm {

// Where a load stopped; None when frames were accepted.
enum class LoadFailure {
  None,
  Read,        // the file could not be read whole: `read` and `readErrno` say why
  Parse,       // the parser accepted no frame: `refusal` says why
  OverBudget,  // the frames would take more than the memory settings allow
  NoSurface,   // a surface for the frames or their composition could not be made
  BadArray,   // an array argument that cannot be copied (not dimensioned, three or more dimensions, beyond its storage,
              // too long)
  Cancelled,  // a remote load that a handler refused, or that was given up
};

struct LoadOutcome {
  LoadFailure failure = LoadFailure::None;
  int32_t frames = 0;  // frames accepted; 0 unless the load succeeded
  gif::FileReadStatus read = gif::FileReadStatus::Ok;
  int readErrno = 0;  // the system's error number of a failed read, 0 when none
  gif::ParseRefusal refusal = gif::ParseRefusal::None;
  // OverBudget, NoSurface: the GIF's extent and the frames the parse found.
  int32_t gifWidth = 0;
  int32_t gifHeight = 0;
  int32_t parsedFrames = 0;

  bool Ok() const { return failure == LoadFailure::None; }
  static LoadOutcome Loaded(int32_t n);
  static LoadOutcome ReadFailed(gif::FileReadStatus status, int error);
  static LoadOutcome Refused(gif::ParseRefusal reason);
};

// What a face calls a failure. The values are the Qt face's LoadError.
enum class LoadErrorKind { None = 0, FileNotFound, ReadError, NotAGif, NoUsableFrame, TooLarge, NetworkError };

struct LoadReport {
  LoadErrorKind kind = LoadErrorKind::None;
  std::string text;  // without the source's name; empty for None
};

// The kind and text of an outcome, in the words every face uses.
LoadReport DescribeLoad(const LoadOutcome& outcome);

}  // namespace qm
