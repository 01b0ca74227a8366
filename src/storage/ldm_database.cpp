#include "storage/ldm_database.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "common/bytes.h"
#include "diag/log.h"
#include "storage/partition_table.h"

namespace ldm {

namespace {

constexpr char kVblkMagic[] = "VBLK";
constexpr char kLdmMetadataType[] = "5808C8AA-7E8F-42E0-85D2-E1E90434CFB3";
constexpr char kLdmDataType[] = "AF9B60A0-1431-4F62-BC68-3311714A69AD";

// Offsets inside a rebuilt record (the VBLK header is not part of it).
constexpr size_t kOffRecordFlags = 2;
constexpr size_t kOffRecordType = 3;
constexpr size_t kOffRecordSize = 4;
constexpr size_t kRecordFieldsStart = 8;
// The state text of a volume is a fixed field, "ACTIVE" padded with zeros.
constexpr size_t kVolumeStateLength = 14;

// A text field of the private header: zero-padded, at most `length` bytes.
std::string FixedText(bytes::BeReader& r, size_t offset, size_t length) {
  auto raw = r.Bytes(offset, length);
  std::string s;
  for (uint8_t c : raw) {
    if (c == 0) break;
    s.push_back(static_cast<char>(c));
  }
  return s;
}

// Walks the variable-length fields of one record. Every read is checked
// against the record's end; the first one that does not fit marks the walk
// failed, and the caller drops the record.
class FieldWalker {
 public:
  explicit FieldWalker(std::span<const uint8_t> fields) : r_(fields) {}

  bool ok() const { return ok_ && r_.ok(); }

  // A number: a length byte, then that many big-endian bytes. A length of
  // 0 or beyond what 64 bits hold makes the value unusable.
  std::optional<uint64_t> Number() {
    const uint8_t length = Byte();
    if (!ok()) return std::nullopt;
    if (!r_.Has(pos_, length)) {
      ok_ = false;
      return std::nullopt;
    }
    std::optional<uint64_t> value;
    if (length >= 1 && length <= 8) value = r_.UN(pos_, length);
    pos_ += length;
    return value;
  }

  // A number the record cannot do without.
  uint64_t RequiredNumber() {
    auto v = Number();
    if (!v) ok_ = false;
    return v.value_or(0);
  }

  std::string Text() {
    const uint8_t length = Byte();
    auto raw = r_.Bytes(pos_, length);
    if (!ok()) return {};
    pos_ += length;
    return std::string(raw.begin(), raw.end());
  }

  uint8_t Byte() {
    uint8_t v = r_.U8(pos_);
    pos_ += 1;
    return v;
  }

  uint64_t U64() {
    uint64_t v = r_.U64(pos_);
    pos_ += 8;
    return v;
  }

  std::span<const uint8_t> Raw(size_t length) {
    auto raw = r_.Bytes(pos_, length);
    pos_ += length;
    return raw;
  }

  void Skip(size_t length) { Raw(length); }

