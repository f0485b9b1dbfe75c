#include "gif/lzw_encoder.h"

#include <algorithm>
#include <cstring>

namespace qm::gif {

namespace {

// Packs codes least significant bit first into sub-blocks written straight
// into the output: a size byte, then up to 254 data bytes.
class SubBlockSink {
 public:
  explicit SubBlockSink(std::vector<uint8_t>& out) : out_(out), block_(out.size()) {
    Reserve(block_ + 256);
  }

  // Appends one code of `width` bits. Codes are at most 12 bits and fewer
  // than 8 bits are ever pending, so 32 bits of accumulator are plenty.
  void Put(uint32_t code, int width) {
    acc_ |= code << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      base_[block_ + 1 + filled_] = static_cast<uint8_t>(acc_);
      acc_ >>= 8;
      bits_ -= 8;
      if (++filled_ == LzwEncoder::kSubBlockData) CloseBlock();
    }
  }

  // Writes out the last partial byte and the last sub-block, and trims the
  // output to what was written.
  void Finish() {
    if (bits_ > 0) {
      base_[block_ + 1 + filled_] = static_cast<uint8_t>(acc_);
      acc_ = 0;
      bits_ = 0;
      if (++filled_ == LzwEncoder::kSubBlockData) CloseBlock();
    }
    if (filled_ > 0) {
      base_[block_] = static_cast<uint8_t>(filled_);
      block_ += filled_ + 1;
      filled_ = 0;
    }
    out_.resize(block_);
  }

 private:
  void CloseBlock() {
    base_[block_] = static_cast<uint8_t>(filled_);
    block_ += filled_ + 1;
    filled_ = 0;
    if (block_ + 256 > out_.size()) Reserve(block_ + 256);
  }

  void Reserve(size_t need) {
    if (need > out_.size()) out_.resize(std::max(need, out_.size() + out_.size() / 2));
    base_ = out_.data();
  }

  std::vector<uint8_t>& out_;
  uint8_t* base_ = nullptr;
  size_t block_;         // index of the pending sub-block's size byte
  uint32_t filled_ = 0;  // data bytes in the pending sub-block
  uint32_t acc_ = 0;
  int bits_ = 0;
};

}  // namespace

LzwEncoder::LzwEncoder()
    : hash_(static_cast<size_t>(kHashSize), -1), codes_(static_cast<size_t>(kHashSize), 0) {}

void LzwEncoder::ClearHash() {
  std::memset(hash_.data(), 0xFF, hash_.size() * sizeof(int32_t));
}

void LzwEncoder::Encode(const uint8_t* topLeft, ptrdiff_t rowStep, int32_t width, int32_t height,
                        std::vector<uint8_t>& out) {
  if (topLeft == nullptr || width < 1 || height < 1) return;

  // Room for about one byte per pixel up front; noisy frames grow it.
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  out.reserve(out.size() + pixels + pixels / 4 + 512);
  SubBlockSink sink(out);

  int32_t* const hash = hash_.data();
  int32_t* const codes = codes_.data();
  ClearHash();

  int codeBits = 9;
  int32_t largest = (1 << codeBits) - 1;
  int32_t next = kEndCode + 1;
  sink.Put(kClearCode, codeBits);

  int32_t prefix = topLeft[0];
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = topLeft + static_cast<ptrdiff_t>(y) * rowStep;
    for (int32_t x = (y == 0) ? 1 : 0; x < width; ++x) {
      const int32_t c = row[x];
      const int32_t key = (c << 12) + prefix;
      int32_t i = (c << 4) ^ prefix;  // always below 4096, inside the table

      if (hash[i] == key) {
        prefix = codes[i];
        continue;
      }
      if (hash[i] >= 0) {
        // Secondary probe. The loop stops at a slot whose key is 0 as if it
        // were empty, so the string "0 0" can be overwritten by a later one.
        // That only costs a dictionary entry: the decoder numbers its
        // entries by count, not by what the encoder still remembers.
        const int32_t step = (i == 0) ? 1 : kHashSize - i;
        bool found = false;
        do {
          i -= step;
          if (i < 0) i += kHashSize;
          if (hash[i] == key) {
            found = true;
            break;
          }
        } while (hash[i] > 0);
        if (found) {
          prefix = codes[i];
          continue;
        }
      }

      sink.Put(static_cast<uint32_t>(prefix), codeBits);
      prefix = c;
      codes[i] = next;
      hash[i] = key;
      if (next > largest) {
        if (next == (1 << kMaxCodeBits)) {
          // The table is full: send a clear code instead of taking 4096.
          sink.Put(kClearCode, codeBits);
          ClearHash();
          codeBits = 9;
          next = kEndCode;
        } else {
          ++codeBits;
        }
        largest = (1 << codeBits) - 1;
      }
      ++next;
    }
  }

  sink.Put(static_cast<uint32_t>(prefix), codeBits);
  sink.Put(kEndCode, codeBits);
  sink.Finish();
}

}  // namespace qm::gif
