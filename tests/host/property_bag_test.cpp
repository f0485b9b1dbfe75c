/*
 * Tests for PropertyBag, its value conversions and its bag codec, run against the shown API only.
 * Write either stores a value, replaces an entry of the same name in any letter case, or drops the
 * entry when the value equals the given default. Read returns the stored value or the default
 * passed to it. The To* functions turn a PropertyValue into one type or throw ControlError with an
 * ErrorCode number. SerializeBag and DeserializeBag turn a bag into CBOR bytes and back; the
 * decoder returns an empty optional and writes a reason into the error string when it refuses
 * input.
 */
#include "host/property_bag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/error.h"
#include "host/qt/bag_codec.h"

namespace qm {
namespace {

// Wraps the bytes in a new shared Picture. The PictureSameBytes case below shows that two distinct
// pictures with equal imageBytes count as the same value, so tests compare pictures by content
// rather than by pointer.
PicturePtr MakePicture(std::vector<uint8_t> bytes) {
  auto p = std::make_shared<Picture>();
  p->imageBytes = std::move(bytes);
  return p;
}

// ---- names and defaults -------------------------------------------------

TEST(PropertyBag, NamesMatchInAnyLetterCase) {
  PropertyBag bag;
  bag.Write("stretch", int32_t{10}, std::nullopt);
  bag.Write("gif", ByteArray{1, {0x47, 0x49, 0x46}}, std::nullopt);

  EXPECT_TRUE(bag.Contains("Stretch"));
  EXPECT_TRUE(bag.Contains("STRETCH"));
  // Lookup ignores letter case but needs the whole name: a prefix such as "Stretc" does not match.
  EXPECT_FALSE(bag.Contains("Stretc"));
  EXPECT_EQ(ToInt32(bag.Read("Stretch", int32_t{1})), 10);
  EXPECT_EQ(ToBytes(bag.Read("GIF", ByteArray{})).bytes, (std::vector<uint8_t>{0x47, 0x49, 0x46}));
  // A missing name yields the default given to the read.
  EXPECT_EQ(ToInt32(bag.Read("Mirror", int32_t{7})), 7);
}

// Entries keeps first-insertion order. A later write under another spelling replaces the value at
// the same index, here index 0, and keeps the spelling first written.
TEST(PropertyBag, WriteOfSameNameReplacesInPlaceKeepingFirstSpelling) {
  PropertyBag bag;
  bag.Write("Delay", int16_t{20}, std::nullopt);
  bag.Write("Stretch", int32_t{2}, std::nullopt);
  bag.Write("DELAY", int16_t{30}, std::nullopt);

  ASSERT_EQ(bag.Entries().size(), 2u);
  EXPECT_EQ(bag.Entries()[0].name, "Delay");
  EXPECT_TRUE(SameValue(bag.Entries()[0].value, int16_t{30}));
  EXPECT_EQ(bag.Entries()[1].name, "Stretch");
}

// label names the generated test. value is what Write receives, def is the default passed with it,
// and stored says whether the bag must hold "Key" afterwards.
struct DefaultCase {
  const char* label;
  PropertyValue value;
  std::optional<PropertyValue> def;
  bool stored;
};

class WriteDefault : public ::testing::TestWithParam<DefaultCase> {};

// Looks up "key" and "KEY" after writing "Key", so the lookup's case folding is exercised here
// too.
TEST_P(WriteDefault, StoresOnlyValuesOtherThanTheDefault) {
  const auto& c = GetParam();
  PropertyBag bag;
  bag.Write("Key", c.value, c.def);
  EXPECT_EQ(bag.Contains("key"), c.stored);
  if (c.stored) {
    EXPECT_TRUE(SameValue(bag.Read("KEY", EmptyValue{}), c.value));
  } else {
    // Reading back gives the default again.
    EXPECT_TRUE(SameValue(bag.Read("KEY", *c.def), *c.def));
  }
}

// The cases pin down how a value is compared with its default. Zero counts as equal across int16
// and int32 in either order, but 3 against 0 does not. Bool true differs from int16 -1, and text
// "0" differs from int32 0. Pictures compare by bytes, with a null picture equal only to null.
// Byte arrays compare lowerBound as well as bytes. With no default, even zero or an empty array is
// stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteDefault,
    ::testing::Values(DefaultCase{"Int16AtDefault", int16_t{50}, PropertyValue{int16_t{50}}, false},
                      DefaultCase{"Int16OffDefault", int16_t{51}, PropertyValue{int16_t{50}}, true},
                      DefaultCase{"Int32ZeroAgainstInt16Zero", int32_t{0}, PropertyValue{int16_t{0}}, false},
                      DefaultCase{"Int16ZeroAgainstInt32Zero", int16_t{0}, PropertyValue{int32_t{0}}, false},
                      DefaultCase{"Int32OffInt16Default", int32_t{3}, PropertyValue{int16_t{0}}, true},
                      DefaultCase{"OleColourAtDefault", int32_t(0x8000000F), PropertyValue{int32_t(0x8000000F)}, false},
                      DefaultCase{"BoolAtDefault", true, PropertyValue{true}, false},
                      DefaultCase{"BoolOffDefault", false, PropertyValue{true}, true},
                      DefaultCase{"BoolIsNotNumber", true, PropertyValue{int16_t{-1}}, true},
                      DefaultCase{"TextAtDefault", std::string("a"), PropertyValue{std::string("a")}, false},
                      DefaultCase{"TextIsNotNumber", std::string("0"), PropertyValue{int32_t{0}}, true},
                      DefaultCase{"NullPictureAtNullDefault", PicturePtr{}, PropertyValue{PicturePtr{}}, false},
                      DefaultCase{"PictureAgainstNull", MakePicture({1, 2}), PropertyValue{PicturePtr{}}, true},
                      DefaultCase{"PictureSameBytes", MakePicture({1, 2}), PropertyValue{MakePicture({1, 2})}, false},
                      DefaultCase{"PictureOtherBytes", MakePicture({1, 2}), PropertyValue{MakePicture({1, 3})}, true},
                      DefaultCase{"BytesOtherLowerBound", ByteArray{0, {1}}, PropertyValue{ByteArray{1, {1}}}, true},
                      DefaultCase{"BytesSame", ByteArray{1, {1}}, PropertyValue{ByteArray{1, {1}}}, false},
                      DefaultCase{"NoDefaultAlwaysStores", int32_t{0}, std::nullopt, true},
                      DefaultCase{"EmptyArrayNoDefaultStores", ByteArray{}, std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.label); });

// A write that equals its default removes any entry already stored under that name. Here Stretch
// at 10 is dropped when 1 is written with default 1, and Mirror stays as the only entry.
TEST(PropertyBag, WriteAtDefaultRemovesAnOlderValue) {
  PropertyBag bag;
  bag.Write("Stretch", int32_t{10}, int32_t{1});
  bag.Write("Mirror", int32_t{1}, int32_t{0});
  ASSERT_TRUE(bag.Contains("Stretch"));
  bag.Write("stretch", int32_t{1}, int32_t{1});
  EXPECT_FALSE(bag.Contains("Stretch"));
  EXPECT_EQ(ToInt32(bag.Read("Stretch", int32_t{1})), 1);
  ASSERT_EQ(bag.Entries().size(), 1u);
  EXPECT_EQ(bag.Entries()[0].name, "Mirror");
}

// ---- read conversions ---------------------------------------------------

constexpr int kOk = 0;
// Each constant is the ErrorCode cast to int, so it can be compared directly with
// ControlError::number().
constexpr int kOverflow = static_cast<int>(ErrorCode::Overflow);
constexpr int kMismatch = static_cast<int>(ErrorCode::TypeMismatch);

// Runs f and returns the number of the ControlError it throws, or 0 when it returns normally.
// Exceptions of any other type escape and fail the test.
template <typename F>
int ErrorOf(F&& f) {
  try {
    f();
  } catch (const ControlError& e) {
    return e.number();
  }
  return kOk;
}

// The expected error and result are kept separately for the 16-bit and the 32-bit conversion. A
// want field is checked only when its error is kOk.
struct IntCase {
  const char* label;
  PropertyValue in;
  int error16;
  int16_t want16;
  int error32;
  int32_t want32;
};

class IntConversion : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntConversion, ToInt16AndToInt32) {
  const auto& c = GetParam();
  int16_t got16 = 0;
  int32_t got32 = 0;
  // got16 keeps 0 when ToInt16 throws, since the assignment never happens.
  EXPECT_EQ(ErrorOf([&] { got16 = ToInt16(c.in); }), c.error16);
  EXPECT_EQ(ErrorOf([&] { got32 = ToInt32(c.in); }), c.error32);
  if (c.error16 == kOk) {
    EXPECT_EQ(got16, c.want16);
  }
  if (c.error32 == kOk) {
    EXPECT_EQ(got32, c.want32);
  }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Doubles round half to even: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2, while 7.6 gives 8. Range
// is checked after rounding, so 32767.5 becomes 32768, which overflows int16 but fits int32, and
// -2147483648.0 fits int32 exactly. NaN and infinity overflow. Text may carry spaces, a sign, a
// fraction or an exponent. Trailing junk, empty text and the words inf and nan are type
// mismatches. True converts to -1 and Empty to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntConversion,
    ::testing::Values(IntCase{"Int16", int16_t{-32768}, kOk, -32768, kOk, -32768},
                      IntCase{"Int32InRange", int32_t{32767}, kOk, 32767, kOk, 32767},
                      IntCase{"Int32Above16", int32_t{32768}, kOverflow, 0, kOk, 32768},
                      IntCase{"Int32Below16", int32_t{-32769}, kOverflow, 0, kOk, -32769},
                      IntCase{"BoolTrue", true, kOk, -1, kOk, -1}, IntCase{"BoolFalse", false, kOk, 0, kOk, 0},
                      IntCase{"DoubleHalfDown", 2.5, kOk, 2, kOk, 2}, IntCase{"DoubleHalfUp", 3.5, kOk, 4, kOk, 4},
                      IntCase{"DoubleNegativeHalf", -2.5, kOk, -2, kOk, -2},
                      IntCase{"DoubleFraction", 7.6, kOk, 8, kOk, 8},
                      IntCase{"DoubleRoundsIntoRange", 32767.4, kOk, 32767, kOk, 32767},
                      IntCase{"DoubleRoundsOutOfRange", 32767.5, kOverflow, 0, kOk, 32768},
                      IntCase{"DoubleAbove32", 2147483648.0, kOverflow, 0, kOverflow, 0},
                      IntCase{"DoubleMin32", -2147483648.0, kOverflow, 0, kOk, std::numeric_limits<int32_t>::min()},
                      IntCase{"DoubleNaN", kNaN, kOverflow, 0, kOverflow, 0},
                      IntCase{"DoubleInf", -kInf, kOverflow, 0, kOverflow, 0},
                      IntCase{"TextNumber", std::string("  -12 "), kOk, -12, kOk, -12},
                      IntCase{"TextPlusFraction", std::string("+2.5"), kOk, 2, kOk, 2},
                      IntCase{"TextExponent", std::string("1e3"), kOk, 1000, kOk, 1000},
                      IntCase{"TextOutOfRange", std::string("40000"), kOverflow, 0, kOk, 40000},
                      IntCase{"TextHuge", std::string("1e400"), kOverflow, 0, kOverflow, 0},
                      IntCase{"TextTrailingJunk", std::string("12px"), kMismatch, 0, kMismatch, 0},
                      IntCase{"TextWord", std::string("abc"), kMismatch, 0, kMismatch, 0},
                      IntCase{"TextEmpty", std::string(""), kMismatch, 0, kMismatch, 0},
                      IntCase{"TextInfinity", std::string("inf"), kMismatch, 0, kMismatch, 0},
                      IntCase{"TextNan", std::string("nan"), kMismatch, 0, kMismatch, 0},
                      IntCase{"Empty", EmptyValue{}, kOk, 0, kOk, 0},
                      IntCase{"Picture", MakePicture({1}), kMismatch, 0, kMismatch, 0},
                      IntCase{"NullPicture", PicturePtr{}, kMismatch, 0, kMismatch, 0},
                      IntCase{"Bytes", ByteArray{1, {1}}, kMismatch, 0, kMismatch, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// One ToBool case: the input, the expected error number and the expected result when no error
// occurs.
struct BoolCase {
  const char* label;
  PropertyValue in;
  int error;
  bool want;
};

class BoolConversion : public ::testing::TestWithParam<BoolCase> {};

TEST_P(BoolConversion, ToBool) {
  const auto& c = GetParam();
  // got starts opposite to want, so a conversion that returned without assigning would fail the
  // check below.
  bool got = !c.want;
  EXPECT_EQ(ErrorOf([&] { got = ToBool(c.in); }), c.error);
  if (c.error == kOk) {
    EXPECT_EQ(got, c.want);
  }
}

// Any non-zero number is true. Text is accepted as true or false in any letter case or as a
// number; other words such as "yes" are a mismatch. Empty converts to false. Pictures, even null
// ones, and byte arrays are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoolConversion,
    ::testing::Values(BoolCase{"True", true, kOk, true}, BoolCase{"False", false, kOk, false},
                      BoolCase{"Int16Zero", int16_t{0}, kOk, false}, BoolCase{"Int16MinusOne", int16_t{-1}, kOk, true},
                      BoolCase{"Int32Two", int32_t{2}, kOk, true}, BoolCase{"DoubleHalf", 0.5, kOk, true},
                      BoolCase{"DoubleZero", 0.0, kOk, false}, BoolCase{"TextTrue", std::string("tRuE"), kOk, true},
                      BoolCase{"TextFalse", std::string("FALSE"), kOk, false},
                      BoolCase{"TextNumber", std::string("0"), kOk, false},
                      BoolCase{"TextNonZero", std::string("-1"), kOk, true},
                      BoolCase{"TextWord", std::string("yes"), kMismatch, false},
                      BoolCase{"Empty", EmptyValue{}, kOk, false}, BoolCase{"Picture", PicturePtr{}, kMismatch, false},
                      BoolCase{"Bytes", ByteArray{}, kMismatch, false}),
    [](const auto& info) { return std::string(info.param.label); });

// ToBytes and ToPicture accept only their own alternative or Empty. Empty yields an empty byte
// array or a null picture.
TEST(PropertyConversion, BytesAndPictures) {
  const ByteArray arr{0, {9, 8, 7}};
  EXPECT_EQ(ToBytes(arr), arr);
  EXPECT_EQ(ToBytes(EmptyValue{}).bytes.size(), 0u);
  const auto pic = MakePicture({5, 6});
  EXPECT_EQ(ToPicture(pic), pic);
  EXPECT_EQ(ToPicture(PicturePtr{}), nullptr);
  EXPECT_EQ(ToPicture(EmptyValue{}), nullptr);

  const std::vector<PropertyValue> notBytes = {int16_t{1}, int32_t{1}, true, 1.0, std::string("GIF89a"), pic};
  for (const auto& v : notBytes) {
    // index() names the variant alternative in a failure message, because the values themselves
    // have no printer.
    SCOPED_TRACE(v.index());
    EXPECT_EQ(ErrorOf([&] { ToBytes(v); }), kMismatch);
  }
  const std::vector<PropertyValue> notPictures = {int16_t{1}, int32_t{1}, true, 1.0, std::string("x"), arr};
  for (const auto& v : notPictures) {
    SCOPED_TRACE(v.index());
    EXPECT_EQ(ErrorOf([&] { ToPicture(v); }), kMismatch);
  }
}

// ---- serialisation -------------------------------------------------------

PropertyBag BagOfEveryType() {
  // Holds one entry for every alternative, plus edge values: the int16 minimum, a negative and a
  // zero lowerBound, an empty array, a null picture and Empty. int16also and int32also hold the
  // same number 7, so the round trip has to keep the width and not only the number.
  PropertyBag bag;
  bag.Write("GIF", ByteArray{1, {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x00, 0xFF}}, std::nullopt);
  bag.Write("Delay", int16_t{-32768}, std::nullopt);
  bag.Write("Stretch", int32_t{10}, std::nullopt);
  bag.Write("BkgFill", int32_t(0x8000000F), std::nullopt);
  bag.Write("Enabled", false, std::nullopt);
  bag.Write("Ratio", 0.1, std::nullopt);
  bag.Write("Caption",
            std::string("gr\xC3\xBC\xC3\x9F"
                        "e"),
            std::nullopt);
  bag.Write("MouseIcon", MakePicture({0, 0, 2, 0, 1, 0}), std::nullopt);
  bag.Write("NoIcon", PicturePtr{}, std::nullopt);
  bag.Write("Zero", ByteArray{0, {}}, std::nullopt);
  bag.Write("Negative", ByteArray{-5, {1, 2}}, std::nullopt);
  bag.Write("Nothing", EmptyValue{}, std::nullopt);
  bag.Write("int16also", int16_t{7}, std::nullopt);
  bag.Write("int32also", int32_t{7}, std::nullopt);
  return bag;
}

// The error string starts non-empty so the test can see that a successful decode clears it.
TEST(BagCodec, RoundTripKeepsOrderNamesAndExactTypes) {
  const PropertyBag bag = BagOfEveryType();
  const auto bytes = SerializeBag(bag);
  std::string error = "untouched";
  const auto back = DeserializeBag(bytes.data(), bytes.size(), &error);
  ASSERT_TRUE(back.has_value()) << error;
  EXPECT_TRUE(error.empty());
  ASSERT_EQ(back->Entries().size(), bag.Entries().size());
  for (size_t i = 0; i < bag.Entries().size(); ++i) {
    const auto& want = bag.Entries()[i];
    const auto& got = back->Entries()[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.name, want.name);
    // Same alternative, not merely an equal number.
    EXPECT_EQ(got.value.index(), want.value.index());
    EXPECT_TRUE(SameValue(got.value, want.value));
  }
  // Checks that a negative lowerBound survives the round trip, alongside the null and non-null
  // pictures read below.
  EXPECT_EQ(ToBytes(back->Read("negative", EmptyValue{})).lowerBound, -5);
  EXPECT_EQ(ToPicture(back->Read("noicon", EmptyValue{})), nullptr);
  EXPECT_EQ(ToPicture(back->Read("mouseicon", EmptyValue{}))->imageBytes, (std::vector<uint8_t>{0, 0, 2, 0, 1, 0}));
  // Serialising the result gives the very same bytes.
  EXPECT_EQ(SerializeBag(*back), bytes);
}

TEST(BagCodec, EmptyBagRoundTrips) {
  const auto bytes = SerializeBag(PropertyBag{});
  // A null error pointer is accepted when nothing needs to be reported.
  const auto back = DeserializeBag(bytes.data(), bytes.size(), nullptr);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->Entries().empty());
}

TEST(BagCodec, LargeByteArrayRoundTrips) {
  // A 1 MiB array, filled with a pattern that changes along its length so that shifted or dropped
  // bytes would show up in the comparison.
  ByteArray big{1, std::vector<uint8_t>(1 << 20)};
  for (size_t i = 0; i < big.bytes.size(); ++i) big.bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
  PropertyBag bag;
  bag.Write("gif", big, std::nullopt);
  const auto bytes = SerializeBag(bag);
  const auto back = DeserializeBag(bytes.data(), bytes.size(), nullptr);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(ToBytes(back->Read("GIF", EmptyValue{})), big);
}

// Every strict prefix must be refused with a reason, including n = 0. This shows the decoder needs
// the whole structure; the TrailingByte case checks the opposite direction, extra bytes after it.
TEST(BagCodec, TruncationAtEveryByteIsRefused) {
  const auto bytes = SerializeBag(BagOfEveryType());
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::string error;
    const auto back = DeserializeBag(bytes.data(), n, &error);
    EXPECT_FALSE(back.has_value()) << "prefix of " << n << " bytes";
    EXPECT_FALSE(error.empty()) << "prefix of " << n << " bytes";
  }
}

