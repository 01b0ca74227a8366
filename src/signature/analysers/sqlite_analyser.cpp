// SQLite databases: a whole number of pages, the page size and the page
// count stated in the 100-byte header. The count is believed only when the
// header says it is current: the "version-valid-for" number equals the
// change counter (writers before SQLite 3.7.0 left the count stale and did
// not set that number). A database whose count is not current is cut at the
// largest size a scan keeps, rounded down to whole pages, so that its pages
// can still be saved; so is one whose count reaches past that size.
#include <algorithm>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

// The page size: a power of two from 512 to 65,536, the last written as 1.
uint32_t PageSize(uint16_t field) {
  const uint32_t size = field == 1 ? 65536u : field;
  if (size < 512 || size > 65536 || (size & (size - 1)) != 0) return 0;
  return size;
}

class FileSQLiteAnalyser final : public IRawFileAnalyser {
 public:
  FileSQLiteAnalyser() : IRawFileAnalyser(kTypeSqlite) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kMagic, sizeof kMagic); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::BeReader r(sector);
    if (!r.Equals(0, kMagic, sizeof kMagic)) return 0;
    // The fixed payload fractions (64, 32, 32) and a valid page size tell a
    // database from a text that quotes its magic.
    if (PageSize(r.U16(16)) == 0 || r.U8(21) != 64 || r.U8(22) != 32 || r.U8(23) != 32 || !r.ok()) return 0;
    info.typeCode = kTypeSqlite;
    return 1;
  }

  // The stated count when it is current and within the largest size a scan
  // keeps; otherwise whole pages up to that size, or to the device's end.
  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint8_t* h = reader.Get(0, 96);
    if (h == nullptr) return 0;
    bytes::BeReader r(h, 96);
    const uint32_t page = PageSize(r.U16(16));
    if (page == 0) return 0;
    const uint32_t pages = r.U32(28);
    if (pages != 0 && r.U32(24) == r.U32(92) && uint64_t{pages} * page <= reader.Limit()) {
      info.size = uint64_t{pages} * page;
      return 1;
    }
    const uint64_t limit = std::min(reader.Limit(), BytesToDeviceEnd(reader.Device(), info.startSector));
    info.size = limit / page * page;
    return info.size != 0 ? 1 : 0;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeSqliteAnalyser(int) { return std::make_unique<FileSQLiteAnalyser>(); }

}  // namespace signature
