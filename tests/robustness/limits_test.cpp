// The documented limits (docs/limits.md): surfaces above 512 MiB or with
// overflowing sizes, frame counts at the 16-bit limit, streams longer than
// 2 GiB less 1 KiB. Each is refused cleanly, without ever asking for the
// memory it names.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "control/ucanigif.h"
#include "gif/sources.h"
#include "render/surface.h"
#include "support/gif_builder.h"
#include "tests/support/testhost/test_surface.h"

// The largest single allocation made while a test watches. Counts every
// form of operator new the project uses (the raster layer's nothrow arrays
// included).
namespace {
std::atomic<bool> g_watch{false};
std::atomic<size_t> g_largest{0};
void* Note(size_t n, bool nothrow) {
  if (g_watch.load(std::memory_order_relaxed)) {
    size_t prev = g_largest.load(std::memory_order_relaxed);
    while (n > prev && !g_largest.compare_exchange_weak(prev, n)) {
    }
  }
  void* p = std::malloc(n ? n : 1);
  if (!p && !nothrow) throw std::bad_alloc();
  return p;
}
}  // namespace

void* operator new(size_t n) { return Note(n, false); }
void* operator new[](size_t n) { return Note(n, false); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Note(n, true); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Note(n, true); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace qm {
namespace {

using namespace qm::test;

constexpr size_t kMiB = size_t{1} << 20;

// Watches allocations for the life of the object.
struct AllocationWatch {
  AllocationWatch() {
    g_largest = 0;
    g_watch = true;
  }
  ~AllocationWatch() { g_watch = false; }
  size_t Largest() const { return g_largest.load(); }
};

// A frame that claims a size; its data is a few codes, never decoded when
// its surface is refused.
Frame Claimed(uint16_t w, uint16_t h, uint8_t disposal = 1) {
  Frame f;
  f.image.width = w;
  f.image.height = h;
  f.image.rawData = std::vector<uint8_t>{2, 0x4C, 0x01, 0};  // clear, 0, end in one sub-block
  f.gce = Control(disposal, 5);
  return f;
}

// The same, placed at (left, top).
Frame ClaimedAt(uint16_t left, uint16_t top, uint16_t w, uint16_t h) {
  Frame f = Claimed(w, h);
  f.image.left = left;
  f.image.top = top;
  return f;
}

std::vector<uint8_t> WithScreen(uint16_t w, uint16_t h, std::vector<Frame> frames) {
  GifSpec s;
  s.screenWidth = w;
  s.screenHeight = h;
  s.frames = std::move(frames);
  return MakeGif(s);
}

bool Load(ucAniGIF& c, const std::vector<uint8_t>& bytes) {
  ByteArrayArg a;
  a.extents = {static_cast<int64_t>(bytes.size())};
  a.storage = bytes;
  return c.LoadAnimatedGIF_Array(a);
}

struct SizeCase {
  const char* name;
  std::vector<uint8_t> gif;
  bool loads;
  int32_t frames;  // after the load
};

class SurfaceLimits : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SurfaceLimits, RefusedWithoutTheAllocation) {
  const SizeCase& c = GetParam();
  test::TestSurface surface(64, 64);
  ucAniGIF ctl(surface);
  ctl.SetDelayAnimation(0);
  ASSERT_TRUE(Load(ctl, MakeGif({SolidFrame(3, 3, 1)})));  // something on screen before
  size_t largest = 0;
  bool loaded = false;
  {
    AllocationWatch watch;
    loaded = Load(ctl, c.gif);
    largest = watch.Largest();
  }
  EXPECT_EQ(loaded, c.loads);
  EXPECT_EQ(ctl.FrameCount(), c.frames);
  EXPECT_EQ(ctl.CurrentFrame(), c.loads ? 1 : 0);
  EXPECT_LT(largest, 16 * kMiB) << "largest single allocation";
  if (!c.loads) {
    EXPECT_EQ(ctl.Pixels().Strip(), nullptr);
    EXPECT_EQ(ctl.Composition().Composite(), nullptr);
    EXPECT_EQ(surface.Pump().ArmedCount(), 0u);
    auto target = render::Surface::Create(64, 64, 32, true);
    EXPECT_FALSE(ctl.PaintFrame(1, *target));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, SurfaceLimits,
    ::testing::Values(
        // 65535 x 65535 x 1 byte: 4 GiB of strip.
        SizeCase{"frame_65535_square", WithScreen(65535, 65535, {Claimed(65535, 65535)}), false, 0},
        SizeCase{"frame_65535_on_small_screen", WithScreen(10, 10, {Claimed(65535, 65535)}), false, 0},
        // The extent of all frames is 65535 x 65535: a composition of 12 GiB
        // behind two small frames.
        SizeCase{"composite_65535_square", WithScreen(65535, 65535, {Claimed(4, 4), ClaimedAt(65531, 65531, 4, 4)}),
                 false, 0},
        // One small frame far out needs no composition: the extent alone costs nothing.
        SizeCase{"extent_65535_one_small_frame", WithScreen(65535, 65535, {ClaimedAt(65531, 65531, 4, 4)}), true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SurfaceLimits, StripOver512MiBIsDecodedOnDemand) {
  // Three 16000 x 12000 frames side by side would be 576 MB of strip, no
  // composition: the frames stay compressed and one at a time is decoded.
  test::TestSurface surface(64, 64);
  ucAniGIF ctl(surface);
  ctl.SetDelayAnimation(0);
  size_t largest = 0;
  {
    AllocationWatch watch;
    ASSERT_TRUE(Load(
        ctl, WithScreen(16000, 12000, {Claimed(16000, 12000, 2), Claimed(16000, 12000, 2), Claimed(16000, 12000, 2)})));
    largest = watch.Largest();
  }
  EXPECT_TRUE(ctl.FramesOnDemand());
  EXPECT_EQ(ctl.FrameCount(), 3);
  EXPECT_EQ(ctl.Pixels().Strip()->Width(), 16000);
  EXPECT_LE(largest, size_t{16000} * 12000) << "one frame's slot, not the strip";
}

struct CreateCase {
  const char* name;
  int width;
  int height;
  int bits;
};

class SurfaceCreateRefuses : public ::testing::TestWithParam<CreateCase> {};

TEST_P(SurfaceCreateRefuses, ReturnsNullWithoutAllocating) {
  const CreateCase& c = GetParam();
  AllocationWatch watch;
  EXPECT_EQ(render::Surface::Create(c.width, c.height, c.bits), nullptr);
  EXPECT_LT(watch.Largest(), kMiB);
}

INSTANTIATE_TEST_SUITE_P(Limits, SurfaceCreateRefuses,
                         ::testing::Values(CreateCase{"int_max_square_32", INT_MAX, INT_MAX, 32},
                                           CreateCase{"int_max_wide_8", INT_MAX, 1, 8},
                                           CreateCase{"int_max_tall_1", 1, INT_MAX, 1},
                                           CreateCase{"square_65535_24", 65535, 65535, 24},
                                           CreateCase{"just_over_512_mib_32", 16384, 8193, 32},
                                           CreateCase{"just_over_512_mib_8", 65536, 8193, 8},
                                           CreateCase{"negative_width", -1, 5, 8},
                                           CreateCase{"int_min_height", 5, INT_MIN, 24},
                                           CreateCase{"zero_height", 5, 0, 8}, CreateCase{"bad_depth", 5, 5, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

// n frames of 1 x 1 pixel.
std::vector<uint8_t> ManyFrames(int n) {
  GifBuilder b;
  b.Screen(1, 1, Gray(2));
  for (int i = 0; i < n; ++i) b.Frame(SolidFrame(1, 1, static_cast<uint8_t>(i & 1)));
  b.Trailer();
  return b.bytes;
}

struct CountCase {
  int framesInStream;
  int32_t framesKept;
};

class FrameCountLimit : public ::testing::TestWithParam<CountCase> {};

TEST_P(FrameCountLimit, KeepsAtMostTheSixteenBitCount) {
  test::TestSurface surface(8, 8);
  ucAniGIF ctl(surface);
  ctl.SetDelayAnimation(1);  // only frame 1 is decoded during the load
  ASSERT_TRUE(Load(ctl, ManyFrames(GetParam().framesInStream)));
  EXPECT_EQ(ctl.FrameCount(), GetParam().framesKept);
  // The strip holds every kept frame side by side.
  ASSERT_NE(ctl.Pixels().Strip(), nullptr);
  EXPECT_EQ(ctl.Pixels().Strip()->Width(), GetParam().framesKept);
}

INSTANTIATE_TEST_SUITE_P(Limits, FrameCountLimit,
                         ::testing::Values(CountCase{32766, 32766}, CountCase{gif::kMaxFrames, gif::kMaxFrames},
                                           CountCase{gif::kMaxFrames + 1, gif::kMaxFrames},
                                           CountCase{gif::kMaxFrames + 40, gif::kMaxFrames}));

// A sparse file of `size` bytes: a GIF header, then holes.
class SparseFile {
 public:
  explicit SparseFile(int64_t size) {
    path_ = (std::filesystem::temp_directory_path() /
             ("qm_limits_" + std::to_string(::getpid()) + "_" + std::to_string(size) + ".gif"))
                .string();
    const int fd = ::open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0) return;
    const std::vector<uint8_t> head = MakeGif({SolidFrame(2, 2, 1)});
    ok_ = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) && ::ftruncate(fd, size) == 0;
    ::close(fd);
  }
  ~SparseFile() { std::remove(path_.c_str()); }
  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool ok_ = false;
};

class FileSizeLimit : public ::testing::TestWithParam<int64_t> {};

TEST_P(FileSizeLimit, TooLargeFileLeavesTheControlAsItWas) {
  SparseFile file(GetParam());
  if (!file.ok()) GTEST_SKIP() << "cannot make a sparse file in the temporary directory";
  std::vector<uint8_t> bytes;
  {
    AllocationWatch watch;
    EXPECT_EQ(gif::ReadWholeFile(file.path(), bytes), gif::FileReadStatus::TooLarge);
    EXPECT_LT(watch.Largest(), kMiB);
  }
  EXPECT_TRUE(bytes.empty());

  test::TestSurface surface(8, 8);
  ucAniGIF ctl(surface);
  ctl.SetDelayAnimation(0);
  ASSERT_TRUE(Load(ctl, MakeGif({SolidFrame(3, 3, 1), SolidFrame(3, 3, 2)})));
  AllocationWatch watch;
  EXPECT_FALSE(ctl.LoadAnimatedGIF_File(file.path()));
  EXPECT_LT(watch.Largest(), kMiB);
  EXPECT_EQ(ctl.FrameCount(), 2);
  EXPECT_EQ(ctl.CurrentFrame(), 1);
}

// From one past the limit, through the sizes the parser alone used to refuse
// after a whole read (2 GiB - 1 KiB .. 2 GiB - 1), to far beyond it.
constexpr int64_t kTwoGiB = int64_t{1} << 31;
INSTANTIATE_TEST_SUITE_P(Limits, FileSizeLimit,
                         ::testing::Values(gif::kMaxGifBytes + 1, kTwoGiB - 1, kTwoGiB, kTwoGiB * 3));

// Loop counts past the signed 16-bit range play as counted.
class LoopCountLimit : public ::testing::TestWithParam<uint16_t> {};

TEST_P(LoopCountLimit, CountedWithoutOverflow) {
  test::TestSurface surface(8, 8);
  ucAniGIF ctl(surface);
  ctl.SetDelayAnimation(0);
  GifSpec s;
  s.loops = GetParam();
  s.frames = {SolidFrame(2, 2, 1, Control(1, 1)), SolidFrame(2, 2, 2, Control(1, 1))};
  ASSERT_TRUE(Load(ctl, MakeGif(s)));
  EXPECT_EQ(ctl.Loops(), GetParam());
  EXPECT_EQ(ctl.LoopsRemaining(), GetParam());
  EXPECT_EQ(ctl.Action(), 1) << "the animation started";
  surface.Pump().Advance(100);  // two ticks: one loop done
  EXPECT_EQ(ctl.LoopsRemaining(), GetParam() - 1);
}

INSTANTIATE_TEST_SUITE_P(Limits, LoopCountLimit, ::testing::Values(uint16_t{32767}, uint16_t{32768}, uint16_t{65535}));

// ---- The messages anigif gives at each limit ---------------------------

struct ToolRun {
  int exitCode = -1;
  std::string stderrText;
};

ToolRun RunTool(const std::string& args, const std::string& prefix = {}) {
  ToolRun r;
  const char* bin = std::getenv("QM_BINARY_DIR");
  const std::string tool = std::string(bin ? bin : "") + "/tools/anigif/anigif";
  const std::string err =
      (std::filesystem::temp_directory_path() / ("qm_limits_err_" + std::to_string(::getpid()) + ".txt")).string();
  const int status = std::system((prefix + tool + " " + args + " >/dev/null 2>" + err).c_str());
  if (status != -1 && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  std::ifstream in(err);
  r.stderrText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::remove(err.c_str());
  return r;
}

bool ToolBuilt() {
  const char* bin = std::getenv("QM_BINARY_DIR");
  return bin && ::access((std::string(bin) + "/tools/anigif/anigif").c_str(), X_OK) == 0;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(AnigifAtLimits, RefusesEachWithOneClearLine) {
  if (!ToolBuilt()) GTEST_SKIP() << "anigif not built in QM_BINARY_DIR";
  const auto dir = std::filesystem::temp_directory_path();
  const std::string huge = (dir / ("qm_limits_huge_" + std::to_string(::getpid()) + ".gif")).string();
  const std::string png = (dir / ("qm_limits_out_" + std::to_string(::getpid()) + ".png")).string();
  WriteFile(huge, WithScreen(65535, 65535, {Claimed(65535, 65535)}));
  SparseFile big(gif::kMaxGifBytes + 1);
  ASSERT_TRUE(big.ok());
  // Passed the old size check, was read whole and then refused by the parser
  // with exit 1 and no message.
  SparseFile justUnder2GiB(kTwoGiB - 1);
  ASSERT_TRUE(justUnder2GiB.ok());

  struct Row {
    std::string args;
    int exitCode;
    const char* message;
  };
  const Row rows[] = {
      {"info " + big.path(), 2, "larger than 2147482623 bytes"},
      {"render " + big.path() + " --frame 1 --out " + png, 2, "larger than 2147482623 bytes"},
      {"info " + justUnder2GiB.path(), 2, "larger than 2147482623 bytes"},
      {"snapshot " + justUnder2GiB.path() + " --frame 1 --out " + png, 2, "larger than 2147482623 bytes"},
      {"render " + huge + " --frame 1 --out " + png, 1, "could not be loaded"},
      {"snapshot " + huge + " --frame 1 --out " + png, 1, "could not be loaded"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    const ToolRun r = RunTool(row.args);
    EXPECT_EQ(r.exitCode, row.exitCode);
    EXPECT_NE(r.stderrText.find(row.message), std::string::npos) << r.stderrText;
    EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1) << "one line";
  }
  // The parse of the huge GIF itself is fine: info reports it.
  const ToolRun info = RunTool("info " + huge);
  EXPECT_EQ(info.exitCode, 0);
  std::remove(huge.c_str());
  std::remove(png.c_str());
}

// Opening a FIFO waits for a writer and a device reads without end: both are
// refused before they are opened. The guard only turns a hang into a failure.
TEST(AnigifAtLimits, RefusesFilesThatAreNotRegular) {
  if (!ToolBuilt()) GTEST_SKIP() << "anigif not built in QM_BINARY_DIR";
  const std::string fifo =
      (std::filesystem::temp_directory_path() / ("qm_limits_fifo_" + std::to_string(::getpid()))).string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string png =
      (std::filesystem::temp_directory_path() / ("qm_limits_out_" + std::to_string(::getpid()) + ".png")).string();
  const std::string dir = std::filesystem::temp_directory_path().string();
  const std::vector<std::string> runs = {"info " + fifo, "render " + fifo + " --frame 1 --out " + png, "info /dev/zero",
                                         "snapshot /dev/zero --frame 1 --out " + png, "info " + dir};
  for (const std::string& args : runs) {
    SCOPED_TRACE(args);
    const ToolRun r = RunTool(args, "timeout 20 ");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.stderrText.find("not a regular file"), std::string::npos) << r.stderrText;
    EXPECT_EQ(std::count(r.stderrText.begin(), r.stderrText.end(), '\n'), 1) << "one line";
  }
  std::remove(fifo.c_str());
  std::remove(png.c_str());
}

}  // namespace
}  // namespace qm
