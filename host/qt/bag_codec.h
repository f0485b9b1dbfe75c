// A property bag as bytes: the form in which a saved control travels.
//
// CBOR, versioned by a magic text:
//   [ "QMBAG1", [ [name, typeTag, value], ... ] ]
// entries in write order. Tags and their values:
//   0 empty   null          4 double   float
//   1 int16   integer       5 text     text string
//   2 int32   integer       6 picture  null, or byte string of its image bytes
//   3 bool    true/false    7 bytes    [lowerBound integer, byte string]
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/property_bag.h"

namespace qm {

// Refusal limits of DeserializeBag, so that hostile input cannot make it
// allocate without bound.
constexpr int64_t kMaxBagByteArray = 64LL * 1024 * 1024;
constexpr size_t kMaxBagEntries = 10000;

std::vector<uint8_t> SerializeBag(const PropertyBag& bag);

// The bag, or nullopt with the reason in `*error` (when given) for input that
// is not a well-formed bag of this version.
std::optional<PropertyBag> DeserializeBag(const uint8_t* data, size_t size, std::string* error);

}  // namespace qm
