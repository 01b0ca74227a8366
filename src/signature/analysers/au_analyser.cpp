// Sun/NeXT audio: a big-endian header whose size and data size add up to the
// file's length. A data size of all ones means "unknown" (a stream), which
// gives no length.
#include "common/bytes.h"
#include "signature/analysers/analysers.h"

namespace signature {
namespace {

constexpr size_t kOffHeaderBytes = 4;
constexpr size_t kOffDataBytes = 8;
constexpr uint32_t kMinHeaderBytes = 24;
constexpr uint32_t kUnknownDataBytes = 0xFFFFFFFF;

class FileAUAnalyser final : public IRawFileAnalyser {
 public:
  FileAUAnalyser() : IRawFileAnalyser(kTypeAu) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, ".snd", 4); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    info.size = 0;
    bytes::BeReader r(sector);
    if (!r.Equals(0, ".snd", 4)) return 0;
    const uint32_t h = r.U32(kOffHeaderBytes);
    const uint32_t d = r.U32(kOffDataBytes);
    if (!r.ok() || h < kMinHeaderBytes || d == kUnknownDataBytes) return 0;
    info.typeCode = kTypeAu;
    info.size = uint64_t{h} + d;  // 64-bit: cannot wrap
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeAuAnalyser(int) { return std::make_unique<FileAUAnalyser>(); }

}  // namespace signature
