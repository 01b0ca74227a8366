#include "storage/partition_table.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>

#include "common/bytes.h"
#include "storage/fs_probe.h"

namespace {

constexpr size_t kEntriesOffset = 446;
constexpr size_t kEntrySize = 16;
constexpr uint64_t kGptEntriesSector = 2;
constexpr uint64_t kGptEntrySectors = 32;
constexpr size_t kGptEntries = 128;
constexpr size_t kGptEntrySize = 128;
// A chain of logical partitions longer than this is damaged; real tables
// hold a few dozen at most.
constexpr int kMaxEbrs = 256;
// Sector sizes a partition table may be written in; a device answering
// anything else is believed to mean 512.
constexpr uint32_t kMaxTableUnit = 65536;
// The one size besides 512 that tables are met in when the device does not
// say (4Kn drives, and disks partitioned in USB enclosures that present
// 4096-byte sectors).
constexpr uint32_t kLargeUnit = 4096;

bool ValidUnit(uint32_t unit) {
  return unit >= kSectorSize && unit <= kMaxTableUnit && (unit & (unit - 1)) == 0;
}

// A GPT says its own sector size: its header is at the table's sector 1.
// The device's answer is tried first, then 512 and 4096 (an image file
// cannot tell; a disk moved out of a 4Kn enclosure answers 512). Without a
// header anywhere the entries are still looked for in the device's units.
uint32_t GptUnit(IStorageDev& disk, uint32_t device_unit) {
  for (uint32_t unit : {device_unit, kSectorSize, kLargeUnit}) {
    uint8_t header[kSectorSize];
    if (disk.ReadSectors(header, unit / kSectorSize, 1) && std::memcmp(header, "EFI PART", 8) == 0) return unit;
  }
  return device_unit;
}

// The entry array of a GPT written in `unit`-byte sectors; nullopt when it
// cannot be read.
std::optional<GptTable> ReadGptEntries(IStorageDev& disk, uint32_t unit) {
  const uint64_t ratio = unit / kSectorSize;
  std::vector<uint8_t> table(kGptEntrySectors * kSectorSize);
  if (!disk.ReadSectors(table.data(), kGptEntriesSector * ratio, kGptEntrySectors)) return std::nullopt;
  GptTable gpt;
  gpt.unit = unit;
  bytes::LeReader r(table);
  for (size_t i = 0; i < kGptEntries; ++i) {
    const size_t off = i * kGptEntrySize;
    auto guid = r.Bytes(off, 16);
    if (guid.size() != 16 || std::all_of(guid.begin(), guid.end(), [](uint8_t b) { return b == 0; })) continue;
    const uint64_t first = r.U64(off + 32);
    const uint64_t last = r.U64(off + 40);
    if (last < first) continue;  // not a valid entry
    // Bounds so far out that they overflow in 512-byte sectors lie beyond
    // any disk: such an entry is as good as one starting past the end.
    if (last >= UINT64_MAX / ratio) continue;
    gpt.entries.push_back({GuidText(guid.data()), first * ratio, (last - first + 1) * ratio});
  }
  return gpt;
}

bool HasProtectiveMbr(const uint8_t* mbr) {
  bytes::LeReader r(mbr, kSectorSize);
  return r.U8(510) == 0x55 && r.U8(511) == 0xAA && r.U8(kEntriesOffset + 4) == kPartitionTypeGptProtective;
}

struct MbrEntry {
  uint8_t bootFlag;
  uint8_t type;
  uint32_t start;
  uint32_t count;
  bool empty;
};

bool IsExtended(uint8_t type) { return type == 0x05 || type == 0x0F; }

// Reads the four entries of an MBR or EBR sector; false when the sector
// lacks its signature or a boot flag is neither 0x00 nor 0x80.
bool ParseTableSector(const uint8_t* sector, MbrEntry (&entries)[4]) {
  bytes::LeReader r(sector, kSectorSize);
  if (r.U8(510) != 0x55 || r.U8(511) != 0xAA) return false;
  for (int i = 0; i < 4; ++i) {
    size_t off = kEntriesOffset + static_cast<size_t>(i) * kEntrySize;
    MbrEntry& e = entries[i];
    e.bootFlag = r.U8(off);
    e.type = r.U8(off + 4);
    e.start = r.U32(off + 8);
    e.count = r.U32(off + 12);
    e.empty = true;
    for (size_t k = 0; k < kEntrySize; ++k)
      if (r.U8(off + k) != 0) e.empty = false;
    if (e.bootFlag != 0x00 && e.bootFlag != 0x80) return false;
  }
  return r.ok();
}

class TableWalker {
 public:
  TableWalker(IStorageDev& disk, std::vector<PartitionRecord>& out, uint32_t device_unit)
      : disk_(disk),
        out_(out),
        firstIndex_(out.size()),
        diskSectors_(disk.GetSectorCount()),
        deviceUnit_(ValidUnit(device_unit) ? device_unit : kSectorSize) {}

