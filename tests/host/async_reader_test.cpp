/*
 * Tests QtAsyncReader against a local HTTP test server and temporary files, with Qt's event loop
 * driven by the test. Each test starts named reads whose callbacks are recorded into an Outcome,
 * runs the loop until a done flag is set, and then drains it a little longer to catch any late or
 * second callback. Table-driven cases cover HTTP status codes, size caps, stalls, time limits and
 * deflate encoding, plus failures that must print no Qt message. Other tests cover cancelling,
 * replacing a read under the same name, destroying the reader, callbacks that start reads or
 * destroy the reader, local files, and paths that Start refuses.
 */
#include "host/qt/async_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/http_test_server.h"
#include "support/qt_app.h"

namespace qm {
namespace {

using test::App;
using test::Drain;
using test::HttpTestServer;
using test::RunUntil;

// Everything the callbacks of one read reported.
struct Outcome {
  int completes = 0;
  int failures = 0;  // progress with status 0
  std::vector<std::string> names;
  std::vector<uint8_t> bytes;
  // Stays -1 until a complete callback runs, so a failed read leaves it at -1 and its bytes empty.
  int64_t count = -1;
};

// Progress calls with a nonzero status are ignored, so only status 0 counts as an outcome. Both
// lambdas capture `out` by reference, so it must outlive every callback the read can make. `after`
// runs last, once the outcome is recorded; tests use it to set their done flag, start a new read
// or destroy the reader.
AsyncReadCallbacks Record(Outcome& out, std::function<void()> after = {}) {
  AsyncReadCallbacks cb;
  cb.progress = [&out, after](const std::string& name, int status) {
    if (status != 0) return;
    ++out.failures;
    out.names.push_back(name);
    if (after) after();
  };
  cb.complete = [&out, after](const std::string& name, const std::vector<uint8_t>& bytes, int64_t count) {
    ++out.completes;
    out.names.push_back(name);
    out.bytes = bytes;
    out.count = count;
    if (after) after();
  };
  return cb;
}

// Appends (size * 13 + 5) & 0xFF until the array holds n bytes; after the 6-byte head "GIF89a" the
// next byte is 6 * 13 + 5 = 83. `left(n)` also cuts a head that is longer than n.
QByteArray Pattern(qsizetype n, const QByteArray& head = {}) {
  QByteArray b = head;
  while (b.size() < n) b.append(static_cast<char>((b.size() * 13 + 5) & 0xFF));
  return b.left(n);
}

// Copies the Qt bytes into the vector type that Outcome::bytes holds, so EXPECT_EQ can compare the
// two.
std::vector<uint8_t> Bytes(const QByteArray& b) { return std::vector<uint8_t>(b.begin(), b.end()); }

class AsyncReaderTest : public ::testing::Test {
 protected:
  // Fails the test at once if the server cannot listen. Each test gets a fresh reader with default
  // limits.
  void SetUp() override {
    App();
    ASSERT_TRUE(server.Listen());
    reader = std::make_unique<QtAsyncReader>();
  }
  std::string Url(const char* path) { return server.Url(QString::fromLatin1(path)).toStdString(); }

