// The checks behind the control, bag and palette fuzz targets, as functions
// that a test can run on saved inputs too. Each returns an empty string when
// every check held, otherwise the check that failed. A crash or a sanitizer
// report is a failure of its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "control/frame_store.h"
#include "control/ucanigif.h"
#include "gif/parser.h"
#include "gif/picture_decoder.h"
#include "host/error.h"
#include "host/property_bag.h"
#include "host/qt/bag_codec.h"
#include "render/compose_plan.h"
#include "render/frame_stream.h"
#include "render/present_cache.h"
#include "render/surface.h"
#include "tests/support/gif_builder.h"
#include "tests/support/testhost/test_surface.h"

#define QM_HARNESS_CHECK(cond)                  \
  do {                                          \
    if (!(cond)) return "check failed: " #cond; \
  } while (0)

namespace qm::harness {

// ---- Control: any bytes as a GIF through the whole control ------------
//
// Input: 7 setting bytes, then the GIF stream.
//   0  stretch mode (low 3 bits, mod 5), AutoSize (0x08), mirror style (bits 4..5)
//   1  offset x (signed), 2  offset y (signed)
//   3  surface width - 1, 4  surface height - 1 (pixels, 1..256)
//   5  back style (bit 0), stepped delay (bits 1..7, x 10 ms)
//   6  budgets, each 0 for the default, the rest in proportion to what this
//      GIF needs, so that small pictures reach the paths of large ones:
//      bits 0..2  frame-store budget: k/8 of the strip of every frame
//      bits 3..4  memory budget: 7/8, 1/2 or 1/4 of strip, composition and target
//      bits 5..6  present cache: off, about one presented frame, about four
//      bit 7      frames 2..N built in the background, one per turn

inline constexpr size_t kSettingBytes = 7;
// Frames painted one by one; the rest are reached by the timer run.
inline constexpr int32_t kMaxPaintedFrames = 48;
// Strip and composition bytes of a GIF worth loading, and worth painting
// frame by frame (larger ones are painted once).
inline constexpr int64_t kMaxLoadBytes = int64_t{1} << 20;
inline constexpr int64_t kMaxPaintBytes = int64_t{256} << 10;
// Pixels painted (target or composition, the larger), and frame pixels
// snapshot, per input: a large picture is painted or written a few times, a
// small one often.
// Repeating the same work on large surfaces reaches no new code.
inline constexpr int64_t kMaxPaintedPixels = int64_t{1} << 16;
inline constexpr int64_t kMaxSnapshotPixels = int64_t{1} << 15;

// The snapshot of frame k must decode to exactly the indices the strip
// holds for it (when its pixels are in the strip: frames decoded on demand
// may be held by no slot).
inline std::string CheckSnapshot(const qm::ucAniGIF& c, int32_t k) {
  const qm::ucAniGIFState& s = c.State();
  const std::vector<uint8_t> gif = c.SnapshotGifBytes(k);
  if (gif.empty()) return {};
  qm::PicturePtr pic = qm::gif::PictureFromBytes(gif.data(), gif.size());
  QM_HARNESS_CHECK(pic != nullptr);
  const qm::gif::FrameInfo& f = s.g.Frames[k];
  QM_HARNESS_CHECK(pic->width == f.Width && pic->height == f.Height);
  int32_t column = f.BlockPos;
  if (const qm::FrameStore* store = c.Pixels().Store()) {
    const int32_t slot = store->SlotOf(k);
    if (slot < 0) return {};
    column = store->Column(slot);
  }
  const qm::render::Surface& strip = *c.Pixels().Strip();
  for (int32_t y = 0; y < f.Height; ++y) {
    const uint8_t* row = strip.Line(y) + column;
    const uint8_t* got = pic->indices.data() + static_cast<size_t>(y) * static_cast<size_t>(f.Width);
    QM_HARNESS_CHECK(std::memcmp(row, got, static_cast<size_t>(f.Width)) == 0);
  }
  return {};
}

// The budgets byte 6 asks for, for a GIF whose strip takes stripBytes and
// whose composition takes compositeBytes, shown on a target of targetBytes.
inline qm::ucAniGIFMemorySettings BudgetsFor(uint8_t b, int64_t stripBytes, int64_t compositeBytes,
                                             int64_t targetBytes) {
  qm::ucAniGIFMemorySettings m;
  if (const int k = b & 7; k != 0) m.frameStoreBudget = std::max<int64_t>(1, stripBytes * k / 8);
  const int64_t need = stripBytes + compositeBytes + targetBytes;
  switch ((b >> 3) & 3) {
    case 1:
      m.memoryBudget = need / 8 * 7;
      break;
    case 2:
      m.memoryBudget = need / 2;
      break;
    case 3:
      m.memoryBudget = need / 4;
      break;
    default:
      break;
  }
  if (b & 0x80) m.buildSliceMicros = 0;
  return m;
}

inline size_t PresentBudgetFor(uint8_t b, int64_t targetBytes) {
  switch ((b >> 5) & 3) {
    case 1:
      return 0;
    case 2:
      return static_cast<size_t>(targetBytes + targetBytes / 2);
    case 3:
      return static_cast<size_t>(targetBytes * 4);
    default:
      return qm::render::PresentCache::kDefaultBudget;
  }
}

inline std::string RunControlInput(const uint8_t* data, size_t size) {
  if (size < kSettingBytes) return {};
  const uint8_t* gifBytes = data + kSettingBytes;
  const size_t gifSize = size - kSettingBytes;

  // Plan the surfaces first. A picture whose composition the raster layer
  // refuses must fail its load; one whose strip of every frame it refuses
  // may load only with its frames decoded on demand. Pictures that fit but
  // are very large are left out, as they only slow the search down (the
  // limits have tests).
  qm::gif::GifData probe;
  probe.GifBytes.assign(gifBytes, gifBytes + gifSize);
  const int32_t parsed = qm::gif::ReadGifFile(probe);
  const qm::render::ComposePlan plan = qm::render::PlanComposition(probe, true);
  const int64_t stripBytes = plan.stripWidth * plan.stripHeight;
  const int64_t compositeBytes =
      plan.composite ? int64_t{probe.Info.GifWidth} * std::max(probe.Info.GifHeight, 0) * 3 : 0;
  const int64_t limit = static_cast<int64_t>(qm::render::kMaxSurfaceBytes);
  const bool stripRefused = parsed > 0 && stripBytes > limit;
  const bool refused = parsed > 0 && compositeBytes > limit;
  if (!refused && !stripRefused && stripBytes + compositeBytes > kMaxLoadBytes) return {};
  const bool cheap = stripBytes + compositeBytes <= kMaxPaintBytes;

  qm::test::TestSurface surface(1 + data[3], 1 + data[4]);
  surface.SetUserMode(true);
  auto control = std::make_unique<qm::ucAniGIF>(surface);
  qm::ucAniGIF& c = *control;
  const bool background = (data[6] & 0x80) != 0;
  c.SetDelayAnimation(background ? 1 : 0);
  c.SetStretch((data[0] & 7) % 5);
  c.SetAutoSize((data[0] & 8) != 0);
  c.SetMirrored((data[0] >> 4) & 3);
  c.SetOffsetX(static_cast<int8_t>(data[1]));
  c.SetOffsetY(static_cast<int8_t>(data[2]));
  c.SetBackStyle(data[5] & 1);
  c.SetSteppedDelay((data[5] >> 1) * 10);
  const int64_t targetBytes = int64_t{4} * (1 + data[3]) * (1 + data[4]);
  c.SetMemorySettings(BudgetsFor(data[6], stripBytes, compositeBytes, targetBytes));
  c.SetPresentCacheBudget(PresentBudgetFor(data[6], targetBytes));

  qm::ByteArrayArg arg;
  arg.extents = {static_cast<int64_t>(gifSize)};
  arg.storage.assign(gifBytes, gifBytes + gifSize);
  const bool loaded = c.LoadAnimatedGIF_Array(arg);
  if (!loaded) {
    QM_HARNESS_CHECK(c.CurrentFrame() == 0 && c.FrameCount() == 0);
    return {};
  }
  QM_HARNESS_CHECK(!refused);
  QM_HARNESS_CHECK(parsed > 0);
  QM_HARNESS_CHECK(c.FrameCount() >= 1 && c.FrameCount() <= parsed);
  if (stripRefused) {
    QM_HARNESS_CHECK(c.FramesOnDemand());
  } else if ((data[6] & 0x1F) == 0) {
    // The default budgets hold every other GIF the search loads in one strip.
    QM_HARNESS_CHECK(!c.FramesOnDemand());
  }

  // The paint target clips what lies beyond it, as a window on a screen does;
  // AutoSize may have shrunk the control to nothing.
  auto target = qm::render::Surface::Create(std::clamp(surface.InnerWidth(), 1, 512),
                                            std::clamp(surface.InnerHeight(), 1, 512), 32, true);
  QM_HARNESS_CHECK(target != nullptr);
  // A paint reads the whole composition when it shrinks it.
  const int64_t paintPixels = std::max(int64_t{target->Width()} * target->Height(),
                                       int64_t{c.State().g.Info.GifWidth} * std::max(c.State().g.Info.GifHeight, 1));
  int64_t painted = 0;
  int64_t snapshot = 0;
  // Paints while the input's share of painting lasts; frame 1 always.
  auto paint = [&] {
    if (painted > 0 && painted + paintPixels > kMaxPaintedPixels) return;
    painted += paintPixels;
    c.UserControl_Paint(*target);
  };
  auto check = [&](int32_t k) -> std::string {
    const int64_t pixels = int64_t{c.State().g.Frames[k].Width} * c.State().g.Frames[k].Height;
    if (snapshot > 0 && snapshot + pixels > kMaxSnapshotPixels) return {};
    snapshot += std::max<int64_t>(pixels, 1);
    return CheckSnapshot(c, k);
  };
  c.SetAction(0);
  QM_HARNESS_CHECK(c.CurrentFrame() == 1);
  // Twice: the present cache keeps a frame on its second request.
  paint();
  paint();
  if (std::string e = check(1); !e.empty()) return e;
  if (cheap) {
    const int32_t last = std::min(c.FrameCount(), kMaxPaintedFrames);
    for (int32_t k = 2; k <= last; ++k) {
      c.SetAction(3);
      QM_HARNESS_CHECK(c.CurrentFrame() == k);
      paint();
      if (std::string e = check(k); !e.empty()) return e;
    }
    // A little of the animation, painting on refreshes; midway the back
    // colour changes, so that what the present cache holds belongs to
    // another epoch and makes room for frame 1, asked for twice again.
    surface.SetOnRefresh(paint);
    c.SetAction(4);
    surface.Pump().Advance(100);
    c.SetBackColor(c.BackColor() == 0x00102030u ? 0x00302010u : 0x00102030u);
    c.SetAction(0);
    paint();
    c.SetAction(4);
    surface.Pump().Advance(100);
    QM_HARNESS_CHECK(c.CurrentFrame() >= 1 && c.CurrentFrame() <= c.FrameCount());
    surface.SetOnRefresh(nullptr);
  }
  control.reset();
  QM_HARNESS_CHECK(surface.Pump().ArmedCount() == 0);
  return {};
}

// ---- Decode: every frame decoded every way must agree -----------------
//
// Input: a GIF stream. Each frame's one-frame stream is decoded whole with
// the clean-LZW path on and off, row by row in slices of 1..17 rows (from
// the input's length) both ways, and cut to a smaller buffer; all must
// accept or refuse alike and agree on every index. Then the GIF is loaded
// twice, into the strip of every frame and kept compressed in 1..4 slots
// with frames decoded on demand: every frame's snapshot and painted pixels
// must be the same, and the strip must hold what the decoder gave.

// Frame pixels decoded per input, and the size a GIF may take to be loaded
// and painted as well.
inline constexpr int64_t kMaxDiffPixels = int64_t{1} << 20;
inline constexpr int64_t kMaxDiffLoadBytes = int64_t{256} << 10;
inline constexpr int32_t kMaxDiffFrames = 32;

// Frame i as the control decodes it: ok, and w x h indices.
struct DecodedFrame {
  bool ok = false;
  std::vector<uint8_t> indices;
};

// Restores the clean-LZW switch however the check ends.
struct CleanLzwScope {
  const bool was = qm::gif::CleanLzwEnabled();
  ~CleanLzwScope() { qm::gif::SetCleanLzw(was); }
};

inline bool DecodeInSlices(const std::vector<uint8_t>& stream, size_t length, std::vector<uint8_t>& out, int w, int h,
                           int rows) {
  qm::gif::ImageRowDecoder d;
  if (!d.Open(stream.data(), length, out.data(), w, w, h)) return false;
  for (;;) {
    const qm::gif::ImageRowDecoder::Status st = d.Decode(rows);
    if (st == qm::gif::ImageRowDecoder::Status::Done) return true;
    if (st == qm::gif::ImageRowDecoder::Status::Failed) return false;
  }
}

inline std::string RunDecodeDiffInput(const uint8_t* data, size_t size) {
  CleanLzwScope scope;
  qm::gif::GifData g;
  g.GifBytes.assign(data, data + size);
  const int32_t n = qm::gif::ReadGifFile(g);
  if (n < 1) return {};
  int64_t pixels = 0;
  for (int32_t i = 1; i <= n; ++i) pixels += int64_t{g.Frames[i].Width} * g.Frames[i].Height;
  if (pixels > kMaxDiffPixels) return {};
  std::vector<uint8_t> stream;
  if (!qm::render::PrepareFrameStream(g, stream)) return {};
  const int rows = 1 + static_cast<int>(size % 17);

  std::vector<DecodedFrame> frames(static_cast<size_t>(n) + 1);
  for (int32_t i = 1; i <= n; ++i) {
    const qm::gif::FrameInfo& f = g.Frames[i];
    const size_t length = qm::render::AssembleFrameStream(g, i, stream);
    if (length == 0 || f.Width < 1 || f.Height < 1) continue;
    const int w = f.Width;
    const int h = f.Height;
    const size_t area = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::vector<uint8_t> whole[2];
    bool ok[2] = {false, false};
    for (int clean = 0; clean < 2; ++clean) {
      qm::gif::SetCleanLzw(clean == 1);
      whole[clean].assign(area, 0);
      ok[clean] = qm::gif::DecodeFirstImageInto(stream.data(), length, whole[clean].data(), w, w, h);
      std::vector<uint8_t> sliced(area, 0);
      const bool slicedOk = DecodeInSlices(stream, length, sliced, w, h, rows);
      if (slicedOk != ok[clean]) return "row decoder accepts differently, frame " + std::to_string(i);
      if (ok[clean] && sliced != whole[clean]) return "row decoder differs, frame " + std::to_string(i);
      qm::PicturePtr pic = qm::gif::PictureFromBytes(stream.data(), length);
      if ((pic != nullptr) != ok[clean]) return "picture decoder accepts differently, frame " + std::to_string(i);
      if (pic && (pic->width != w || pic->height != h || pic->indices != whole[clean]))
        return "picture decoder differs, frame " + std::to_string(i);
    }
    if (ok[0] != ok[1]) return "clean LZW accepts differently, frame " + std::to_string(i);
    if (ok[1] && whole[0] != whole[1]) return "clean LZW differs, frame " + std::to_string(i);
    if (ok[1]) {
      // Cut to a smaller buffer: the rows and columns it holds, unchanged beyond.
      const int cw = std::max(1, w - rows % 3);
      const int ch = std::max(1, h - rows % 4);
      std::vector<uint8_t> cut(static_cast<size_t>(cw + 1) * static_cast<size_t>(ch), 0xA5);
      QM_HARNESS_CHECK(qm::gif::DecodeFirstImageInto(stream.data(), length, cut.data(), cw + 1, cw, ch));
      for (int y = 0; y < ch; ++y) {
        const uint8_t* got = cut.data() + static_cast<size_t>(y) * static_cast<size_t>(cw + 1);
        QM_HARNESS_CHECK(std::memcmp(got, whole[1].data() + static_cast<size_t>(y) * static_cast<size_t>(w),
                                     static_cast<size_t>(cw)) == 0);
        QM_HARNESS_CHECK(got[cw] == 0xA5);
      }
    }
    frames[static_cast<size_t>(i)] = DecodedFrame{ok[1], std::move(whole[1])};
  }
  qm::gif::SetCleanLzw(true);

  // The strip of every frame against frames on demand.
  const qm::render::ComposePlan plan = qm::render::PlanComposition(g, true);
  const int64_t compositeBytes = plan.composite ? int64_t{g.Info.GifWidth} * std::max(g.Info.GifHeight, 0) * 3 : 0;
  if (n < 2 || n > kMaxDiffFrames || plan.stripWidth * plan.stripHeight + compositeBytes > kMaxDiffLoadBytes) return {};
  int64_t slotWidth = 0;
  for (int32_t i = 1; i <= n; ++i) slotWidth = std::max<int64_t>(slotWidth, g.Frames[i].Width);
  const int slotCount = 1 + static_cast<int>(size / 17 % 4);
  const int32_t side = 1 + static_cast<int32_t>(size % 40);
  qm::test::TestSurface stripSurface(side, side);
  qm::test::TestSurface storeSurface(side, side);
  stripSurface.SetUserMode(true);
  storeSurface.SetUserMode(true);
  qm::ucAniGIF strip(stripSurface);
  qm::ucAniGIF store(storeSurface);
  qm::ucAniGIFMemorySettings budgets;
  budgets.frameStoreBudget =
      static_cast<int64_t>(qm::render::BytesPerRow(8, static_cast<int>(slotCount * slotWidth))) * plan.stripHeight;
  store.SetMemorySettings(budgets);
  for (qm::ucAniGIF* c : {&strip, &store}) {
    c->SetDelayAnimation(0);
    c->SetStretch(static_cast<int32_t>(size % 5));
  }
  qm::ByteArrayArg arg;
  arg.extents = {static_cast<int64_t>(size)};
  arg.storage.assign(data, data + size);
  const bool loaded = strip.LoadAnimatedGIF_Array(arg);
  QM_HARNESS_CHECK(store.LoadAnimatedGIF_Array(arg) == loaded);
  if (!loaded) return {};
  QM_HARNESS_CHECK(strip.FrameCount() == store.FrameCount());
  QM_HARNESS_CHECK(!strip.FramesOnDemand());
  if (!store.FramesOnDemand()) return {};  // a strip that fits in the slots
  auto a = qm::render::Surface::Create(side, side, 32, true);
  auto b = qm::render::Surface::Create(side, side, 32, true);
  QM_HARNESS_CHECK(a && b);
  for (int32_t k = 1; k <= strip.FrameCount(); ++k) {
    const std::vector<uint8_t> snap = strip.SnapshotGifBytes(k);
    if (store.SnapshotGifBytes(k) != snap) return "snapshot on demand differs, frame " + std::to_string(k);
    // The strip holds what the decoder gave, index 0 throughout where it refused.
    const DecodedFrame& d = frames[static_cast<size_t>(k)];
    qm::PicturePtr pic = snap.empty() ? nullptr : qm::gif::PictureFromBytes(snap.data(), snap.size());
    if (pic && !d.indices.empty()) {
      if (d.ok && pic->indices != d.indices) return "strip differs from the decoder, frame " + std::to_string(k);
      if (!d.ok && std::any_of(pic->indices.begin(), pic->indices.end(), [](uint8_t v) { return v != 0; }))
        return "refused frame not index 0, frame " + std::to_string(k);
    }
    QM_HARNESS_CHECK(strip.PaintFrame(k, *a) == store.PaintFrame(k, *b));
    if (std::memcmp(a->Bits(), b->Bits(), a->SizeBytes()) != 0)
      return "painted frame on demand differs, frame " + std::to_string(k);
  }
  return {};
}

// ---- Bag: any bytes as a saved control ---------------------------------
//
// Input: a mode byte, then
//   even mode: the bytes of a saved bag (host/qt/bag_codec.h);
//   odd mode:  (key, type, value) records, see ReadFields.
// Bit 1 of the mode byte reads in design mode, where the GIF bytes are kept.
// A control that read its bag without error saves a bag that reads back to
// the same save.

// Saved keys in several letter cases, and one the control never reads.
inline constexpr const char* kKeys[] = {"GIF",       "Delay",        "Stretch", "Loops",   "DelayLoad", "Mirror",
                                        "MouseIcon", "MousePointer", "Enabled", "OffsetX", "OffsetY",   "BkgFill",
                                        "BkgUsed",   "StepDelay",    "gif",     "STRETCH", "loops",     "Unrelated"};

struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  bool Has(size_t n) const { return static_cast<size_t>(end - p) >= n; }
  uint8_t Byte() { return Has(1) ? *p++ : 0; }
  template <class T>
  T Raw() {
    T v{};
    if (Has(sizeof v)) {
      std::memcpy(&v, p, sizeof v);
      p += sizeof v;
    }
    return v;
  }
  std::vector<uint8_t> Bytes(size_t n) {
    n = std::min(n, static_cast<size_t>(end - p));
    std::vector<uint8_t> v(p, p + n);
    p += n;
    return v;
  }
};

