// FreeHand 10 and 11 drawings: a fixed 16-byte header, the version text
// "11" at 34, and a closing record ("Decode", a zero, four FF bytes) at the
// file's end.
#include <algorithm>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/analysers/text_search.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr uint8_t kHeader[16] = {0x1C, 0x01, 0x00, 0x00, 0x02, 0x00, 0x04, 0x1C,
                                 0x01, 0x14, 0x00, 0x02, 0x00, 0x14, 0x1C, 0x01};
constexpr size_t kOffVersion = 34;
constexpr uint8_t kEnd[11] = {'D', 'e', 'c', 'o', 'd', 'e', 0x00, 0xFF, 0xFF, 0xFF, 0xFF};

class FileFH11Analyser final : public IRawFileAnalyser {
 public:
  FileFH11Analyser() : IRawFileAnalyser(kTypeFh11) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kHeader, sizeof kHeader); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    if (!r.Equals(0, kHeader, sizeof kHeader) || r.U16(kOffVersion) != 0x3131 || !r.ok()) return 0;
    info.typeCode = kTypeFh11;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint64_t bound = std::min(reader.Limit(), BytesToDeviceEnd(reader.Device(), info.startSector));
    const TextFound found = FindText(reader, sizeof kHeader, bound, {kEnd, false, false});
    // Without its closing record the drawing's end is not known: dropped
    // rather than given the bound.
    if (found.how != TextEnd::kFound) return 0;
    info.size = found.offset + sizeof kEnd;
    info.typeCode = kTypeFh11;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeFh11Analyser(int) { return std::make_unique<FileFH11Analyser>(); }

}  // namespace signature
