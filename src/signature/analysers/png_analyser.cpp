// PNG: the signature, then a walk over the chunks up to IEND.
#include <algorithm>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Larger pictures are not carved: a chunk length or a file past this is
// taken for damage.
constexpr uint64_t kPngLimit = 20971520;

class FilePNGAnalyser final : public IRawFileAnalyser {
 public:
  FilePNGAnalyser() : IRawFileAnalyser(kTypePng) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kPngSignature, sizeof kPngSignature); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    if (!bytes::LeReader(sector).Equals(0, kPngSignature, sizeof kPngSignature)) return 0;
    info.typeCode = kTypePng;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint8_t* p = reader.Get(0, 24);
    if (p == nullptr) return 0;
    bytes::BeReader head(p, 24);
    if (!head.Equals(12, "IHDR", 4) || head.U32(16) == 0 || head.U32(20) == 0) return 0;
    // The first chunk is the IHDR just checked.
    bool ihdr = true, idat = false, iend = false;
    const uint64_t limit = std::min(kPngLimit, reader.Limit());
    uint64_t offset = 20 + uint64_t{head.U32(8)};
    // Each turn moves at least 12 bytes on, and the offset never passes the
    // limit, so the walk ends.
    while (offset <= limit && !iend) {
      const uint8_t* c = reader.Get(offset, 8);
      if (c == nullptr) return 0;
      bytes::BeReader chunk(c, 8);
      const uint32_t length = chunk.U32(0);
      if (length > kPngLimit) {
        // A length no chunk has: the file ends here when it already holds
        // its picture.
        if (ihdr && idat) break;
        return 0;
      }
      ihdr = ihdr || chunk.Equals(4, "IHDR", 4);
      idat = idat || chunk.Equals(4, "IDAT", 4);
      iend = chunk.Equals(4, "IEND", 4);
      offset += uint64_t{length} + 12;
    }
    // A file that ends past the limit is dropped, also when its IEND lies
    // there.
    if (offset > limit) return 0;
    info.size = offset;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakePngAnalyser(int) { return std::make_unique<FilePNGAnalyser>(); }

}  // namespace signature
