#include "tools/anigif/io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "gif/sources.h"
#include "tools/anigif/options.h"

namespace anigif {
namespace {

bool IsStd(const std::string& path) { return path == kStdStream; }

bool ReadStdin(std::vector<uint8_t>& bytes, std::string* error) {
  bytes.clear();
  uint8_t buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = "standard input: " + std::string(std::strerror(errno));
      return false;
    }
    // The same limit as for a file, checked before the bytes are kept.
    if (static_cast<int64_t>(bytes.size()) + n >= qm::gif::kMaxGifFileBytes) {
      *error = std::string("standard input: ") + qm::gif::FileReadStatusText(qm::gif::FileReadStatus::TooLarge);
      return false;
    }
    bytes.insert(bytes.end(), buf, buf + n);
  }
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string InputName(const std::string& path) { return IsStd(path) ? "standard input" : path; }
std::string OutputName(const std::string& path) { return IsStd(path) ? "standard output" : path; }

bool ReadInput(const std::string& path, std::vector<uint8_t>& bytes, std::string* error) {
  if (IsStd(path)) return ReadStdin(bytes, error);
  const qm::gif::FileReadStatus st = qm::gif::ReadWholeFile(path, bytes);
  if (st == qm::gif::FileReadStatus::Empty) {
    bytes.clear();
    return true;  // an empty stream is refused by the parser, not a file error
  }
  if (st != qm::gif::FileReadStatus::Ok) {
    *error = path + ": " + qm::gif::FileReadStatusText(st);
    return false;
  }
  return true;
}

bool WriteOutput(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
  auto fail = [&](int err) {
    *error = "cannot write " + OutputName(path) + ": " + std::strerror(err != 0 ? err : EIO);
    return false;
  };
  if (IsStd(path)) {
    errno = 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    int err = written ? 0 : errno;
    // A full disk or a closed pipe shows at the latest when the buffer goes out.
    errno = 0;
    if (std::fflush(stdout) != 0 && err == 0) err = errno;
    if (!written || err != 0 || std::ferror(stdout)) return fail(err);
    return true;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return fail(errno);
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  int err = written ? 0 : errno;
  // Buffered bytes reach the file only here: the close is part of the write.
  errno = 0;
  const bool closed = std::fclose(f) == 0;
  if (!closed && err == 0) err = errno;
  if (written && closed) return true;
  // What was written is no picture; a device (/dev/full) is left alone.
  if (IsRegularFile(path)) std::remove(path.c_str());
  return fail(err);
}

}  // namespace anigif
