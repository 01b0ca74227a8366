// A FAT volume found by the whole-disk scan, or the existing volume a user
// scans for deleted files.
#pragma once

#include <cstdint>
#include <string>

#include "model/partition_info.h"
#include "model/scan_options.h"

namespace fat {

// Evidence and FAT-copy flags.
inline constexpr uint32_t FAT_BOOT12 = 0x001;      // FAT12 boot sector at the first sector
inline constexpr uint32_t FAT_BOOT16 = 0x002;      // FAT16 boot sector at the first sector
inline constexpr uint32_t FAT_BOOT32 = 0x004;      // FAT32 boot sector at the first sector
inline constexpr uint32_t FAT_BACKUP32 = 0x008;    // FAT32 backup boot sector at first sector + 6
inline constexpr uint32_t FAT_FROM_DIRS = 0x010;   // made or confirmed from folder "." entries
inline constexpr uint32_t FAT_FAT1_FOUND = 0x040;  // a FAT signature where the first copy starts
inline constexpr uint32_t FAT_USE_FAT1 = 0x080;    // the first copy may be used
inline constexpr uint32_t FAT_FAT2_FOUND = 0x100;  // a FAT signature where the second copy starts
inline constexpr uint32_t FAT_USE_FAT2 = 0x200;    // the second copy may be used
inline constexpr uint32_t FAT_BOOT_FLAGS = FAT_BOOT12 | FAT_BOOT16 | FAT_BOOT32 | FAT_BACKUP32;

// Base fields: fileSystemType (FAT12, FAT16, FAT32), sectorsPerCluster, dataStartSector
// (the key sector: cluster 2), partitionStartSector (the boot sector),
// filesMatchCount, folderMatchVotes, totalSectors, structureScore.
class CFATSearchedPartitionInfo : public CSearchedPartitionInfo {
 public:
  CFATSearchedPartitionInfo() = default;
  int GetKind() const override { return PARTITION_KIND_FAT; }

  std::u16string label;  // at most 16 units
  uint32_t reservedSectors = 0;  // in 512-byte sectors, as every count here
  uint32_t sectorsPerFat = 0;
  uint32_t clusterCount = 0;
  uint32_t root = 0;  // FAT12/16: root-directory sectors; FAT32: root cluster
  uint32_t flags = 0;
};

// The record for scanning an existing FAT volume whose boot sector is the
// device's sector 0: the boot-sector flags of its type and the FAT copies
// the options allow.
inline CFATSearchedPartitionInfo MakeExistingVolumeInfo(FileSystemType fat_type, const ScanOptions& options) {
  CFATSearchedPartitionInfo info;
  info.fileSystemType = fat_type;
  info.partitionStartSector = 0;
  info.flags = fat_type == FS_FAT32 ? (FAT_BOOT32 | FAT_BACKUP32) : (FAT_BOOT12 | FAT_BOOT16);
  if (options.useFirstFat) info.flags |= FAT_FAT1_FOUND | FAT_USE_FAT1;
  if (options.useSecondFat) info.flags |= FAT_FAT2_FOUND | FAT_USE_FAT2;
  return info;
}

}  // namespace fat