  int Run() {
    uint8_t mbr[kSectorSize];
    if (!disk_.ReadSectors(mbr, 0, 1)) {
      firstUnreadable_ = true;
      return 0;
    }
    bytes::LeReader r(mbr, kSectorSize);
    for (int i = 0; i < 4; ++i)
      if (r.U8(kEntriesOffset + static_cast<size_t>(i) * kEntrySize + 4) == kPartitionTypeDynamic) {
        dynamic_ = true;  // its volumes come from its database
        return 0;
      }
    if (HasProtectiveMbr(mbr)) {
      WalkGpt();
    } else {
      WholeDiskProbe();
      SetUnit(MbrUnit(mbr));
      WalkMbr(mbr);
    }
    return added_;
  }

  bool Dynamic() const { return dynamic_; }

  // Appends the whole disk as one volume of unknown file system (nothing for
  // a disk of no sectors); returns the number of records appended so far.
  int WholeDiskUnknown() {
    if (diskSectors_ > 0)
      Append(0, diskSectors_, FileSystemProbe{}, firstUnreadable_ ? ProbeResult::kCannotRead : ProbeResult::kNotThis);
    return added_;
  }

 private:
  void WholeDiskProbe() {
    FileSystemProbe probe;
    if (ProbeFileSystem(disk_, 0, probe) != ProbeResult::kFound) return;
    uint64_t count = probe.sizeSectors > 0 && probe.sizeSectors <= diskSectors_ ? probe.sizeSectors : diskSectors_;
    Append(0, count, probe, ProbeResult::kFound);
  }

  void SetUnit(uint32_t unit) { ratio_ = unit / kSectorSize; }

  // An MBR does not say its sector size. A device that answers more than 512
  // is believed. Otherwise the table is read in 4096-byte units only when
  // that reading finds more of what the entries point at (EBRs with their
  // signature, recognised file systems) than the 512-byte reading does: a
  // table written by a 4Kn drive or enclosure read in 512-byte units points
  // at blank sectors inside its first partitions.
  uint32_t MbrUnit(const uint8_t* mbr) {
    if (deviceUnit_ != kSectorSize) return deviceUnit_;
    MbrEntry entries[4];
    if (!ParseTableSector(mbr, entries)) return kSectorSize;
    return Evidence(entries, kLargeUnit) > Evidence(entries, kSectorSize) ? kLargeUnit : kSectorSize;
  }

  int Evidence(const MbrEntry (&entries)[4], uint32_t unit) {
    const uint64_t ratio = unit / kSectorSize;
    int found = 0;
    for (const MbrEntry& e : entries) {
      if (e.empty || e.type == kPartitionTypeDynamic || e.start == 0) continue;
      const uint64_t sector = uint64_t{e.start} * ratio;
      if (sector >= diskSectors_) continue;
      if (IsExtended(e.type)) {
        uint8_t ebr[kSectorSize];
        MbrEntry inner[4];
        if (disk_.ReadSectors(ebr, sector, 1) && ParseTableSector(ebr, inner)) ++found;
      } else {
        FileSystemProbe probe;
        if (ProbeFileSystem(disk_, sector, probe) == ProbeResult::kFound) ++found;
      }
    }
    return found;
  }

  void WalkMbr(const uint8_t* mbr) {
    MbrEntry entries[4];
    if (!ParseTableSector(mbr, entries)) return;
    for (const MbrEntry& e : entries) {
      if (e.empty || e.type == kPartitionTypeDynamic) continue;
      if (IsExtended(e.type))
        WalkEbr(e.start, e.start);
      else
        AddPartition(0, e.start, e.count);
    }
  }

  void WalkEbr(uint64_t ebr, uint64_t extended_start) {
    // The visited set ends chains that loop through extended entries
    // without ever adding a partition.
    if (ebrsWalked_ >= kMaxEbrs || !visited_.insert(ebr).second) return;
    ++ebrsWalked_;
    uint8_t sector[kSectorSize];
    if (!disk_.ReadSectors(sector, ebr * ratio_, 1)) return;
    MbrEntry entries[4];
    if (!ParseTableSector(sector, entries)) return;
    for (const MbrEntry& e : entries) {
      if (e.empty) continue;
      if (StartAlreadyFound((ebr + e.start) * ratio_)) return;  // points back: the chain ends here
      if (e.type == kPartitionTypeDynamic) continue;
      if (IsExtended(e.type))
        WalkEbr(extended_start + e.start, extended_start);
      else
        AddPartition(ebr, e.start, e.count);
    }
  }

