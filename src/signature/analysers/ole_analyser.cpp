// Compound files (Word, Excel and PowerPoint 97-2003, Outlook messages,
// installer databases, Visio, Publisher, Project and the other formats kept
// in one): a header, then sectors of 512 bytes (version 3) or 4096 bytes
// (version 4) chained by an allocation table. The header lists the table's
// first 109 sectors, a chain of further list sectors the rest. Writers end
// the file with its last used sector, so the length is the position of the
// table's last entry that is not free, counted from the last table sector
// back: trailing table sectors may be wholly free.
//
// The type comes from the names of the first entries of the first directory
// sector (the streams an application writes first).
#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr uint8_t kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Header layout.
constexpr size_t kHeaderBytes = 512;
constexpr size_t kOffByteOrder = 28;
constexpr size_t kOffSectorShift = 30;
constexpr size_t kOffFatSectors = 44;
constexpr size_t kOffFirstDirectory = 48;
constexpr size_t kOffFirstListSector = 68;
constexpr size_t kOffHeaderList = 76;
constexpr size_t kHeaderListEntries = 109;
constexpr uint16_t kLittleEndian = 0xFFFE;

// Allocation-table values above the last sector number.
constexpr uint32_t kListSector = 0xFFFFFFFC;
constexpr uint32_t kTableSector = 0xFFFFFFFD;
constexpr uint32_t kFree = 0xFFFFFFFF;
// Tables of a million sectors address 64 GiB in 512-byte sectors.
constexpr uint64_t kMostTableSectors = 1u << 20;

// Directory entries: 128 bytes, a UTF-16 name of up to 32 characters, the
// class identifier at 80.
constexpr size_t kEntryBytes = 128;
constexpr size_t kNameChars = 32;
constexpr size_t kOffClassId = 80;
constexpr size_t kEntriesRead = 4;

// A file whose directory cannot be read is kept, as an untyped compound
// file, only up to this size.
constexpr uint64_t kUntypedLimit = 10'485'760;
// What a Visio drawing keeps after its last sector.
constexpr uint64_t kVisioTail = 1024;

// The sector size of a header: 512 or 4096 bytes; 0 for any other.
uint32_t SectorBytes(bytes::LeReader& header) {
  const uint16_t shift = header.U16(kOffSectorShift);
  return shift == 9 || shift == 12 ? 1u << shift : 0;
}

using Name = std::array<char16_t, kNameChars>;

bool Is(const Name& name, std::string_view expected, bool prefixOnly = false) {
  if (expected.size() > kNameChars) return false;
  for (size_t i = 0; i < expected.size(); ++i)
    if (name[i] != static_cast<unsigned char>(expected[i])) return false;
  return prefixOnly || expected.size() == kNameChars || name[expected.size()] == 0;
}

// The type the first directory entries give, each later test overriding an
// earlier one; `size` grows for Visio drawings.
TypeCode TypeFromDirectory(std::span<const uint8_t> entries, uint64_t& size) {
  std::array<Name, kEntriesRead> names{};
  bytes::LeReader r(entries);
  for (size_t e = 0; e < kEntriesRead; ++e)
    for (size_t c = 0; c < kNameChars; ++c) {
      names[e][c] = r.U16(e * kEntryBytes + 2 * c);
      if (names[e][c] == 0) break;
    }
  bool rootClassZero = true;
  for (size_t i = 0; i < 16; ++i) rootClassZero = rootClassZero && r.U8(kOffClassId + i) == 0;
  const Name& n1 = names[1];
  const Name& n2 = names[2];
  const Name& n3 = names[3];

  TypeCode type = kTypeCompoundOther;
  if (std::any_of(names.begin(), names.end(), [](const Name& n) { return Is(n, "WordDocument"); })) type = kTypeDoc;
  if (Is(n1, "Workbook") || Is(n1, "Book") || Is(n2, "Workbook") || Is(n2, "Book")) type = kTypeXls;
  if (Is(n1, "PowerPoint Document") || Is(n2, "PowerPoint Document") || Is(n3, "PowerPoint Document")) type = kTypePpt;
  if (Is(n1, "Pictures", true) || Is(n1, "PP40")) type = kTypePpt;
  if (Is(n1, "Scene")) type = kTypeMax;
  if (Is(n1, "VisioDocument")) {
    type = kTypeVsd;
    size += kVisioTail;
  }
  if (Is(n1, "PerfectOffice_MAIN") && Is(n2, "PerfectOffice_OBJECTS")) {
    type = kTypePerfectOffice;
    if (Is(n3, "\x05SummaryInformation")) {
      type = kTypePerfectOfficeInfo;
    } else if (rootClassZero) {
      type = kTypePerfectOfficeBare;
    }
  }
  if (Is(n1, "Objects") && Is(n2, "Quill") && Is(n3, "Escher")) type = kTypePub;
  if (Is(n1, "NativeContent_MAIN")) type = kTypeNativeContent;
  if (Is(n1, "\001CompObj") && Is(n2, "   19") && Is(n3, "   29")) type = kTypeMpp;
  if (Is(n1, "PropData") && Is(n2, "Forms") && Is(n3, "Reports")) type = kTypeAdp;
  return type;
}

