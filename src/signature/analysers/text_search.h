// The search the text formats end by (HTML's closing tag, a DXF's EOF line,
// FreeHand's closing record): a pattern looked for a window at a time, never
// past a bound, with ASCII letters compared without regard to case where the
// format allows either, and, in a text format, ended by a NUL byte, which no
// text file holds (the zeros of unused space after a file that was cut).
#pragma once

#include <cstdint>
#include <span>

#include "signature/raw_reader.h"

namespace signature {

enum class TextEnd {
  kFound,       // the pattern stands at `offset`
  kNul,         // a NUL byte at `offset` came first
  kBound,       // no match ends at or before the bound
  kReadFailed,  // the bytes at `offset` could not be read (a bad sector, the device's end)
};

struct TextFound {
  TextEnd how = TextEnd::kBound;
  uint64_t offset = 0;
};

struct TextPattern {
  std::span<const uint8_t> bytes;  // 1 to 64 bytes
  bool foldCase = false;           // ASCII letters match either case
  bool stopAtNul = false;
};

// Looks for the pattern from `from` on; a match must end at or before `bound`.
TextFound FindText(RawBlockReader& reader, uint64_t from, uint64_t bound, const TextPattern& pattern);

// The line end at `offset` ("\r\n", "\n" or "\r"): its length, 0 when none
// stands there or it would reach past `bound`. A read that fails counts as
// no line end.
uint64_t LineEndAt(RawBlockReader& reader, uint64_t offset, uint64_t bound);

inline uint8_t FoldAscii(uint8_t b) { return b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b + 32) : b; }

}  // namespace signature