  void WalkGpt() {
    const uint32_t unit = GptUnit(disk_, deviceUnit_);
    SetUnit(unit);
    const auto gpt = ReadGptEntries(disk_, unit);
    if (!gpt) return;
    // Every entry counts, the first included: tools other than Windows
    // commonly put the only data partition there.
    for (const GptEntry& e : gpt->entries)
      if (IsKnownGptType(e.type)) AddPartitionAt(e.startSector, e.sectorCount);
  }

  bool StartAlreadyFound(uint64_t start) const {
    for (size_t i = firstIndex_; i < out_.size(); ++i)
      if (out_[i].startSector == start) return true;
    return false;
  }

  // MBR and EBR entries are in the table's units; everything listed is in
  // 512-byte sectors.
  void AddPartition(uint64_t base, uint32_t entry_start, uint32_t entry_count) {
    AddPartitionAt((base + entry_start) * ratio_, uint64_t{entry_count} * ratio_);
  }

  void AddPartitionAt(uint64_t start, uint64_t table_count) {
    // Sizes are signed here: a start beyond the disk's end gives a negative
    // count, and the partition is dropped.
    int64_t count = static_cast<int64_t>(table_count);
    if (table_count == 0 || start > diskSectors_ || table_count > diskSectors_ - start)
      count = static_cast<int64_t>(diskSectors_) - static_cast<int64_t>(start);
    FileSystemProbe probe;
    const ProbeResult answer = ProbeFileSystem(disk_, start, probe);
    const bool known = answer == ProbeResult::kFound;
    if (known && probe.sizeSectors > 0 && start < diskSectors_ && probe.sizeSectors < diskSectors_ - start)
      count = static_cast<int64_t>(probe.sizeSectors);
    if (count <= 0) return;
    if (!known) probe = FileSystemProbe{};
    Append(start, static_cast<uint64_t>(count), probe, answer);
  }

  void Append(uint64_t start, uint64_t count, const FileSystemProbe& probe, ProbeResult answer) {
    PartitionRecord rec;
    rec.startSector = start;
    rec.sectorCount = count;
    rec.fileSystemType = answer == ProbeResult::kFound ? probe.fileSystemType : FS_UNKNOWN;
    rec.unreadable = answer == ProbeResult::kCannotRead;
    rec.label = probe.label;
    rec.device = std::make_unique<CPartitionDevice>(&disk_, start, count);
    out_.push_back(std::move(rec));
    ++added_;
  }

