// Named, typed values saved with a control. Names compare without regard to
// case; a write of a value equal to its default stores nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/picture.h"
#include "quillmere/anigif_export.h"

namespace qm {

struct ByteArray {
  int32_t lowerBound = 1;
  std::vector<uint8_t> bytes;
  bool operator==(const ByteArray&) const = default;
};

struct EmptyValue {
  bool operator==(const EmptyValue&) const = default;
};

// int16, int32, bool, double, text, picture (null = empty object), bytes.
using PropertyValue = std::variant<EmptyValue, int16_t, int32_t, bool, double, std::string, PicturePtr, ByteArray>;

// Numbers compare by value across int16, int32 and double (a 32-bit 0 equals a
// 16-bit default 0); pictures by their image bytes; other kinds by type and value.
bool SameValue(const PropertyValue& a, const PropertyValue& b);

class QM_ANIGIF_EXPORT PropertyBag {
 public:
  struct Entry {
    std::string name;  // as first written
    PropertyValue value;
  };

  // The stored value, or `def` when no value of that name is stored.
  PropertyValue Read(std::string_view name, const PropertyValue& def) const;
  // Stores the value unless it equals `def`; with no default it always stores.
  void Write(std::string_view name, const PropertyValue& value, const std::optional<PropertyValue>& def);
  bool Contains(std::string_view name) const;
  const std::vector<Entry>& Entries() const { return entries_; }
  void Clear() { entries_.clear(); }

 private:
  const Entry* Find(std::string_view name) const;
  std::vector<Entry> entries_;
};

// Read conversions with the control's errors (13 type mismatch, 6 overflow).
int16_t ToInt16(const PropertyValue& v);
int32_t ToInt32(const PropertyValue& v);
bool ToBool(const PropertyValue& v);
ByteArray ToBytes(const PropertyValue& v);
PicturePtr ToPicture(const PropertyValue& v);

}  // namespace qm
