// Enhanced metafiles: the first record is the header record (type 1), whose
// " EMF" signature and total byte count stand at fixed places.
#include "common/bytes.h"
#include "signature/analysers/analysers.h"

namespace signature {
namespace {

constexpr uint8_t kHeaderRecordType[2] = {0x01, 0x00};
constexpr size_t kOffSignature = 40;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr size_t kOffBytes = 48;
constexpr size_t kOffReserved = 58;

class FileEMFAnalyser final : public IRawFileAnalyser {
 public:
  FileEMFAnalyser() : IRawFileAnalyser(kTypeEmf) {}

  void RegisterSignatures(SignatureTable& table) override {
    AddSignature(table, kHeaderRecordType, sizeof kHeaderRecordType);
  }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    const uint32_t signature = r.U32(kOffSignature);
    const uint16_t reserved = r.U16(kOffReserved);
    const uint32_t bytes = r.U32(kOffBytes);
    if (!r.ok() || signature != kEmfSignature || reserved != 0 || bytes == 0) return 0;
    info.typeCode = kTypeEmf;
    info.size = bytes;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeEmfAnalyser(int) { return std::make_unique<FileEMFAnalyser>(); }

}  // namespace signature
