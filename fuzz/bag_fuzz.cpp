// Any bytes as a saved control: through the bag codec, or as a bag made value
// by value so that every read conversion sees every kind of value. A read may
// fail with the control's numbered errors, nothing else; a control that read
// its bag without error saves a bag that reads back to the same save.
//
// Input: a mode byte, then
//   even mode: the bytes of a saved bag (host/qt/bag_codec.h);
//   odd mode:  (key, type, value) records, see ReadFields.
// Bit 1 of the mode byte reads in design mode, where the GIF bytes are kept.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "control/ucanigif.h"
#include "fuzz/seeds/seed_files.h"
#include "host/error.h"
#include "host/property_bag.h"
#include "host/qt/bag_codec.h"
#include "host/testing/test_surface.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Saved keys in several letter cases, and one the control never reads.
constexpr const char* kKeys[] = {"GIF",          "Delay",   "Stretch", "Loops",   "DelayLoad", "Mirror",
                                 "MouseIcon",    "MousePointer",       "Enabled", "OffsetX",   "OffsetY",
                                 "BkgFill",      "BkgUsed", "StepDelay", "gif",   "STRETCH",   "loops",
                                 "Unrelated"};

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
qm::PropertyBag ReadFields(Reader r) {
  qm::PropertyBag bag;
  while (r.Has(2)) {
    const char* key = kKeys[r.Byte() % (sizeof kKeys / sizeof kKeys[0])];
    qm::PropertyValue v;
    switch (r.Byte() % 8) {
      case 0: v = qm::EmptyValue{}; break;
      case 1: v = r.Raw<int16_t>(); break;
      case 2: v = r.Raw<int32_t>(); break;
      case 3: v = (r.Byte() & 1) != 0; break;
      case 4: v = r.Raw<double>(); break;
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

// Reads the bag into a fresh control; false when the read raised an error.
bool ReadInto(qm::ucAniGIF& c, const qm::PropertyBag& bag) {
  try {
    c.UserControl_ReadProperties(bag);
    return true;
  } catch (const qm::ControlError& e) {
    Check(e.number() == 6 || e.number() == 9 || e.number() == 13);
    return false;
  }
}

std::vector<uint8_t> Save(const qm::ucAniGIF& c) {
  qm::PropertyBag out;
  c.UserControl_WriteProperties(out);
  return qm::SerializeBag(out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qm::fuzzseeds::SeedFirstCorpusDir(*argc, *argv, qm::fuzzseeds::BagSeeds());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  qm::PropertyBag bag;
  if (mode & 1) {
    bag = ReadFields(Reader{data + 1, data + size});
  } else {
    std::string error;
    std::optional<qm::PropertyBag> parsed = qm::DeserializeBag(data + 1, size - 1, &error);
    if (!parsed) {
      Check(!error.empty());
      return 0;
    }
    bag = std::move(*parsed);
  }

  const bool design = (mode & 2) != 0;
  qm::testing::TestSurface surface(40, 30);
  surface.SetUserMode(!design);
  auto c = std::make_unique<qm::ucAniGIF>(surface);
  if (!ReadInto(*c, bag)) return 0;
  Check(c->CurrentFrame() >= 0 && c->CurrentFrame() <= c->FrameCount());
  surface.Pump().Advance(100);

  // Saved and read back, the control saves the same bag again.
  const std::vector<uint8_t> first = Save(*c);
  std::string error;
  std::optional<qm::PropertyBag> again = qm::DeserializeBag(first.data(), first.size(), &error);
  Check(again.has_value());
  if (design) {
    qm::testing::TestSurface surface2(40, 30);
    surface2.SetUserMode(false);
    qm::ucAniGIF c2(surface2);
    Check(ReadInto(c2, *again));
    Check(Save(c2) == first);
  }
  c.reset();
  Check(surface.Pump().ArmedCount() == 0);
  return 0;
}
