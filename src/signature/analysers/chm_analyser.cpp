// Compiled HTML help: the "ITSF" header of version 3 (96 bytes) is followed
// by the section table, whose first entry states the file's length.
#include "common/bytes.h"
#include "signature/analysers/analysers.h"

namespace signature {
namespace {

constexpr size_t kOffHeaderLength = 8;
constexpr uint32_t kHeaderLength = 96;
constexpr size_t kOffGuid1 = 24;
constexpr size_t kOffGuid2 = 40;
constexpr uint8_t kGuid1[16] = {0x10, 0xFD, 0x01, 0x7C, 0xAA, 0x7B, 0xD0, 0x11,
                                0x9E, 0x0C, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEC};
constexpr uint8_t kGuid2[16] = {0x11, 0xFD, 0x01, 0x7C, 0xAA, 0x7B, 0xD0, 0x11,
                                0x9E, 0x0C, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEC};
// The section table right after the header: section 0 starts at 0x1FE
// (a 64-bit offset), then the file length (64-bit), then a zero 64-bit value.
constexpr size_t kOffSection0 = 96;
constexpr uint32_t kSection0Offset = 0x1FE;
constexpr size_t kOffFileLength = kOffSection0 + 8;

class FileCHMAnalyser final : public IRawFileAnalyser {
 public:
  FileCHMAnalyser() : IRawFileAnalyser(kTypeChm) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, "ITSF", 4); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    if (!r.Equals(0, "ITSF", 4) || r.U32(kOffHeaderLength) != kHeaderLength) return 0;
    if (!r.Equals(kOffGuid1, kGuid1, sizeof kGuid1) || !r.Equals(kOffGuid2, kGuid2, sizeof kGuid2)) return 0;
    if (r.U32(kOffSection0) != kSection0Offset || r.U32(kOffSection0 + 4) != 0 || r.U32(kOffSection0 + 16) != 0 ||
        r.U32(kOffSection0 + 20) != 0)
      return 0;
    const uint64_t length = r.U64(kOffFileLength);
    if (!r.ok()) return 0;
    info.typeCode = kTypeChm;
    info.size = length;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeChmAnalyser(int) { return std::make_unique<FileCHMAnalyser>(); }

}  // namespace signature