// Records of: key byte, type byte (0 empty, 1 int16, 2 int32, 3 bool,
// 4 double as raw bits, 5 text: length byte + characters, 6 picture: 16-bit
// length + image bytes (0: no picture), 7 bytes: signed lower bound byte +
// 16-bit length + bytes).
inline qm::PropertyBag ReadFields(Reader r) {
  qm::PropertyBag bag;
  while (r.Has(2)) {
    const char* key = kKeys[r.Byte() % (sizeof kKeys / sizeof kKeys[0])];
    qm::PropertyValue v;
    switch (r.Byte() % 8) {
      case 0:
        v = qm::EmptyValue{};
        break;
      case 1:
        v = r.Raw<int16_t>();
        break;
      case 2:
        v = r.Raw<int32_t>();
        break;
      case 3:
        v = (r.Byte() & 1) != 0;
        break;
      case 4:
        v = r.Raw<double>();
        break;
      case 5: {
        const std::vector<uint8_t> t = r.Bytes(r.Byte());
        v = std::string(t.begin(), t.end());
        break;
      }
      case 6: {
        const uint16_t n = r.Raw<uint16_t>();
        if (n == 0) {
          v = qm::PicturePtr{};
        } else {
          auto pic = std::make_shared<qm::Picture>();
          pic->imageBytes = r.Bytes(n);
          v = qm::PicturePtr(std::move(pic));
        }
        break;
      }
      default: {
        qm::ByteArray a;
        a.lowerBound = static_cast<int8_t>(r.Byte());
        a.bytes = r.Bytes(r.Raw<uint16_t>());
        v = std::move(a);
        break;
      }
    }
    bag.Write(key, v, std::nullopt);
  }
  return bag;
}

