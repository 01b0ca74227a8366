// RIFF containers: WAVE, AVI, WebP, animated cursors and the Corel formats.
// The header states the length.
#include <cctype>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"

namespace signature {
namespace {

bool SameFourCc(std::span<const uint8_t> at, const char* text) {
  for (size_t i = 0; i < 4; ++i)
    if (std::tolower(at[i]) != std::tolower(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// A WebP image: form "WEBP" (its four-character codes are case-sensitive)
// whose first chunk is the lossy, lossless or extended image chunk and lies
// within the RIFF length; another RIFF of form "WEBP" is no image.
bool IsWebP(bytes::LeReader& r, uint64_t riffSize) {
  if (!r.Equals(8, "WEBP", 4)) return false;
  if (!r.Equals(12, "VP8 ", 4) && !r.Equals(12, "VP8L", 4) && !r.Equals(12, "VP8X", 4)) return false;
  const uint64_t chunk = r.U32(16);
  return r.ok() && 4 + 8 + chunk <= riffSize;
}

class FileRIFFAnalyser final : public IRawFileAnalyser {
 public:
  FileRIFFAnalyser() : IRawFileAnalyser(kTypeRiff) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, "RIFF", 4); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    if (!r.Equals(0, "RIFF", 4)) return 0;
    const auto form = r.Bytes(8, 4);
    const auto chunk = r.Bytes(12, 4);
    if (form.empty() || chunk.empty()) return 0;
    auto is = [&](const char* f, const char* c) { return SameFourCc(form, f) && SameFourCc(chunk, c); };
    const uint64_t riffSize = r.U32(4);
    TypeCode type = kTypeRiff;
    if (IsWebP(r, riffSize + (riffSize & 1))) {
      type = kTypeWebp;
    } else if (is("WAVE", "fmt ")) {
      type = kTypeWav;
    } else if (is("AVI ", "LIST")) {
      type = kTypeAvi;
    } else if (is("ACON", "LIST") || is("ACON", "anih")) {
      type = kTypeAni;
    } else if (r.Equals(8, "CMX1", 4) && r.Equals(20, "{Corel Binary Meta File}", 24)) {
      type = kTypeCmx;
    } else if (is("CARC", "vrsn")) {
      type = kTypeCorelCarc;
    } else if (is("CSL2", "vrsn")) {
      type = kTypeCorelCsl;
    } else if (SameFourCc(chunk, "vrsn")) {
      for (const char* f : {"CDR7", "CDR8", "CDR9", "CDRA", "CDRB", "CDRC"}) {  // Corel Draw versions
        if (SameFourCc(form, f)) {
          type = kTypeCdr;
          break;
        }
      }
    }
    info.typeCode = type;
    info.size = riffSize + 8;
    // A chunk of odd length is followed by a pad byte, the RIFF chunk too:
    // WebP writers keep its length even, and a reader wants the byte there.
    if (type == kTypeWebp) info.size += riffSize & 1;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeRiffAnalyser(int) { return std::make_unique<FileRIFFAnalyser>(); }

}  // namespace signature
