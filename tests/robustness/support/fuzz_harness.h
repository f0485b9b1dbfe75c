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

#include "control/ucanigif.h"
#include "gif/parser.h"
#include "gif/picture_decoder.h"
#include "host/error.h"
#include "host/property_bag.h"
#include "host/qt/bag_codec.h"
#include "render/compose_plan.h"
#include "render/raster.h"
#include "tests/support/gif_builder.h"
#include "tests/support/testhost/test_surface.h"

#define QM_HARNESS_CHECK(cond)                  \
  do {                                          \
    if (!(cond)) return "check failed: " #cond; \
  } while (0)

namespace qm::harness {

// ---- Control: any bytes as a GIF through the whole control ------------
//
// Input: 6 setting bytes, then the GIF stream.
//   0  stretch mode (low 3 bits, mod 5), AutoSize (0x08), mirror style (bits 4..5)
//   1  offset x (signed), 2  offset y (signed)
//   3  surface width - 1, 4  surface height - 1 (pixels, 1..256)
//   5  back style (bit 0), stepped delay (bits 1..7, x 10 ms)

inline constexpr size_t kSettingBytes = 6;
// Frames painted one by one; the rest are reached by the timer run.
inline constexpr int32_t kMaxPaintedFrames = 48;
// Strip and composition bytes of a GIF worth loading, and worth painting
// frame by frame (larger ones are painted once).
inline constexpr int64_t kMaxLoadBytes = int64_t{1} << 20;
inline constexpr int64_t kMaxPaintBytes = int64_t{256} << 10;

// The snapshot of frame k must decode to exactly the indices in the strip.
inline std::string CheckSnapshot(const qm::ucAniGIF& c, int32_t k) {
  const qm::ucAniGIFState& s = c.State();
  const std::vector<uint8_t> gif = c.SnapshotGifBytes(k);
  if (gif.empty()) return {};
  qm::PicturePtr pic = qm::gif::PictureFromBytes(gif.data(), gif.size());
  QM_HARNESS_CHECK(pic != nullptr);
  const qm::gif::FrameInfo& f = s.g.Frames[k];
  QM_HARNESS_CHECK(pic->width == f.Width && pic->height == f.Height);
  const qm::render::Surface& strip = *s.Strip;
  for (int32_t y = 0; y < f.Height; ++y) {
    const uint8_t* row = strip.Line(y) + f.BlockPos;
    const uint8_t* got = pic->indices.data() + static_cast<size_t>(y) * static_cast<size_t>(f.Width);
    for (int32_t x = 0; x < f.Width; ++x) QM_HARNESS_CHECK(row[x] == got[x]);
  }
  return {};
}
inline std::string RunControlInput(const uint8_t* data, size_t size) {
  if (size < kSettingBytes) return {};
  const uint8_t* gifBytes = data + kSettingBytes;
  const size_t gifSize = size - kSettingBytes;

  // Plan the surfaces first. Pictures whose surfaces the raster layer
  // refuses must fail their load; pictures that fit but are very large are
  // left out, as they only slow the search down (the limits have tests).
  qm::gif::GifData probe;
  probe.GifBytes.assign(gifBytes, gifBytes + gifSize);
  const int32_t parsed = qm::gif::ReadGifFile(probe);
  const qm::render::ComposePlan plan = qm::render::PlanComposition(probe, true);
  const int64_t stripBytes = plan.stripWidth * plan.stripHeight;
  const int64_t compositeBytes =
      plan.composite ? int64_t{probe.Info.GifWidth} * std::max(probe.Info.GifHeight, 0) * 3 : 0;
  const int64_t limit = static_cast<int64_t>(qm::render::kMaxSurfaceBytes);
  const bool refused = parsed > 0 && (stripBytes > limit || compositeBytes > limit);
  if (!refused && stripBytes + compositeBytes > kMaxLoadBytes) return {};
  const bool cheap = stripBytes + compositeBytes <= kMaxPaintBytes;

  qm::test::TestSurface surface(1 + data[3], 1 + data[4]);
  surface.SetUserMode(true);
  auto control = std::make_unique<qm::ucAniGIF>(surface);
  qm::ucAniGIF& c = *control;
  c.SetDelayAnimation(0);
  c.SetStretch((data[0] & 7) % 5);
  c.SetAutoSize((data[0] & 8) != 0);
  c.SetMirrored((data[0] >> 4) & 3);
  c.SetOffsetX(static_cast<int8_t>(data[1]));
  c.SetOffsetY(static_cast<int8_t>(data[2]));
  c.SetBackStyle(data[5] & 1);
  c.SetSteppedDelay((data[5] >> 1) * 10);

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

  // The paint target clips what lies beyond it, as a window on a screen does;
  // AutoSize may have shrunk the control to nothing.
  auto target = qm::render::Surface::Create(std::clamp(surface.InnerWidth(), 1, 512),
                                            std::clamp(surface.InnerHeight(), 1, 512), 32, true);
  QM_HARNESS_CHECK(target != nullptr);
  c.SetAction(0);
  QM_HARNESS_CHECK(c.CurrentFrame() == 1);
  c.UserControl_Paint(*target);
  if (std::string e = CheckSnapshot(c, 1); !e.empty()) return e;
  if (cheap) {
    const int32_t last = std::min(c.FrameCount(), kMaxPaintedFrames);
    for (int32_t k = 2; k <= last; ++k) {
      c.SetAction(3);
      QM_HARNESS_CHECK(c.CurrentFrame() == k);
      c.UserControl_Paint(*target);
      if (std::string e = CheckSnapshot(c, k); !e.empty()) return e;
    }
    // A little of the animation, painting on every refresh.
    surface.SetOnRefresh([&] { c.UserControl_Paint(*target); });
    c.SetAction(4);
    surface.Pump().Advance(200);
    QM_HARNESS_CHECK(c.CurrentFrame() >= 1 && c.CurrentFrame() <= c.FrameCount());
    surface.SetOnRefresh(nullptr);
  }
  control.reset();
  QM_HARNESS_CHECK(surface.Pump().ArmedCount() == 0);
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
