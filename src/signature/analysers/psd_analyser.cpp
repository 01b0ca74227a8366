// Photoshop documents: the header, three length-prefixed sections, then the
// image data, raw or run-length coded.
#include <algorithm>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

class FilePSDAnalyser final : public IRawFileAnalyser {
 public:
  FilePSDAnalyser() : IRawFileAnalyser(kTypePsd) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, "8BPS", 4); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    if (!bytes::LeReader(sector).Equals(0, "8BPS", 4)) return 0;
    info.typeCode = kTypePsd;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint64_t limit = reader.Limit();
    const uint8_t* p = reader.Get(0, 30);
    if (p == nullptr) return 0;
    bytes::BeReader h(p, 30);
    if (h.U16(4) != 1 || h.U16(6) != 0 || h.U32(8) != 0) return 0;
    const uint64_t channels = h.U16(12), height = h.U32(14), width = h.U32(18), depth = h.U16(22);
    // Offsets stay below 2^35 (a few 32-bit lengths added), so the sums do
    // not wrap; reads beyond the limit are not made.
    uint64_t offset = 30 + uint64_t{h.U32(26)};  // colour-mode data
    for (int section = 0; section < 2; ++section) {  // image resources, layers and masks
      if (offset >= limit) return 0;
      const uint8_t* len = reader.Get(offset, 4);
      if (len == nullptr) return 0;
      offset += 4 + uint64_t{bytes::Be32({len, 4}, 0)};
    }
    if (offset >= limit) return 0;
    const uint8_t* comp = reader.Get(offset, 2);
    if (comp == nullptr) return 0;
    const uint16_t compression = bytes::Be16({comp, 2}, 0);
    offset += 2;

    uint64_t data = 0;
    if (compression == 0) {
      // Up to 2^96 from the header's fields: a product that does not fit is
      // no real picture.
      uint64_t bits = channels * height;
      if (__builtin_mul_overflow(bits, width, &bits) || __builtin_mul_overflow(bits, depth, &bits)) return 0;
      data = bits / 8;
      if (data > UINT64_MAX - offset) return 0;
    } else if (compression == 1) {
      // One 16-bit byte count per row of every channel; the table is read
      // only up to the limit.
      uint64_t rows = channels * height;
      while (rows > 0 && offset <= limit) {
        auto view = reader.View(offset, 2);
        if (view.empty()) return 0;
        const uint64_t n = std::min<uint64_t>({view.size() / 2, rows, (limit - offset) / 2 + 1});
        for (uint64_t i = 0; i < n; ++i) data += static_cast<uint64_t>(view[2 * i] << 8 | view[2 * i + 1]);
        offset += 2 * n;
        rows -= n;
      }
    } else {
      return 0;
    }
    info.size = offset + data;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakePsdAnalyser(int) { return std::make_unique<FilePSDAnalyser>(); }

}  // namespace signature
