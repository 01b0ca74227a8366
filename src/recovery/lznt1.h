// LZNT1, the chunk format of NTFS compression units.
//
// A compression unit of an NTFS file (16 clusters) is stored as a row of
// chunks, each holding 4096 bytes of the file: a 16-bit header (low 12 bits
// + 3 = the chunk's size with its header; bit 15 set = compressed), then
// either the plain bytes or LZ77 items in groups of eight behind a flag byte.
//
// The input is disk data and may be damaged: nothing here reads or writes
// outside the spans it is given, whatever the headers and items say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lznt1 {

// Bytes of the file one chunk stands for.
inline constexpr size_t kChunkSize = 4096;

// Decodes the items of one compressed chunk (the bytes after its header)
// into `out` (at most kChunkSize bytes are meaningful). Returns the number of
// bytes produced. A back reference that points before the start of the chunk
// produces nothing; a copy is cut at the end of `out`; an item cut short by
// the end of `in` ends the chunk.
size_t DecompressChunk(std::span<const uint8_t> in, std::span<uint8_t> out);

// Decodes a whole compression unit read from disk into `out`, whose size is
// the unit's size in bytes. Every chunk stands for exactly kChunkSize bytes of
// output: a chunk that decodes to less is padded with zeros, so the chunks
// after it stay at their offsets. Decoding stops at a zero header, at the end
// of `in` or when `out` is full; whatever of `out` no chunk reached is zeroed,
// which is what a unit that ends early means. Returns the number of output
// bytes the chunks covered.
size_t DecompressUnit(std::span<const uint8_t> in, std::span<uint8_t> out);

}  // namespace lznt1
