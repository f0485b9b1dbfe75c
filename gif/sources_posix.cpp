// The whole-file read with POSIX calls.
#include "gif/sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace qm::gif {

namespace {

// A name that is absent, or whose path runs through a non-directory, counts as missing; every
// other stat or open failure counts as unreadable.
FileReadStatus OpenError(int error) {
  return error == ENOENT || error == ENOTDIR ? FileReadStatus::Missing : FileReadStatus::Unreadable;
}

// Checks the open descriptor again with fstat, since the name may have changed after the earlier
// stat; `out` is only swapped on success, so any failure leaves the caller's vector as it was.
FileReadStatus ReadOpenFile(int fd, std::vector<uint8_t>& out, int& error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = errno;
    return FileReadStatus::Unreadable;
  }
  if (!S_ISREG(st.st_mode)) return FileReadStatus::NotRegular;
  if (st.st_size == 0) return FileReadStatus::Empty;
  if (st.st_size > kMaxGifBytes) return FileReadStatus::TooLarge;
  std::vector<uint8_t> buf;
  try {
    // A failed allocation is reported as too large rather than thrown.
    buf.resize(static_cast<size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    return FileReadStatus::TooLarge;
  }
  size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    // A read cut short by a signal is simply retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      return FileReadStatus::Unreadable;
    }
    // The file shrank after fstat: for a size of 100, reads of 60 then 0 give Short.
    if (n == 0) return FileReadStatus::Short;
    got += static_cast<size_t>(n);
  }
  out.swap(buf);
  return FileReadStatus::Ok;
}

}  // namespace

FileReadStatus ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, int& error) {
  error = 0;
  // c_str would stop at an embedded NUL and name a different file, so such a path is refused.
  if (path.empty() || path.find('\0') != std::string::npos) return FileReadStatus::Missing;
  // Only a regular file is opened: the open of a FIFO waits for a writer, and
  // a device reads without end.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = errno;
    return OpenError(error);
  }
  if (!S_ISREG(st.st_mode)) return FileReadStatus::NotRegular;
  // The name may have become a FIFO since: the open must not wait for it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = errno;
    return OpenError(error);
  }
  // The descriptor is closed whatever the read returned.
  const FileReadStatus status = ReadOpenFile(fd, out, error);
  ::close(fd);
  return status;
}

FileIdentity IdentifyFile(const std::string& path) {
  FileIdentity id;
  struct stat st {};
  // Any of these cases returns an identity with `known` still false.
  if (path.empty() || path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return id;
  id.known = true;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<uint64_t>(st.st_size);
  // Seconds and nanoseconds are joined into one count: 2 s and 500 ns give 2000000500.
  id.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return id;
}

}  // namespace qm::gif
