// HTML in UTF-16 little-endian, as Windows programs save it: the byte-order
// mark FF FE, then the same text as an 8-bit HTML file, two bytes a
// character. The file ends with "</html>" and the line end after it.
#include <algorithm>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/analysers/text_search.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr uint8_t kMagic[4] = {0xFF, 0xFE, '<', 0};
constexpr uint64_t kMaxHtml = 1u << 20;  // as for 8-bit HTML
constexpr size_t kLastTagOffset = 498;
constexpr size_t kLook = 32;  // "</html>" and a line end, in UTF-16

// The character at `at` (little-endian); the bytes must be there.
uint16_t Char(const uint8_t* p, size_t at) { return static_cast<uint16_t>(p[at] | p[at + 1] << 8); }

// Whether the UTF-16 text at `at` is `text` (ASCII letters folded), within
// `size` bytes.
bool EqualsFolded(const uint8_t* p, size_t size, size_t at, const char* text) {
  for (size_t i = 0; text[i] != 0; ++i) {
    if (at + 2 * i + 1 >= size) return false;
    const uint16_t c = Char(p, at + 2 * i);
    if (c > 0x7F || FoldAscii(static_cast<uint8_t>(c)) != static_cast<uint8_t>(text[i])) return false;
  }
  return true;
}

bool HtmlTagAt(std::span<const uint8_t> s, size_t at) {
  if (!EqualsFolded(s.data(), s.size(), at, "<html") || at + 11 >= s.size()) return false;
  const uint16_t c = Char(s.data(), at + 10);
  return c == '>' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

class FileUnicodeHTMAnalyser final : public IRawFileAnalyser {
 public:
  FileUnicodeHTMAnalyser() : IRawFileAnalyser(kTypeHtm) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kMagic, sizeof kMagic); }

  // The tag is looked for here rather than in FindLength: every UTF-16 text
  // that begins with '<' (XML above all) starts with these four bytes.
  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    if (!r.Equals(0, kMagic, sizeof kMagic) || sector.size() < 6) return 0;
    bool html = HtmlTagAt(sector, 2);
    if (!html && Char(sector.data(), 4) == '!') {
      const size_t last = std::min(kLastTagOffset, sector.size() - 2);
      for (size_t at = 4; !html && at <= last; at += 2) html = HtmlTagAt(sector, at);
    }
    if (!html) return 0;
    info.typeCode = kTypeHtm;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint64_t bound =
        std::min({kMaxHtml, reader.Limit(), BytesToDeviceEnd(reader.Device(), info.startSector)}) & ~uint64_t{1};
    uint64_t offset = 2;
    // Each turn moves on by at least one character, never past the bound.
    while (offset < bound) {
      const uint64_t left = bound - offset;
      auto view = reader.View(offset, static_cast<size_t>(std::min<uint64_t>(kLook, left)));
      if (view.empty()) return 0;
      const size_t usable = static_cast<size_t>(std::min<uint64_t>(view.size(), left)) & ~size_t{1};
      const size_t positions = usable == left ? usable : usable - kLook + 2;
      const uint8_t* v = view.data();
      for (size_t p = 0; p < positions; p += 2) {
        const uint16_t c = Char(v, p);
        // No text holds these: the file was cut before its closing tag.
        if (c == 0 || c == 0xFFFF || c == 0xFEFF) return 0;
        if (c == '<' && EqualsFolded(v, usable, p, "</html>")) {
          uint64_t end = p + 14;
          if (end + 1 < usable && Char(v, end) == '\r') end += 2;
          if (end + 1 < usable && Char(v, end) == '\n') end += 2;
          info.size = offset + end;
          info.typeCode = kTypeHtm;
          return 1;
        }
      }
      offset += positions;
    }
    return 0;  // no closing tag within the bound
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeUnicodeHtmAnalyser(int) { return std::make_unique<FileUnicodeHTMAnalyser>(); }

}  // namespace signature
