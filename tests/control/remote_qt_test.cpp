// Remote loads end to end: the control as a Qt widget reading from a scripted
// HTTP server on loopback through its real reader.
#include <gtest/gtest.h>

#if __has_include("support/http_test_server.h")
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "host/qt/async_reader.h"
#include "quillmere/anigif_widget.h"
#include "support/gif_builder.h"
#include "support/http_test_server.h"
#include "support/qt_app.h"

namespace qm::test {
namespace {

using qm::test::HttpTestServer;

std::vector<uint8_t> Header20(uint16_t w, uint16_t h) {
  GifBuilder b;
  b.Header("GIF89a", w, h, 0x80, 0, 0);
  while (b.Size() < 20) b.Byte(0);
  return b.bytes;
}

std::vector<uint8_t> TwoFrames() {
  GifSpec s;
  s.frames = {SolidFrame(7, 3, 1, Control(1, 10)), SolidFrame(7, 3, 2, Control(1, 10))};
  return MakeGif(s);
}

struct Outcome {
  std::vector<std::string> events;
  int currentFrame = -1;
  int frameCount = -1;
  bool timedOut = false;
};

// Starts a remote load of `path` and runs the event loop until the read ends
// (or a generous guard runs out, which only keeps a broken read from hanging).
Outcome LoadRemote(HttpTestServer& server, const QByteArray& path, HttpTestServer::Response response,
                   const std::vector<uint8_t>& held) {
  server.Route(path, std::move(response));
  UcAniGifWidget w;
  w.resize(50, 50);
  if (!held.empty()) {
    EXPECT_TRUE(w.loadBytes(AsQt(held)));
  }
  Outcome out;
  QEventLoop loop;
  QObject::connect(&w, &UcAniGifWidget::remoteLoadComplete, &loop, [&](QSizeF size) {
    out.events.push_back("RemoteLoadComplete(" + std::to_string(static_cast<int>(size.width())) + "," +
                         std::to_string(static_cast<int>(size.height())) + ")");
    loop.quit();
  });
  QObject::connect(&w, &UcAniGifWidget::remoteLoadFailure, &loop, [&] {
    out.events.push_back("RemoteLoadFailure");
    loop.quit();
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
    out.timedOut = true;
    loop.quit();
  });
  guard.start(20000);
  w.loadRemote(server.Url(QString::fromLatin1(path)));
  loop.exec();
  // Anything else the read would still deliver arrives now.
  QCoreApplication::processEvents();
  out.currentFrame = w.currentFrame();
  out.frameCount = w.frameCount();
  return out;
}

class RemoteOverHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(server_.Listen());
  }
  // Routes /slow (a read that stalls) and /fast (a whole GIF), and records
  // the widget's remote events in order.
  void SlowAndFast(UcAniGifWidget& w, std::vector<std::string>& events) {
    server_.Route("/slow", HttpTestServer::Stall(QByteArray("GIF89a"), 5000));
    server_.Route("/fast", HttpTestServer::Body(AsQt(TwoFrames())));
    w.resize(50, 50);
    QObject::connect(&w, &UcAniGifWidget::remoteLoadFailure, [&] { events.push_back("RemoteLoadFailure"); });
    QObject::connect(&w, &UcAniGifWidget::remoteLoadComplete, [&](QSizeF) { events.push_back("RemoteLoadComplete"); });
  }
  HttpTestServer server_;
};

TEST_F(RemoteOverHttp, FourteenBytesFail) {
  const Outcome o = LoadRemote(server_, "/short.gif", HttpTestServer::Body(AsQt(Header20(4, 4)).left(14)), TwoFrames());
  EXPECT_FALSE(o.timedOut);
  EXPECT_EQ(o.events, (std::vector<std::string>{"RemoteLoadFailure"}));
  EXPECT_EQ(o.frameCount, 2);  // the GIF on screen stays
}

