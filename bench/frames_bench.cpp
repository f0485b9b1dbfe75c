// Long and large GIFs in the control's Qt widget, each run in a child
// process of its own so that its peak resident memory is its own:
//
// - LoadAndPlay/N: a 1920x1080 GIF of N frames (written here: flat bands
//   with a varied block that moves, as a screen recording looks) loaded into
//   a 1920x1080 widget and played for a few seconds. Counters: peak resident
//   memory, the time until frame 1 is on screen (load call plus first
//   paint), the longest stretch the UI thread was busy (the largest gap
//   between 5 ms timer ticks), once with the synchronous load call and once
//   from its return on (building and playing), frames shown, whether the
//   frames were decoded on demand and how many paints had to decode their
//   frame themselves, the median and longest paint. The peer is QMovie + QLabel with the same
//   file, the same ticker and the same window. LoadAndPlay/N/2 loads with
//   loadFileAsync instead: its busy span counts from the call on, ready_ms
//   is when loadFinished came.
// - FrameDuration/D: a 480x270 GIF with delays of D ms stretched to a
//   1920x1080 widget; mean and worst time between frame changes over 200
//   frames, beside QMovie's.
// - LoadCall/N and PaintChangedFrame/N: the control alone on a headless
//   1920x1080 surface, in this process: the synchronous load call of the
//   N-frame GIF with its parts (reading the file, parsing it), and the paint
//   of each next frame (its pixels decoded ahead, as playing leaves them) onto
//   a 32-bit surface, the share of the UI thread's busy span the control owns.
//
// The children use the platform in QT_QPA_PLATFORM (offscreen when unset and
// no display is there).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMovie>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "control/ucanigif.h"
#include "gif/lzw_encoder.h"
#include "gif/parser.h"
#include "gif/picture_decoder.h"
#include "gif/sources.h"
#include "quillmere/anigif_widget.h"
#include "render/frame_stream.h"
#include "render/surface.h"
#include "tests/support/testhost/test_surface.h"

extern char** environ;

namespace {

// ---- The GIFs ---------------------------------------------------------------------

// A w x h GIF of `frames` full frames cycling through `distinct` pictures,
// each encoded once: bands of one colour per row (what LZW packs best)
// behind a block of varied pixels placed by the picture's number.
std::vector<uint8_t> MakeRecording(int w, int h, int frames, int distinct, uint16_t delay) {
  std::vector<std::vector<uint8_t>> bodies;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h);
  qm::gif::LzwEncoder encoder;
  const int bw = w / 6, bh = h / 6;
  for (int k = 0; k < distinct; ++k) {
    const int bx = (k * w / distinct) % (w - bw), by = (k * 37) % (h - bh);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = &px[static_cast<size_t>(y) * w];
      std::memset(row, (y / 24 + k) % 64, static_cast<size_t>(w));
      if (y >= by && y < by + bh)
        for (int x = bx; x < bx + bw; ++x) row[x] = static_cast<uint8_t>(64 + (((x ^ y) + k * 3) & 63));
    }
    std::vector<uint8_t> body;
    encoder.Encode(px.data(), w, w, h, body);
    bodies.push_back(std::move(body));
  }
  std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a'};
  auto word = [&](int v) {
    g.push_back(static_cast<uint8_t>(v & 0xFF));
    g.push_back(static_cast<uint8_t>(v >> 8));
  };
  word(w);
  word(h);
  g.push_back(0xF6);  // global table of 128 entries
  g.push_back(0);
  g.push_back(0);
  for (int i = 0; i < 128; ++i) {
    g.push_back(static_cast<uint8_t>(i * 2));
    g.push_back(static_cast<uint8_t>(255 - i * 2));
    g.push_back(static_cast<uint8_t>(i * 7));
  }
  const char* app = "NETSCAPE2.0";
  g.insert(g.end(), {0x21, 0xFF, 0x0B});
  g.insert(g.end(), app, app + 11);
  g.insert(g.end(), {0x03, 0x01, 0x00, 0x00, 0x00});
  for (int f = 0; f < frames; ++f) {
    g.insert(g.end(), {0x21, 0xF9, 0x04, 0x04});
    word(delay);
    g.insert(g.end(), {0x00, 0x00, 0x2C, 0, 0, 0, 0});
    word(w);
    word(h);
    g.push_back(0x00);
    g.push_back(8);
    const std::vector<uint8_t>& body = bodies[static_cast<size_t>(f % distinct)];
    g.insert(g.end(), body.begin(), body.end());
    g.push_back(0x00);
  }
  g.push_back(0x3B);
  return g;
}

