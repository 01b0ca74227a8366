// MBR, EBR and GPT partition tables of a basic disk.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/file_system_type.h"

#include "storage/devices.h"

// One partition found on a basic disk; its device passes to the volume list.
struct PartitionRecord {
  uint64_t startSector = 0;
  uint64_t sectorCount = 0;
  std::u16string label;
  char driveLetter = 0;
  FileSystemType fileSystemType = FS_UNKNOWN;
  // Its boot sector could not be read, so its file system is not known
  // (fileSystemType stays FS_UNKNOWN); the list says "cannot read".
  bool unreadable = false;
  std::string volumePath;  // mount point, or the unlocked view of an encrypted volume
  std::unique_ptr<CPartitionDevice> device;
};

inline constexpr uint8_t kPartitionTypeDynamic = 0x42;
inline constexpr uint8_t kPartitionTypeGptProtective = 0xEE;

// Upper-case 8-4-4-4-12 text of a GUID stored as on disk (first three groups
// little-endian). `raw` must hold 16 bytes.
std::string GuidText(const uint8_t* raw);
// True for the partition type GUIDs whose partitions are listed.
bool IsKnownGptType(const std::string& guid_text);
// A readable name for a known type GUID ("Basic data"); empty otherwise.
std::string GptTypeName(const std::string& guid_text);

// One used entry of a GUID partition table, in 512-byte sectors whatever
// the units the table was written in.
struct GptEntry {
  std::string type;  // the partition type GUID as GuidText writes it
  uint64_t startSector = 0;
  uint64_t sectorCount = 0;
};

struct GptTable {
  uint32_t unit = kSectorSize;    // bytes per sector of the table (512 or 4096 as a rule)
  std::vector<GptEntry> entries;  // in table order; unused and inverted entries left out
};

// The GPT of a disk behind a protective MBR, read in the units it was
// written in (see AnalysePartitionTable). Nullopt when sector 0 is no
// protective MBR or the entry array cannot be read. This is the one walk of
// a GPT's entries: the partition list and the dynamic-disk database both go
// through it.
std::optional<GptTable> ReadGpt(IStorageDev& disk, uint32_t logical_sector_size = 0);

// Reads the partition table of a disk and appends one record per partition:
// a GPT walk behind a protective MBR, else a file system on the whole disk
// followed by the MBR walk with its EBR chains. A disk with a dynamic-disk
// entry yields nothing here. Returns the number of records appended.
//
// `logical_sector_size` is what the device answers for its sector size (0 or
// 512 when it cannot tell, as an image file). The table is walked in the
// units it was written in: those, or 4096 where a GPT header sits at byte
// 4096 or an MBR's entries only make sense in 4096-byte units. Records are
// in 512-byte sectors whatever the table's units.
int AnalysePartitionTable(IStorageDev& disk, std::vector<PartitionRecord>& out, uint32_t logical_sector_size = 0);

// The volumes a disk offers the volume list: what AnalysePartitionTable
// finds, or, when it finds nothing on a disk that is not dynamic, one record
// of unknown file system covering the whole disk from sector 0 (a wiped
// table is the commonest case for a deep scan); that record is marked
// unreadable when sector 0 itself cannot be read. Returns the number appended.
int ListDiskVolumes(IStorageDev& disk, std::vector<PartitionRecord>& out, uint32_t logical_sector_size = 0);
