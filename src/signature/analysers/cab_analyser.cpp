// Cabinet archives: the header states the cabinet's length.
#include "common/bytes.h"
#include "signature/analysers/analysers.h"

namespace signature {
namespace {

constexpr size_t kOffReserved1 = 4;
constexpr size_t kOffCabinetBytes = 8;
constexpr size_t kOffReserved2 = 12;
constexpr size_t kOffReserved3 = 20;
constexpr size_t kOffVersion = 24;
constexpr uint16_t kVersion = 0x0103;  // 1.3, the only one written

class FileCABAnalyser final : public IRawFileAnalyser {
 public:
  FileCABAnalyser() : IRawFileAnalyser(kTypeCab) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, "MSCF", 4); }

  // Takes the cabinet's length straight from the 32-bit little-endian field at offset 8, so no
  // walk through the file is needed; for example, bytes 00 20 01 00 there give a size of 73728.
  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    // Cleared first so that a refused sector leaves no length behind.
    info.size = 0;
    bytes::LeReader r(sector);
    if (!r.Equals(0, "MSCF", 4)) return 0;
    const uint32_t bytes = r.U32(kOffCabinetBytes);
    // The three reserved 32-bit words must be zero and the version must be 1.3. A zero length
    // would leave nothing to carve, so it is refused too.
    if (r.U32(kOffReserved1) != 0 || r.U32(kOffReserved2) != 0 || r.U32(kOffReserved3) != 0 ||
        r.U16(kOffVersion) != kVersion || bytes == 0 || !r.ok())
      return 0;
    info.typeCode = kTypeCab;
    info.size = bytes;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeCabAnalyser(int) { return std::make_unique<FileCABAnalyser>(); }

}  // namespace signature