  // Declared before `reader`, so the reader is destroyed first and the server still exists while
  // its pending replies are torn down.
  HttpTestServer server;
  std::unique_ptr<QtAsyncReader> reader;
};

// ---- scripted responses ----------------------------------------------------

struct HttpCase {
  const char* label;
  std::function<HttpTestServer::Response()> response;
  bool completes;
  QByteArray want;  // body when it completes
  int64_t maxBytes = kMaxRemoteBytes;
  // The 30 s default leaves the stall limit out of the way for every row that does not set it.
  int stallMs = 30000;
  int timeLimitMs = 0;  // 0: none, the default
};

class HttpRead : public AsyncReaderTest, public ::testing::WithParamInterface<HttpCase> {};

// The limits are set before Start. `done` must still be false right after Start, which shows that
// no callback runs synchronously. A single name must be reported, once, and nothing may remain
// pending.
TEST_P(HttpRead, DeliversExactlyOneOutcome) {
  const auto& c = GetParam();
  server.Route("/r", c.response());
  reader->SetMaxBytes(c.maxBytes);
  reader->SetStallTimeout(std::chrono::milliseconds(c.stallMs));
  reader->SetTimeLimit(std::chrono::milliseconds(c.timeLimitMs));
  Outcome out;
  bool done = false;
  ASSERT_TRUE(reader->Start(Url("/r"), "remoteGIF", 0x80000, Record(out, [&] { done = true; })));
  // Never inside Start itself.
  EXPECT_FALSE(done);
  ASSERT_TRUE(RunUntil(done)) << "no outcome";
  Drain(50);  // and nothing after the one outcome

  EXPECT_EQ(out.completes + out.failures, 1);
  EXPECT_EQ(out.names, std::vector<std::string>{"remoteGIF"});
  if (c.completes) {
    EXPECT_EQ(out.completes, 1);
    EXPECT_EQ(out.bytes, Bytes(c.want));
    EXPECT_EQ(out.count, static_cast<int64_t>(c.want.size()));
  } else {
    EXPECT_EQ(out.failures, 1);
    EXPECT_TRUE(out.bytes.empty());
  }
  EXPECT_EQ(reader->PendingCount(), 0u);
}

// Each body starts with a GIF signature followed by Pattern filler; kNormal is 300 * 1024 = 307200
// bytes.
const QByteArray k14 = Pattern(14, "GIF89a");
const QByteArray k20 = Pattern(20, "GIF89a");
const QByteArray kNormal = Pattern(300 * 1024, "GIF87a");

// 32 MiB of zeros as a zlib stream of about 32 KiB: past Qt's decompression
// guard (10 MiB at a ratio above 40), far below the body limit.
QByteArray DeflateBomb() {
  const QByteArray plain(32 * 1024 * 1024, '\0');
  return qCompress(plain, 9).mid(4);  // without qCompress's own length field
}

// ExactlyAtCap and OneOverCap show that the cap is inclusive: a 20-byte body completes under a cap
// of 20 and fails under a cap of 19. TrickleOverTheTimeLimit sends the roughly 1 s trickle under a
// 300 ms overall limit, so it fails even though its 1000 ms stall limit never fires.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpRead,
    ::testing::Values(
        HttpCase{"FourteenBytes", [] { return HttpTestServer::Body(k14); }, true, k14},
        HttpCase{"TwentyBytesGif89a", [] { return HttpTestServer::Body(k20); }, true, k20},
        HttpCase{"NormalBody", [] { return HttpTestServer::Body(kNormal); }, true, kNormal},
        HttpCase{"EmptyBody", [] { return HttpTestServer::Body({}); }, true, {}},
        HttpCase{"NotFound", [] { return HttpTestServer::Body("missing", 404); }, false, {}},
        HttpCase{"ServerError", [] { return HttpTestServer::Body("oops", 500); }, false, {}},
        HttpCase{"ClosedEarly", [] { return HttpTestServer::CloseEarly(k14, 5000); }, false, {}},
        HttpCase{"RedirectLoop", [] { return HttpTestServer::Redirect("/r"); }, false, {}},
        HttpCase{"OverCapAnnounced", [] { return HttpTestServer::Large(50'000'000, true); }, false, {}, 1 << 20},
        HttpCase{"OverCapUnannounced", [] { return HttpTestServer::Large(50'000'000, false); }, false, {}, 1 << 20},
        HttpCase{"ExactlyAtCap", [] { return HttpTestServer::Body(k20); }, true, k20, 20},
        HttpCase{"OneOverCap", [] { return HttpTestServer::Body(k20); }, false, {}, 19},
        HttpCase{"Stall", [] { return HttpTestServer::Stall(k14, 100); }, false, {}, kMaxRemoteBytes, 300},
        // 20 bytes over about 1 s: slower in total than the stall limit, but
        // never silent that long.
        HttpCase{"TrickleKeepsItAlive", [] { return HttpTestServer::Trickle(k20, 50); }, true, k20, kMaxRemoteBytes,
                 1000},
        // The same trickle under an overall time limit: within it, and over it.
        HttpCase{"TrickleWithinTheTimeLimit", [] { return HttpTestServer::Trickle(k20, 50); }, true, k20,
                 kMaxRemoteBytes, 1000, 5000},
        HttpCase{"TrickleOverTheTimeLimit",
                 [] { return HttpTestServer::Trickle(k20, 50); },
                 false,
                 {},
                 kMaxRemoteBytes,
                 1000,
                 300},
        // Stopped by the decompression guard: fails at once, not after the
        // 30 s stall limit (the test's guard is 10 s).
        HttpCase{"DecompressionGuard",
                 [] { return HttpTestServer::Encoded(HttpTestServer::Body(DeflateBomb()), "deflate"); },
                 false,
                 {}},
        HttpCase{"DecompressionGuardConnectionOpen",
                 [] {
                   // The same bomb served through Stall, so the connection stays open after the
                   // body; the decompression guard alone has to end the read.
                   const QByteArray bomb = DeflateBomb();
                   return HttpTestServer::Encoded(HttpTestServer::Stall(bomb, bomb.size() + 100), "deflate");
                 },
                 false,
                 {}},
        HttpCase{"SmallDeflatedBody",
                 [] { return HttpTestServer::Encoded(HttpTestServer::Body(qCompress(kNormal, 9).mid(4)), "deflate"); },
                 true, kNormal}),
    [](const auto& info) { return std::string(info.param.label); });

// A single redirect from /a to /b completes with /b's 20-byte body.
TEST_F(AsyncReaderTest, RedirectIsFollowed) {
  server.Route("/a", HttpTestServer::Redirect("/b"));
  server.Route("/b", HttpTestServer::Body(k20));
  Outcome out;
  bool done = false;
  ASSERT_TRUE(reader->Start(Url("/a"), "remoteGIF", 0, Record(out, [&] { done = true; })));
  ASSERT_TRUE(RunUntil(done));
  EXPECT_EQ(out.completes, 1);
  EXPECT_EQ(out.bytes, Bytes(k20));
}

// The first round has exactly kMaxRedirects hops and must complete; the second has one hop more
// and must fail without ever requesting its last route.
TEST_F(AsyncReaderTest, RedirectsAreFollowedUpToTheLimit) {
  // /c0 -> /c1 -> ... -> /cN, N redirects, then the body.
  for (int n : {QtAsyncReader::kMaxRedirects, QtAsyncReader::kMaxRedirects + 1}) {
    SCOPED_TRACE(n);
    // Each round gets its own route names, so the rounds cannot share routes on the one server;
    // for n = 3 the routes are /n3c0 to /n3c3.
    const QByteArray prefix = "/n" + QByteArray::number(n) + "c";
    for (int i = 0; i < n; ++i) {
      server.Route(prefix + QByteArray::number(i), HttpTestServer::Redirect(prefix + QByteArray::number(i + 1)));
    }
    server.Route(prefix + QByteArray::number(n), HttpTestServer::Body(k14));
    Outcome out;
    bool done = false;
    ASSERT_TRUE(reader->Start(Url((prefix + "0").constData()), "remoteGIF", 0, Record(out, [&] { done = true; })));
    ASSERT_TRUE(RunUntil(done));
    const bool withinLimit = n <= QtAsyncReader::kMaxRedirects;
    EXPECT_EQ(out.completes, withinLimit ? 1 : 0);
    EXPECT_EQ(out.failures, withinLimit ? 0 : 1);
    // The client may retry a request on a fresh connection, so ask only whether the end was reached.
    EXPECT_EQ(server.Requests(prefix + QByteArray::number(n)) > 0, withinLimit);
  }
}

// A route that redirects to itself. The first request plus each followed redirect make at least
// kMaxRedirects + 1 requests before the read gives up.
TEST_F(AsyncReaderTest, RedirectLoopGivesUpAfterTheLimit) {
  server.Route("/loop", HttpTestServer::Redirect("/loop"));
  Outcome out;
  bool done = false;
  ASSERT_TRUE(reader->Start(Url("/loop"), "remoteGIF", 0, Record(out, [&] { done = true; })));
  ASSERT_TRUE(RunUntil(done));
  EXPECT_EQ(out.failures, 1);
  EXPECT_GE(server.Requests("/loop"), QtAsyncReader::kMaxRedirects + 1);
}

TEST_F(AsyncReaderTest, OverCapBodyIsAbortedEarly) {
  server.Route("/big", HttpTestServer::Large(50'000'000, false));
  // A 1 MiB cap against a 50 MB body whose length is not announced, so the reader can only notice
  // the overflow as the bytes arrive.
  reader->SetMaxBytes(1 << 20);
  Outcome out;
  bool done = false;
  ASSERT_TRUE(reader->Start(Url("/big"), "remoteGIF", 0, Record(out, [&] { done = true; })));
  ASSERT_TRUE(RunUntil(done));
  Drain(100);
  EXPECT_EQ(out.failures, 1);
  // The server stopped long before the end: the read did not drain the body.
  EXPECT_LT(server.BytesSent("/big"), 25'000'000);
}

TEST_F(AsyncReaderTest, ConnectionRefusedFails) {
  // The probe listens on port 0 to get a free port and closes it when its scope ends, so nothing
  // listens there when the read connects.
  quint16 deadPort = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    deadPort = probe.serverPort();
  }
  Outcome out;
  bool done = false;
  const std::string url = "http://127.0.0.1:" + std::to_string(deadPort) + "/x.gif";
  ASSERT_TRUE(reader->Start(url, "remoteGIF", 0, Record(out, [&] { done = true; })));
  ASSERT_TRUE(RunUntil(done));
  EXPECT_EQ(out.failures, 1);
  EXPECT_EQ(out.completes, 0);
}