 private:
  bytes::BeReader r_;
  size_t pos_ = 0;
  bool ok_ = true;
};

bool ParseVolume(FieldWalker& w, uint8_t flags, Database& db) {
  VolumeRecord v;
  v.flags = flags;
  v.id = w.RequiredNumber();
  v.name = w.Text();
  v.typeText = w.Text();
  w.Skip(1);
  w.Skip(kVolumeStateLength);
  v.volumeType = w.Byte();
  w.Skip(1 + 1 + 3 + 1);  // unknown byte, volume number, zeros, a copy of the flags
  v.children = w.RequiredNumber();
  w.Skip(8 + 8);  // commit id, volume id
  v.size = w.RequiredNumber();
  w.Skip(4);
  v.partitionType = w.Byte();
  auto guid = w.Raw(16);
  if (!w.ok()) return false;
  std::copy(guid.begin(), guid.end(), v.guid.begin());
  if (flags & kVolumeFlagId1) w.Text();
  if (flags & kVolumeFlagId2) w.Text();
  if (flags & kVolumeFlagSize2) w.Number();
  if (flags & kVolumeFlagDriveHint) {
    std::string hint = w.Text();
    // The optional fields are a nicety: a record cut short after its
    // mandatory part still describes the volume.
    if (w.ok()) v.driveHint = hint;
  }
  db.volumes.push_back(std::move(v));
  return true;
}

bool ParseComponent(FieldWalker& w, uint8_t flags, Database& db) {
  ComponentRecord c;
  c.id = w.RequiredNumber();
  c.name = w.Text();
  c.state = w.Text();
  c.componentType = w.Byte();
  w.Skip(4);
  c.children = w.RequiredNumber();
  w.Skip(8 + 8);  // commit id, zeros
  c.parentId = w.RequiredNumber();
  if (!w.ok()) return false;
  w.Skip(1);
  if (flags & kComponentFlagStripe) {
    // Read for completeness: volumes are laid out in 128-sector stripes
    // whatever these say.
    c.stripeSize = w.Number().value_or(0);
    c.columns = w.Number().value_or(0);
  }
  db.components.push_back(std::move(c));
  return true;
}

bool ParsePartition(FieldWalker& w, uint8_t flags, Database& db) {
  PartitionRecord p;
  p.id = w.RequiredNumber();
  p.name = w.Text();
  w.Skip(4 + 8);  // zeros, commit id
  p.start = w.U64();
  p.volumeOffset = w.U64();
  p.size = w.RequiredNumber();
  p.parentId = w.RequiredNumber();
  p.diskId = w.RequiredNumber();
  if (!w.ok()) return false;
  if (flags & kPartitionFlagColumn) {
    auto column = w.Number();
    if (!w.ok() || !column || *column > kMaxChildren) return false;
    p.column = static_cast<uint32_t>(*column);
  }
  db.partitions.push_back(std::move(p));
  return true;
}

bool ParseDisk(FieldWalker& w, uint8_t type, Database& db) {
  DiskRecord d;
  d.id = w.RequiredNumber();
  d.name = w.Text();
  if (type == kTypeDisk) {
    d.diskId = w.Text();
  } else {
    auto raw = w.Raw(16);
    if (w.ok()) d.diskId = GuidTextInOrder(raw);
  }
  if (!w.ok()) return false;
  db.disks.push_back(std::move(d));
  return true;
}

// Keeps the first record of each object id. Linking goes by ids, and a
// database repeating one id many times would make every volume claim every
// component (a damaged database could hold thousands of each).
template <typename Record>
void DropRepeatedIds(std::vector<Record>& records) {
  std::set<uint64_t> seen;
  std::erase_if(records, [&](const Record& r) { return !seen.insert(r.id).second; });
}

// The first entry of a given type of a disk's GPT.
const GptEntry* FindGptPartition(const std::optional<GptTable>& gpt, const char* type) {
  if (!gpt) return nullptr;
  for (const GptEntry& e : gpt->entries)
    if (e.type == type) return &e;
  return nullptr;
}

std::optional<PrivateHeader> HeaderAt(IStorageDev& disk, uint64_t sector) {
  std::vector<uint8_t> buf(kSectorSize);
  if (!disk.ReadSectors(buf.data(), sector, 1)) return std::nullopt;
  auto header = ParsePrivateHeader(buf);
  if (header) header->sector = sector;
  return header;
}

}  // namespace

std::string GuidTextInOrder(std::span<const uint8_t> raw) {
  if (raw.size() < 16) return {};
  std::string s;
  char hex[3];
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    std::snprintf(hex, sizeof hex, "%02x", raw[i]);
    s += hex;
  }
  return s;
}

std::string VolumeGuidPath(std::span<const uint8_t, 16> raw) {
  if (std::all_of(raw.begin(), raw.end(), [](uint8_t b) { return b == 0; })) return {};
  return "\\\\?\\Volume{" + GuidTextInOrder(raw) + "}\\";
}

std::optional<PrivateHeader> ParsePrivateHeader(std::span<const uint8_t> sector) {
  bytes::BeReader r(sector);
  if (!r.Equals(0, kPrivateHeaderMagic, 8)) return std::nullopt;
  PrivateHeader h;
  h.diskId = FixedText(r, kOffDiskId, kIdTextLength);
  h.hostId = FixedText(r, kOffHostId, kIdTextLength);
  h.diskGroupId = FixedText(r, kOffDiskGroupId, kIdTextLength);
  h.diskGroupName = FixedText(r, kOffDiskGroupName, kGroupNameLength);
  h.updateSequence = r.U64(kOffUpdateSequence);
  h.logicalDiskStart = r.U64(kOffLogicalDiskStart);
  h.logicalDiskSize = r.U64(kOffLogicalDiskSize);
  h.configStart = r.U64(kOffConfigStart);
  h.configSize = r.U64(kOffConfigSize);
  // A disk is linked to its records by its identifier; without one, or
  // without a database area, the header is of no use.
  if (!r.ok() || h.diskId.empty() || h.configStart == 0) return std::nullopt;
  return h;
}

std::optional<PrivateHeader> FindPrivateHeader(IStorageDev& disk) {
  const uint64_t sectors = disk.GetSectorCount();
  if (sectors == 0) return std::nullopt;
  // A disk set up as GPT keeps the header in its metadata partition, and
  // counts its partitions from the start of the data partition. The table
  // is read in its own units (4096 bytes on a 4Kn drive); what it gives is
  // in 512-byte sectors, as everything else here.
  const std::optional<GptTable> gpt = ReadGpt(disk);
  const GptEntry* data = FindGptPartition(gpt, kLdmDataType);
  const GptEntry* meta = FindGptPartition(gpt, kLdmMetadataType);
  auto complete = [&](PrivateHeader& h) {
    if (data) h.gptDataStart = data->startSector;
    if (meta) h.gptMetadataStart = meta->startSector;
    if (h.logicalDiskStart == 0 && data) h.logicalDiskStart = data->startSector;
  };
  if (meta) {
    // The header fills the start of the partition's last sector, which on
    // a 4Kn drive is the last 4096 bytes, not the last 512.
    const uint64_t last = meta->startSector + meta->sectorCount - gpt->unit / kSectorSize;
    if (last < sectors) {
      if (auto h = HeaderAt(disk, last)) {
        complete(*h);
        return h;
      }
    }
  }
  for (uint64_t sector : {sectors - 1, kPrivateHeaderSector, kGptPrivateHeaderSector}) {
    if (sector >= sectors) continue;
    if (auto h = HeaderAt(disk, sector)) {
      complete(*h);
      return h;
    }
  }
  return std::nullopt;
}

