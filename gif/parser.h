// The GIF stream parser: walks GifBytes once and records the frame table, the
// colour tables, where each frame's image block lies and the loop count. It
// decodes nothing.
#pragma once

#include <cstdint>
#include <optional>

#include "gif/gif_data.h"
#include "host/error.h"

namespace qm::gif {

// Parses g.GifBytes into g.Frames, g.ImageSpans, g.ColorTables and the first
// three fields of g.Info, and returns the frame count (0..kMaxFrames). 0 means
// the stream was refused or holds no usable frame. Lenient: stops quietly at
// the trailer, at an unexpected block byte, after kMaxStrayTerminators zero
// bytes in a row where a block is expected, or where the stream ends, keeping
// the frames that were complete. Never throws.
//
// Uses g.BitValues (1, 2, .. 256) when the caller prepared it, its own
// otherwise. Leaves g.ParsePos where reading stopped.
int32_t ReadGifFile(GifData& g);

// One line of text for each refusal, as a message says it ("bad signature").
const char* ParseRefusalText(ParseRefusal reason);

// ReadGifFile that also says why it accepted nothing (None when it returns
// frames).
int32_t ReadGifFile(GifData& g, ParseRefusal* reason);

// The read error of the primitives below: 53, "ReadGifFile", "End of File".
ControlError ReadPastEndError();

// Primitives over g.GifBytes at g.ParsePos (1-based). An empty result is the
// read error; ReadGifFile absorbs it.

// The byte at ParsePos; ParsePos + 1.
std::optional<uint8_t> ReadGifByte(GifData& g);
// Unsigned little-endian 16-bit value at ParsePos; ParsePos + 2.
std::optional<uint16_t> ReadGifWord(GifData& g);
// ReadBuffer := n zero bytes, then the n bytes at ParsePos and ParsePos + n
// when that many are left; otherwise ReadBuffer stays zero and ParsePos stays.
void ReadGifBytes(GifData& g, int32_t n);
// Steps over data sub-blocks and their 0 terminator. May leave ParsePos
// beyond the end when no terminator is found.
void SkipSubBlocks(GifData& g);
// Reads 2^sizeBits colour triples into table t (growing Entries to 0..t) and
// sets its count row. false when fewer than 3 * 2^sizeBits bytes are left.
bool ReadColorTable(GifData& g, int32_t t, int32_t sizeBits);

}  // namespace qm::gif