// ---- failed reads print nothing -------------------------------------------

// Qt's messages while one lives (the network thread may print too).
class QtMessages {
 public:
  // Saves the previous handler and puts it back on destruction. Copies are deleted so that only
  // one object restores the saved handler.
  QtMessages() { previous_ = qInstallMessageHandler(&QtMessages::Handle); }
  ~QtMessages() { qInstallMessageHandler(previous_); }
  QtMessages(const QtMessages&) = delete;
  QtMessages& operator=(const QtMessages&) = delete;

  // Returns everything captured so far and empties the log under the lock.
  std::vector<std::string> Take() {
    const std::lock_guard<std::mutex> lock(Mutex());
    return std::exchange(Log(), {});
  }

 private:
  // Function-local statics, because Handle is a plain function pointer with no object to reach;
  // every instance shares this one log.
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
  }
  // Records every message whatever its type, under the mutex, because another thread may call it
  // at the same time.
  static void Handle(QtMsgType, const QMessageLogContext&, const QString& text) {
    const std::lock_guard<std::mutex> lock(Mutex());
    Log().push_back(text.toStdString());
  }
  QtMessageHandler previous_ = nullptr;
};

struct FailedCase {
  const char* label;
  std::function<HttpTestServer::Response()> response;  // none: nothing listens on the port
};

