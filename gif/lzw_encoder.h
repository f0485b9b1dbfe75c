// LZW encoder for GIF image data with a minimum code size of 8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm::gif {

// Encodes 8-bit colour indices into GIF image data sub-blocks.
//
// The code stream starts with the clear code 256 and ends with the end code
// 257. Codes grow from 9 to 12 bits; when code 4095 has been given out, the
// next new string sends a clear code (at 12 bits) instead of taking code 4096,
// and the codes start again at 9 bits and 258. Strings are found through an
// open-addressing hash of 5003 slots, keyed by pixel * 4096 + prefix code.
//
// The tables live in the encoder, so one encoder can run many frames without
// allocating anything but the output.
//
// A string whose first slot holds another one is looked up in a small cache
// of recent such strings before the probe walks the table. The cache only
// ever names strings the table holds, with their codes, and the table's probe
// finds every string it holds (see Find), so the answer is the same.
class LzwEncoder {
 public:
  static constexpr int kHashSize = 5003;
  static constexpr int kClearCode = 256;
  static constexpr int kEndCode = 257;
  static constexpr int kMaxCodeBits = 12;
  static constexpr int kSubBlockData = 254;  // data bytes of every full sub-block

  LzwEncoder();

  // Appends the sub-blocks (size byte, data bytes; each full one 254 bytes,
  // the last one 1..254) for width x height pixels. Row r starts at
  // topLeft + r * rowStep. Neither the code size byte before the data nor
  // the 0x00 terminator after it is written. width and height must be >= 1.
  void Encode(const uint8_t* topLeft, ptrdiff_t rowStep, int32_t width, int32_t height, std::vector<uint8_t>& out);

 private:
  // A slot packs the 20-bit key (pixel * 4096 + prefix) above the 12-bit
  // code, so the whole table stays small enough for the first-level cache.
  // All ones marks an empty slot; no entry packs to it, because a prefix of
  // 4095 only exists once the table is full, and then nothing more is added.
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;

  // Strings found past their first slot, remembered by key: slot value
  // (key << 12 | code) at Recent(key), kEmpty when unused.
  static constexpr int kRecentBits = 12;
  static uint32_t Recent(uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kRecentBits); }

  void ClearHash();
  int32_t KeyAt(int32_t i) const;
  // The code of the string with this key, looked up from its first slot i;
  // -1 when the table lacks it, with *slot set to where it goes and `next`
  // (the code it will get) remembered for it.
  int32_t Find(int32_t key, int32_t i, int32_t next, int32_t* slot);

  std::vector<uint32_t> slots_;
  std::vector<uint32_t> recent_;
};

}  // namespace qm::gif
