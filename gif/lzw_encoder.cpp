#include "gif/lzw_encoder.h"

#include <algorithm>

namespace qm::gif {

namespace {

// Codes packed least significant bit first into sub-blocks: block_[0] gets
// the size byte, block_[1..254] the data. Full blocks are copied out whole;
// fewer than 8 bits are ever left in acc_.
class CodeWriter {
 public:
  explicit CodeWriter(std::vector<uint8_t>& out) : out_(out) {}

  int Width() const { return width_; }
  void SetWidth(int bits) { width_ = bits; }

  void Put(uint32_t code) {
    acc_ |= code << bits_;
    bits_ += width_;
    while (bits_ >= 8) {
      block_[1 + filled_] = static_cast<uint8_t>(acc_);
      acc_ >>= 8;
      bits_ -= 8;
      if (++filled_ == LzwEncoder::kSubBlockData) Flush();
    }
  }

  // The last partial byte and the last sub-block.
  void Finish() {
    // The end code made sure the block is not full.
    if (bits_ > 0) block_[1 + filled_++] = static_cast<uint8_t>(acc_);
    if (filled_ > 0) Flush();
  }

 private:
  void Flush() {
    block_[0] = static_cast<uint8_t>(filled_);
    out_.insert(out_.end(), block_, block_ + 1 + filled_);
    filled_ = 0;
  }

  std::vector<uint8_t>& out_;
  uint8_t block_[1 + LzwEncoder::kSubBlockData];
  uint32_t filled_ = 0;
  uint32_t acc_ = 0;
  int bits_ = 0;
  int width_ = 9;
};

}  // namespace

LzwEncoder::LzwEncoder() : slots_(static_cast<size_t>(kHashSize), kEmpty), recent_(size_t{1} << kRecentBits, kEmpty) {}

void LzwEncoder::ClearHash() {
  std::fill(slots_.begin(), slots_.end(), kEmpty);
  std::fill(recent_.begin(), recent_.end(), kEmpty);
}

// Key of slot i, or -1 when empty: the table as signed keys, as the probe
// rules are written.
inline int32_t LzwEncoder::KeyAt(int32_t i) const {
  const uint32_t v = slots_[static_cast<size_t>(i)];
  return v == kEmpty ? -1 : static_cast<int32_t>(v >> 12);
}

inline int32_t LzwEncoder::Find(int32_t key, int32_t i, int32_t next, int32_t* slot) {
  uint32_t* const slots = slots_.data();
  uint32_t* const recent = recent_.data();
  int32_t k = KeyAt(i);
  if (k == key) return static_cast<int32_t>(slots[i] & 0xFFF);
  if (k >= 0) {
    // Why the cache of recent strings is exact. Slots change only where a
    // probe stops: an empty slot, or (past the first slot) one whose key
    // is 0. When a string goes into slot j, every slot before j on its
    // probe sequence holds a key > 0, except perhaps its first slot,
    // which holds a key >= 0; neither kind is ever overwritten. So until
    // the next clear the probe for a string reaches its slot and finds it
    // for as long as the slot holds it; only the string of key 0 can lose
    // its slot, and then its cache entry goes too.
    const uint32_t r = Recent(static_cast<uint32_t>(key));
    if ((recent[r] >> 12) == static_cast<uint32_t>(key) && recent[r] != kEmpty) {
      return static_cast<int32_t>(recent[r] & 0xFFF);
    }
    // Secondary probe. The loop stops at a slot whose key is 0 as if it
    // were empty, so the string "0 0" can be overwritten by a later one.
    // That only costs a dictionary entry: the decoder numbers its
    // entries by count, not by what the encoder still remembers.
    const int32_t step = (i == 0) ? 1 : kHashSize - i;
    do {
      i -= step;
      if (i < 0) i += kHashSize;
      k = KeyAt(i);
      if (k == key) {
        recent[r] = slots[i];
        return static_cast<int32_t>(slots[i] & 0xFFF);
      }
    } while (k > 0);
    if (k == 0) {
      // The string of key 0 loses its slot: forget it.
      const uint32_t r0 = Recent(0);
      if (recent[r0] != kEmpty && (recent[r0] >> 12) == 0) recent[r0] = kEmpty;
    }
    recent[r] = static_cast<uint32_t>(key) << 12 | (static_cast<uint32_t>(next) & 0xFFF);
  }
  *slot = i;
  return -1;
}

void LzwEncoder::Encode(const uint8_t* topLeft, ptrdiff_t rowStep, int32_t width, int32_t height,
                        std::vector<uint8_t>& out) {
  if (topLeft == nullptr || width < 1 || height < 1) return;

  // Room for about one byte per pixel up front; noisy frames grow it.
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  out.reserve(out.size() + pixels + pixels / 4 + 512);

  CodeWriter writer(out);
  ClearHash();
  int32_t largest = (1 << writer.Width()) - 1;
  int32_t next = kEndCode + 1;
  writer.Put(kClearCode);

  // The string so far is known by its code: a pixel alone is its own code.
  int32_t prefix = topLeft[0];
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = topLeft + static_cast<ptrdiff_t>(y) * rowStep;
    for (int32_t x = (y == 0) ? 1 : 0; x < width; ++x) {
      const int32_t c = row[x];
      const int32_t key = (c << 12) + prefix;
      int32_t slot = 0;
      // The first slot is always below 4096, inside the table.
      const int32_t code = Find(key, (c << 4) ^ prefix, next, &slot);
      if (code >= 0) {
        prefix = code;
        continue;
      }

      // A new string: send the one before it, start again from this pixel,
      // and give the new string the next code.
      writer.Put(static_cast<uint32_t>(prefix));
      prefix = c;
      // Code 4096 is never looked up: the table is cleared right below.
      slots_[static_cast<size_t>(slot)] = static_cast<uint32_t>(key) << 12 | (static_cast<uint32_t>(next) & 0xFFF);
      if (next > largest) {
        if (next == (1 << kMaxCodeBits)) {
          // The table is full: send a clear code instead of taking 4096.
          writer.Put(kClearCode);
          ClearHash();
          writer.SetWidth(9);
          next = kEndCode;
        } else {
          writer.SetWidth(writer.Width() + 1);
        }
        largest = (1 << writer.Width()) - 1;
      }
      ++next;
    }
  }

  writer.Put(static_cast<uint32_t>(prefix));
  writer.Put(kEndCode);
  writer.Finish();
}

}  // namespace qm::gif