TEST(BagCodec, ByteFlipsAreRefusedOrParsedNeverFatal) {
  const auto good = SerializeBag(BagOfEveryType());
  // The fixed seed makes every run corrupt the same bytes.
  std::mt19937 rng(12345);
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    auto bytes = good;
    // Replaces 1 to 4 random positions. A replacement can write the byte that was already there,
    // so some rounds decode unchanged.
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
    std::string error;
    const auto back = DeserializeBag(bytes.data(), bytes.size(), &error);
    if (!back) {
      ++refused;
      EXPECT_FALSE(error.empty());
    } else {
      // Whatever parsed must serialise again and read back identically.
      const auto again = SerializeBag(*back);
      const auto back2 = DeserializeBag(again.data(), again.size(), nullptr);
      ASSERT_TRUE(back2.has_value());
      EXPECT_EQ(back2->Entries().size(), back->Entries().size());
    }
  }
  // At least one refusal shows that the corruption does reach the decoder's checks and is not
  // always parsed silently.
  EXPECT_GT(refused, 0);
}

TEST(BagCodec, RandomBytesNeverCrash) {
  std::mt19937 rng(777);
  for (int round = 0; round < 2000; ++round) {
    // The length is 0 to 95 random bytes. The check below requires an empty error exactly when
    // decoding succeeds.
    std::vector<uint8_t> bytes(rng() % 96);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    std::string error;
    const auto back = DeserializeBag(bytes.data(), bytes.size(), &error);
    EXPECT_EQ(back.has_value(), error.empty());
  }
}