std::string GifFile(const std::string& name, int w, int h, int frames, int distinct, uint16_t delay) {
  namespace fs = std::filesystem;
  const fs::path path = fs::temp_directory_path() / ("qm_frames_bench_" + name + ".gif");
  if (!fs::exists(path)) {
    const std::vector<uint8_t> g = MakeRecording(w, h, frames, distinct, delay);
    const fs::path part = path.string() + ".part";
    std::ofstream(part, std::ios::binary).write(reinterpret_cast<const char*>(g.data()), std::streamsize(g.size()));
    fs::rename(part, path);
  }
  return path.string();
}

// ---- Children -----------------------------------------------------------------------

// The widget with its paints timed: when the first ended, and the longest.
class TimedWidget : public qm::UcAniGifWidget {
 public:
  QElapsedTimer* clock = nullptr;
  double firstPaintEnd = -1;
  double longestPaint = 0;
  std::vector<double> paints;
  int decodedInPaint = 0;  // paints that found their frame not decoded yet

 protected:
  void paintEvent(QPaintEvent* event) override {
    const double start = static_cast<double>(clock->nsecsElapsed()) / 1e6;
    const qm::ucAniGIFState& st = control().State();
    const qm::FrameStore* store = control().Pixels().Store();
    if (store && st.CurrentFrame > 0 && store->SlotOf(st.CurrentFrame) < 0) ++decodedInPaint;
    qm::UcAniGifWidget::paintEvent(event);
    const double end = static_cast<double>(clock->nsecsElapsed()) / 1e6;
    if (firstPaintEnd < 0 && currentFrame() != 0) firstPaintEnd = end;
    longestPaint = std::max(longestPaint, end - start);
    paints.push_back(end - start);
  }
};

double MsSince(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// The high-water mark of this process's own memory since its start
// (VmHWM): getrusage would also count the parent's pages at the spawn.
long PeakRssKb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// A 5 ms ticker recording the largest gap between its ticks.
struct Ticker {
  QTimer timer;
  QElapsedTimer clock;
  double last = 0;
  double maxGap = 0;
  Ticker() {
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      const double now = MsSince(clock);
      maxGap = std::max(maxGap, now - last);
      last = now;
    });
    clock.start();
    timer.start();
  }
  void Reset() {
    last = MsSince(clock);
    maxGap = 0;
  }
  // The gap up to now counts too (a load call that has just returned).
  double Gap() const { return std::max(maxGap, MsSince(clock) - last); }
};

void RunFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

