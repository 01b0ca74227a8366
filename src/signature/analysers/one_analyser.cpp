// OneNote sections. Their length is not in the header; a fixed 1 MiB is
// kept, which holds most sections whole.
#include "common/bytes.h"
#include "signature/analysers/analysers.h"

namespace signature {
namespace {

constexpr uint8_t kFileTypeGuid[16] = {0xE4, 0x52, 0x5C, 0x7B, 0x8C, 0xD8, 0xA7, 0x4D,
                                       0xAE, 0xB1, 0x53, 0x78, 0xD0, 0x29, 0x96, 0xD3};
constexpr uint64_t kAssumedSize = 1'048'576;

class FileONEAnalyser final : public IRawFileAnalyser {
 public:
  FileONEAnalyser() : IRawFileAnalyser(kTypeOne) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kFileTypeGuid, sizeof kFileTypeGuid); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    if (!bytes::LeReader(sector).Equals(0, kFileTypeGuid, sizeof kFileTypeGuid)) return 0;
    info.typeCode = kTypeOne;
    info.size = kAssumedSize;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeOneAnalyser(int) { return std::make_unique<FileONEAnalyser>(); }

}  // namespace signature
