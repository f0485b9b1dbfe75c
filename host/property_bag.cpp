#include "host/property_bag.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "host/error.h"

namespace qm {
namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// The three numeric kinds compare by value: a 32-bit 0 written against a
// 16-bit default 0 is the default and must not be stored.
std::optional<double> NumericOf(const PropertyValue& v) {
  if (const auto* p = std::get_if<int16_t>(&v)) return *p;
  if (const auto* p = std::get_if<int32_t>(&v)) return *p;
  if (const auto* p = std::get_if<double>(&v)) return *p;
  return std::nullopt;
}

std::string_view TrimSpaces(std::string_view s) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Text that is wholly a finite decimal number; anything else is a type mismatch.
double ParseNumber(const std::string& text) {
  std::string_view s = TrimSpaces(text);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) throw ControlError(ErrorCode::TypeMismatch);
  const char c0 = s.front() == '-' && s.size() > 1 ? s[1] : s.front();
  // from_chars also takes "inf" and "nan"; a property value never means those.
  if (!((c0 >= '0' && c0 <= '9') || c0 == '.')) throw ControlError(ErrorCode::TypeMismatch);
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) throw ControlError(ErrorCode::Overflow);
  if (ec != std::errc() || end != s.data() + s.size()) throw ControlError(ErrorCode::TypeMismatch);
  return value;
}

// Rounds half to even, then checks the target range.
template <typename T>
T FromDouble(double d) {
  if (!std::isfinite(d)) throw ControlError(ErrorCode::Overflow);
  const double r = std::nearbyint(d);  // default rounding mode: to nearest, ties to even
  if (r < static_cast<double>(std::numeric_limits<T>::min()) ||
      r > static_cast<double>(std::numeric_limits<T>::max())) {
    throw ControlError(ErrorCode::Overflow);
  }
  return static_cast<T>(r);
}

template <typename T>
T ToInteger(const PropertyValue& v) {
  struct Visitor {
    T operator()(const EmptyValue&) const { return 0; }
    T operator()(int16_t x) const { return FromDouble<T>(x); }
    T operator()(int32_t x) const { return FromDouble<T>(x); }
    T operator()(bool x) const { return x ? T(-1) : T(0); }
    T operator()(double x) const { return FromDouble<T>(x); }
    T operator()(const std::string& x) const { return FromDouble<T>(ParseNumber(x)); }
    T operator()(const PicturePtr&) const { throw ControlError(ErrorCode::TypeMismatch); }
    T operator()(const ByteArray&) const { throw ControlError(ErrorCode::TypeMismatch); }
  };
  return std::visit(Visitor{}, v);
}

}  // namespace

bool SameValue(const PropertyValue& a, const PropertyValue& b) {
  const auto na = NumericOf(a);
  const auto nb = NumericOf(b);
  if (na || nb) return na && nb && *na == *nb;
  if (a.index() != b.index()) return false;
  if (const auto* pa = std::get_if<PicturePtr>(&a)) {
    const auto& pb = std::get<PicturePtr>(b);
    if (!*pa || !pb) return !*pa && !pb;
    return (*pa)->imageBytes == pb->imageBytes;
  }
  return a == b;
}

const PropertyBag::Entry* PropertyBag::Find(std::string_view name) const {
  for (const auto& e : entries_) {
    if (SameName(e.name, name)) return &e;
  }
  return nullptr;
}

PropertyValue PropertyBag::Read(std::string_view name, const PropertyValue& def) const {
  const Entry* e = Find(name);
  return e ? e->value : def;
}

void PropertyBag::Write(std::string_view name, const PropertyValue& value, const std::optional<PropertyValue>& def) {
  // Find is const; the entry is ours, so the cast is sound.
  auto* e = const_cast<Entry*>(Find(name));
  if (def && SameValue(value, *def)) {
    // A value at its default must read back as the default, so an older
    // stored value of that name has to go too.
    if (e) entries_.erase(entries_.begin() + (e - entries_.data()));
    return;
  }
  if (e) {
    e->value = value;
  } else {
    entries_.push_back(Entry{std::string(name), value});
  }
}

bool PropertyBag::Contains(std::string_view name) const { return Find(name) != nullptr; }

int16_t ToInt16(const PropertyValue& v) { return ToInteger<int16_t>(v); }

int32_t ToInt32(const PropertyValue& v) { return ToInteger<int32_t>(v); }

bool ToBool(const PropertyValue& v) {
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  if (std::holds_alternative<EmptyValue>(v)) return false;
  if (const auto n = NumericOf(v)) return *n != 0;
  if (const auto* s = std::get_if<std::string>(&v)) {
    const std::string_view t = TrimSpaces(*s);
    if (SameName(t, "true")) return true;
    if (SameName(t, "false")) return false;
    return ParseNumber(*s) != 0;
  }
  throw ControlError(ErrorCode::TypeMismatch);
}

ByteArray ToBytes(const PropertyValue& v) {
  if (const auto* b = std::get_if<ByteArray>(&v)) return *b;
  if (std::holds_alternative<EmptyValue>(v)) return ByteArray{};
  throw ControlError(ErrorCode::TypeMismatch);
}

PicturePtr ToPicture(const PropertyValue& v) {
  if (const auto* p = std::get_if<PicturePtr>(&v)) return *p;
  if (std::holds_alternative<EmptyValue>(v)) return nullptr;
  throw ControlError(ErrorCode::TypeMismatch);
}

}  // namespace qm