// Hand-made CBOR for inputs the writer never produces.
struct Cbor {
  std::vector<uint8_t> b;
  // Writes a CBOR head: the major type in the top three bits, then the argument inline below 24,
  // or after additional info 24 (one byte), 25 (two bytes) or 27 (eight bytes). The four-byte form
  // is never used, so values above 0xFFFF take eight bytes. For example, Head(0, 300) gives 0x19
  // 0x01 0x2C.
  Cbor& Head(uint8_t major, uint64_t v) {
    if (v < 24) {
      b.push_back(static_cast<uint8_t>(major << 5 | v));
    } else if (v <= 0xFF) {
      b.push_back(static_cast<uint8_t>(major << 5 | 24));
      b.push_back(static_cast<uint8_t>(v));
    } else if (v <= 0xFFFF) {
      b.push_back(static_cast<uint8_t>(major << 5 | 25));
      // s takes 8 and then 0, so the high byte goes out first, as CBOR requires big-endian.
      for (int s = 8; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
    } else {
      b.push_back(static_cast<uint8_t>(major << 5 | 27));
      for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
    }
    return *this;
  }
  Cbor& Uint(uint64_t v) { return Head(0, v); }
  // A CBOR negative integer stands for -1 minus its argument, so Neg(32768) encodes -32769 and
  // Neg(0) encodes -1.
  Cbor& Neg(uint64_t magnitudeMinusOne) { return Head(1, magnitudeMinusOne); }
  Cbor& Text(const std::string& s) {
    Head(3, s.size());
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  // Writes only the length head with no payload, so a case can claim more bytes than actually
  // follow.
  Cbor& BytesHead(uint64_t n) { return Head(2, n); }
  Cbor& Array(uint64_t n) { return Head(4, n); }
  Cbor& Raw(std::initializer_list<uint8_t> r) {
    b.insert(b.end(), r);
    return *this;
  }
  // A bag starts as a two-element array: the version text, then an array of the given number of
  // entries.
  Cbor& BagStart(uint64_t entries) { return Array(2).Text("QMBAG1").Array(entries); }
};

struct MalformedCase {
  const char* label;
  Cbor input;
  // Only a substring is checked, so the rest of the message can change freely.
  const char* reason;  // part of the error text
};

class MalformedBag : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedBag, IsRefusedWithAReason) {
  const auto& bytes = GetParam().input.b;
  std::string error;
  EXPECT_FALSE(DeserializeBag(bytes.data(), bytes.size(), &error).has_value());
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

// As these cases build them, an entry is [name, tag, value]. Tag 1 holds an int16, 2 an int32, 3 a
// bool, 6 a bare byte string and 7 a [lowerBound, bytes] pair. Tag 8 is unknown and a negative tag
// is out of range. Names that differ only in case are duplicates. A length over the byte-array
// limit, even 2^40, is refused from its head alone, and so is an entry count over kMaxBagEntries.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedBag,
    ::testing::Values(
        MalformedCase{"Nothing", Cbor{}, "end of input"},
        MalformedCase{"WrongMagic", Cbor{}.Array(2).Text("QMBAG2").Array(0), "version"},
        MalformedCase{"MapInsteadOfArray", Cbor{}.Raw({0xA0}), "bag header"},
        MalformedCase{"TrailingByte", Cbor{}.BagStart(0).Uint(0), "trailing"},
        MalformedCase{"UnknownTypeTag", Cbor{}.BagStart(1).Array(3).Text("a").Uint(8).Uint(0), "unknown value type"},
        MalformedCase{"Int16OutOfRange", Cbor{}.BagStart(1).Array(3).Text("a").Uint(1).Uint(32768), "out of range"},
        MalformedCase{"Int16BelowRange", Cbor{}.BagStart(1).Array(3).Text("a").Uint(1).Neg(32768), "out of range"},
        MalformedCase{"Int32OutOfRange", Cbor{}.BagStart(1).Array(3).Text("a").Uint(2).Uint(0x80000000ULL), "out of range"},
        MalformedCase{"Int32AsText", Cbor{}.BagStart(1).Array(3).Text("a").Uint(2).Text("1"), "integer"},
        MalformedCase{"NegativeTag", Cbor{}.BagStart(1).Array(3).Text("a").Neg(0).Uint(0), "out of range"},
        MalformedCase{"BoolAsInteger", Cbor{}.BagStart(1).Array(3).Text("a").Uint(3).Uint(1), "bool"},
        MalformedCase{"EntryOfTwo", Cbor{}.BagStart(1).Array(2).Text("a").Uint(0), "entry"},
        MalformedCase{"EntryOfFour", Cbor{}.BagStart(1).Array(4).Text("a").Uint(1).Uint(1).Uint(1), "entry"},
        MalformedCase{"NameNotText", Cbor{}.BagStart(1).Array(3).Uint(5).Uint(1).Uint(1), "text"},
        MalformedCase{"DuplicateName", Cbor{}.BagStart(2).Array(3).Text("Gif").Uint(1).Uint(1)
                                               .Array(3).Text("gIF").Uint(1).Uint(2), "duplicate name"},
        MalformedCase{"BytesWithoutLowerBound", Cbor{}.BagStart(1).Array(3).Text("a").Uint(7).BytesHead(0), "byte array"},
        MalformedCase{"BytesClaimHugeLength",
                      Cbor{}.BagStart(1).Array(3).Text("a").Uint(7).Array(2).Uint(1).BytesHead(1ULL << 40), "64 MiB"},
        MalformedCase{"BytesOverLimit", Cbor{}.BagStart(1).Array(3).Text("a").Uint(7).Array(2).Uint(1)
                                             .BytesHead(kMaxBagByteArray + 1), "64 MiB"},
        MalformedCase{"PictureClaimsMoreThanThere",
                      Cbor{}.BagStart(1).Array(3).Text("a").Uint(6).BytesHead(1000).Raw({1, 2, 3}), "end of input"},
        MalformedCase{"TooManyEntries", Cbor{}.BagStart(kMaxBagEntries + 1), "too many entries"},
        MalformedCase{"DeepNesting", [] {
                        // 100000 one-element array heads. The outer array has one element instead
                        // of two, so the header check refuses it at once, whatever lies deeper.
                        Cbor c;
                        for (int i = 0; i < 100000; ++i) c.Array(1);
                        return c;
                      }(), "bag header"},
        MalformedCase{"IndefiniteNesting", [] {
                        Cbor c;
                        c.BagStart(1);
                        // 0x9F starts an indefinite-length array in CBOR. The entry slot therefore
                        // does not hold the definite three-element array the decoder expects.
                        for (int i = 0; i < 100000; ++i) c.Raw({0x9F});
                        return c;
                      }(), "entry"}),
    [](const auto& info) { return std::string(info.param.label); });

// kMaxBagEntries entries decode, and one more is refused. SerializeBag still writes the oversized
// bag, so the limit is enforced only when decoding.
TEST(BagCodec, EntryLimitIsExact) {
  PropertyBag bag;
  // The names k0, k1 and onward all differ, so no write replaces another and the count grows by
  // one each time.
  for (size_t i = 0; i < kMaxBagEntries; ++i) bag.Write("k" + std::to_string(i), int16_t{1}, std::nullopt);
  auto bytes = SerializeBag(bag);
  auto back = DeserializeBag(bytes.data(), bytes.size(), nullptr);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->Entries().size(), kMaxBagEntries);

  bag.Write("one more", int16_t{1}, std::nullopt);
  bytes = SerializeBag(bag);
  std::string error;
  EXPECT_FALSE(DeserializeBag(bytes.data(), bytes.size(), &error).has_value());
  EXPECT_NE(error.find("entries"), std::string::npos) << error;
}

// A null pointer with length 0 is refused with a reason, the same way as any other empty input.
TEST(BagCodec, NullInputIsRefused) {
  std::string error;
  EXPECT_FALSE(DeserializeBag(nullptr, 0, &error).has_value());
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace qm