int ChildPlay(const std::string& file, bool peer, bool async, int playMs) {
  std::map<std::string, double> out;
  Ticker ticker;
  RunFor(50);
  int shown = 0;
  QElapsedTimer t;
  if (!peer) {
    TimedWidget w;
    w.clock = &t;
    t.start();
    w.resize(1920, 1080);
    w.show();
    QObject::connect(&w, &qm::UcAniGifWidget::frameChanged, [&](int, bool via) { shown += via ? 1 : 0; });
    RunFor(50);
    double readyMs = -1;
    QObject::connect(&w, &qm::UcAniGifWidget::loadFinished, [&](bool ok) {
      if (ok) readyMs = MsSince(t);
    });
    ticker.Reset();
    t.start();
    if (async) {
      w.loadFileAsync(QString::fromStdString(file));
    } else if (!w.loadFile(QString::fromStdString(file))) {
      return 3;
    }
    const double loadMs = MsSince(t);
    const double gapWithLoad = ticker.Gap();
    w.firstPaintEnd = -1;
    w.longestPaint = 0;
    w.paints.clear();
    w.decodedInPaint = 0;
    // The read and parse of an asynchronous load happen while "playing".
    if (!async) ticker.Reset();
    RunFor(playMs);
    if (async) {
      if (readyMs < 0) return 3;
      out["ready_ms"] = readyMs;
    }
    out["first_frame_ms"] = w.firstPaintEnd;
    out["load_call_ms"] = loadMs;
    out["busy_max_ms"] = ticker.Gap();
    out["busy_max_with_load_ms"] = std::max(gapWithLoad, ticker.Gap());
    out["paint_max_ms"] = w.longestPaint;
    if (!w.paints.empty()) {
      std::vector<double> p = w.paints;
      std::sort(p.begin(), p.end());
      out["paint_median_ms"] = p[p.size() / 2];
    }
    out["paints_decoding"] = w.decodedInPaint;
    out["on_demand"] = w.control().FramesOnDemand() ? 1 : 0;
    out["frames"] = w.frameCount();
  } else {
    QLabel label;
    label.resize(1920, 1080);
    label.show();
    RunFor(50);
    ticker.Reset();
    t.start();
    QMovie movie(QString::fromStdString(file));
    QObject::connect(&movie, &QMovie::frameChanged, [&](int) {
      if (shown++ == 0) out["first_frame_ms"] = MsSince(t);
    });
    label.setMovie(&movie);
    movie.start();
    const double loadMs = MsSince(t);
    const double gapWithLoad = ticker.Gap();
    out["load_call_ms"] = loadMs;
    ticker.Reset();
    RunFor(playMs);
    out["busy_max_ms"] = ticker.Gap();
    out["busy_max_with_load_ms"] = std::max(gapWithLoad, ticker.Gap());
    out["frames"] = movie.frameCount();
  }
  out["shown"] = shown;
  out["peak_rss_mb"] = static_cast<double>(PeakRssKb()) / 1024.0;
  for (const auto& [k, v] : out) std::printf("%s %.3f\n", k.c_str(), v);
  return 0;
}

int ChildDuration(const std::string& file, bool peer, int frames) {
  std::vector<double> at;
  QElapsedTimer t;
  t.start();
  auto note = [&] {
    if (static_cast<int>(at.size()) <= frames) at.push_back(MsSince(t));
    if (static_cast<int>(at.size()) > frames) qApp->quit();
  };
  std::unique_ptr<qm::UcAniGifWidget> w;
  std::unique_ptr<QLabel> label;
  std::unique_ptr<QMovie> movie;
  if (!peer) {
    w = std::make_unique<qm::UcAniGifWidget>();
    w->resize(1920, 1080);
    w->setMinFrameDelay(10);
    w->show();
    QObject::connect(w.get(), &qm::UcAniGifWidget::frameChanged, [&](int, bool via) {
      if (via) note();
    });
    if (!w->loadFile(QString::fromStdString(file))) return 3;
  } else {
    label = std::make_unique<QLabel>();
    label->resize(1920, 1080);
    label->setScaledContents(true);
    label->show();
    movie = std::make_unique<QMovie>(QString::fromStdString(file));
    QObject::connect(movie.get(), &QMovie::frameChanged, [&](int) { note(); });
    label->setMovie(movie.get());
    movie->start();
  }
  QTimer::singleShot(60000, qApp, &QCoreApplication::quit);
  qApp->exec();
  if (static_cast<int>(at.size()) <= frames) return 4;
  double sum = 0, worst = 0, best = 1e9;
  for (int k = 1; k <= frames; ++k) {
    const double d = at[static_cast<size_t>(k)] - at[static_cast<size_t>(k - 1)];
    sum += d;
    worst = std::max(worst, d);
    best = std::min(best, d);
  }
  std::printf("mean_ms %.3f\nworst_ms %.3f\nbest_ms %.3f\n", sum / frames, worst, best);
  return 0;
}

// ---- Parent -------------------------------------------------------------------------