class FailedRead : public AsyncReaderTest, public ::testing::WithParamInterface<FailedCase> {};

// A failure ends the read once; Qt has nothing to complain of, now or when
// the reply goes.
TEST_P(FailedRead, PrintsNoWarning) {
  // A row with no response uses a closed port instead of a route.
  const FailedCase& c = GetParam();
  std::string url;
  if (c.response) {
    server.Route("/r", c.response());
    url = Url("/r");
  } else {
    quint16 deadPort = 0;
    {
      QTcpServer probe;
      ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
      deadPort = probe.serverPort();
    }
    url = "http://127.0.0.1:" + std::to_string(deadPort) + "/x.gif";
  }
  // A 1 MiB cap, so that OverCapAnnounced's 50 MB body fails.
  reader->SetMaxBytes(1 << 20);
  // Installed before Start, so the capture covers the start, the failure and the reader's
  // destruction.
  QtMessages messages;
  Outcome out;
  bool done = false;
  ASSERT_TRUE(reader->Start(url, "remoteGIF", 0, Record(out, [&] { done = true; })));
  ASSERT_TRUE(RunUntil(done));
  Drain(50);
  // Destroying the reader and draining again catches any warning raised when the reply goes away.
  reader.reset();
  Drain(50);
  EXPECT_EQ(out.failures, 1);
  EXPECT_EQ(out.completes, 0);
  // Each captured message is reported as its own failure.
  for (const std::string& m : messages.Take()) ADD_FAILURE() << "Qt printed: " << m;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FailedRead,
    ::testing::Values(FailedCase{"ConnectionRefused", {}},
                      FailedCase{"NotFound", [] { return HttpTestServer::Body("missing", 404); }},
                      FailedCase{"ServerError", [] { return HttpTestServer::Body("oops", 500); }},
                      FailedCase{"ClosedEarly", [] { return HttpTestServer::CloseEarly(k14, 5000); }},
                      FailedCase{"OverCapAnnounced", [] { return HttpTestServer::Large(50'000'000, true); }},
                      FailedCase{
                          "DecompressionGuard",
                          [] { return HttpTestServer::Encoded(HttpTestServer::Body(DeflateBomb()), "deflate"); }}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- cancel, replace, destroy -------------------------------------------

TEST_F(AsyncReaderTest, CancelBeforeCompletionMeansNoCallback) {
  // "b" is cancelled before any bytes can arrive and "a" while its trickle is still running.
  // Cancelling "nobody", a name that was never started, must have no effect. Only "c" may report.
  server.Route("/slow", HttpTestServer::Trickle(k20, 20));
  server.Route("/fast", HttpTestServer::Body(k14));
  Outcome slow, fast, other;
  bool done = false;
  ASSERT_TRUE(reader->Start(Url("/slow"), "a", 0, Record(slow)));
  ASSERT_TRUE(reader->Start(Url("/fast"), "b", 0, Record(fast)));
  ASSERT_TRUE(reader->Start(Url("/fast"), "c", 0, Record(other, [&] { done = true; })));
  reader->Cancel("b");  // before anything could arrive
  Drain(100);
  reader->Cancel("a");  // while bytes are coming in
  reader->Cancel("nobody");
  ASSERT_TRUE(RunUntil(done));
  Drain(700);  // the slow body would have ended by now
  EXPECT_EQ(slow.completes + slow.failures, 0);
  EXPECT_EQ(fast.completes + fast.failures, 0);
  EXPECT_EQ(other.completes, 1);
  EXPECT_EQ(reader->PendingCount(), 0u);
}

// Cancelling a read from inside its own failure callback must not crash or cause a second report.
TEST_F(AsyncReaderTest, CancelFromTheFailureCallbackIsHarmless) {
  // The control answers an error status by cancelling that very read.
  server.Route("/gone", HttpTestServer::Body("x", 404));
  Outcome out;
  bool done = false;
  AsyncReadCallbacks cb = Record(out, [&] { done = true; });
  // A copy of the original progress callback, so that the wrapper still records the failure before
  // it cancels.
  auto inner = cb.progress;
  cb.progress = [&, inner](const std::string& name, int status) {
    inner(name, status);
    reader->Cancel(name);
  };
  ASSERT_TRUE(reader->Start(Url("/gone"), "remoteGIF", 0, cb));
  ASSERT_TRUE(RunUntil(done));
  Drain(50);
  EXPECT_EQ(out.failures, 1);
}

// The old read stalls; starting again under its name leaves a single pending read, and the old
// read never reports.
TEST_F(AsyncReaderTest, NewStartUnderSameNameReplacesTheOldRead) {
  server.Route("/old", HttpTestServer::Stall(k14, 100));
  server.Route("/new", HttpTestServer::Body(k20));
  Outcome oldOut, newOut;
  bool done = false;
  ASSERT_TRUE(reader->Start(Url("/old"), "remoteGIF", 0, Record(oldOut)));
  Drain(50);
  ASSERT_TRUE(reader->Start(Url("/new"), "remoteGIF", 0, Record(newOut, [&] { done = true; })));
  EXPECT_EQ(reader->PendingCount(), 1u);
  ASSERT_TRUE(RunUntil(done));
  Drain(50);
  EXPECT_EQ(oldOut.completes + oldOut.failures, 0);
  EXPECT_EQ(newOut.completes, 1);
  EXPECT_EQ(newOut.bytes, Bytes(k20));
}

// The 100 ms stall timeout would fail "a" during the later drain if the reader were still alive;
// destroying it must silence both reads.
TEST_F(AsyncReaderTest, DestroyWhilePendingMeansNoCallback) {
  server.Route("/stall", HttpTestServer::Stall(k14, 100));
  server.Route("/slow", HttpTestServer::Trickle(k20, 10));
  Outcome a, b;
  reader->SetStallTimeout(std::chrono::milliseconds(100));
  ASSERT_TRUE(reader->Start(Url("/stall"), "a", 0, Record(a)));
  ASSERT_TRUE(reader->Start(Url("/slow"), "b", 0, Record(b)));
  Drain(50);
  ASSERT_EQ(reader->PendingCount(), 2u);
  reader.reset();
  Drain(400);  // past the stall limit and past the end of the slow body
  EXPECT_EQ(a.completes + a.failures, 0);
  EXPECT_EQ(b.completes + b.failures, 0);
}

// The fast read's complete callback destroys the reader from inside its own callback. The slow
// read, still trickling, must then never report.
TEST_F(AsyncReaderTest, CallbackMayDestroyTheReader) {
  server.Route("/fast", HttpTestServer::Body(k14));
  server.Route("/slow", HttpTestServer::Trickle(k20, 20));
  Outcome fast, slow;
  bool done = false;
  ASSERT_TRUE(reader->Start(Url("/slow"), "slow", 0, Record(slow)));
  ASSERT_TRUE(reader->Start(Url("/fast"), "fast", 0, Record(fast, [&] {
                              reader.reset();
                              done = true;
                            })));
  ASSERT_TRUE(RunUntil(done));
  Drain(700);
  EXPECT_EQ(fast.completes, 1);
  EXPECT_EQ(fast.bytes, Bytes(k14));
  EXPECT_EQ(slow.completes + slow.failures, 0);
}

// A complete callback starts a new read under the same name; that Start must succeed and the new
// read must complete with its own body.
TEST_F(AsyncReaderTest, CallbackMayStartTheNextRead) {
  server.Route("/one", HttpTestServer::Body(k14));
  server.Route("/two", HttpTestServer::Body(k20));
  Outcome first, second;
  bool done = false;
  ASSERT_TRUE(reader->Start(Url("/one"), "remoteGIF", 0, Record(first, [&] {
                              EXPECT_TRUE(
                                  reader->Start(Url("/two"), "remoteGIF", 0, Record(second, [&] { done = true; })));
                            })));
  ASSERT_TRUE(RunUntil(done));
  EXPECT_EQ(first.bytes, Bytes(k14));
  EXPECT_EQ(second.bytes, Bytes(k20));
}

// ---- files and refused paths -------------------------------------------

TEST_F(AsyncReaderTest, FileUrlAndPlainPath) {
  // The file name contains a space. Both the file URL and the plain path must complete with all 20
  // bytes, and not inside Start.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("anim file.gif"));
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(k20), k20.size());
  }
  const std::string forms[] = {QUrl::fromLocalFile(file).toString().toStdString(), file.toStdString()};
  for (const auto& path : forms) {
    SCOPED_TRACE(path);
    Outcome out;
    bool done = false;
    ASSERT_TRUE(reader->Start(path, "remoteGIF", 0, Record(out, [&] { done = true; })));
    EXPECT_FALSE(done);
    ASSERT_TRUE(RunUntil(done));
    EXPECT_EQ(out.completes, 1);
    EXPECT_EQ(out.bytes, Bytes(k20));
    EXPECT_EQ(out.count, 20);
  }
}

