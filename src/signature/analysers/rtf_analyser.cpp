// Rich Text: "{\rtf1", then groups in braces, control words after a
// backslash ("\par", "\fs24") and control symbols ("\{", "\}", "\\" for the
// brace and backslash characters themselves). The file ends with the brace
// that closes its outermost group. "\binN " is followed by N bytes of binary
// data, which may hold any byte, braces included.
#include <algorithm>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr char kHeader[] = "{\\rtf";
// The longest control word: a backslash, 32 letters, a sign, 10 digits and
// the space that ends it. A token that begins before the last kLook bytes
// of a view is read whole from it.
constexpr size_t kLook = 64;
constexpr size_t kMaxWord = 32;
constexpr size_t kMaxDigits = 10;
// Groups are nested a few levels deep in practice; deeper than this is not
// a document.
constexpr uint32_t kMaxDepth = 10000;

bool IsLetter(uint8_t b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }

class FileRTFAnalyser final : public IRawFileAnalyser {
 public:
  FileRTFAnalyser() : IRawFileAnalyser(kTypeRtf) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kHeader, 5); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    // The version follows at once ("{\rtf1"): the five bytes alone are a
    // text any document about this format holds.
    if (!r.Equals(0, kHeader, 5) || !IsDigit(r.U8(5)) || !r.ok()) return 0;
    info.typeCode = kTypeRtf;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint64_t limit = reader.Limit();
    const uint64_t end = std::min(limit, BytesToDeviceEnd(reader.Device(), info.startSector));
    uint32_t depth = 1;
    uint64_t offset = 5;
    // Each turn moves on by at least one byte, never past the bound.
    while (offset < end) {
      auto view = reader.View(offset, static_cast<size_t>(std::min<uint64_t>(kLook, end - offset)));
      if (view.empty()) return 0;  // a failed read: the end is not known
      const uint64_t left = end - offset;
      const size_t usable = static_cast<size_t>(std::min<uint64_t>(view.size(), left));
      const uint8_t* v = view.data();
      const size_t positions = usable == left ? usable : usable - kLook + 1;
      size_t p = 0;
      uint64_t jump = 0;  // binary data to pass over from offset + p
      while (p < positions && jump == 0) {
        const uint8_t b = v[p];
        if (b == '{') {
          if (++depth > kMaxDepth) return 0;
          ++p;
        } else if (b == '}') {
          ++p;
          if (--depth == 0) {
            const uint64_t close = offset + p;
            info.size = close + LineEnd(v, p, usable);
            info.typeCode = kTypeRtf;
            return 1;
          }
        } else if (b == 0) {
          return 0;  // no text holds a NUL: the file was cut before its last brace
        } else if (b != '\\') {
          ++p;
        } else if (p + 1 < usable && IsLetter(v[p + 1])) {
          size_t q = p + 1;
          while (q < usable && q - p - 1 < kMaxWord && IsLetter(v[q])) ++q;
          const bool isBin = q - p - 1 == 3 && v[p + 1] == 'b' && v[p + 2] == 'i' && v[p + 3] == 'n';
          const bool negative = q < usable && v[q] == '-';
          if (negative) ++q;
          uint64_t value = 0;
          size_t digits = 0;
          while (q < usable && digits < kMaxDigits && IsDigit(v[q])) {
            value = value * 10 + (v[q] - '0');
            ++q;
            ++digits;
          }
          if (q < usable && v[q] == ' ') ++q;  // the space that ends a word is part of it
          p = q;
          if (isBin && !negative && digits != 0) jump = value;
        } else {
          p += 2;  // a control symbol: "\{", "\}", "\\", "\'" ...
        }
      }
      if (jump != 0) {
        // The binary data must lie within the bound like the rest.
        if (jump > end - offset - p) return 0;
        offset += p + jump;
      } else {
        offset += p;
      }
    }
    return 0;  // the size limit or the device's end came before the last brace
  }

 private:
  // A line end written after the closing brace ("}\r\n", "}\n") belongs to
  // the file; only bytes of the view count (a file cut right after its brace
  // has none).
  static uint64_t LineEnd(const uint8_t* v, size_t at, size_t usable) {
    if (at < usable && v[at] == '\n') return 1;
    if (at < usable && v[at] == '\r') return at + 1 < usable && v[at + 1] == '\n' ? 2 : 1;
    return 0;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeRtfAnalyser(int) { return std::make_unique<FileRTFAnalyser>(); }

}  // namespace signature