TEST_F(RemoteOverHttp, HeaderOnlyCompletesThenFailsQuietly) {
  const Outcome o = LoadRemote(server_, "/header.gif", HttpTestServer::Body(AsQt(Header20(40, 30))), TwoFrames());
  EXPECT_FALSE(o.timedOut);
  EXPECT_EQ(o.events, (std::vector<std::string>{"RemoteLoadComplete(40,30)"}));
  EXPECT_EQ(o.currentFrame, 0);
}

TEST_F(RemoteOverHttp, FullGifLoads) {
  const Outcome o = LoadRemote(server_, "/full.gif", HttpTestServer::Body(AsQt(TwoFrames())), {});
  EXPECT_FALSE(o.timedOut);
  EXPECT_EQ(o.events, (std::vector<std::string>{"RemoteLoadComplete(7,3)"}));
  EXPECT_EQ(o.currentFrame, 1);
  EXPECT_EQ(o.frameCount, 2);
  EXPECT_EQ(server_.Requests("/full.gif"), 1);
}

TEST_F(RemoteOverHttp, NotFoundFails) {
  const Outcome o = LoadRemote(server_, "/missing.gif", HttpTestServer::Body(AsQt(TwoFrames()), 404), TwoFrames());
  EXPECT_FALSE(o.timedOut);
  EXPECT_EQ(o.events, (std::vector<std::string>{"RemoteLoadFailure"}));
  EXPECT_EQ(o.frameCount, 2);
}

TEST_F(RemoteOverHttp, ConnectionClosedEarlyFails) {
  const std::vector<uint8_t> gif = TwoFrames();
  const Outcome o = LoadRemote(server_, "/cut.gif", HttpTestServer::CloseEarly(AsQt(gif).left(20), 4000), TwoFrames());
  EXPECT_FALSE(o.timedOut);
  EXPECT_EQ(o.events, (std::vector<std::string>{"RemoteLoadFailure"}));
  EXPECT_EQ(o.frameCount, 2);
}

// A second load while the first is still reading: the first ends in
// RemoteLoadFailure at once, the second loads; one event for each call.
TEST_F(RemoteOverHttp, SecondLoadGivesTheFirstUp) {
  UcAniGifWidget w;
  std::vector<std::string> events;
  SlowAndFast(w, events);
  w.loadRemote(server_.Url(QStringLiteral("/slow")));
  Drain(50);
  ASSERT_TRUE(events.empty());
  w.loadRemote(server_.Url(QStringLiteral("/fast")));
  EXPECT_EQ(events, (std::vector<std::string>{"RemoteLoadFailure"})) << "the first read, given up";
  RunUntil([&] { return w.frameCount() == 2; });
  QCoreApplication::processEvents();
  EXPECT_EQ(events, (std::vector<std::string>{"RemoteLoadFailure", "RemoteLoadComplete"}));
  EXPECT_EQ(w.frameCount(), 2);
  EXPECT_EQ(w.asyncReader().PendingCount(), 0u);
}

// The widget's own cancel gives a read up quietly: the next load raises no
// failure for it, and the failure a superseded read raises says so.
TEST_F(RemoteOverHttp, CancelThenLoadRaisesNothingForTheCancelledRead) {
  UcAniGifWidget w;
  std::vector<std::string> events;
  SlowAndFast(w, events);
  w.loadRemote(server_.Url(QStringLiteral("/slow")));
  w.cancelLoad();
  w.loadRemote(server_.Url(QStringLiteral("/slow")));
  EXPECT_TRUE(events.empty());
  w.loadRemote(server_.Url(QStringLiteral("/fast")));
  ASSERT_EQ(events, (std::vector<std::string>{"RemoteLoadFailure"}));
  EXPECT_NE(w.lastErrorString().indexOf(QStringLiteral("given up")), -1) << w.lastErrorString().toStdString();
  RunUntil([&] { return w.frameCount() == 2; });
  EXPECT_EQ(events, (std::vector<std::string>{"RemoteLoadFailure", "RemoteLoadComplete"}));
  EXPECT_EQ(w.frameCount(), 2);
}

}  // namespace
}  // namespace qm::test

#else
TEST(RemoteOverHttp, SkippedWithoutTheTestServer) { GTEST_SKIP() << "tests/support/http_test_server.h not present"; }
#endif
