// Word documents older than the compound-file versions: a bare file
// information block at the start, with where the text ends.
#include "common/bytes.h"
#include "signature/analysers/analysers.h"

namespace signature {
namespace {

constexpr uint8_t kWordMagicA[4] = {0xDB, 0xA5, 0x2D, 0x00};
constexpr uint8_t kWordMagicB[4] = {0x94, 0xA6, 0x2E, 0x00};
constexpr size_t kOffLastBlock = 292;
constexpr size_t kOffTail = 296;
constexpr uint64_t kBlock = 512;

class FileLowDocAnalyser final : public IRawFileAnalyser {
 public:
  FileLowDocAnalyser() : IRawFileAnalyser(kTypeDoc) {}

  void RegisterSignatures(SignatureTable& table) override {
    AddSignature(table, kWordMagicA, sizeof kWordMagicA);
    AddSignature(table, kWordMagicB, sizeof kWordMagicB);
  }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    if (!r.Equals(0, kWordMagicA, sizeof kWordMagicA) && !r.Equals(0, kWordMagicB, sizeof kWordMagicB)) return 0;
    // 64-bit: the 32-bit and 16-bit fields plus the rounding cannot wrap.
    const uint64_t end = uint64_t{r.U32(kOffLastBlock)} + r.U16(kOffTail) + (kBlock - 1);
    if (!r.ok()) return 0;
    info.typeCode = kTypeDoc;
    info.size = end / kBlock * kBlock;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeLowDocAnalyser(int) { return std::make_unique<FileLowDocAnalyser>(); }

}  // namespace signature