// Reads the bag into a control: 1 read, 0 refused with one of the
// control's numbered errors, -1 refused with any other number.
inline int ReadInto(qm::ucAniGIF& c, const qm::PropertyBag& bag) {
  try {
    c.UserControl_ReadProperties(bag);
    return 1;
  } catch (const qm::ControlError& e) {
    return e.number() == 6 || e.number() == 9 || e.number() == 13 ? 0 : -1;
  }
}

// A saved GIF whose surfaces would take more than a few MiB only slows the
// search down; the limits have tests of their own.
inline bool TooCostly(const qm::PropertyBag& bag) {
  qm::ByteArray bytes;
  try {
    bytes = qm::ToBytes(bag.Read("GIF", qm::ByteArray{}));
  } catch (const qm::ControlError&) {
    return false;
  }
  qm::gif::GifData g;
  g.GifBytes = std::move(bytes.bytes);
  if (qm::gif::ReadGifFile(g) == 0) return false;
  const qm::render::ComposePlan plan = qm::render::PlanComposition(g, true);
  const int64_t composite = plan.composite ? int64_t{g.Info.GifWidth} * std::max(g.Info.GifHeight, 0) * 3 : 0;
  return plan.stripWidth * plan.stripHeight + composite > (int64_t{4} << 20);
}

