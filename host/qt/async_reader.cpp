#include "host/qt/async_reader.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace qm {
namespace {

constexpr qint64 kReadBufferBytes = 256 * 1024;

std::string TooLargeText(int64_t maxBytes) {
  return "the body is larger than " + std::to_string(maxBytes / (1024 * 1024)) + " MiB";
}

std::string HttpStatusText(QNetworkReply* reply, int status) {
  const QString phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
  std::string text = "HTTP status " + std::to_string(status);
  if (!phrase.isEmpty()) text += " (" + phrase.toStdString() + ")";
  return text;
}

}  // namespace

struct QtAsyncReader::Job {
  std::string name;
  uint64_t serial = 0;
  AsyncReadCallbacks callbacks;
  QNetworkReply* reply = nullptr;  // owned by the access manager; null once detached
  std::unique_ptr<QTimer> stall;
  std::unique_ptr<QTimer> deadline;  // only with a time limit
  QByteArray body;
  bool done = false;
  bool ok = false;
  Failure failure = Failure::None;
  std::string reason;
};

QtAsyncReader::QtAsyncReader()
    : context_(std::make_unique<QObject>()),
      nam_(std::make_unique<QNetworkAccessManager>()),
      alive_(std::make_shared<int>(0)) {
  nam_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

QtAsyncReader::~QtAsyncReader() {
  alive_.reset();
  for (auto& [name, job] : jobs_) Detach(job.get());
  jobs_.clear();
  // Destroyed from inside a delivery: the context is the object handling that
  // very event, so it goes later; the dead token keeps it from doing anything.
  if (delivering_ > 0) context_.release()->deleteLater();
}

void QtAsyncReader::Detach(Job* job) {
  if (job->stall) job->stall->stop();
  if (job->deadline) job->deadline->stop();
  if (QNetworkReply* reply = std::exchange(job->reply, nullptr)) {
    // Not abort(): it raises an error of its own, and Qt warns when the
    // reply has one already or gets the server's (a 5xx) queued behind it.
    // Deleting the reply ends its transfer; until then it tells no one.
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    reply->deleteLater();
  }
}

QtAsyncReader::Job* QtAsyncReader::FindJob(const std::string& name, uint64_t serial) {
  auto it = jobs_.find(name);
  if (it == jobs_.end() || it->second->serial != serial) return nullptr;
  return it->second.get();
}

bool QtAsyncReader::Start(const std::string& path, const std::string& propertyName, int /*options*/,
                          AsyncReadCallbacks callbacks) {
  startError_.clear();
  auto refuse = [this](const char* why) {
    startError_ = why;
    return false;
  };
  if (path.empty()) return refuse("empty path");
  const QString text = QString::fromStdString(path);
  const QUrl parsed(text, QUrl::TolerantMode);
  const QString scheme = parsed.scheme().toLower();
  QUrl url;
  // No scheme, or a one-letter one (a drive letter), is a local path.
  if (scheme.isEmpty() || scheme.size() == 1) {
    url = QUrl::fromLocalFile(text);
  } else if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    if (!parsed.isValid() || parsed.host().isEmpty()) return refuse("not a valid http or https URL");
    url = parsed;
  } else if (scheme == QLatin1String("file")) {
    if (!parsed.isValid() || parsed.path().isEmpty()) return refuse("not a valid file URL");
    url = parsed;
  } else {
    return refuse("the scheme is not http, https or file");
  }
  // A name that does not exist is left to the read, which reports it; one
  // that exists must be a regular file before anything opens it.
  if (url.isLocalFile()) {
    struct stat st {};
    const QByteArray local = QFile::encodeName(url.toLocalFile());
    if (::stat(local.constData(), &st) == 0 && !S_ISREG(st.st_mode)) return refuse("not a regular file");
  }

  Cancel(propertyName);

  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(kMaxRedirects);

  auto job = std::make_unique<Job>();
  job->name = propertyName;
  job->serial = nextSerial_++;
  job->callbacks = std::move(callbacks);
  job->stall = std::make_unique<QTimer>();
  job->stall->setSingleShot(true);
  job->stall->setInterval(static_cast<int>(std::max<int64_t>(1, stallTimeout_.count())));
  job->reply = nam_->get(request);
  if (job->reply == nullptr) return refuse("the read could not be started");
  // Without a bound the transfer would pull the whole body off the network
  // ahead of us, past the size limit, before our first look at it.
  job->reply->setReadBufferSize(kReadBufferBytes);

  const std::string name = propertyName;
  const uint64_t serial = job->serial;
  QObject* ctx = context_.get();
  QNetworkReply* reply = job->reply;

  QObject::connect(reply, &QNetworkReply::readyRead, ctx, [this, name, serial] { OnData(name, serial); });
  QObject::connect(reply, &QNetworkReply::finished, ctx, [this, name, serial] { OnFinished(name, serial); });
  // An error ends the read at once: some (a body refused by the decompression
  // guard) are not followed by finished() until the connection times out.
  QObject::connect(reply, &QNetworkReply::errorOccurred, ctx,
                   [this, name, serial](QNetworkReply::NetworkError) { OnFinished(name, serial); });
  QObject::connect(reply, &QNetworkReply::metaDataChanged, ctx, [this, name, serial] {
    Job* j = FindJob(name, serial);
    if (!j || j->done) return;
    j->stall->start();
    // An error status or an announced body over the limit fails at once,
    // before any of that body is fetched.
    const QVariant status = j->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QVariant length = j->reply->header(QNetworkRequest::ContentLengthHeader);
    if (status.isValid() && status.toInt() >= 400) {
      Finish(j, false, Failure::HttpStatus, HttpStatusText(j->reply, status.toInt()));
    } else if (length.isValid() && length.toLongLong() > maxBytes_) {
      Finish(j, false, Failure::TooLarge, TooLargeText(maxBytes_));
    }
  });
  QObject::connect(reply, &QNetworkReply::downloadProgress, ctx, [this, name, serial](qint64 received, qint64 total) {
    Job* j = FindJob(name, serial);
    if (!j || j->done) return;
    j->stall->start();
    if (received > maxBytes_ || total > maxBytes_) {
      Finish(j, false, Failure::TooLarge, TooLargeText(maxBytes_));
      return;
    }
    if (observer_.progress) observer_.progress(name, received, total);
  });
  QObject::connect(reply, &QNetworkReply::redirected, ctx, [this, name, serial](const QUrl&) {
    if (Job* j = FindJob(name, serial); j && !j->done) j->stall->start();
  });
  QObject::connect(job->stall.get(), &QTimer::timeout, ctx, [this, name, serial] {
    if (Job* j = FindJob(name, serial); j && !j->done)
      Finish(j, false, Failure::Stalled,
             "no data for " + std::to_string(std::max<int64_t>(1, stallTimeout_.count() / 1000)) + " s");
  });

  job->stall->start();
  if (timeLimit_.count() > 0) {
    job->deadline = std::make_unique<QTimer>();
    job->deadline->setSingleShot(true);
    job->deadline->setInterval(static_cast<int>(std::min<int64_t>(timeLimit_.count(), INT32_MAX)));
    QObject::connect(job->deadline.get(), &QTimer::timeout, ctx, [this, name, serial] {
      if (Job* j = FindJob(name, serial); j && !j->done)
        Finish(j, false, Failure::Stalled,
               "not ended within " + std::to_string(std::max<int64_t>(1, timeLimit_.count() / 1000)) + " s");
    });
    job->deadline->start();
  }
  jobs_[propertyName] = std::move(job);
  return true;
}

