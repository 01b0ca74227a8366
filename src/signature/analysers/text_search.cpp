/*
 * Searches raw device bytes for a text pattern and measures a line end, for the text format
 * analysers. FindText reads a window at a time, tries every start position whose whole match fits
 * both the window and the bound, then starts the next window at the first position not yet tried.
 */
#include "signature/analysers/text_search.h"

#include <algorithm>
#include <cstring>

namespace signature {
namespace {

// The caller must make pattern.bytes.size() bytes readable at p.
bool MatchesAt(const uint8_t* p, const TextPattern& pattern) {
  if (!pattern.foldCase) return std::memcmp(p, pattern.bytes.data(), pattern.bytes.size()) == 0;
  for (size_t i = 0; i < pattern.bytes.size(); ++i)
    if (FoldAscii(p[i]) != FoldAscii(pattern.bytes[i])) return false;
  return true;
}

}  // namespace

TextFound FindText(RawBlockReader& reader, uint64_t from, uint64_t bound, const TextPattern& pattern) {
  const size_t length = pattern.bytes.size();
  // An empty or over-long pattern reads nothing and reports kBound at `from`.
  if (length == 0 || length > 64) return {TextEnd::kBound, from};
  const uint8_t first = FoldAscii(pattern.bytes[0]);
  // When the first byte has no other case, memchr on the stored byte finds every candidate start.
  const bool plainFirst = !pattern.foldCase || first < 'a' || first > 'z';
  uint64_t offset = from;
  // Each turn moves on by at least one position, and never past the bound.
  while (offset < bound && bound - offset >= length) {
    auto view = reader.View(offset, length);
    if (view.empty()) return {TextEnd::kReadFailed, offset};
    const size_t usable = static_cast<size_t>(std::min<uint64_t>(view.size(), bound - offset));
    // With a 4096-byte window and a 5-byte pattern, there are 4092 starts; the last 4 bytes are
    // tried again in the next window.
    const size_t positions = usable - length + 1;
    const uint8_t* base = view.data();
    if (!pattern.stopAtNul && plainFirst) {
      // The common case of a binary format: let memchr find the candidates.
      const uint8_t* p = base;
      const uint8_t* end = base + positions;
      while (p < end) {
        p = static_cast<const uint8_t*>(std::memchr(p, pattern.bytes[0], static_cast<size_t>(end - p)));
        if (p == nullptr) break;
        if (MatchesAt(p, pattern)) return {TextEnd::kFound, offset + static_cast<uint64_t>(p - base)};
        ++p;
      }
    } else {
      for (size_t i = 0; i < positions; ++i) {
        const uint8_t b = base[i];
        if (b == 0 && pattern.stopAtNul) return {TextEnd::kNul, offset + i};
        if ((pattern.foldCase ? FoldAscii(b) : b) == first && MatchesAt(base + i, pattern))
          return {TextEnd::kFound, offset + i};
      }
    }
    offset += positions;
  }
  return {TextEnd::kBound, offset};
}

uint64_t LineEndAt(RawBlockReader& reader, uint64_t offset, uint64_t bound) {
  if (offset >= bound) return 0;
  const size_t want = bound - offset >= 2 ? 2 : 1;
  auto view = reader.View(offset, want);
  if (view.empty()) view = reader.View(offset, 1);  // the device may end one byte on
  if (view.empty()) return 0;
  if (view[0] == '\n') return 1;
  if (view[0] != '\r') return 0;
  // "\r\n" counts 2 only when both bytes lie before the bound; otherwise a '\r' counts 1.
  return want == 2 && view.size() >= 2 && view[1] == '\n' ? 2 : 1;
}

}  // namespace signature
