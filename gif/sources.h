// Reading a GIF's bytes from a file or an array, before the control loads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gif/gif_data.h"

namespace qm::gif {

// NotRegular: a FIFO, device, socket or folder, refused before it is opened.
// Unreadable: the open or a read failed. Short: the file ended before the
// size it had when the read began (it shrank, or it never held that much).
enum class FileReadStatus { Ok, Missing, Unreadable, Empty, TooLarge, Short, NotRegular };

// Reads the whole file (a UTF-8 name) with one read of its exact size. Only
// Ok fills `out`; any other status leaves it as it was. A file longer than
// kMaxGifBytes is refused from its size alone, before anything is allocated.
FileReadStatus ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);
// The same, with the system's error number of a failed stat, open or read
// in `error` (0 when the status came from no failed call).
FileReadStatus ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, int& error);
const char* FileReadStatusText(FileReadStatus status);

// What tells a regular file's contents apart as they are now: its device,
// inode, size and modification and change times. Two equal identities read
// the same bytes, short of a rewrite of the same size within the file
// system's clock resolution. Not known (the default) for anything but a
// regular file, and where the system gives no such numbers.
struct FileIdentity {
  bool known = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentifyFile(const std::string& path);

// True when the first six bytes spell GIF87a or GIF89a in any letter case.
bool HasGifSignature(const uint8_t* bytes, size_t length);

}  // namespace qm::gif
