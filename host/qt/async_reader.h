// Reads http, https and file paths as bytes on the Qt event loop.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/async_read.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace qm {

class QtAsyncReader : public IAsyncReader {
 public:
  QtAsyncReader();
  ~QtAsyncReader() override;
  QtAsyncReader(const QtAsyncReader&) = delete;
  QtAsyncReader& operator=(const QtAsyncReader&) = delete;

  // `path` is an http, https or file URL, or a local path without a scheme.
  // A read already running under `propertyName` is cancelled first. The
  // options are accepted and not used: there is no cache to fall back on.
  bool Start(const std::string& path, const std::string& propertyName, int options,
             AsyncReadCallbacks callbacks) override;
  void Cancel(const std::string& propertyName) override;

  // A read fails once its body (received or announced) passes this size.
  void SetMaxBytes(int64_t maxBytes) { maxBytes_ = maxBytes; }
  // A read fails when no byte arrives for this long.
  void SetStallTimeout(std::chrono::milliseconds timeout) { stallTimeout_ = timeout; }

  size_t PendingCount() const { return jobs_.size(); }

  // Why a read failed, for hosts that report it in words.
  enum class Failure { None, Network, HttpStatus, TooLarge, Stalled, NotFound };
  // Watches every read beside its callbacks: bytes received so far, the
  // outcome just before the read's own callback runs, and its end just after
  // (not when the reader went away inside the callback).
  struct Observer {
    std::function<void(const std::string& name, int64_t received, int64_t total)> progress;
    std::function<void(const std::string& name, Failure failure, const std::string& reason,
                       const std::vector<uint8_t>& bytes)>
        delivering;
    std::function<void(const std::string& name, bool ok, const std::vector<uint8_t>& bytes)> delivered;
  };
  void SetObserver(Observer observer) { observer_ = std::move(observer); }

  static constexpr int kMaxRedirects = 10;

 private:
  struct Job;

  Job* FindJob(const std::string& name, uint64_t serial);
  void OnData(const std::string& name, uint64_t serial);
  void OnFinished(const std::string& name, uint64_t serial);
  // Ends the transfer and schedules the one callback of the read.
  void Finish(Job* job, bool ok, Failure failure = Failure::None, std::string reason = {});
  void Deliver(const std::string& name, uint64_t serial);
  static void Detach(Job* job);

  // Receiver of every signal and queued delivery: when it is gone, nothing
  // more reaches the callbacks.
  std::unique_ptr<QObject> context_;
  std::unique_ptr<QNetworkAccessManager> nam_;
  std::map<std::string, std::unique_ptr<Job>> jobs_;
  // Expires with the reader; posted deliveries check it before touching it.
  std::shared_ptr<int> alive_;
  int delivering_ = 0;
  uint64_t nextSerial_ = 1;
  int64_t maxBytes_ = kMaxRemoteBytes;
  std::chrono::milliseconds stallTimeout_{30000};
  Observer observer_;
};

}  // namespace qm
