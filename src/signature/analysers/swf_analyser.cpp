// Flash movies, plain ("FWS") or zlib-compressed ("CWS"). The header's
// length is the uncompressed one, so a compressed movie is cut generously:
// the player stops at the end of the zlib stream.
#include "common/bytes.h"
#include "signature/analysers/analysers.h"

namespace signature {
namespace {

constexpr size_t kOffFileLength = 4;

class FileSWFAnalyser final : public IRawFileAnalyser {
 public:
  FileSWFAnalyser() : IRawFileAnalyser(kTypeSwf) {}

  void RegisterSignatures(SignatureTable& table) override {
    AddSignature(table, "FWS", 3);
    AddSignature(table, "CWS", 3);
  }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    if (!r.Equals(0, "FWS", 3) && !r.Equals(0, "CWS", 3)) return 0;
    const uint32_t length = r.U32(kOffFileLength);
    if (!r.ok()) return 0;
    info.typeCode = kTypeSwf;
    info.size = length;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeSwfAnalyser(int) { return std::make_unique<FileSWFAnalyser>(); }

}  // namespace signature
