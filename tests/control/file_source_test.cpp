// The file source against files that misbehave: FIFOs and devices, which
// must never be opened, and files whose read fails or comes up short (an I/O
// error, a file that shrinks between its size and its read). Each must load
// nothing and leave the control playing what it showed, in the core and
// through the widget. read() of this program is wrapped so that one chosen
// file misbehaves on cue.

// The wrapper below replaces read() itself; a fortified inline read() would
// stand in its way.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "control/support/control_harness.h"
#include "control/ucanigif.h"
#include "gif/sources.h"
#include "host/qt/async_reader.h"
#include "quillmere/anigif_widget.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

// ---- A read() that fails on cue -------------------------------------------

namespace {

enum class Fault {
  None,
  ErrorAtOnce,       // the first read fails with EIO
  ErrorAfterPart,    // a part of the file arrives, then EIO
  ShrinkBeforeRead,  // the file is cut to half its size just before the read
  InterruptedOnce,   // EINTR once, then the file as it is: must still load
};

struct FaultState {
  std::atomic<Fault> fault{Fault::None};
  std::atomic<dev_t> dev{0};
  std::atomic<ino_t> ino{0};
  std::atomic<int> calls{0};  // reads of the armed file
  std::string path;
};

FaultState g_fault;

using ReadFn = ssize_t (*)(int, void*, size_t);

ReadFn RealRead() {
  static ReadFn real = reinterpret_cast<ReadFn>(dlsym(RTLD_NEXT, "read"));
  return real;
}

bool IsArmedFile(int fd) {
  if (g_fault.fault.load() == Fault::None) return false;
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_dev == g_fault.dev.load() && st.st_ino == g_fault.ino.load();
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t n) {
  if (!IsArmedFile(fd)) return RealRead()(fd, buf, n);
  const int call = g_fault.calls++;
  switch (g_fault.fault.load()) {
    case Fault::ErrorAtOnce:
      errno = EIO;
      return -1;
    case Fault::ErrorAfterPart:
      if (call == 0) return RealRead()(fd, buf, n / 2);
      errno = EIO;
      return -1;
    case Fault::ShrinkBeforeRead:
      if (call == 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && ::truncate(g_fault.path.c_str(), st.st_size / 2) != 0) return -1;
      }
      return RealRead()(fd, buf, n);
    case Fault::InterruptedOnce:
      if (call == 0) {
        errno = EINTR;
        return -1;
      }
      return RealRead()(fd, buf, n);
    case Fault::None:
      break;
  }
  return RealRead()(fd, buf, n);
}

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// Arms a fault on one file for the life of the object.
struct ArmedFault {
  ArmedFault(const std::string& path, Fault f) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    g_fault.path = path;
    g_fault.dev = st.st_dev;
    g_fault.ino = st.st_ino;
    g_fault.calls = 0;
    g_fault.fault = f;
  }
  ~ArmedFault() { g_fault.fault = Fault::None; }
  int Calls() const { return g_fault.calls.load(); }
};

using qm::test::TempDir;

