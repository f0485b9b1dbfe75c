// Remote reads against loopback servers that misbehave: stall, trickle, send
// far too much, close early, redirect in a loop. The user-interface thread
// keeps running throughout, memory stays bounded, and every read ends in the
// one event the load rules give it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/async_read.h"
#include "host/qt/async_reader.h"
#include "quillmere/anigif_widget.h"
#include "support/gif_builder.h"
#include "support/http_test_server.h"
#include "support/qt_app.h"

namespace qm {
namespace {

using namespace qm::test;
using Server = test::HttpTestServer;
using namespace std::chrono_literals;

QByteArray ThreeFrameGif() {
  return AsQt(MakeGif(
      {SolidFrame(5, 4, 1, Control(1, 2)), SolidFrame(5, 4, 2, Control(1, 2)), SolidFrame(5, 4, 3, Control(1, 2))}));
}

// Resident memory of this process in KiB, from /proc.
long ResidentKiB() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      in >> kib;
      return kib;
    }
    in.ignore(4096, '\n');
  }
  return -1;
}

enum class Outcome { Complete, Failure };

struct StressCase {
  const char* name;
  std::function<void(Server&)> routes;  // serves "/gif"
  std::chrono::milliseconds stallTimeout;
  int64_t maxBytes;
  Outcome outcome;
  int32_t framesAfter;            // frames loaded once the read ended
  qint64 maxBytesSent;            // the server never gets to send more than this
  int maxRequests;                // requests the server sees for "/gif"
  long maxGrowthKiB = 48 * 1024;  // resident memory the read may add
};

// Reads that take many ticker intervals by construction; a large body over
// loopback can reach the size cap within one interval, so it is not counted.
bool Slow(const StressCase& c) {
  const std::string n = c.name;
  return n.find("trickle") != std::string::npos || n.find("stall") != std::string::npos;
}

class RemoteStress : public ::testing::TestWithParam<StressCase> {
 protected:
  void SetUp() override { App(); }
};

TEST_P(RemoteStress, EndsInItsEventWhileTheLoopRuns) {
  const StressCase& c = GetParam();
  Server server;
  ASSERT_TRUE(server.Listen());
  c.routes(server);

  UcAniGifWidget w;
  w.resize(20, 20);
  w.asyncReader().SetStallTimeout(c.stallTimeout);
  w.asyncReader().SetMaxBytes(c.maxBytes);
  int completes = 0;
  int failures = 0;
  QObject::connect(&w, &UcAniGifWidget::remoteLoadComplete, [&](QSizeF size) {
    ++completes;
    EXPECT_EQ(size.width(), 5.0);
    EXPECT_EQ(size.height(), 4.0);
  });
  QObject::connect(&w, &UcAniGifWidget::remoteLoadFailure, [&] { ++failures; });

  // A 10 ms ticker stands for the clock's hands: it must keep ticking while
  // the read is under way.
  int ticksWhilePending = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (completes + failures == 0) ++ticksWhilePending;
  });
  ticker.start(10);

  const long rssBefore = ResidentKiB();
  w.loadRemote(server.Url("/gif"));
  EXPECT_EQ(completes + failures, 0) << "no event inside the call that starts the read";

  QEventLoop loop;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(&w, &UcAniGifWidget::remoteLoadComplete, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  QObject::connect(&w, &UcAniGifWidget::remoteLoadFailure, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  guard.start(20000);
  loop.exec();
  ASSERT_TRUE(guard.isActive()) << "the read never ended";
  guard.stop();

  EXPECT_EQ(completes, c.outcome == Outcome::Complete ? 1 : 0);
  EXPECT_EQ(failures, c.outcome == Outcome::Failure ? 1 : 0);
  if (Slow(c)) {
    EXPECT_GT(ticksWhilePending, 0) << "the event loop ran while the read was pending";
  }
  EXPECT_EQ(w.frameCount(), c.framesAfter);
  EXPECT_EQ(w.asyncReader().PendingCount(), 0u);
  EXPECT_LE(server.BytesSent("/gif"), c.maxBytesSent);
  EXPECT_LE(server.Requests("/gif"), c.maxRequests);
  const long rssAfter = ResidentKiB();
  if (rssBefore > 0 && rssAfter > 0) {
    EXPECT_LT(rssAfter - rssBefore, c.maxGrowthKiB) << "KiB of growth";
  }

  // Nothing more arrives for this read once it has ended.
  Drain(static_cast<int>(c.stallTimeout.count()) + 50);
  EXPECT_EQ(completes + failures, 1);
}

constexpr qint64 k50MB = 50LL * 1000 * 1000;

INSTANTIATE_TEST_SUITE_P(
    Remote, RemoteStress,
    ::testing::Values(
        StressCase{"whole_gif", [](Server& s) { s.Route("/gif", Server::Body(ThreeFrameGif())); }, 500ms,
                   kMaxRemoteBytes, Outcome::Complete, 3, 1 << 20, 1},
        StressCase{"fast_trickle_completes", [](Server& s) { s.Route("/gif", Server::Trickle(ThreeFrameGif(), 1)); },
                   500ms, kMaxRemoteBytes, Outcome::Complete, 3, 1 << 20, 1},
        // One byte a second against a 300 ms stall limit.
        StressCase{"trickle_one_byte_a_second",
                   [](Server& s) { s.Route("/gif", Server::Trickle(ThreeFrameGif(), 1000)); }, 300ms, kMaxRemoteBytes,
                   Outcome::Failure, 0, 4, 1},
        StressCase{"stall_after_header",
                   [](Server& s) { s.Route("/gif", Server::Stall(ThreeFrameGif().left(20), 4000)); }, 300ms,
                   kMaxRemoteBytes, Outcome::Failure, 0, 20, 1},
        StressCase{"close_early",
                   [](Server& s) { s.Route("/gif", Server::CloseEarly(ThreeFrameGif().left(30), 4000)); }, 500ms,
                   kMaxRemoteBytes, Outcome::Failure, 0, 30, 1},
        // 50 MB without a length against a 1 MiB limit: cut off early.
        StressCase{"fifty_megabytes_unannounced", [](Server& s) { s.Route("/gif", Server::Large(k50MB, false)); },
                   500ms, 1 << 20, Outcome::Failure, 0, 16 << 20, 1},
        // 50 MB announced, against the default limit: read whole, then refused
        // as not a GIF.
        StressCase{"fifty_megabytes_announced", [](Server& s) { s.Route("/gif", Server::Large(k50MB, true)); }, 5000ms,
                   kMaxRemoteBytes, Outcome::Failure, 0, k50MB, 1, 160 * 1024},
        // An announced length over the default limit fails before the body.
        StressCase{"announced_over_the_limit",
                   [](Server& s) { s.Route("/gif", Server::Large(kMaxRemoteBytes + 1, true)); }, 500ms, kMaxRemoteBytes,
                   Outcome::Failure, 0, 16 << 20, 1},
        StressCase{"redirect_loop",
                   [](Server& s) {
                     s.Route("/gif", Server::Redirect(s.Url("/loop").toUtf8()));
                     s.Route("/loop", Server::Redirect(s.Url("/gif").toUtf8()));
                   },
                   500ms, kMaxRemoteBytes, Outcome::Failure, 0, 0, QtAsyncReader::kMaxRedirects},
        StressCase{"error_status", [](Server& s) { s.Route("/gif", Server::Body(ThreeFrameGif(), 500)); }, 500ms,
                   kMaxRemoteBytes, Outcome::Failure, 0, 1 << 20, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm
