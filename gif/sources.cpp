#include "gif/sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace qm::gif {

FileReadStatus ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  if (path.empty() || path.find('\0') != std::string::npos) return FileReadStatus::Missing;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileReadStatus::Missing : FileReadStatus::Unreadable;
  struct stat st {};
  FileReadStatus status = FileReadStatus::Ok;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    status = FileReadStatus::Unreadable;
  } else if (st.st_size == 0) {
    status = FileReadStatus::Empty;
  } else if (st.st_size >= kMaxGifFileBytes) {
    status = FileReadStatus::TooLarge;
  } else {
    std::vector<uint8_t> buf;
    try {
      buf.resize(static_cast<size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
      ::close(fd);
      return FileReadStatus::TooLarge;
    }
    size_t got = 0;
    while (got < buf.size()) {
      const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got != buf.size()) {
      status = FileReadStatus::Short;
    } else {
      out.swap(buf);
    }
  }
  ::close(fd);
  return status;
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
      return "the file is 2 GiB or larger";
    case FileReadStatus::Short:
      return "the file could not be read whole";
  }
  return "unknown";
}

bool HasGifSignature(const uint8_t* bytes, size_t length) {
  if (length < 6) return false;
  char sig[7] = {};
  for (int i = 0; i < 6; ++i) sig[i] = static_cast<char>(std::tolower(bytes[i]));
  return std::strcmp(sig, "gif89a") == 0 || std::strcmp(sig, "gif87a") == 0;
}

}  // namespace qm::gif