class FileOLEAnalyser final : public IRawFileAnalyser {
 public:
  FileOLEAnalyser() : IRawFileAnalyser(kTypeCompound) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kMagic, sizeof kMagic); }

  // Beyond the magic: the byte-order mark every writer sets and a sector
  // size the length can be counted in.
  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    if (!r.Equals(0, kMagic, sizeof kMagic) || r.U16(kOffByteOrder) != kLittleEndian || SectorBytes(r) == 0 || !r.ok())
      return 0;
    info.typeCode = kTypeCompound;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& block) override {
    RawRangeReader reader(block.Device(), info.startSector);
    std::array<uint8_t, kHeaderBytes> headerBytes{};
    if (reader.Read(headerBytes.data(), 0, kHeaderBytes) != kHeaderBytes) return 0;
    bytes::LeReader header(headerBytes.data(), headerBytes.size());
    const uint32_t sectorBytes = SectorBytes(header);
    if (sectorBytes == 0) return 0;
    const uint32_t perSector = sectorBytes / 4;  // table entries in a sector

    // Sector n lies at (n + 1) sectors from the start: the sectors a file
    // within the size limit and on the device can have.
    const uint64_t limit = std::min(block.Limit(), BytesToDeviceEnd(block.Device(), info.startSector));
    if (limit < 2 * uint64_t{sectorBytes}) return 0;
    const uint64_t sectors = limit / sectorBytes - 1;

    // The table's sectors, as many as the header counts. A header that
    // counts none has no length. Writers leave spare table sectors (a
    // PowerPoint file of 83 sectors with three), so the count is bounded
    // only by what the file can hold: each is a sector of its own within
    // the limit. That bounds every loop below.
    const uint32_t tableSectors = header.U32(kOffFatSectors);
    if (tableSectors == 0 || tableSectors > std::min(sectors, kMostTableSectors)) return 0;
    std::vector<uint32_t> table;
    auto take = [&](uint32_t s) {
      if (s >= sectors) return false;  // a free or special value, or a sector past the limit
      table.push_back(s);
      return true;
    };
    for (size_t i = 0; i < kHeaderListEntries && table.size() < tableSectors; ++i)
      if (!take(header.U32(kOffHeaderList + 4 * i))) return 0;
    // The further list sectors: each holds perSector - 1 table sectors and
    // the next list sector last. A chain that comes back on itself or runs
    // past the limit before the count is reached is damage.
    std::vector<uint32_t> list;
    std::vector<uint8_t> buffer(sectorBytes);
    uint32_t next = header.U32(kOffFirstListSector);
    while (table.size() < tableSectors) {
      if (next >= sectors || std::find(list.begin(), list.end(), next) != list.end()) return 0;
      list.push_back(next);
      if (!ReadSector(reader, next, buffer)) return 0;
      bytes::LeReader r(buffer.data(), buffer.size());
      for (uint32_t i = 0; i + 1 < perSector && table.size() < tableSectors; ++i)
        if (!take(r.U32(4 * size_t{i}))) return 0;
      next = r.U32(4 * size_t{perSector - 1});
    }

    // The last used sector, from the last table sector back.
    uint64_t lastUsed = 0;
    bool found = false;
    for (size_t j = table.size(); j-- > 0 && !found;) {
      if (!ReadSector(reader, table[j], buffer)) return 0;
      bytes::LeReader r(buffer.data(), buffer.size());
      const uint64_t first = uint64_t{j} * perSector;
      if (!TableSectorHolds(r, first, perSector, uint64_t{tableSectors} * perSector, table, list)) return 0;
      for (uint32_t i = perSector; i-- > 0;)
        if (r.U32(4 * size_t{i}) != kFree) {
          lastUsed = first + i;
          found = true;
          break;
        }
    }
    if (!found) return 0;
    // The table's own sectors, the list's and the directory's first are used
    // sectors: a table that ends before them is not this file's.
    const uint32_t directory = header.U32(kOffFirstDirectory);
    if (*std::max_element(table.begin(), table.end()) > lastUsed || directory > lastUsed) return 0;
    if (!list.empty() && *std::max_element(list.begin(), list.end()) > lastUsed) return 0;
    uint64_t size = (lastUsed + 2) * sectorBytes;
    if (size > limit) return 0;  // past the size limit or the device: dropped, not cut

    std::array<uint8_t, kEntriesRead * kEntryBytes> entries{};
    const uint64_t directoryAt = (uint64_t{directory} + 1) * sectorBytes;
    TypeCode type = kTypeCompoundOther;
    if (reader.Read(entries.data(), directoryAt, entries.size()) != entries.size()) {
      if (size > kUntypedLimit) return 0;
    } else {
      type = TypeFromDirectory(entries, size);
      if (size > limit) return 0;
    }
    info.typeCode = type;
    info.size = size;
    return 1;
  }

 private:
  static bool ReadSector(RawRangeReader& reader, uint32_t sector, std::vector<uint8_t>& out) {
    return reader.Read(out.data(), (uint64_t{sector} + 1) * out.size(), out.size()) == out.size();
  }

  // A table sector covering sectors [first, first + perSector) holds
  // together when each entry is free, a mark, or a sector the table covers,
  // and when the table's and the list's own sectors in its range are marked
  // as theirs. Other data read in its place (a file in pieces) fails.
  static bool TableSectorHolds(bytes::LeReader& r, uint64_t first, uint32_t perSector, uint64_t covered,
                               const std::vector<uint32_t>& table, const std::vector<uint32_t>& list) {
    for (uint32_t i = 0; i < perSector; ++i) {
      const uint32_t v = r.U32(4 * size_t{i});
      if (v < kListSector && v >= covered) return false;
    }
    auto marked = [&](const std::vector<uint32_t>& sectors, uint32_t mark) {
      return std::all_of(sectors.begin(), sectors.end(), [&](uint32_t s) {
        return s < first || s - first >= perSector || r.U32(4 * size_t{s - first}) == mark;
      });
    };
    return marked(table, kTableSector) && marked(list, kListSector) && r.ok();
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeOLEAnalyser(int) { return std::make_unique<FileOLEAnalyser>(); }

}  // namespace signature
