// The part of the sources every platform shares; the file read itself is in
// sources_posix.cpp and sources_win32.cpp.
#include "gif/sources.h"

#include <cctype>
#include <cstring>

namespace qm::gif {

// Drops the system error number into a local, so callers of this overload get only the status.
FileReadStatus ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  int error = 0;
  return ReadWholeFile(path, out, error);
}

const char* FileReadStatusText(FileReadStatus status) {
  switch (status) {
    case FileReadStatus::Ok:
      return "ok";
    case FileReadStatus::Missing:
      return "no such file";
    case FileReadStatus::Unreadable:
      return "cannot read the file";
    case FileReadStatus::Empty:
      return "the file is empty";
    case FileReadStatus::TooLarge:
      return "the file is larger than 2147482623 bytes (2 GiB less 1 KiB), the most a GIF may hold";
    case FileReadStatus::Short:
      return "the file ended before its size while it was read";
    case FileReadStatus::NotRegular:
      return "not a regular file";
  }
  // Reached only for a value outside the listed enumerators, such as an integer cast to
  // FileReadStatus.
  return "unknown";
}

bool HasGifSignature(const uint8_t* bytes, size_t length) {
  if (length < 6) return false;
  // Seven zeroed bytes: after the six signature bytes are filled in, the seventh stays the
  // terminator strcmp needs.
  char sig[7] = {};
  // uint8_t bytes reach tolower as 0..255, a valid input; lowercasing lets "GIF89A" or "Gif87a"
  // match too.
  for (int i = 0; i < 6; ++i) sig[i] = static_cast<char>(std::tolower(bytes[i]));
  return std::strcmp(sig, "gif89a") == 0 || std::strcmp(sig, "gif87a") == 0;
}

}  // namespace qm::gif