// Runs this program again with `args`; the child's "name value" lines.
bool RunChild(const std::vector<std::string>& args, std::map<std::string, double>& values) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> all = {"/proc/self/exe"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return false;
  }
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::istringstream in(text);
  std::string name;
  double value = 0;
  while (in >> name >> value) values[name] = value;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_LoadAndPlay(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  // 0: the control's blocking loadFile, 1: QMovie, 2: the control's loadFileAsync
  const int who = static_cast<int>(state.range(1));
  const bool peer = who == 1;
  const std::string file = GifFile(std::to_string(frames), 1920, 1080, frames, 24, 4);
  std::map<std::string, double> v;
  for (auto _ : state) {
    v.clear();
    if (!RunChild({"--play", file, peer ? "qmovie" : who == 2 ? "control-async" : "control", "4000"}, v)) {
      state.SkipWithError("the child failed");
      return;
    }
  }
  for (const auto& [k, x] : v) state.counters[k] = x;
  state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(file)) / (1 << 20);
  state.SetLabel(peer ? "QMovie + QLabel" : who == 2 ? "ucAniGIF widget, loadFileAsync" : "ucAniGIF widget");
}

void BM_FrameDuration(benchmark::State& state) {
  const int delayMs = static_cast<int>(state.range(0));
  const bool peer = state.range(1) != 0;
  const std::string file = GifFile("d" + std::to_string(delayMs), 480, 270, 8, 8, static_cast<uint16_t>(delayMs / 10));
  std::map<std::string, double> v;
  for (auto _ : state) {
    v.clear();
    if (!RunChild({"--duration", file, peer ? "qmovie" : "control", "200"}, v)) {
      state.SkipWithError("the child failed");
      return;
    }
  }
  for (const auto& [k, x] : v) state.counters[k] = x;
  state.counters["delay_ms"] = delayMs;
  state.SetLabel(peer ? "QMovie + QLabel" : "ucAniGIF widget");
}

// ---- The control alone ------------------------------------------------------------

double MsBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// A run-mode control on a headless surface of the screen's size, with a
// window as the widget has.
struct Headless {
  qm::test::TestSurface surface{1920, 1080};
  std::unique_ptr<qm::ucAniGIF> control;
  Headless() {
    surface.SetUserMode(true);
    surface.SetHasWindow(true);
    control = std::make_unique<qm::ucAniGIF>(surface);
    control->UserControl_Show();
  }
};

void BM_LoadCall(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  const std::string file = GifFile(std::to_string(frames), 1920, 1080, frames, 24, 4);
  using Clock = std::chrono::steady_clock;
  double readMs = 0, parseMs = 0, loadMs = 0, worstMs = 0, finishMs = 0;
  for (auto _ : state) {
    // The parts, each on its own.
    const Clock::time_point t0 = Clock::now();
    qm::gif::GifData g;
    if (qm::gif::ReadWholeFile(file, g.GifBytes) != qm::gif::FileReadStatus::Ok) {
      state.SkipWithError("the file did not read");
      return;
    }
    const Clock::time_point t1 = Clock::now();
    const int32_t n = qm::gif::ReadGifFile(g);
    const Clock::time_point t2 = Clock::now();
    benchmark::DoNotOptimize(n);
    g = qm::gif::GifData{};
    // The whole call, as a host makes it.
    Headless h;
    const Clock::time_point t3 = Clock::now();
    if (!h.control->LoadAnimatedGIF_File(file)) {
      state.SkipWithError("the control refused the file");
      return;
    }
    const Clock::time_point t4 = Clock::now();
    // What is left on the UI thread when the read and the parse are done
    // elsewhere (loadFileAsync).
    std::vector<uint8_t> bytes;
    if (qm::gif::ReadWholeFile(file, bytes) != qm::gif::FileReadStatus::Ok) {
      state.SkipWithError("the file did not read");
      return;
    }
    qm::ucAniGIF::ParsedGif parsed = qm::ucAniGIF::ParseGifStream(std::move(bytes));
    Headless h2;
    const Clock::time_point t5 = Clock::now();
    if (h2.control->LoadParsedGif(std::move(parsed)) == 0) {
      state.SkipWithError("the control refused the parsed stream");
      return;
    }
    const Clock::time_point t6 = Clock::now();
    finishMs += MsBetween(t5, t6);
    state.SetIterationTime(MsBetween(t3, t4) / 1000.0);
    readMs += MsBetween(t0, t1);
    parseMs += MsBetween(t1, t2);
    loadMs += MsBetween(t3, t4);
    worstMs = std::max(worstMs, MsBetween(t3, t4));
  }
  const double k = static_cast<double>(state.iterations());
  state.counters["read_ms"] = readMs / k;
  state.counters["parse_ms"] = parseMs / k;
  state.counters["load_call_ms"] = loadMs / k;
  state.counters["load_call_worst_ms"] = worstMs;
  state.counters["finish_parsed_ms"] = finishMs / k;
}

