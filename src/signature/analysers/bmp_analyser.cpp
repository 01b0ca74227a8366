// Windows bitmaps: "BM", the file's length, two reserved zero words, and an
// information header of one of the two sizes taken (BITMAPINFOHEADER or
// BITMAPV5HEADER). Other sizes are rare enough that accepting them would
// mostly claim random "BM" sectors.
#include "common/bytes.h"
#include "signature/analysers/analysers.h"

namespace signature {
namespace {

constexpr size_t kOffFileBytes = 2;
constexpr size_t kOffReserved1 = 6;
constexpr size_t kOffReserved2 = 8;
constexpr size_t kOffInfoHeaderBytes = 14;

class FileBMPAnalyser final : public IRawFileAnalyser {
 public:
  FileBMPAnalyser() : IRawFileAnalyser(kTypeBmp) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, "BM", 2); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    info.size = 0;
    bytes::LeReader r(sector);
    if (!r.Equals(0, "BM", 2)) return 0;
    const uint32_t fileBytes = r.U32(kOffFileBytes);
    const uint32_t infoBytes = r.U32(kOffInfoHeaderBytes);
    if (r.U16(kOffReserved1) != 0 || r.U16(kOffReserved2) != 0 || (infoBytes != 40 && infoBytes != 124) || !r.ok())
      return 0;
    info.typeCode = kTypeBmp;
    info.size = fileBytes;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeBmpAnalyser(int) { return std::make_unique<FileBMPAnalyser>(); }

}  // namespace signature
