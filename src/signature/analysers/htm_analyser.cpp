// HTML in an 8-bit encoding (ASCII, UTF-8, Latin-1): a document type line or
// the <html> tag at the start, the file ending with "</html>" and the line
// end written after it. Tags are written in either case, lower case in most
// documents of today, the <html> tag often carries attributes
// (<html lang="en">), and a file saved on Windows may begin with the UTF-8
// byte-order mark.
#include <algorithm>
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/analysers/text_search.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

// An HTML file is measured up to 1 MiB; larger pages are rare, and a file
// whose closing tag is not found by then is taken for a cut one.
constexpr uint64_t kMaxHtml = 1u << 20;
constexpr uint8_t kClosing[] = {'<', '/', 'h', 't', 'm', 'l', '>'};
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";
// Where the <html> tag may stand after a "<!" comment or document type: in
// the first sector.
constexpr size_t kLastTagOffset = 504;

bool EqualsFolded(std::span<const uint8_t> s, size_t at, const char* text) {
  const size_t n = std::strlen(text);
  if (at > s.size() || s.size() - at < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (FoldAscii(s[at + i]) != static_cast<uint8_t>(text[i])) return false;
  return true;
}

// A tag's name ends with '>' or white space.
bool EndsName(std::span<const uint8_t> s, size_t at) {
  if (at >= s.size()) return false;
  const uint8_t b = s[at];
  return b == '>' || b == ' ' || b == '\t' || b == '\r' || b == '\n';
}

bool HtmlTagAt(std::span<const uint8_t> s, size_t at) { return EqualsFolded(s, at, "<html") && EndsName(s, at + 5); }

class FileHTMAnalyser final : public IRawFileAnalyser {
 public:
  FileHTMAnalyser() : IRawFileAnalyser(kTypeHtm) {}

  void RegisterSignatures(SignatureTable& table) override {
    for (const char* start : {"<HTML", "<html", "<!"}) {
      AddSignature(table, start, std::strlen(start));
      // Windows editors put the UTF-8 byte-order mark in front.
      const std::string marked = std::string(kUtf8Mark, 3) + start;
      AddSignature(table, marked.data(), marked.size());
    }
  }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    if (sector.size() >= 3 && std::memcmp(sector.data(), kUtf8Mark, 3) == 0) sector = sector.subspan(3);
    bool html = HtmlTagAt(sector, 0);
    if (!html && sector.size() >= 2 && sector[0] == '<' && sector[1] == '!') {
      // "<!" begins many other texts (XML document types, comments): the
      // document type must name HTML, or the tag follow in this sector.
      html = EqualsFolded(sector, 0, "<!doctype html") && EndsName(sector, 14);
      const size_t last = std::min(kLastTagOffset, sector.size() - 1);
      for (size_t at = 2; !html && at <= last; ++at) {
        const void* lt = std::memchr(sector.data() + at, '<', last + 1 - at);
        if (lt == nullptr) break;
        at = static_cast<size_t>(static_cast<const uint8_t*>(lt) - sector.data());
        html = HtmlTagAt(sector, at);
      }
    }
    if (!html) return 0;
    info.typeCode = kTypeHtm;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint64_t bound = std::min({kMaxHtml, reader.Limit(), BytesToDeviceEnd(reader.Device(), info.startSector)});
    const TextFound found = FindText(reader, 0, bound, {kClosing, true, true});
    if (found.how != TextEnd::kFound) return 0;  // no closing tag: the end is not known
    const uint64_t close = found.offset + sizeof kClosing;
    info.size = close + LineEndAt(reader, close, bound);
    info.typeCode = kTypeHtm;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeHtmAnalyser(int) { return std::make_unique<FileHTMAnalyser>(); }

}  // namespace signature
