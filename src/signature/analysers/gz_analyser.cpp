// gzip streams: their length is stated nowhere but at the end, so every hit
// is cut at the largest size a scan keeps (the scanner cuts it further at
// the device's end); a decompressor stops at the stream's real end.
#include "common/bytes.h"
#include "model/scan_options.h"
#include "signature/analysers/analysers.h"

namespace signature {
namespace {

constexpr uint8_t kMagic[3] = {0x1F, 0x8B, 0x08};  // with the deflate method

class FileGZAnalyser final : public IRawFileAnalyser {
 public:
  FileGZAnalyser() : IRawFileAnalyser(28) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kMagic, sizeof kMagic); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    if (!bytes::LeReader(sector).Equals(0, kMagic, sizeof kMagic)) return 0;
    info.typeCode = 28;
    info.size = GetScanOptions().maxFileSize;
    return 1;
  }

  int FindLength(CRawFileInfo& info, IStorageDev*) override {
    info.size = GetScanOptions().maxFileSize;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeGzAnalyser(int) { return std::make_unique<FileGZAnalyser>(); }

}  // namespace signature