// The entries of two saved bags that differ, as text.
inline std::string DescribeBagChange(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::optional<qm::PropertyBag> x = qm::DeserializeBag(a.data(), a.size(), nullptr);
  std::optional<qm::PropertyBag> y = qm::DeserializeBag(b.data(), b.size(), nullptr);
  if (!x || !y) return "unreadable";
  auto show = [](const qm::PropertyValue& v) -> std::string {
    if (const auto* p = std::get_if<int16_t>(&v)) return std::to_string(*p);
    if (const auto* p = std::get_if<int32_t>(&v)) return std::to_string(*p);
    if (const auto* p = std::get_if<bool>(&v)) return *p ? "true" : "false";
    if (const auto* p = std::get_if<qm::ByteArray>(&v)) return std::to_string(p->bytes.size()) + " bytes";
    if (const auto* p = std::get_if<qm::PicturePtr>(&v)) return *p ? "picture" : "no picture";
    return "value";
  };
  std::string out;
  for (const auto& e : x->Entries()) {
    const qm::PropertyValue none = qm::EmptyValue{};
    const qm::PropertyValue w = y->Read(e.name, none);
    if (!qm::SameValue(e.value, w)) out += e.name + " " + show(e.value) + " -> " + show(w) + "; ";
  }
  for (const auto& e : y->Entries())
    if (!x->Contains(e.name)) out += e.name + " (new) " + show(e.value) + "; ";
  return out.empty() ? "same entries, other bytes" : out;
}