bool ParseRecord(std::span<const uint8_t> record, Database& db) {
  bytes::BeReader r(record);
  const uint8_t flags = r.U8(kOffRecordFlags);
  const uint8_t type = r.U8(kOffRecordType);
  const uint32_t size = r.U32(kOffRecordSize);
  if (!r.ok()) return false;
  // The record says how long its fields are; a length running past the
  // fragments that were joined is cut at their end, so nothing beyond the
  // record is ever read.
  const size_t available = record.size() - kRecordFieldsStart;
  FieldWalker w(record.subspan(kRecordFieldsStart, std::min<size_t>(size, available)));
  switch (type) {
    case kTypeVolume:
      return ParseVolume(w, flags, db);
    case kTypeComponent:
      return ParseComponent(w, flags, db);
    case kTypePartition:
      return ParsePartition(w, flags, db);
    case kTypeDisk:
    case kTypeDiskGuid:
      return ParseDisk(w, type, db);
    default:
      return true;
  }
}

Database ParseDatabase(std::span<const uint8_t> area) {
  struct Pieces {
    uint16_t count = 0;
    bool damaged = false;
    std::vector<const uint8_t*> fragments;  // into `area`
    std::vector<uint32_t> sequence;
  };
  // Ordered by group number, so records come out in the order Windows
  // numbered them whatever the order of the entries.
  std::map<uint32_t, Pieces> groups;
  bytes::BeReader r(area);
  const size_t entries = area.size() / kEntrySize;
  for (size_t i = 0; i < entries; ++i) {
    const size_t off = i * kEntrySize;
    if (!r.Equals(off, kVblkMagic, 4)) continue;
    const uint32_t sequence = r.U32(off + 4);
    const uint32_t group = r.U32(off + 8);
    const uint16_t number = r.U16(off + 12);
    const uint16_t count = r.U16(off + 14);
    // A count of zero marks a free entry.
    if (count == 0 || count > kMaxFragments || number >= count) continue;
    Pieces& p = groups[group];
    if (p.count == 0) {
      p.count = count;
      p.fragments.assign(count, nullptr);
      p.sequence.assign(count, 0);
    } else if (p.count != count) {
      p.damaged = true;
      continue;
    }
    // Where one fragment appears twice, the later write wins.
    if (p.fragments[number] == nullptr || sequence >= p.sequence[number]) {
      p.fragments[number] = area.data() + off + kEntryHeaderSize;
      p.sequence[number] = sequence;
    }
  }
  Database db;
  std::vector<uint8_t> record;
  unsigned dropped = 0;
  for (const auto& entry : groups) {
    const Pieces& p = entry.second;
    if (p.damaged) continue;
    if (std::any_of(p.fragments.begin(), p.fragments.end(), [](const uint8_t* f) { return f == nullptr; })) continue;
    record.clear();
    for (const uint8_t* f : p.fragments) record.insert(record.end(), f, f + kFragmentSize);
    if (!ParseRecord(record, db)) ++dropped;
  }
  if (dropped != 0) LogTextA2("LDM: %u database records do not parse; left out", dropped);
  DropRepeatedIds(db.volumes);
  DropRepeatedIds(db.components);
  DropRepeatedIds(db.partitions);
  DropRepeatedIds(db.disks);
  return db;
}

bool ReadDatabase(IStorageDev& disk, const PrivateHeader& header, Database& out) {
  const uint64_t sectors = disk.GetSectorCount();
  if (header.configStart >= sectors) return false;
  const uint64_t count = std::min<uint64_t>(kDatabaseSectors, sectors - header.configStart);
  std::vector<uint8_t> area(static_cast<size_t>(count) * kSectorSize);
  if (!disk.ReadSectors(area.data(), header.configStart, count)) {
    // A bad sector in the area costs only the records it holds.
    constexpr uint64_t kChunk = 8;
    bool any = false;
    for (uint64_t s = 0; s < count; s += kChunk) {
      const uint64_t n = std::min(kChunk, count - s);
      uint8_t* at = area.data() + s * kSectorSize;
      if (disk.ReadSectors(at, header.configStart + s, n)) {
        any = true;
      } else {
        std::fill(at, at + n * kSectorSize, 0);
      }
    }
    if (!any) return false;
  }
  out = ParseDatabase(area);
  return true;
}

}  // namespace ldm
