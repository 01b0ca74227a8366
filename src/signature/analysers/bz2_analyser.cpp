// bzip2 streams: "BZh" and the block size, then blocks that are not byte
// aligned, each opening with the 48-bit block magic, and the stream's end:
// the 48-bit end magic, the 32-bit combined CRC, and zero bits up to a
// whole byte. Nothing states the length, so the end magic is looked for at
// every bit position; the combined CRC, rebuilt from the CRCs that follow
// each block magic met on the way, must match the one after it. Streams
// written back to back (by parallel compressors) are followed while the next
// stream begins right after one ends. A stream whose end is not found is cut
// at the largest size a scan keeps, as a gzip stream is.
#include <algorithm>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr uint64_t kBlockMagic = 0x314159265359;
constexpr uint64_t kEndMagic = 0x177245385090;
constexpr uint64_t kMask48 = (uint64_t{1} << 48) - 1;
constexpr int kMostStreams = 1000;

bool IsStreamStart(const uint8_t* p) { return p[0] == 'B' && p[1] == 'Z' && p[2] == 'h' && p[3] >= '1' && p[3] <= '9'; }

// The stream from `start` (its 4-byte head checked): the offset after its
// last byte, or 0 when its end is not found before `limit`.
uint64_t StreamEnd(RawBlockReader& reader, uint64_t start, uint64_t limit) {
  // The bits since the head, newest in the low end: 48 bits of magic and
  // the 32 after it are looked at together.
  uint64_t high = 0;  // the 48 bits before the last 32
  uint64_t low = 0;   // the last 32 bits
  uint64_t bits = 0;  // bits shifted in
  uint32_t combined = 0;
  uint64_t offset = start + 4;
  while (offset < limit) {
    auto view = reader.View(offset, 1);
    if (view.empty()) return 0;
    const uint64_t n = std::min<uint64_t>(view.size(), limit - offset);
    for (uint64_t i = 0; i < n; ++i) {
      const uint8_t byte = view[i];
      for (int k = 7; k >= 0; --k) {
        high = ((high << 1) | (low >> 31)) & kMask48;
        low = ((low << 1) | ((byte >> k) & 1u)) & 0xFFFFFFFFu;
        if (++bits < 80) continue;
        if (high == kBlockMagic) {
          combined = ((combined << 1) | (combined >> 31)) ^ static_cast<uint32_t>(low);
        } else if (high == kEndMagic && static_cast<uint32_t>(low) == combined) {
          // The end lies in this byte; the bits after it are padding.
          return offset + i + 1;
        }
      }
    }
    offset += n;
  }
  return 0;
}

class FileBZ2Analyser final : public IRawFileAnalyser {
 public:
  FileBZ2Analyser() : IRawFileAnalyser(kTypeBz2) {}

  void RegisterSignatures(SignatureTable& table) override {
    for (char level = '1'; level <= '9'; ++level) {
      const char head[4] = {'B', 'Z', 'h', level};
      AddSignature(table, head, 4);
    }
  }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::BeReader r(sector);
    if (sector.size() < 10 || !IsStreamStart(sector.data())) return 0;
    // A block or, for an empty stream, the end follows the head.
    const uint64_t magic = r.U48(4);
    if (magic != kBlockMagic && magic != kEndMagic) return 0;
    info.typeCode = kTypeBz2;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint64_t limit = std::min(reader.Limit(), BytesToDeviceEnd(reader.Device(), info.startSector));
    uint64_t size = StreamEnd(reader, 0, limit);
    if (size == 0) {
      if (limit < 10) return 0;
      info.size = limit;
      return 1;
    }
    for (int streams = 1; streams < kMostStreams && size + 10 <= limit; ++streams) {
      const uint8_t* p = reader.Get(size, 10);
      if (p == nullptr || !IsStreamStart(p) || bytes::BeReader(p, 10).U48(4) != kBlockMagic) break;
      const uint64_t end = StreamEnd(reader, size, limit);
      if (end == 0) break;
      size = end;
    }
    info.size = size;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeBz2Analyser(int) { return std::make_unique<FileBZ2Analyser>(); }

}  // namespace signature
