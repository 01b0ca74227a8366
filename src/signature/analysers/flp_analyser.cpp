// FL Studio projects: an "FLhd" chunk of six bytes, then the "FLdt" chunk
// whose length is the rest of the file.
#include "common/bytes.h"
#include "signature/analysers/analysers.h"

namespace signature {
namespace {

constexpr uint8_t kMagic[8] = {'F', 'L', 'h', 'd', 6, 0, 0, 0};
constexpr size_t kOffDataTag = 14;
constexpr size_t kOffDataLength = 18;
constexpr uint64_t kDataStart = 22;  // "FLhd", its length, its 6 bytes, "FLdt", its length

class FileAnalyser_flp final : public IRawFileAnalyser {
 public:
  FileAnalyser_flp() : IRawFileAnalyser(kTypeFlp) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kMagic, sizeof kMagic); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    if (!r.Equals(0, kMagic, sizeof kMagic) || !r.Equals(kOffDataTag, "FLdt", 4)) return 0;
    const uint32_t dataLength = r.U32(kOffDataLength);
    if (!r.ok() || dataLength == 0) return 0;
    info.typeCode = kTypeFlp;
    info.size = kDataStart + dataLength;  // 64-bit: cannot wrap
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeFlpAnalyser(int) { return std::make_unique<FileAnalyser_flp>(); }

}  // namespace signature