inline std::vector<uint8_t> Save(const qm::ucAniGIF& c) {
  qm::PropertyBag out;
  c.UserControl_WriteProperties(out);
  return qm::SerializeBag(out);
}

inline std::string RunBagInput(const uint8_t* data, size_t size) {
  if (size < 1) return {};
  const uint8_t mode = data[0];
  qm::PropertyBag bag;
  if (mode & 1) {
    bag = ReadFields(Reader{data + 1, data + size});
  } else {
    std::string error;
    std::optional<qm::PropertyBag> parsed = qm::DeserializeBag(data + 1, size - 1, &error);
    if (!parsed) {
      QM_HARNESS_CHECK(!error.empty());
      return {};
    }
    bag = std::move(*parsed);
  }

  if (TooCostly(bag)) return {};
  const bool design = (mode & 2) != 0;
  qm::test::TestSurface surface(40, 30);
  surface.SetUserMode(!design);
  auto c = std::make_unique<qm::ucAniGIF>(surface);
  const int read = ReadInto(*c, bag);
  QM_HARNESS_CHECK(read >= 0);
  if (read == 0) return {};
  QM_HARNESS_CHECK(c->CurrentFrame() >= 0 && c->CurrentFrame() <= c->FrameCount());
  surface.Pump().Advance(100);

  // Saved and read back, the control saves the same bag again.
  const std::vector<uint8_t> first = Save(*c);
  std::string error;
  std::optional<qm::PropertyBag> again = qm::DeserializeBag(first.data(), first.size(), &error);
  QM_HARNESS_CHECK(again.has_value());
  if (design) {
    qm::test::TestSurface surface2(40, 30);
    surface2.SetUserMode(false);
    qm::ucAniGIF c2(surface2);
    QM_HARNESS_CHECK(ReadInto(c2, *again) == 1);
    const std::vector<uint8_t> second = Save(c2);
    if (second != first) return "saved again differently: " + DescribeBagChange(first, second);
  }
  c.reset();
  QM_HARNESS_CHECK(surface.Pump().ArmedCount() == 0);
  return {};
}

