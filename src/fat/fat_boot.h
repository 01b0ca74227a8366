// FAT12/16/32 boot sectors and volume geometry.
#pragma once

#include <cstdint>
#include <span>

#include "common/file_system_type.h"

namespace fat {

// Cluster-count ranges by type: [min, end).
inline constexpr uint32_t kFat12MinClusters = 1, kFat12EndClusters = 4085;
inline constexpr uint32_t kFat16MinClusters = 4085, kFat16EndClusters = 0xFFF4;
inline constexpr uint32_t kFat32MinClusters = 0xFFF4, kFat32EndClusters = 0x0FFFFFF4;

// Half-bytes per FAT entry: 3, 4 or 8 (0 for an unknown type).
uint32_t FatHalfBytesPerEntry(FileSystemType type);
// Sectors a FAT of `clusters` entries needs: ceil(half-bytes * clusters / 1024).
uint64_t FatSectorsNeeded(FileSystemType type, uint64_t clusters);
// True when `clusters` lies in the type's range.
bool ClusterCountFitsType(FileSystemType type, uint64_t clusters);

// A view of the first 512 bytes of a boot sector and the FAT type
// recognised in it. The type follows the file-system label in the sector
// (offset 54 or 82), not the cluster count: a volume whose label disagrees
// with its size is taken at its label. A FAT32 layout (no 16-bit FAT length,
// no root entries, a 32-bit FAT length) is FAT32 even without the label and
// however few clusters it has, as other systems take it. The bytes are the
// caller's and must outlive the view.
//
// The volume's logical sectors may be 512, 1024, 2048 or 4096 bytes long;
// the device is always read in 512-byte sectors. Every sector count and
// position this class gives is therefore in 512-byte device sectors, the
// volume's own counts multiplied by SectorScale().
class CFATBootSector {
 public:
  explicit CFATBootSector(std::span<const uint8_t> sector);

  FileSystemType GetType() const { return type_; }
  bool IsFat() const { return type_ != FS_UNKNOWN; }

  // The volume's logical sector size in bytes, and how many 512-byte device
  // sectors one logical sector spans (1, 2, 4 or 8; 0 when not FAT).
  uint32_t GetBytesPerSector() const;
  uint32_t SectorScale() const;

  // In device sectors: at most 128 * 8.
  uint32_t GetSectorsPerCluster() const;
  uint32_t GetReservedSectors() const;
  uint8_t GetNumberOfFats() const;
  uint16_t GetRootEntries() const;
  uint64_t GetTotalSectors() const;
  uint64_t GetSectorsPerFat() const;
  uint32_t GetRootCluster() const;
  // FAT32: the sector of the FSInfo block, relative to the volume (0: none).
  uint32_t GetFsInfoSector() const;

  // Geometry of the volume whose boot sector lies at sector `start`.
  uint64_t FirstFatSector(uint64_t start) const { return start + GetReservedSectors(); }
  // FAT12/16: root-directory start and size (whole logical sectors); FAT32
  // has none (0).
  uint64_t RootDirSector(uint64_t start) const;
  uint32_t RootDirSectors() const;
  // Sector of cluster 2.
  uint64_t DataStartSector(uint64_t start) const;
  // Where a FAT32 volume keeps its backup boot sector, for a boot sector at
  // `start`: six logical sectors on.
  uint64_t BackupBootSector(uint64_t start) const { return start + 6ull * SectorScale(); }

  // The recognition rules on their own, for tests and the probe.
  static FileSystemType Recognise(std::span<const uint8_t> sector);

 private:
  std::span<const uint8_t> bytes_;
  FileSystemType type_ = FS_UNKNOWN;
};

// The volume sizes in bytes a logical sector may have.
bool IsFatSectorSize(uint32_t bytes);

// True when the first eight bytes look like the first two entries of a
// FAT32, FAT16 or FAT12 table.
bool HasFatSignature(std::span<const uint8_t> sector);

}  // namespace fat
