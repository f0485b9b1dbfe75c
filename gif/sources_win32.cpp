// The whole-file read with the Windows API: the UTF-8 name becomes a wide
// one, so any name the file system holds can be read.
#include "gif/sources.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cerrno>
#include <new>

namespace qm::gif {

namespace {

// The errno value a Windows error stands for, so that a face reports a
// failed read in the same words on every platform.
int ErrnoOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    default:
      return EIO;
  }
}

FileReadStatus OpenError(DWORD code, int& error) {
  error = ErrnoOf(code);
  return error == ENOENT ? FileReadStatus::Missing : FileReadStatus::Unreadable;
}

bool WideName(const std::string& path, std::wstring& wide) {
  const int n =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), nullptr, 0);
  if (n <= 0) return false;
  wide.assign(static_cast<size_t>(n), L'\0');
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), wide.data(),
                               n) == n;
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

FileReadStatus ReadOpenFile(HANDLE file, std::vector<uint8_t>& out, int& error) {
  // A pipe, console or device opened by its name is no file to read whole.
  if (::GetFileType(file) != FILE_TYPE_DISK) return FileReadStatus::NotRegular;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) {
    error = ErrnoOf(::GetLastError());
    return FileReadStatus::Unreadable;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileReadStatus::NotRegular;
  const int64_t size = (int64_t{info.nFileSizeHigh} << 32) | int64_t{info.nFileSizeLow};
  if (size == 0) return FileReadStatus::Empty;
  if (size > kMaxGifBytes) return FileReadStatus::TooLarge;
  std::vector<uint8_t> buf;
  try {
    buf.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return FileReadStatus::TooLarge;
  }
  size_t got = 0;
  while (got < buf.size()) {
    // The size limit keeps every request within a DWORD.
    const DWORD want = static_cast<DWORD>(buf.size() - got);
    DWORD n = 0;
    if (!::ReadFile(file, buf.data() + got, want, &n, nullptr)) {
      error = ErrnoOf(::GetLastError());
      return FileReadStatus::Unreadable;
    }
    if (n == 0) return FileReadStatus::Short;
    got += n;
  }
  out.swap(buf);
  return FileReadStatus::Ok;
}

}  // namespace

FileReadStatus ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, int& error) {
  error = 0;
  if (path.empty() || path.find('\0') != std::string::npos) return FileReadStatus::Missing;
  std::wstring wide;
  // No file on the disk carries a name that is not UTF-8.
  if (!WideName(path, wide)) return FileReadStatus::Missing;
  // Only a regular file is opened: a folder cannot be, and is refused alike.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    // A device named as \\.\NUL has no attributes: the open below and the
    // handle's type tell what it is.
    if (ErrnoOf(code) != EIO) return OpenError(code, error);
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return FileReadStatus::NotRegular;
  }
  // Others may go on writing, renaming or deleting the file while it is read.
  const Handle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return OpenError(::GetLastError(), error);
  return ReadOpenFile(file.get(), out, error);
}

// Every file is read anew: no identity is taken here.
FileIdentity IdentifyFile(const std::string&) { return {}; }

}  // namespace qm::gif