void QtAsyncReader::Cancel(const std::string& propertyName) {
  auto it = jobs_.find(propertyName);
  if (it == jobs_.end()) return;
  std::unique_ptr<Job> job = std::move(it->second);
  jobs_.erase(it);
  Detach(job.get());
}

void QtAsyncReader::OnData(const std::string& name, uint64_t serial) {
  Job* job = FindJob(name, serial);
  if (!job || job->done) return;
  job->stall->start();
  const qint64 room = maxBytes_ - job->body.size();
  // Reading one byte past the limit is enough to know it was passed.
  job->body += job->reply->read(std::max<qint64>(room, 0) + 1);
  if (job->body.size() > maxBytes_) Finish(job, false, Failure::TooLarge, TooLargeText(maxBytes_));
}

void QtAsyncReader::OnFinished(const std::string& name, uint64_t serial) {
  Job* job = FindJob(name, serial);
  if (!job || job->done) return;
  QNetworkReply* reply = job->reply;
  const qint64 room = maxBytes_ - job->body.size();
  job->body += reply->read(std::max<qint64>(room, 0) + 1);
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const bool ok = reply->error() == QNetworkReply::NoError && !(status.isValid() && status.toInt() >= 400) &&
                  job->body.size() <= maxBytes_;
  if (ok) {
    Finish(job, true);
  } else if (job->body.size() > maxBytes_) {
    Finish(job, false, Failure::TooLarge, TooLargeText(maxBytes_));
  } else if (status.isValid() && status.toInt() >= 400) {
    Finish(job, false, Failure::HttpStatus, HttpStatusText(reply, status.toInt()));
  } else {
    const Failure failure =
        reply->error() == QNetworkReply::ContentNotFoundError ? Failure::NotFound : Failure::Network;
    Finish(job, false, failure, reply->errorString().toStdString());
  }
}

void QtAsyncReader::Finish(Job* job, bool ok, Failure failure, std::string reason) {
  job->done = true;
  job->ok = ok;
  job->failure = ok ? Failure::None : failure == Failure::None ? Failure::Network : failure;
  job->reason = std::move(reason);
  if (!ok) job->body.clear();
  Detach(job);
  // Callbacks never run inside a network signal: they are posted, and a
  // Cancel or the reader's end before they run drops them.
  std::weak_ptr<int> alive = alive_;
  QMetaObject::invokeMethod(
      context_.get(),
      [this, alive, name = job->name, serial = job->serial] {
        if (alive.expired()) return;
        Deliver(name, serial);
      },
      Qt::QueuedConnection);
}

void QtAsyncReader::Deliver(const std::string& name, uint64_t serial) {
  auto it = jobs_.find(name);
  if (it == jobs_.end() || it->second->serial != serial || !it->second->done) return;
  std::unique_ptr<Job> job = std::move(it->second);
  jobs_.erase(it);

  const std::string propertyName = name;
  std::weak_ptr<int> alive = alive_;
  ++delivering_;
  // The callback may start or cancel reads, or destroy this reader.
  const std::vector<uint8_t> bytes(job->body.begin(), job->body.end());
  job->body.clear();
  const Observer observer = observer_;
  if (observer.delivering) observer.delivering(propertyName, job->failure, job->reason, bytes);
  if (alive.expired()) return;
  if (job->ok) {
    if (job->callbacks.complete) job->callbacks.complete(propertyName, bytes, static_cast<int64_t>(bytes.size()));
  } else if (job->callbacks.progress) {
    job->callbacks.progress(propertyName, 0);
  }
  if (alive.expired()) return;
  --delivering_;
  if (observer.delivered) observer.delivered(propertyName, job->ok, bytes);
}

}  // namespace qm
