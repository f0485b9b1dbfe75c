/*
 * Turns a PropertyBag into CBOR bytes and back. SerializeBag writes the header array, then one
 * three-element entry per bag entry, with each value written as a type tag and its payload through
 * WriteValue. DeserializeBag wraps the input in a BagReader, which walks the same structure with
 * QCborStreamReader and checks every count, tag, integer range and size limit as it goes. The
 * reader keeps the first failure text in error_. Entry names must be unique when ASCII case is
 * ignored, and no bytes may follow the bag.
 */
#include "host/qt/bag_codec.h"

#include <QByteArray>
#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QString>

#include <limits>
#include <memory>
#include <unordered_set>

namespace qm {
namespace {

// Written without its terminating NUL. The reader compares the decoded header text against it and
// refuses any other text.
constexpr char kMagic[] = "QMBAG1";

// These tag numbers are part of the byte format, so changing one breaks reading of bags that were
// already written.
enum class Tag : uint64_t { Empty = 0, Int16 = 1, Int32 = 2, Bool = 3, Double = 4, Text = 5, Picture = 6, Bytes = 7 };

void WriteBytes(QCborStreamWriter& w, const std::vector<uint8_t>& bytes) {
  w.appendByteString(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Each value becomes two CBOR items, the tag and then the payload. Together with the name, they
// make the three elements of an entry.
void WriteValue(QCborStreamWriter& w, const PropertyValue& v) {
  struct Visitor {
    QCborStreamWriter& w;
    void operator()(const EmptyValue&) const {
      w.append(static_cast<quint64>(Tag::Empty));
      w.appendNull();
    }
    void operator()(int16_t x) const {
      w.append(static_cast<quint64>(Tag::Int16));
      w.append(static_cast<qint64>(x));
    }
    void operator()(int32_t x) const {
      w.append(static_cast<quint64>(Tag::Int32));
      w.append(static_cast<qint64>(x));
    }
    void operator()(bool x) const {
      w.append(static_cast<quint64>(Tag::Bool));
      w.append(x);
    }
    void operator()(double x) const {
      w.append(static_cast<quint64>(Tag::Double));
      w.append(x);
    }
    void operator()(const std::string& x) const {
      w.append(static_cast<quint64>(Tag::Text));
      w.appendTextString(x.data(), static_cast<qsizetype>(x.size()));
    }
    void operator()(const PicturePtr& x) const {
      w.append(static_cast<quint64>(Tag::Picture));
      // A null picture is written as CBOR null, so it reads back as a null PicturePtr rather than
      // as an empty image. Only the image bytes are kept.
      if (x) {
        WriteBytes(w, x->imageBytes);
      } else {
        w.appendNull();
      }
    }
    void operator()(const ByteArray& x) const {
      w.append(static_cast<quint64>(Tag::Bytes));
      // A nested two-element array keeps the lower bound beside the bytes, which matches the
      // reader's EnterArray(2, "byte array").
      w.startArray(2);
      w.append(static_cast<qint64>(x.lowerBound));
      WriteBytes(w, x.bytes);
      w.endArray();
    }
  };
  std::visit(Visitor{w}, v);
}

// Reads one bag; every method returns false after setting error_.
class BagReader {
 public:
  BagReader(const uint8_t* data, size_t size)
      : bytes_(QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))),
        reader_(bytes_) {}

  std::optional<PropertyBag> Read() {
    PropertyBag bag;
    if (!EnterArray(2, "bag header")) return std::nullopt;
    std::string magic;
    if (!ReadText(&magic, 64) || magic != kMagic) return Fail("not a bag of this version");
    // A list with a declared length is refused before it is entered. An indefinite-length list is
    // caught instead by the per-entry count check in the loop.
    if (reader_.isArray() && reader_.isLengthKnown() && reader_.length() > kMaxBagEntries) {
      return Fail("too many entries");
    }
    if (!EnterArray(std::nullopt, "entry list")) return std::nullopt;
    std::unordered_set<std::string> seen;
    while (reader_.hasNext()) {
      if (bag.Entries().size() >= kMaxBagEntries) return Fail("too many entries");
      std::string name;
      PropertyValue value;
      if (!ReadEntry(&name, &value)) return std::nullopt;
      std::string key = name;
      // Only ASCII letters are lowered, so "Name" and "NAME" collide, while all other bytes
      // compare as they are.
      for (char& c : key) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      if (!seen.insert(std::move(key)).second) return Fail("duplicate name \"" + name + "\"");
      bag.Write(name, value, std::nullopt);
    }
    if (!Leave("entry list") || !Leave("bag header")) return std::nullopt;
    // An error the stream reader recorded without a failing call still fails the read.
    if (reader_.lastError() != QCborError::NoError) return Fail(reader_.lastError().toString().toStdString());
    // A valid bag followed by even one more byte stops short of the end of the input and is
    // refused.
    if (reader_.currentOffset() != bytes_.size()) return Fail("trailing bytes after the bag");
    return bag;
  }

  const std::string& error() const { return error_; }

 private:
  // Only the first reason is kept, so a later and more generic failure on the way out does not
  // replace it.
  std::nullopt_t Fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return std::nullopt;
  }
  bool FailB(std::string why) {
    Fail(std::move(why));
    return false;
  }
  // Uses the stream reader's own error text when it has one. Otherwise it names the element that
  // did not have the expected shape.
  bool Damaged(const char* what) {
    if (reader_.lastError() != QCborError::NoError) {
      return FailB(std::string(what) + ": " + reader_.lastError().toString().toStdString());
    }
    return FailB(std::string("malformed ") + what);
  }

