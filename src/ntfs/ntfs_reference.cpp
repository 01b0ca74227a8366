#include "ntfs/ntfs_reference.h"

#include <array>
#include <cstring>
#include <vector>

#include "common/bytes.h"

namespace ntfs {

namespace {

struct AttrDefRow {
  const char* name;
  uint32_t type;
  uint32_t flags;
  int64_t minimum;
  int64_t maximum;
};

constexpr AttrDefRow kAttrDef[] = {
    {"$STANDARD_INFORMATION", 0x10, 0x40, 48, 72},
    {"$ATTRIBUTE_LIST", 0x20, 0x80, 0, -1},
    {"$FILE_NAME", 0x30, 0x42, 68, 578},
    {"$OBJECT_ID", 0x40, 0x40, 0, 256},
    {"$SECURITY_DESCRIPTOR", 0x50, 0x80, 0, -1},
    {"$VOLUME_NAME", 0x60, 0x40, 2, 256},
    {"$VOLUME_INFORMATION", 0x70, 0x40, 12, 12},
    {"$DATA", 0x80, 0x00, 0, -1},
    {"$INDEX_ROOT", 0x90, 0x40, 0, -1},
    {"$INDEX_ALLOCATION", 0xA0, 0x80, 0, -1},
    {"$BITMAP", 0xB0, 0x80, 0, -1},
    {"$REPARSE_POINT", 0xC0, 0x80, 0, 16384},
    {"$EA_INFORMATION", 0xD0, 0x40, 8, 8},
    {"$EA", 0xE0, 0x00, 0, 65536},
    {"$LOGGED_UTILITY_STREAM", 0x100, 0x80, 0, 65536},
};

std::vector<uint8_t> BuildAttrDef() {
  // 16 entries of 160 bytes; the sixteenth stays zero.
  std::vector<uint8_t> d(kAttrDefBytes, 0);
  size_t at = 0;
  for (const auto& row : kAttrDef) {
    uint8_t* e = d.data() + at;
    for (size_t i = 0; row.name[i] != 0; ++i) bytes::PutLe16(e + 2 * i, static_cast<uint8_t>(row.name[i]));
    bytes::PutLe32(e + 128, row.type);
    bytes::PutLe32(e + 140, row.flags);
    bytes::PutLe64(e + 144, static_cast<uint64_t>(row.minimum));
    bytes::PutLe64(e + 152, static_cast<uint64_t>(row.maximum));
    at += 160;
  }
  return d;
}

struct UpCaseRange {
  uint16_t first;
  uint16_t count;
  uint8_t step;
  uint16_t offset;
};

constexpr UpCaseRange kUpCaseRanges[] = {
#include "ntfs/ntfs_upcase_ranges.inc"
};

std::vector<uint8_t> BuildUpCase() {
  std::array<uint16_t, 65536> table;
  for (uint32_t c = 0; c < table.size(); ++c) table[c] = static_cast<uint16_t>(c);
  for (const auto& r : kUpCaseRanges) {
    for (uint32_t i = 0; i < r.count; ++i) {
      const uint32_t c = r.first + i * r.step;
      if (c < table.size()) table[c] = static_cast<uint16_t>(c + r.offset);
    }
  }
  std::vector<uint8_t> d(kUpCaseBytes);
  for (size_t c = 0; c < table.size(); ++c) bytes::PutLe16(d.data() + 2 * c, table[c]);
  return d;
}

}  // namespace

std::span<const uint8_t> ReferenceAttrDef() {
  static const std::vector<uint8_t> data = BuildAttrDef();
  return data;
}

std::span<const uint8_t> ReferenceUpCase() {
  static const std::vector<uint8_t> data = BuildUpCase();
  return data;
}

namespace {
// The first eight bytes of a sector: a deep scan asks about every sector, and
// comparing them first turns away nearly all without a call to memcmp.
uint64_t Head(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
}  // namespace

std::optional<int> IsAttrDefSector(std::span<const uint8_t> sector) {
  if (sector.size() < 512) return std::nullopt;
  std::span<const uint8_t> ref = ReferenceAttrDef();
  const uint64_t head = Head(sector.data());
  for (int i = 0; i < 5; ++i)
    if (head == Head(ref.data() + 512 * i) && std::memcmp(sector.data(), ref.data() + 512 * i, 512) == 0) return i;
  return std::nullopt;
}

bool IsUpCaseSector(std::span<const uint8_t> sector) {
  if (sector.size() < 512) return false;
  // Sector n of the table begins with the upper-case form of code unit
  // n * 256, whose high byte is n for all but a few sectors (0x2D00 maps to
  // 0x10A0). Index the sectors by that byte so that every sector of the
  // table can be recognised, not only those where it equals n.
  static const std::array<std::vector<uint8_t>, 256> byHighByte = [] {
    std::array<std::vector<uint8_t>, 256> index;
    std::span<const uint8_t> table = ReferenceUpCase();
    for (size_t n = 0; n < 256; ++n) index[table[512 * n + 1]].push_back(static_cast<uint8_t>(n));
    return index;
  }();
  std::span<const uint8_t> table = ReferenceUpCase();
  const uint64_t head = Head(sector.data());
  for (uint8_t n : byHighByte[sector[1]]) {
    const uint8_t* ref = table.data() + 512 * size_t{n};
    if (head == Head(ref) && std::memcmp(sector.data(), ref, 512) == 0) return true;
  }
  return false;
}

}  // namespace ntfs