  IStorageDev& disk_;
  std::vector<PartitionRecord>& out_;
  size_t firstIndex_;  // records before this one belong to other disks
  uint64_t diskSectors_;
  uint32_t deviceUnit_;   // the logical sector size the device answers
  uint64_t ratio_ = 1;    // table units per 512-byte sector
  std::set<uint64_t> visited_;
  int ebrsWalked_ = 0;
  int added_ = 0;
  bool dynamic_ = false;
  bool firstUnreadable_ = false;  // sector 0 could not be read
};

struct GptType {
  const char* guid;
  const char* name;
};

// The published partition type GUIDs whose partitions are listed.
constexpr GptType kGptTypes[] = {
    {"024DEE41-33E7-11D3-9D69-0008C781F39F", "MBR partition scheme"},
    {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI system"},
    {"21686148-6449-6E6F-744E-656564454649", "BIOS boot"},
    {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
    {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Basic data"},
    {"5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", "LDM metadata"},
    {"AF9B60A0-1431-4F62-BC68-3311714A69AD", "LDM data"},
    {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows recovery environment"},
    {"37AFFC90-EF7D-4E96-91C3-2D7AE055B174", "IBM GPFS"},
    {"75894C1E-3AEB-11D3-B7C1-7B03A0000000", "HP-UX data"},
    {"E2A1E728-32E3-11D6-A682-7B03A0000000", "HP-UX service"},
    // Linux filesystem data: what Linux partitioning tools give a new
    // partition by default, often later formatted FAT or exFAT.
    {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem"},
    {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
    {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
    {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
    {"8DA63339-0007-60C0-C436-083AC8230908", "Linux reserved"},
    {"83BD6B9D-7F41-11DC-BE0B-001560B84F0F", "FreeBSD boot"},
    {"516E7CB4-6ECF-11D6-8FF8-00022D09712B", "FreeBSD data"},
    {"516E7CB5-6ECF-11D6-8FF8-00022D09712B", "FreeBSD swap"},
    {"516E7CB6-6ECF-11D6-8FF8-00022D09712B", "FreeBSD UFS"},
    {"516E7CB8-6ECF-11D6-8FF8-00022D09712B", "FreeBSD Vinum"},
    {"516E7CBA-6ECF-11D6-8FF8-00022D09712B", "FreeBSD ZFS"},
    {"48465300-0000-11AA-AA11-00306543ECAC", "Apple HFS"},
    {"55465300-0000-11AA-AA11-00306543ECAC", "Apple UFS"},
    {"52414944-0000-11AA-AA11-00306543ECAC", "Apple RAID"},
    {"52414944-5F4F-11AA-AA11-00306543ECAC", "Apple RAID offline"},
    {"426F6F74-0000-11AA-AA11-00306543ECAC", "Apple boot"},
    {"4C616265-6C00-11AA-AA11-00306543ECAC", "Apple label"},
    {"5265636F-7665-11AA-AA11-00306543ECAC", "Apple TV recovery"},
    {"6A82CB45-1DD2-11B2-99A6-080020736631", "Solaris boot"},
    {"6A85CF4D-1DD2-11B2-99A6-080020736631", "Solaris root"},
    {"6A87C46F-1DD2-11B2-99A6-080020736631", "Solaris swap"},
    {"6A8B642B-1DD2-11B2-99A6-080020736631", "Solaris backup"},
    {"6A898CC3-1DD2-11B2-99A6-080020736631", "Solaris /usr"},
    {"6A8EF2E9-1DD2-11B2-99A6-080020736631", "Solaris /var"},
    {"6A90BA39-1DD2-11B2-99A6-080020736631", "Solaris /home"},
    {"6A9283A5-1DD2-11B2-99A6-080020736631", "Solaris alternate sector"},
    {"6A945A3B-1DD2-11B2-99A6-080020736631", "Solaris reserved"},
    {"6A9630D1-1DD2-11B2-99A6-080020736631", "Solaris reserved"},
    {"6A980767-1DD2-11B2-99A6-080020736631", "Solaris reserved"},
    {"6A96237F-1DD2-11B2-99A6-080020736631", "Solaris reserved"},
    {"6A8D2AC7-1DD2-11B2-99A6-080020736631", "Solaris reserved"},
    {"49F48D32-B10E-11DC-B99B-0019D1879648", "NetBSD swap"},
    {"49F48D5A-B10E-11DC-B99B-0019D1879648", "NetBSD FFS"},
    {"49F48D82-B10E-11DC-B99B-0019D1879648", "NetBSD LFS"},
    {"49F48DAA-B10E-11DC-B99B-0019D1879648", "NetBSD RAID"},
    {"2DB519C4-B10F-11DC-B99B-0019D1879648", "NetBSD concatenated"},
    {"2DB519EC-B10F-11DC-B99B-0019D1879648", "NetBSD encrypted"},
    {"FE3A2A5D-4F32-41A7-B725-ACCC3285A309", "ChromeOS kernel"},
    {"3CB8E202-3B7E-47DD-8A3C-7FF2A13CFCEC", "ChromeOS rootfs"},
    {"2E0A753D-9E48-43B0-8337-B15192CB1B5E", "ChromeOS reserved"},
};

}  // namespace

std::string GuidText(const uint8_t* g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[3],
                g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return buf;
}

bool IsKnownGptType(const std::string& guid_text) { return !GptTypeName(guid_text).empty(); }

std::string GptTypeName(const std::string& guid_text) {
  for (const auto& t : kGptTypes)
    if (guid_text == t.guid) return t.name;
  return {};
}

std::optional<GptTable> ReadGpt(IStorageDev& disk, uint32_t logical_sector_size) {
  uint8_t mbr[kSectorSize];
  if (!disk.ReadSectors(mbr, 0, 1) || !HasProtectiveMbr(mbr)) return std::nullopt;
  const uint32_t device_unit = ValidUnit(logical_sector_size) ? logical_sector_size : kSectorSize;
  return ReadGptEntries(disk, GptUnit(disk, device_unit));
}

int AnalysePartitionTable(IStorageDev& disk, std::vector<PartitionRecord>& out, uint32_t logical_sector_size) {
  return TableWalker(disk, out, logical_sector_size).Run();
}

int ListDiskVolumes(IStorageDev& disk, std::vector<PartitionRecord>& out, uint32_t logical_sector_size) {
  TableWalker walker(disk, out, logical_sector_size);
  const int added = walker.Run();
  if (added > 0 || walker.Dynamic()) return added;
  // Nothing found: no table and no file system at sector 0 (a card whose
  // table was wiped), a table without a usable entry, or a sector 0 that
  // cannot be read. The data may still be there, so the disk is listed whole
  // for a deep scan rather than left out where the user cannot reach it.
  return walker.WholeDiskUnknown();
}
