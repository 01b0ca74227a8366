// PDF: "%PDF-" and its version, then objects; each revision ends with a
// "%%EOF" line. An incremental update appends objects, a cross-reference
// section and a "%%EOF" line of its own after the last, and a linearized file
// ends its first-page section with one too, so the file ends at the "%%EOF"
// line after which no further section begins. Illustrator files are PDFs
// that carry a PostScript section ("%!PS-Adobe") inside.
#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr char kHeader[] = "%PDF-";
constexpr char kEnd[] = "%%EOF";
constexpr char kPostScript[] = "%!PS-Adobe";
// Bytes seen at once past a '%' or a "%%EOF" line: the longest of the marks,
// and what tells that an update section follows.
constexpr size_t kLook = 48;

bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }
bool IsSpace(uint8_t b) { return b == ' ' || b == '\r' || b == '\n' || b == '\t' || b == '\f'; }

bool StandsAt(std::span<const uint8_t> view, size_t at, const char* text) {
  const size_t n = std::strlen(text);
  return view.size() >= n && at <= view.size() - n && std::memcmp(view.data() + at, text, n) == 0;
}

// Digits, at most `most` of them, from `at`: how many.
size_t Digits(std::span<const uint8_t> v, size_t at, size_t most) {
  size_t n = 0;
  while (at + n < v.size() && n < most && IsDigit(v[at + n])) ++n;
  return n;
}

// Whether a further section begins at `at`, after white space: a
// cross-reference table ("xref") or an object ("12 0 obj"; an update's
// cross-reference stream is an object too). Anything else after a "%%EOF"
// line is other data.
bool SectionFollows(RawBlockReader& reader, uint64_t at, uint64_t end) {
  if (at >= end) return false;
  auto view = reader.View(at, static_cast<size_t>(std::min<uint64_t>(kLook, end - at)));
  if (view.empty()) return false;
  view = view.first(static_cast<size_t>(std::min<uint64_t>(view.size(), std::min<uint64_t>(kLook, end - at))));
  size_t i = 0;
  while (i < view.size() && IsSpace(view[i])) ++i;
  if (StandsAt(view, i, "xref")) return true;
  size_t n = Digits(view, i, 10);
  if (n == 0 || i + n >= view.size() || view[i + n] != ' ') return false;
  i += n + 1;
  n = Digits(view, i, 5);
  if (n == 0 || i + n >= view.size() || view[i + n] != ' ') return false;
  return StandsAt(view, i + n + 1, "obj");
}

class FilePDFAnalyser final : public IRawFileAnalyser {
 public:
  FilePDFAnalyser() : IRawFileAnalyser(kTypePdf) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kHeader, 5); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    // "%PDF-1.7", "%PDF-2.0": a version, so that the five bytes alone in
    // some other file's text are not taken.
    if (!r.Equals(0, kHeader, 5) || !IsDigit(r.U8(5)) || r.U8(6) != '.' || !IsDigit(r.U8(7)) || !r.ok()) return 0;
    info.typeCode = kTypePdf;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint64_t limit = reader.Limit();
    const uint64_t end = std::min(limit, BytesToDeviceEnd(reader.Device(), info.startSector));
    uint64_t whole = 0;              // where the last "%%EOF" line ended
    bool postScript = false;         // a PostScript section in the revisions that ended
    bool postScriptPending = false;  // ... in the section being read
    bool stopped = false;            // another file's start, or a failed read
    uint64_t offset = 5;
    // Each turn moves on by at least one byte, never past the bound.
    while (offset < end && !stopped) {
      auto view = reader.View(offset, static_cast<size_t>(std::min<uint64_t>(kLook, end - offset)));
      if (view.empty()) break;
      const uint64_t left = end - offset;
      const size_t usable = static_cast<size_t>(std::min<uint64_t>(view.size(), left));
      view = view.first(usable);
      // Marks that begin here are read whole from this view: past `positions`
      // the next view begins.
      const size_t positions = usable == left ? usable : usable - kLook + 1;
      size_t p = 0;
      bool moved = false;
      while (p < positions) {
        const void* hit = std::memchr(view.data() + p, '%', positions - p);
        if (hit == nullptr) {
          p = positions;
          break;
        }
        p = static_cast<size_t>(static_cast<const uint8_t*>(hit) - view.data());
        if (StandsAt(view, p, kEnd)) {
          uint64_t lineEnd = offset + p + 5;
          // Only the bytes before the bound count: past it the line end
          // cannot be told from what follows.
          if (p + 5 < usable && view[p + 5] == '\n') {
            lineEnd += 1;
          } else if (p + 5 < usable && view[p + 5] == '\r') {
            lineEnd += p + 6 < usable && view[p + 6] == '\n' ? 2 : 1;
          }
          whole = lineEnd;
          postScript = postScript || postScriptPending;
          postScriptPending = false;
          if (!SectionFollows(reader, lineEnd, end)) {
            info.typeCode = postScript ? kTypeAi : kTypePdf;
            info.size = whole;
            return 1;
          }
          offset = lineEnd;
          moved = true;
          break;
        }
        if (StandsAt(view, p, kPostScript)) {
          postScriptPending = true;
        } else if (StandsAt(view, p, kHeader)) {
          stopped = true;  // another PDF begins: this one ended before
          break;
        }
        ++p;
      }
      if (!moved) offset += p;
    }
    // No "%%EOF" line ended the file. A section that runs past the size limit
    // makes the file larger than may be carved; a section cut by another
    // file, a failed read or the device's end leaves the revisions that
    // ended, when there are any. A PDF with none is not whole: dropped.
    if (whole == 0 || (!stopped && offset >= limit)) return 0;
    info.typeCode = postScript ? kTypeAi : kTypePdf;
    info.size = whole;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakePdfAnalyser(int) { return std::make_unique<FilePDFAnalyser>(); }

}  // namespace signature