// One 1920x1080 frame decoded to indices: the work of the load call's first
// frame and of each frame decoded ahead.
void BM_DecodeFrame(benchmark::State& state) {
  const std::string file = GifFile("240", 1920, 1080, 240, 24, 4);
  qm::gif::GifData g;
  if (qm::gif::ReadWholeFile(file, g.GifBytes) != qm::gif::FileReadStatus::Ok || qm::gif::ReadGifFile(g) < 2) {
    state.SkipWithError("the file did not parse");
    return;
  }
  std::vector<uint8_t> frameGif;
  std::vector<uint8_t> pixels(1920u * 1080u);
  if (!qm::render::PrepareFrameStream(g, frameGif)) return;
  int32_t i = 0;
  for (auto _ : state) {
    i = i % 24 + 1;
    const size_t n = qm::render::AssembleFrameStream(g, i, frameGif);
    if (!qm::gif::DecodeFirstImageInto(frameGif.data(), n, pixels.data(), 1920, 1920, 1080)) {
      state.SkipWithError("a frame did not decode");
      return;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}

void BM_PaintChangedFrame(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  const std::string file = GifFile(std::to_string(frames), 1920, 1080, frames, 24, 4);
  Headless h;
  std::unique_ptr<qm::render::Surface> target = qm::render::Surface::Create(1920, 1080, 32, true);
  if (!target || !h.control->LoadAnimatedGIF_File(file)) {
    state.SkipWithError("the control refused the file");
    return;
  }
  using Clock = std::chrono::steady_clock;
  const qm::render::PresentRect whole{0, 0, 1920, 1080};
  double worst = 0;
  int32_t last = 0;
  for (auto _ : state) {
    // Play on to the next frame; the prefetch decodes it and the next ones
    // on the timers, as it does between the widget's paints.
    while (h.control->CurrentFrame() == last) h.surface.Pump().Advance(1);
    h.surface.Pump().Advance(30);
    last = h.control->CurrentFrame();
    const Clock::time_point t0 = Clock::now();
    h.control->UserControl_PaintDeferred(*target, whole);
    const double ms = MsBetween(t0, Clock::now());
    state.SetIterationTime(ms / 1000.0);
    worst = std::max(worst, ms);
    benchmark::DoNotOptimize(target->Bits());
  }
  state.counters["paint_worst_ms"] = worst;
  state.counters["on_demand"] = h.control->FramesOnDemand() ? 1 : 0;
}

}  // namespace

BENCHMARK(BM_LoadCall)->Arg(240)->Arg(1000)->Arg(3000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintChangedFrame)->Arg(240)->Arg(3000)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndPlay)
    ->ArgsProduct({{240, 1000, 3000}, {0, 2, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FrameDuration)
    ->ArgsProduct({{20, 100}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  if (argc >= 5 && (std::strcmp(argv[1], "--play") == 0 || std::strcmp(argv[1], "--duration") == 0)) {
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qargc = 1;
    char* qargv[] = {argv[0], nullptr};
    QApplication app(qargc, qargv);
    const bool peer = std::strcmp(argv[3], "qmovie") == 0;
    const bool async = std::strcmp(argv[3], "control-async") == 0;
    const int n = std::atoi(argv[4]);
    return std::strcmp(argv[1], "--play") == 0 ? ChildPlay(argv[2], peer, async, n) : ChildDuration(argv[2], peer, n);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
