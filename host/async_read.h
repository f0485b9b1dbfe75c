// Asynchronous read of a path (URL or file) as bytes, delivered on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm {

struct AsyncReadCallbacks {
  // status 0 means an error; other values report progress.
  std::function<void(const std::string& propertyName, int status)> progress;
  std::function<void(const std::string& propertyName, const std::vector<uint8_t>& bytes, int64_t bytesRead)> complete;
};

class IAsyncReader {
 public:
  virtual ~IAsyncReader() = default;
  // Starts reading; false when the read cannot be started. Callbacks never run
  // inside Start itself, and never after Cancel or after the reader is gone.
  virtual bool Start(const std::string& path, const std::string& propertyName, int options,
                     AsyncReadCallbacks callbacks) = 0;
  virtual void Cancel(const std::string& propertyName) = 0;
};

// Bodies larger than this are refused as a failed read.
constexpr int64_t kMaxRemoteBytes = 64LL * 1024 * 1024;

}  // namespace qm