// ---- Palette: the palette methods driven by any bytes ------------------
//
// Input: a byte choosing the GIF and the run mode, then call records:
//   op byte (mod 6), frame index byte (signed), then per op
//   0 GetPalette: lower-bound choice, length byte of the array passed in
//   1 SetPalette: dimensioned bit + lower-bound choice, length byte, seed byte
//   2 CacheColorTables   3 RestoreColorTables(release bit)
//   4 paint and let the timer run (byte x 10 ms)   5 Action (byte mod 6)

inline std::vector<std::vector<uint8_t>> PaletteGifs() {
  using namespace qm::test;
  std::vector<std::vector<uint8_t>> g;
  // Global table of 4, frame 2 with a local table of 8, frame 3 transparent.
  Frame local = SolidFrame(4, 3, 5, Control(2, 3));
  local.image.localTable = Gray(8, 3);
  local.image.indices = Ramp(4, 3, 8);
  g.push_back(MakeGif({SolidFrame(4, 3, 1, Control(1, 2)), local, SolidFrame(2, 2, 3, Control(3, 1, 0))}));
  // Local tables only: frame 0 has no global table to read.
  GifSpec noGlobal;
  noGlobal.globalTable = {};
  Frame a = SolidFrame(3, 3, 1);
  a.image.localTable = Gray(2);
  Frame b = SolidFrame(3, 3, 2, Control(0, 1, 1));
  b.image.localTable = Gray(256, 1);
  noGlobal.frames = {a, b};
  g.push_back(MakeGif(noGlobal));
  // One frame, global table of 256.
  g.push_back(MakeGif({SolidFrame(5, 5, 200)}, Gray(256)));
  return g;
}