  // An array of exactly `count` elements (any length when nullopt).
  bool EnterArray(std::optional<quint64> count, const char* what) {
    if (!reader_.isArray()) return Damaged(what);
    // A fixed count also requires a definite length, so an indefinite-length header or entry is
    // refused even when it holds the right number of items.
    if (count && (!reader_.isLengthKnown() || reader_.length() != *count)) return Damaged(what);
    if (!reader_.enterContainer()) return Damaged(what);
    return true;
  }

  bool Leave(const char* what) {
    // Fails when any item is left unread in the container.
    if (reader_.hasNext() || !reader_.leaveContainer()) return Damaged(what);
    return true;
  }

  bool ReadText(std::string* out, qsizetype maxChars) {
    if (!reader_.isString()) return Damaged("text");
    QString text;
    auto r = reader_.readString();
    // An indefinite-length string arrives in several chunks. The loop ends when readString reports
    // EndOfString or Error.
    while (r.status == QCborStreamReader::Ok) {
      // The test is written as a subtraction so it cannot overflow. The limit counts UTF-16 units
      // of the decoded text.
      if (r.data.size() > maxChars - text.size()) return FailB("text too long");
      text += r.data;
      r = reader_.readString();
    }
    if (r.status == QCborStreamReader::Error) return Damaged("text");
    *out = text.toStdString();
    return true;
  }

  bool ReadBytes(std::vector<uint8_t>* out) {
    if (!reader_.isByteArray()) return Damaged("byte string");
    // The declared length is checked before anything is allocated for it.
    if (reader_.isLengthKnown() && reader_.length() > static_cast<quint64>(kMaxBagByteArray)) {
      return FailB("byte array larger than 64 MiB");
    }
    QByteArray acc;
    auto r = reader_.readByteArray();
    while (r.status == QCborStreamReader::Ok) {
      // Uses the same subtraction form as ReadText, for byte strings that arrive in chunks without
      // a declared length.
      if (r.data.size() > kMaxBagByteArray - acc.size()) return FailB("byte array larger than 64 MiB");
      acc += r.data;
      r = reader_.readByteArray();
    }
    if (r.status == QCborStreamReader::Error) return Damaged("byte string");
    out->assign(acc.begin(), acc.end());
    return true;
  }

  bool ReadInteger(int64_t lo, int64_t hi, int64_t* out) {
    int64_t v = 0;
    if (reader_.isUnsignedInteger()) {
      const quint64 u = reader_.toUnsignedInteger();
      if (u > static_cast<quint64>(hi)) return FailB("integer out of range");
      v = static_cast<int64_t>(u);
    } else if (reader_.isNegativeInteger()) {
      // Holds the magnitude (-1 is 1); 0 stands for -2^64.
      const quint64 m = static_cast<quint64>(reader_.toNegativeInteger());
      // Refuses any negative value when lo is not negative, refuses the -2^64 case, and refuses
      // magnitudes beyond lo. For int16, lo is -32768, so -(lo + 1) is 32767. The value -32768
      // arrives as m = 32768, m - 1 = 32767 passes the test, and the next line yields -32767 - 1 =
      // -32768 without negating anything outside the int64 range.
      if (lo >= 0 || m == 0 || m - 1 > static_cast<quint64>(-(lo + 1))) return FailB("integer out of range");
      v = -static_cast<int64_t>(m - 1) - 1;
    } else {
      return Damaged("integer");
    }
    // Catches unsigned values that fall below a positive lo.
    if (v < lo || v > hi) return FailB("integer out of range");
    *out = v;
    // The reader moves past the integer only after the value has been accepted.
    return reader_.next() || Damaged("integer");
  }

  bool ReadNull() {
    if (!reader_.isNull()) return Damaged("null");
    return reader_.next() || Damaged("null");
  }

