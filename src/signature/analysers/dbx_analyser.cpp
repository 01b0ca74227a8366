// Outlook Express mail stores: one of four class identifiers (folders,
// messages, offline and the folder list) or the "JMF6" header of the older
// version; the header states the file's length.
#include "common/bytes.h"
#include "signature/analysers/analysers.h"

namespace signature {
namespace {

constexpr uint8_t kClassIds[4][16] = {
    {0xCF, 0xAD, 0x12, 0xFE, 0xC5, 0xFD, 0x74, 0x6F, 0x66, 0xE3, 0xD1, 0x11, 0x9A, 0x4E, 0x00, 0xC0},
    {0xCF, 0xAD, 0x12, 0xFE, 0xC6, 0xFD, 0x74, 0x6F, 0x66, 0xE3, 0xD1, 0x11, 0x9A, 0x4E, 0x00, 0xC0},
    {0xCF, 0xAD, 0x12, 0xFE, 0xC7, 0xFD, 0x74, 0x6F, 0x66, 0xE3, 0xD1, 0x11, 0x9A, 0x4E, 0x00, 0xC0},
    {0xCF, 0xAD, 0x12, 0xFE, 0x30, 0x9D, 0xFE, 0x26, 0x8F, 0x1A, 0xD2, 0x11, 0xAA, 0xBF, 0x00, 0x60},
};
constexpr uint8_t kOldMagic[8] = {'J', 'M', 'F', '6', 0x03, 0x00, 0x10, 0x00};
constexpr size_t kOffFileSize = 124;

class FileDBXAnalyser final : public IRawFileAnalyser {
 public:
  FileDBXAnalyser() : IRawFileAnalyser(kTypeDbx) {}

  void RegisterSignatures(SignatureTable& table) override {
    for (const auto& id : kClassIds) AddSignature(table, id, sizeof id);
    AddSignature(table, kOldMagic, sizeof kOldMagic);
  }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    bool known = r.Equals(0, kOldMagic, sizeof kOldMagic);
    for (const auto& id : kClassIds) known = known || r.Equals(0, id, sizeof id);
    const uint32_t size = r.U32(kOffFileSize);
    if (!known || !r.ok()) return 0;
    info.typeCode = kTypeDbx;
    info.size = size;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeDbxAnalyser(int) { return std::make_unique<FileDBXAnalyser>(); }

}  // namespace signature