// A cap of 1000 bytes against the 300 KiB file. Unlike the special files below, a missing file and
// an over-cap file still start, then fail through the progress callback.
TEST_F(AsyncReaderTest, MissingFileAndOverCapFileFail) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString big = dir.filePath(QStringLiteral("big.gif"));
  {
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(kNormal), kNormal.size());
  }
  reader->SetMaxBytes(1000);
  const std::string paths[] = {dir.filePath(QStringLiteral("none.gif")).toStdString(), big.toStdString()};
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    Outcome out;
    bool done = false;
    ASSERT_TRUE(reader->Start(path, "remoteGIF", 0, Record(out, [&] { done = true; })));
    ASSERT_TRUE(RunUntil(done));
    EXPECT_EQ(out.failures, 1);
    EXPECT_EQ(out.completes, 0);
  }
}

// Opening a FIFO waits for a writer, a device reads without end: a local
// path or file URL must name a regular file before anything opens it.
TEST_F(AsyncReaderTest, SpecialFilesDoNotStart) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // POSIX opens a FIFO for writing with O_NONBLOCK only while some reader has it open, so the
  // helper thread can succeed only after the reader has opened the pipe.
  const QString fifo = dir.filePath(QStringLiteral("pipe.gif"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  // Releases a read that waits in the FIFO's open, so that such a read fails
  // the test instead of hanging it.
  std::atomic<bool> stop{false};
  std::atomic<int> rescues{0};
  std::thread rescuer([&] {
    const QByteArray name = QFile::encodeName(fifo);
    while (!stop) {
      if (const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
        ++rescues;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  // The FIFO by path and by file URL, /dev/zero, /dev/null by file URL, and the temporary folder
  // itself. Each must be refused inside Start with the same error text.
  const std::string paths[] = {fifo.toStdString(), QUrl::fromLocalFile(fifo).toString().toStdString(), "/dev/zero",
                               "file:///dev/null", dir.path().toStdString()};
  Outcome out;
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(reader->Start(path, "remoteGIF", 0, Record(out)));
    EXPECT_EQ(reader->StartError(), "not a regular file");
  }
  EXPECT_EQ(reader->PendingCount(), 0u);
  Drain(50);
  // The helper thread is stopped and joined before its counter is checked.
  stop = true;
  rescuer.join();
  EXPECT_EQ(out.completes + out.failures, 0);
  EXPECT_EQ(rescues.load(), 0) << "a read waited in the FIFO's open";
}

// An empty path, schemes other than file and HTTP, and HTTP URLs with no host. Each Start returns
// false, nothing stays pending, and no callback arrives later.
TEST_F(AsyncReaderTest, PathsThatCannotStart) {
  const char* paths[] = {"",        "ftp://127.0.0.1/a.gif", "gopher://x/y", "data:image/gif;base64,R0lG",
                         "http://", "https:///nohost.gif",   "mailto:a@b"};
  Outcome out;
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(reader->Start(path, "remoteGIF", 0, Record(out)));
  }
  EXPECT_EQ(reader->PendingCount(), 0u);
  Drain(50);
  EXPECT_EQ(out.completes + out.failures, 0);
}

}  // namespace
}  // namespace qm