inline int32_t LowerBound(uint8_t choice) {
  switch (choice & 7) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return -1;
    case 3:
      return std::numeric_limits<int32_t>::min();
    case 4:
      return std::numeric_limits<int32_t>::max();
    case 5:
      return std::numeric_limits<int32_t>::max() - 3;
    default:
      return static_cast<int8_t>(choice) * 1000;
  }
}

inline std::string RunPaletteInput(const uint8_t* data, size_t size) {
  static const std::vector<std::vector<uint8_t>> gifs = PaletteGifs();
  if (size < 1) return {};
  qm::test::TestSurface surface(12, 9);
  surface.SetUserMode((data[0] & 0x80) == 0);
  auto control = std::make_unique<qm::ucAniGIF>(surface);
  qm::ucAniGIF& c = *control;
  auto target = qm::render::Surface::Create(12, 9, 32, true);
  surface.SetOnRefresh([&] { c.UserControl_Paint(*target); });
  qm::ByteArrayArg arg;
  const std::vector<uint8_t>& gif = gifs[(data[0] & 0x7F) % (gifs.size() + 1) % gifs.size()];
  if ((data[0] & 0x7F) % (gifs.size() + 1) != gifs.size()) {  // the last choice loads nothing
    arg.extents = {static_cast<int64_t>(gif.size())};
    arg.storage = gif;
    QM_HARNESS_CHECK(c.LoadAnimatedGIF_Array(arg));
  }

  size_t at = 1;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  while (at < size) {
    const uint8_t op = next() % 6;
    const int32_t frame = static_cast<int8_t>(next());
    switch (op) {
      case 0: {
        qm::PaletteArray a;
        a.lowerBound = LowerBound(next());
        a.values.assign(next(), 7);
        a.dimensioned = !a.values.empty();
        const qm::PaletteArray before = a;
        try {
          if (c.GetPalette(frame, a)) {
            QM_HARNESS_CHECK(a.dimensioned && a.lowerBound == 0 && !a.values.empty() && a.values.size() <= 256);
          } else {
            QM_HARNESS_CHECK(a.lowerBound == before.lowerBound && a.values == before.values);
          }
        } catch (const qm::ControlError& e) {
          QM_HARNESS_CHECK(e.number() == 9 && frame == 0);
        }
        break;
      }
      case 1: {
        const uint8_t flags = next();
        qm::PaletteArray a;
        a.dimensioned = (flags & 8) == 0;
        a.lowerBound = LowerBound(flags);
        const uint8_t n = next();
        const uint8_t seed = next();
        for (uint32_t k = 0; k < n; ++k) a.values.push_back(static_cast<int32_t>(k * 0x01030507u + seed * 0x9E3779B9u));
        if (c.SetPalette(frame, a)) {
          qm::PaletteArray back;
          bool read = false;
          try {
            read = c.GetPalette(frame, back);
          } catch (const qm::ControlError& e) {
            QM_HARNESS_CHECK(e.number() == 9 && frame == 0);
          }
          if (read) {
            QM_HARNESS_CHECK(back.values.size() <= a.values.size());
            for (size_t k = 0; k < back.values.size(); ++k)
              QM_HARNESS_CHECK(back.values[k] == (a.values[k] & 0x00FFFFFF));
          }
        }
        break;
      }
      case 2:
        c.CacheColorTables();
        break;
      case 3:
        c.RestoreColorTables((frame & 1) != 0);
        break;
      case 4: {
        c.UserControl_Paint(*target);
        surface.Pump().Advance(static_cast<uint64_t>(next()) * 10);
        break;
      }
      default:
        c.SetAction(next() % 6);
        break;
    }
  }
  control.reset();
  QM_HARNESS_CHECK(surface.Pump().ArmedCount() == 0);
  return {};
}

}  // namespace qm::harness
