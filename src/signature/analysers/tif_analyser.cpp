// TIFF, either byte order: measured from its image file directories by the
// strips or tiles they list, and by the directories themselves and the
// values they keep out of line.
#include <algorithm>
#include <vector>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/analysers/tiff_types.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr uint16_t kStripOffsets = 273, kStripByteCounts = 279, kTileOffsets = 324, kTileByteCounts = 325;
// A directory with more entries than this is taken for damage.
constexpr uint32_t kMaxEntries = 512;
// Directories followed through the next-directory links (the pages).
constexpr int kMaxDirectories = 16;
// Strips or tiles read per list: 1 MiB of 32-bit values.
constexpr uint32_t kMaxElements = 1u << 18;

struct Entry {
  uint16_t type = 0;
  uint32_t count = 0;
  uint8_t value[4] = {};  // the value field as stored
  bool present = false;
};

template <bytes::Endian E>
class TiffMeasure {
 public:
  TiffMeasure(IStorageDev* device, uint64_t start, uint64_t limit)
      : reader_(device, start, limit), range_(device, start), limit_(limit) {}

  // The file's size, or 0 when its first directory cannot be used.
  uint64_t Measure(uint64_t first) {
    if (first > limit_) return 0;
    std::vector<uint64_t> seen;
    uint64_t ifd = first;
    // Bounded by kMaxDirectories; a link back to a directory already seen
    // ends the walk.
    for (int n = 0; n < kMaxDirectories && ifd != 0 && ifd <= limit_; ++n) {
      if (std::find(seen.begin(), seen.end(), ifd) != seen.end()) break;
      seen.push_back(ifd);
      uint64_t next = 0;
      if (!Directory(ifd, next)) {
        if (n == 0) return 0;
        break;
      }
      ifd = next;
    }
    if (!listed_) return 0;
    return std::max({stripEnd_, sum_, structEnd_});
  }

 private:
  using Reader = bytes::Reader<E>;

  // Reads one directory; false when its entry count cannot be read or is
  // beyond reason.
  bool Directory(uint64_t ifd, uint64_t& next) {
    const uint8_t* c = reader_.Get(ifd, 2);
    if (c == nullptr) return false;
    const uint32_t count = Reader(c, 2).U16(0);
    if (count > kMaxEntries) return false;
    structEnd_ = std::max(structEnd_, ifd + 2 + 12 * uint64_t{count} + 4);
    Entry lists[4];
    uint32_t read = 0;
    for (; read < count; ++read) {
      const uint8_t* e = reader_.Get(ifd + 2 + 12 * uint64_t{read}, 12);
      if (e == nullptr) break;
      Reader r(e, 12);
      const uint16_t tag = r.U16(0);
      Entry entry;
      entry.type = r.U16(2);
      entry.count = r.U32(4);
      entry.present = true;
      std::copy(e + 8, e + 12, entry.value);
      // Values of more than four bytes lie elsewhere in the file.
      const uint64_t stored = entry.count * TiffTypeSize(entry.type);
      if (stored > 4) structEnd_ = std::max(structEnd_, uint64_t{r.U32(8)} + stored);
      if (tag == kStripOffsets) lists[0] = entry;
      if (tag == kStripByteCounts) lists[1] = entry;
      if (tag == kTileOffsets) lists[2] = entry;
      if (tag == kTileByteCounts) lists[3] = entry;
    }
    Pieces(lists[0], lists[1]);
    Pieces(lists[2], lists[3]);
    const uint8_t* n = read == count ? reader_.Get(ifd + 2 + 12 * uint64_t{count}, 4) : nullptr;
    next = n != nullptr ? Reader(n, 4).U32(0) : 0;
    return true;
  }

  // The elements of a strip or tile list: the inline value for a single
  // one, else the array it points to (16- or 32-bit by its type).
  std::vector<uint32_t> Elements(const Entry& e) {
    std::vector<uint32_t> out;
    const size_t width = e.type == 3 ? 2 : 4;
    if (e.count == 1) {
      Reader r(e.value, 4);
      out.push_back(width == 2 ? r.U16(0) : r.U32(0));
      return out;
    }
    const uint64_t at = Reader(e.value, 4).U32(0);
    if (at > limit_) return out;
    const uint32_t n = std::min(e.count, kMaxElements);
    std::vector<uint8_t> raw(size_t{n} * width);
    const size_t got = range_.Read(raw.data(), at, raw.size()) / width;
    Reader r(raw.data(), got * width);
    for (size_t i = 0; i < got; ++i) out.push_back(width == 2 ? r.U16(i * 2) : r.U32(i * 4));
    return out;
  }

  void Pieces(const Entry& offsets, const Entry& counts) {
    if (!offsets.present || !counts.present || offsets.count == 0 || counts.count == 0) return;
    const auto off = Elements(offsets);
    const auto len = Elements(counts);
    const size_t n = std::min(off.size(), len.size());
    for (size_t i = 0; i < n; ++i) {
      stripEnd_ = std::max(stripEnd_, uint64_t{off[i]} + len[i]);
      sum_ += len[i];
    }
    listed_ = listed_ || n > 0;
  }

  RawBlockReader reader_;
  RawRangeReader range_;
  uint64_t limit_;
  uint64_t stripEnd_ = 0, sum_ = 0, structEnd_ = 0;
  bool listed_ = false;
};

class FileTIFAnalyser final : public IRawFileAnalyser {
 public:
  FileTIFAnalyser() : IRawFileAnalyser(kTypeTif) {}

  void RegisterSignatures(SignatureTable& table) override {
    AddSignature(table, "MM\0*", 4);
    AddSignature(table, "II*\0", 4);
  }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    if (!r.Equals(0, "II*\0", 4) && !r.Equals(0, "MM\0*", 4)) return 0;
    info.typeCode = kTypeTif;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint64_t limit = reader.Limit();
    const uint8_t* head = reader.Get(0, 8);
    if (head == nullptr) return 0;
    const std::span<const uint8_t> h(head, 8);
    uint64_t size = 0;
    if (head[0] == 'I' && head[1] == 'I') {
      size = TiffMeasure<bytes::Endian::Little>(reader.Device(), info.startSector, limit).Measure(bytes::Le32(h, 4));
    } else if (head[0] == 'M' && head[1] == 'M') {
      size = TiffMeasure<bytes::Endian::Big>(reader.Device(), info.startSector, limit).Measure(bytes::Be32(h, 4));
    }
    info.size = size;
    return size != 0 ? 1 : 0;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeTifAnalyser(int) { return std::make_unique<FileTIFAnalyser>(); }

}  // namespace signature