  bool ReadEntry(std::string* name, PropertyValue* value) {
    if (!EnterArray(3, "entry")) return false;
    if (!ReadText(name, kMaxBagByteArray)) return false;
    int64_t tag = 0;
    // The tag is read with a wide range first, so an unknown but well-formed tag produces the
    // named error below rather than a range error.
    if (!ReadInteger(0, std::numeric_limits<int32_t>::max(), &tag)) return false;
    if (tag > static_cast<int64_t>(Tag::Bytes)) return FailB("unknown value type in \"" + *name + "\"");
    switch (static_cast<Tag>(tag)) {
      case Tag::Empty:
        if (!ReadNull()) return false;
        *value = EmptyValue{};
        break;
      case Tag::Int16: {
        int64_t v = 0;
        if (!ReadInteger(std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(), &v)) return false;
        *value = static_cast<int16_t>(v);
        break;
      }
      case Tag::Int32: {
        int64_t v = 0;
        if (!ReadInteger(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), &v)) return false;
        *value = static_cast<int32_t>(v);
        break;
      }
      case Tag::Bool:
        if (!reader_.isBool()) return Damaged("bool");
        *value = reader_.toBool();
        if (!reader_.next()) return Damaged("bool");
        break;
      case Tag::Double: {
        double d = 0;
        // Floats and half floats are accepted as well and widened to double, so encoders that
        // shrink doubles without loss still read back.
        if (reader_.isDouble()) {
          d = reader_.toDouble();
        } else if (reader_.isFloat()) {
          d = reader_.toFloat();
        } else if (reader_.isFloat16()) {
          d = static_cast<float>(reader_.toFloat16());
        } else {
          return Damaged("double");
        }
        if (!reader_.next()) return Damaged("double");
        *value = d;
        break;
      }
      case Tag::Text: {
        std::string text;
        if (!ReadText(&text, kMaxBagByteArray)) return false;
        *value = std::move(text);
        break;
      }
      case Tag::Picture:
        // The payload may be null, which matches the null the writer uses for a missing picture.
        if (reader_.isNull()) {
          if (!ReadNull()) return false;
          *value = PicturePtr{};
        } else {
          auto pic = std::make_shared<Picture>();
          if (!ReadBytes(&pic->imageBytes)) return false;
          *value = PicturePtr(std::move(pic));
        }
        break;
      case Tag::Bytes: {
        if (!EnterArray(2, "byte array")) return false;
        int64_t lower = 0;
        ByteArray arr;
        // The lower bound must fit int32, the type of ByteArray::lowerBound.
        if (!ReadInteger(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), &lower))
          return false;
        arr.lowerBound = static_cast<int32_t>(lower);
        if (!ReadBytes(&arr.bytes) || !Leave("byte array")) return false;
        *value = std::move(arr);
        break;
      }
    }
    // Closes the three-element entry, leaving the reader at the next entry or at the end of the
    // list.
    return Leave("entry");
  }

  QByteArray bytes_;
  QCborStreamReader reader_;
  std::string error_;
};

}  // namespace

std::vector<uint8_t> SerializeBag(const PropertyBag& bag) {
  QByteArray out;
  QCborStreamWriter w(&out);
  w.startArray(2);
  // The size is sizeof minus one, which leaves out the NUL of kMagic.
  w.appendTextString(kMagic, static_cast<qsizetype>(sizeof(kMagic) - 1));
  // Lengths are definite throughout, as the reader requires for the header and for each entry.
  w.startArray(static_cast<quint64>(bag.Entries().size()));
  for (const auto& e : bag.Entries()) {
    w.startArray(3);
    w.appendTextString(e.name.data(), static_cast<qsizetype>(e.name.size()));
    WriteValue(w, e.value);
    w.endArray();
  }
  w.endArray();
  w.endArray();
  return std::vector<uint8_t>(out.begin(), out.end());
}

std::optional<PropertyBag> DeserializeBag(const uint8_t* data, size_t size, std::string* error) {
  auto fail = [error](std::string why) -> std::optional<PropertyBag> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  // A null pointer is accepted only with size zero. That empty input then fails in the reader,
  // because no header array is found.
  if (data == nullptr && size != 0) return fail("no data");
  // The size must fit qsizetype, which is QByteArray's length type.
  if (size > static_cast<size_t>(std::numeric_limits<qsizetype>::max())) return fail("input too large");
  // Gives the reader a non-null address when data is null and size is zero.
  static const uint8_t kEmpty = 0;
  BagReader reader(data ? data : &kEmpty, size);
  auto bag = reader.Read();
  // Falls back to a generic reason when the reader set none.
  if (!bag) return fail(reader.error().empty() ? "malformed bag" : reader.error());
  // On success, any earlier text in *error is cleared.
  if (error) error->clear();
  return bag;
}

}  // namespace qm
