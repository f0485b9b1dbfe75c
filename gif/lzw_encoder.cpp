#include "gif/lzw_encoder.h"

#include <algorithm>

namespace qm::gif {

LzwEncoder::LzwEncoder() : slots_(static_cast<size_t>(kHashSize), kEmpty), recent_(size_t{1} << kRecentBits, kEmpty) {}

void LzwEncoder::ClearHash() {
  std::fill(slots_.begin(), slots_.end(), kEmpty);
  std::fill(recent_.begin(), recent_.end(), kEmpty);
}

void LzwEncoder::Encode(const uint8_t* topLeft, ptrdiff_t rowStep, int32_t width, int32_t height,
                        std::vector<uint8_t>& out) {
  if (topLeft == nullptr || width < 1 || height < 1) return;

  // Room for about one byte per pixel up front; noisy frames grow it.
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  out.reserve(out.size() + pixels + pixels / 4 + 512);

  // The pending sub-block: block[0] gets the size byte, block[1..254] the
  // data. Full blocks are copied out whole. Codes are packed least
  // significant bit first; fewer than 8 bits are ever left in acc.
  uint8_t block[1 + kSubBlockData];
  uint32_t filled = 0;
  uint32_t acc = 0;
  int bits = 0;
  int codeBits = 9;
  auto put = [&](uint32_t code) {
    acc |= code << bits;
    bits += codeBits;
    while (bits >= 8) {
      block[1 + filled] = static_cast<uint8_t>(acc);
      acc >>= 8;
      bits -= 8;
      if (++filled == kSubBlockData) {
        block[0] = static_cast<uint8_t>(filled);
        out.insert(out.end(), block, block + 1 + filled);
        filled = 0;
      }
    }
  };

  uint32_t* const slots = slots_.data();
  uint32_t* const recent = recent_.data();
  // Key of slot i, or -1 when empty: the table as signed keys, as the probe
  // rules are written.
  auto keyAt = [slots](int32_t i) {
    const uint32_t v = slots[i];
    return v == kEmpty ? -1 : static_cast<int32_t>(v >> 12);
  };
  ClearHash();

  int32_t largest = (1 << codeBits) - 1;
  int32_t next = kEndCode + 1;
  put(kClearCode);

  int32_t prefix = topLeft[0];
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = topLeft + static_cast<ptrdiff_t>(y) * rowStep;
    for (int32_t x = (y == 0) ? 1 : 0; x < width; ++x) {
      const int32_t c = row[x];
      const int32_t key = (c << 12) + prefix;
      int32_t i = (c << 4) ^ prefix;  // always below 4096, inside the table

      int32_t k = keyAt(i);
      if (k == key) {
        prefix = static_cast<int32_t>(slots[i] & 0xFFF);
        continue;
      }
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
          prefix = static_cast<int32_t>(recent[r] & 0xFFF);
          continue;
        }
        // Secondary probe. The loop stops at a slot whose key is 0 as if it
        // were empty, so the string "0 0" can be overwritten by a later one.
        // That only costs a dictionary entry: the decoder numbers its
        // entries by count, not by what the encoder still remembers.
        const int32_t step = (i == 0) ? 1 : kHashSize - i;
        bool found = false;
        do {
          i -= step;
          if (i < 0) i += kHashSize;
          k = keyAt(i);
          if (k == key) {
            found = true;
            break;
          }
        } while (k > 0);
        if (found) {
          recent[r] = slots[i];
          prefix = static_cast<int32_t>(slots[i] & 0xFFF);
          continue;
        }
        if (k == 0) {
          // The string of key 0 loses its slot: forget it.
          const uint32_t r0 = Recent(0);
          if (recent[r0] != kEmpty && (recent[r0] >> 12) == 0) recent[r0] = kEmpty;
        }
        recent[r] = static_cast<uint32_t>(key) << 12 | (static_cast<uint32_t>(next) & 0xFFF);
      }

      put(static_cast<uint32_t>(prefix));
      prefix = c;
      // Code 4096 is never looked up: the table is cleared right below.
      slots[i] = static_cast<uint32_t>(key) << 12 | (static_cast<uint32_t>(next) & 0xFFF);
      if (next > largest) {
        if (next == (1 << kMaxCodeBits)) {
          // The table is full: send a clear code instead of taking 4096.
          put(kClearCode);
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

  put(static_cast<uint32_t>(prefix));
  put(kEndCode);
  if (bits > 0) {
    // A last partial byte; the end code made sure the block is not full.
    block[1 + filled++] = static_cast<uint8_t>(acc);
  }
  if (filled > 0) {
    block[0] = static_cast<uint8_t>(filled);
    out.insert(out.end(), block, block + 1 + filled);
  }
}

}  // namespace qm::gif