// Opens the writing end of a FIFO whenever a reader waits in open(), so that
// a load that would block is released; the rescues are counted, and a test
// fails on them instead of hanging.
class FifoRescuer {
 public:
  explicit FifoRescuer(std::string path) : path_(std::move(path)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          ++rescues_;
          ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~FifoRescuer() {
    stop_ = true;
    thread_.join();
  }
  int Rescues() const { return rescues_.load(); }

 private:
  std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<int> rescues_{0};
  std::thread thread_;
};

// ---- The core: ReadWholeFile and LoadAnimatedGIF_File ----------------------

struct FaultRow {
  const char* name;
  Fault fault;
  gif::FileReadStatus status;
};

class FileReadFaults : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FileReadFaults, LoadNothingAndLeaveTheControlAsItWas) {
  const FaultRow& r = GetParam();
  TempDir dir;
  const std::vector<uint8_t> next = SolidFrames(4, 6, 5);
  for (bool run : {false, true}) {
    SCOPED_TRACE(run ? "run mode" : "design mode");
    const std::string path = dir.Write("next.gif", next);
    std::vector<uint8_t> out = {7};
    {
      ArmedFault armed(path, r.fault);
      EXPECT_EQ(gif::ReadWholeFile(path, out), r.status);
      EXPECT_GE(armed.Calls(), 1) << "the fault was never reached";
    }
    const bool loads = r.status == gif::FileReadStatus::Ok;
    EXPECT_EQ(out, loads ? next : std::vector<uint8_t>{7}) << "only a whole read fills the buffer";

    Harness h(100, 100, run);
    const std::vector<uint8_t> shown = SolidFrames(3, 5, 4);
    ASSERT_TRUE(h.Load(shown));
    h.FinishBuild();
    const std::vector<uint8_t> bytes = h.ctl->State().g.GifBytes;
    const int refreshes = h.surface.RefreshCount();
    const std::string again = dir.Write("next.gif", next);  // whole again after a shrink
    {
      ArmedFault armed(again, r.fault);
      EXPECT_EQ(h.ctl->LoadAnimatedGIF_File(again), loads);
    }
    if (loads) {
      EXPECT_EQ(h.ctl->FrameCount(), 4);
      continue;
    }
    EXPECT_EQ(h.ctl->FrameCount(), 3);
    EXPECT_EQ(h.ctl->CurrentFrame(), 1);
    EXPECT_EQ(h.ctl->State().g.GifBytes, bytes);
    EXPECT_EQ(h.surface.RefreshCount(), refreshes);
    if (run) {
      EXPECT_EQ(h.ctl->Action(), 1);
      h.Pump().Advance(120);
      EXPECT_EQ(h.ctl->CurrentFrame(), 2) << "keeps playing";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FileReadFaults,
    ::testing::Values(FaultRow{"IoErrorAtOnce", Fault::ErrorAtOnce, gif::FileReadStatus::Unreadable},
                      FaultRow{"IoErrorInTheMiddle", Fault::ErrorAfterPart, gif::FileReadStatus::Unreadable},
                      FaultRow{"ShrinksBetweenSizeAndRead", Fault::ShrinkBeforeRead, gif::FileReadStatus::Short},
                      FaultRow{"InterruptedReadIsRetried", Fault::InterruptedOnce, gif::FileReadStatus::Ok}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that is shorter than the size it reports, as kernel attribute files
// are: a real short read, without any wrapping.
TEST(FileSource, FileShorterThanItsSizeLoadsNothing) {
  const std::string path = "/sys/devices/system/cpu/online";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 4096)
    GTEST_SKIP() << path << " is not a 4096-byte attribute file here";
  std::vector<uint8_t> out;
  EXPECT_EQ(gif::ReadWholeFile(path, out), gif::FileReadStatus::Short);
  Harness h(100, 100, false);
  ASSERT_TRUE(h.Load(SolidFrames(3, 5, 4)));
  EXPECT_FALSE(h.ctl->LoadAnimatedGIF_File(path));
  EXPECT_EQ(h.ctl->FrameCount(), 3);
  EXPECT_FALSE(h.ctl->State().g.GifBytes.empty());
}

TEST(FileSource, SpecialFilesAreRefusedWithoutBeingOpened) {
  TempDir dir;
  const std::string fifo = dir.Fifo("pipe.gif");
  FifoRescuer rescuer(fifo);
  for (const std::string& path :
       {fifo, std::string("/dev/zero"), std::string("/dev/null"), fs::temp_directory_path().string()}) {
    SCOPED_TRACE(path);
    std::vector<uint8_t> out;
    EXPECT_EQ(gif::ReadWholeFile(path, out), gif::FileReadStatus::NotRegular);
    EXPECT_STREQ(gif::FileReadStatusText(gif::FileReadStatus::NotRegular), "not a regular file");
    for (bool run : {false, true}) {
      Harness h(100, 100, run);
      ASSERT_TRUE(h.Load(SolidFrames(3, 5, 4)));
      h.FinishBuild();
      EXPECT_FALSE(h.ctl->LoadAnimatedGIF_File(path));
      EXPECT_EQ(h.ctl->FrameCount(), 3);
      EXPECT_EQ(h.ctl->CurrentFrame(), 1);
    }
  }
  EXPECT_EQ(rescuer.Rescues(), 0) << "a load waited in the FIFO's open";
}

// ---- Through the widget ---------------------------------------------------

// Counts timer-driven frame changes for `ms` of real time.
int TicksDuring(UcAniGifWidget& w, int ms) {
  int ticks = 0;
  const QMetaObject::Connection c =
      QObject::connect(&w, &UcAniGifWidget::frameChanged, [&](int, bool via) { ticks += via ? 1 : 0; });
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  QObject::disconnect(c);
  return ticks;
}

// A widget playing a three-frame GIF of 20 ms frames.
struct PlayingWidget {
  QApplication& app = App();
  UcAniGifWidget w;
  PlayingWidget() {
    w.resize(40, 40);
    w.setDelayAnimation(0);
    GifSpec s;
    s.frames = {SolidFrame(5, 4, 1, Control(1, 2)), SolidFrame(5, 4, 2, Control(1, 2)),
                SolidFrame(5, 4, 3, Control(1, 2))};
    EXPECT_TRUE(w.loadBytes(AsQt(MakeGif(s))));
    EXPECT_EQ(w.action(), 1);
  }
  void ExpectStillPlaying() {
    EXPECT_EQ(w.frameCount(), 3);
    EXPECT_EQ(w.action(), 1);
    EXPECT_GT(TicksDuring(w, 200), 0) << "the animation stopped";
  }
};

TEST(WidgetSources, EmptyBytesLoadNothing) {
  PlayingWidget p;
  // What QFile::readAll() returns when the read fails.
  EXPECT_FALSE(p.w.loadBytes(QByteArray()));
  EXPECT_FALSE(p.w.loadBytes(QByteArray("")));
  p.ExpectStillPlaying();
}

TEST(WidgetSources, FailedFileReadsLoadNothing) {
  TempDir dir;
  for (Fault f : {Fault::ErrorAtOnce, Fault::ErrorAfterPart, Fault::ShrinkBeforeRead}) {
    SCOPED_TRACE(static_cast<int>(f));
    PlayingWidget p;
    const std::string path = dir.Write("next.gif", SolidFrames(4, 6, 5));
    {
      ArmedFault armed(path, f);
      EXPECT_FALSE(p.w.loadFile(QString::fromStdString(path)));
    }
    p.ExpectStillPlaying();
  }
}

TEST(WidgetSources, SpecialFilesFailAtOnceFromEverySource) {
  TempDir dir;
  const std::string fifo = dir.Fifo("pipe.gif");
  FifoRescuer rescuer(fifo);
  const QString fifoPath = QString::fromStdString(fifo);
  PlayingWidget p;
  EXPECT_FALSE(p.w.loadFile(fifoPath));
  EXPECT_FALSE(p.w.loadFile(QStringLiteral("/dev/zero")));
  // The remote source refuses local paths and file URLs of special files
  // before the read starts: the failure is raised from the call itself.
  for (const QString& path :
       {fifoPath, QUrl::fromLocalFile(fifoPath).toString(), QStringLiteral("/dev/zero"),
        QStringLiteral("file:///dev/zero"), QString::fromStdString(fs::temp_directory_path().string())}) {
    SCOPED_TRACE(path.toStdString());
    int failures = 0;
    const QMetaObject::Connection c = QObject::connect(&p.w, &UcAniGifWidget::remoteLoadFailure, [&] { ++failures; });
    p.w.loadRemote(path);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(p.w.asyncReader().StartError(), "not a regular file");
    EXPECT_EQ(p.w.asyncReader().PendingCount(), 0u);
    QCoreApplication::processEvents();
    EXPECT_EQ(failures, 1);
    QObject::disconnect(c);
  }
  p.ExpectStillPlaying();
  EXPECT_EQ(rescuer.Rescues(), 0) << "a load waited in the FIFO's open";
}

}  // namespace
}  // namespace qm::test
