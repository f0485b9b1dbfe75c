// Reading a GIF's bytes from a file or an array, before the control loads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm::gif {

enum class FileReadStatus { Ok, Missing, Unreadable, Empty, TooLarge, Short };

// Files of this size or more are refused.
constexpr int64_t kMaxGifFileBytes = int64_t{2} * 1024 * 1024 * 1024;

// Reads the whole file (a UTF-8 name) with one read of its exact size.
FileReadStatus ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);
const char* FileReadStatusText(FileReadStatus status);

// True when the first six bytes spell GIF87a or GIF89a in any letter case.
bool HasGifSignature(const uint8_t* bytes, size_t length);

}  // namespace qm::gif
