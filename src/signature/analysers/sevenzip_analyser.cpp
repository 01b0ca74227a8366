// 7z archives: the start header after the signature says where the archive's
// own header lies and how long it is; that header is the archive's last
// part. The start header carries its own CRC, checked before any of its
// fields is believed.
#include <zlib.h>

#include <algorithm>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr uint8_t kMagic[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr uint64_t kStartHeaderBytes = 32;

class File7zAnalyser final : public IRawFileAnalyser {
 public:
  File7zAnalyser() : IRawFileAnalyser(kType7z) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kMagic, sizeof kMagic); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    if (!bytes::LeReader(sector).Equals(0, kMagic, sizeof kMagic)) return 0;
    info.typeCode = kType7z;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint8_t* p = reader.Get(0, kStartHeaderBytes);
    if (p == nullptr) return 0;
    bytes::LeReader h(p, kStartHeaderBytes);
    if (h.U8(6) != 0) return 0;  // a major version no 7z reader knows
    // The CRC of the 20 bytes from 12 (next header offset, size and CRC).
    const uint32_t crc = static_cast<uint32_t>(crc32(0L, p + 12, 20));
    if (crc != h.U32(8)) return 0;
    const uint64_t nextOffset = h.U64(12);
    const uint64_t nextSize = h.U64(20);
    if (nextSize == 0) return 0;
    // Neither past the largest file a scan keeps nor past the device's end;
    // the sum is formed only once both fields are known to be small enough
    // not to wrap.
    const uint64_t limit = std::min(reader.Limit(), BytesToDeviceEnd(reader.Device(), info.startSector));
    if (limit < kStartHeaderBytes || nextOffset > limit - kStartHeaderBytes ||
        nextSize > limit - kStartHeaderBytes - nextOffset)
      return 0;
    info.size = kStartHeaderBytes + nextOffset + nextSize;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> Make7zAnalyser(int) { return std::make_unique<File7zAnalyser>(); }

}  // namespace signature
