// DXF, the drawing exchange format in text: pairs of lines, a group code
// and its value, the file opening with the header section ("  0", "SECTION",
// "  2", "HEADER") and ending with the pair "  0", "EOF". Written with CR LF
// line ends on Windows and with LF alone by most other programs.
#include <algorithm>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/analysers/text_search.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr char kHeaderCrLf[] = "  0\r\nSECTION\r\n  2\r\nHEADER\r\n";  // 27 bytes
constexpr char kHeaderLf[] = "  0\nSECTION\n  2\nHEADER\n";            // 23 bytes
// The last pair's value, on a line of its own, in the file's line ends.
constexpr char kEndCrLf[] = "\nEOF\r\n";
constexpr char kEndLf[] = "\nEOF\n";

class FileDXFAnalyser final : public IRawFileAnalyser {
 public:
  FileDXFAnalyser() : IRawFileAnalyser(kTypeDxf) {}

  void RegisterSignatures(SignatureTable& table) override {
    AddSignature(table, kHeaderCrLf, sizeof kHeaderCrLf - 1);
    AddSignature(table, kHeaderLf, sizeof kHeaderLf - 1);
  }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    if (!r.Equals(0, kHeaderCrLf, sizeof kHeaderCrLf - 1) && !r.Equals(0, kHeaderLf, sizeof kHeaderLf - 1)) return 0;
    info.typeCode = kTypeDxf;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint8_t* first = reader.Get(0, 5);
    if (first == nullptr) return 0;
    const bool crLf = first[3] == '\r';
    const char* end = crLf ? kEndCrLf : kEndLf;
    const size_t length = crLf ? sizeof kEndCrLf - 1 : sizeof kEndLf - 1;
    const uint64_t bound = std::min(reader.Limit(), BytesToDeviceEnd(reader.Device(), info.startSector));
    const TextFound found = FindText(reader, 0, bound, {{reinterpret_cast<const uint8_t*>(end), length}, false, true});
    // A drawing whose EOF line is not found (cut, or larger than may be
    // carved) has no known end: dropped rather than given the bound.
    if (found.how != TextEnd::kFound) return 0;
    info.size = found.offset + length;
    info.typeCode = kTypeDxf;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeDxfAnalyser(int) { return std::make_unique<FileDXFAnalyser>(); }

}  // namespace signature
