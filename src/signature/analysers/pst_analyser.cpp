// Outlook personal folders. The header's root record states where the file
// ends: a 32-bit field in the ANSI format, a 64-bit one in the Unicode
// format. Other versions get a fixed 1 MiB.
#include "common/bytes.h"
#include "signature/analysers/analysers.h"

namespace signature {
namespace {

constexpr size_t kOffVersion = 10;
constexpr uint8_t kVersionAnsi = 14;
constexpr uint8_t kVersionUnicode = 23;
constexpr size_t kOffAnsiFileEof = 168;
constexpr size_t kOffUnicodeFileEof = 184;
constexpr uint64_t kUnknownVersionSize = 1'048'576;

class FilePSTAnalyser final : public IRawFileAnalyser {
 public:
  FilePSTAnalyser() : IRawFileAnalyser(kTypePst) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, "!BDN", 4); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    if (!r.Equals(0, "!BDN", 4)) return 0;
    uint64_t size = kUnknownVersionSize;
    switch (r.U8(kOffVersion)) {
      case kVersionAnsi: size = r.U32(kOffAnsiFileEof); break;
      // The whole 64-bit field: its low half alone would give a short,
      // wrong length for a file of 4 GiB or more.
      case kVersionUnicode: size = r.U64(kOffUnicodeFileEof); break;
      default: break;
    }
    if (!r.ok()) return 0;
    info.typeCode = kTypePst;
    info.size = size;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakePstAnalyser(int) { return std::make_unique<FilePSTAnalyser>(); }

}  // namespace signature
