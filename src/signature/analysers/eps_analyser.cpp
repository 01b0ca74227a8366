// Encapsulated PostScript with a binary preview header: the PostScript and
// an optional WMF and TIFF preview, each as (offset, length) in the header.
// The file ends where the furthest of them ends.
#include <algorithm>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"

namespace signature {
namespace {

constexpr uint8_t kMagic[4] = {0xC5, 0xD0, 0xD3, 0xC6};
constexpr size_t kOffPostScript = 4;
constexpr size_t kOffWmf = 12;
constexpr size_t kOffTiff = 20;
constexpr size_t kOffChecksum = 28;  // FF FF: no checksum; then the first section's first bytes

// Where the section whose offset and length stand at `at` ends; 64-bit, so
// no header value can make it wrap.
uint64_t SectionEnd(bytes::LeReader& r, size_t at) { return uint64_t{r.U32(at)} + r.U32(at + 4); }

class FileEPSAnalyser final : public IRawFileAnalyser {
 public:
  FileEPSAnalyser() : IRawFileAnalyser(kTypeEps) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kMagic, sizeof kMagic); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    if (!r.Equals(0, kMagic, sizeof kMagic)) return 0;
    // No checksum, then what the first section begins with: PostScript ("%!")
    // or nothing readable first, or a little-endian TIFF ("II") placed before
    // the PostScript. Anything else is not taken for this format.
    const bool postScriptFirst = r.Equals(kOffChecksum, "\xFF\xFF\x25\x21", 4) || r.Equals(kOffChecksum, "\xFF\xFF\x00\x00", 4);
    const bool tiffFirst = r.Equals(kOffChecksum, "\xFF\xFF\x49\x49", 4);
    if (!postScriptFirst && !tiffFirst) return 0;
    // The furthest end, not the sum of the sections' ends: a sum overshoots
    // when both previews are there and is 0 when neither is.
    const uint64_t end = std::max({SectionEnd(r, kOffPostScript), SectionEnd(r, kOffWmf), SectionEnd(r, kOffTiff)});
    if (!r.ok()) return 0;
    info.typeCode = kTypeEps;
    info.size = end;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeEpsAnalyser(int) { return std::make_unique<FileEPSAnalyser>(); }

}  // namespace signature
