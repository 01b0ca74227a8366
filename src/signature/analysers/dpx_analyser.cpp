// DPX images: "SDPX" for a big-endian file, "XPDS" for a little-endian one;
// the header states the file's length in the file's byte order.
#include "common/bytes.h"
#include "signature/analysers/analysers.h"

namespace signature {
namespace {

constexpr size_t kOffVersion = 8;
constexpr size_t kOffFileBytes = 16;
constexpr uint32_t kMinFileBytes = 19;
// Versions 1.0 and 2.0 share the header layout; 2.0 is what current tools
// write, so taking 1.0 alone would miss most files.
constexpr char kVersion1[8] = {'V', '1', '.', '0', 0, 0, 0, 0};
constexpr char kVersion2[8] = {'V', '2', '.', '0', 0, 0, 0, 0};

class FileAnalyser_dpx final : public IRawFileAnalyser {
 public:
  FileAnalyser_dpx() : IRawFileAnalyser(kTypeDpx) {}

  void RegisterSignatures(SignatureTable& table) override {
    AddSignature(table, "SDPX", 4);
    AddSignature(table, "XPDS", 4);
  }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::BeReader be(sector);
    bytes::LeReader le(sector);
    const bool bigEndian = be.Equals(0, "SDPX\0", 5);
    if (!bigEndian && !le.Equals(0, "XPDS", 4)) return 0;
    if (!be.Equals(kOffVersion, kVersion1, sizeof kVersion1) && !be.Equals(kOffVersion, kVersion2, sizeof kVersion2))
      return 0;
    const uint32_t fileBytes = bigEndian ? be.U32(kOffFileBytes) : le.U32(kOffFileBytes);
    if (!be.ok() || !le.ok() || fileBytes < kMinFileBytes) return 0;
    info.typeCode = kTypeDpx;
    info.size = fileBytes;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeDpxAnalyser(int) { return std::make_unique<FileAnalyser_dpx>(); }

}  // namespace signature
