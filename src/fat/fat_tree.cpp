/*
 * Builds the file tree of a FAT volume that still has a usable boot sector. ScanExisting checks
 * the boot sector at the partition start, or a backup copy, then loads the FAT copies the
 * partition flags allow. It sets the sweep's geometry from that boot sector and walks the folders
 * breadth-first from the root. Clusters the walk could not reach are then swept for further
 * entries. Cancellation at any phase discards the partial tree and yields null; otherwise the
 * cleaned-up root passes to the caller.
 */
#include "fat/fat_tree.h"

#include <algorithm>
#include <span>
#include <vector>

#include "fat/fat_boot.h"
#include "fat/fat_free_clusters.h"
#include "fat/fat_table.h"
#include "model/scan_options.h"
#include "model/silent_callbacks.h"

namespace fat {

namespace {

constexpr int kTextReadingPartition = 1601;
constexpr int kTextBuildingTree = 1602;

// An existing volume read from its boot sector: the walk from the root, then
// the sweep of its free clusters for what the walk could not reach.
class CFATVolumeWalk final : public CFATFreeClusterSweep {
 public:
  CFATVolumeWalk(IDIRBuildCallback* callback, IStorageDev* device) : CFATFreeClusterSweep(callback, device) {}

  CFileSystemNode* ScanExisting(const CFATSearchedPartitionInfo& partition, bool include_live,
                                const std::vector<int>* include_types, const std::vector<int>* exclude_types,
                                const ISignatureResults* results);

 private:
  bool CheckBootSector(const uint8_t* sector, uint64_t start);
  void SetGeometryFromBoot(const uint8_t* sector, uint64_t start);
  bool WalkFromRoot(bool include_live);
};

bool CFATVolumeWalk::CheckBootSector(const uint8_t* sector, uint64_t start) {
  CFATBootSector bs(std::span<const uint8_t>(sector, kSectorSize));
  if (!bs.IsFat()) return false;
  // Rejects a boot sector whose FAT copies together would be larger than the whole volume; the
  // product is taken in 64 bits so it cannot overflow.
  if (uint64_t{bs.GetNumberOfFats()} * bs.GetSectorsPerFat() > bs.GetTotalSectors()) return false;
  uint8_t fat_sector[kSectorSize];
  const uint64_t fat1 = start + bs.GetReservedSectors();
  // The FAT signature is looked for in the first copy, then one FAT length further on, so a volume
  // with a damaged first copy is still accepted.
  if (device_->ReadSectors(fat_sector, fat1, 1) && HasFatSignature(fat_sector)) return true;
  return device_->ReadSectors(fat_sector, fat1 + bs.GetSectorsPerFat(), 1) && HasFatSignature(fat_sector);
}

void CFATVolumeWalk::SetGeometryFromBoot(const uint8_t* sector, uint64_t start) {
  CFATBootSector bs(std::span<const uint8_t>(sector, kSectorSize));
  type_ = bs.GetType();
  partitionStart_ = start;
  sectorsPerCluster_ = bs.GetSectorsPerCluster();
  if (type_ == FS_FAT32) {
    rootCluster_ = bs.GetRootCluster();
  } else {
    rootDirStart_ = bs.RootDirSector(start);
    rootDirSectors_ = bs.RootDirSectors();
  }
  dataStart_ = bs.DataStartSector(start);
  totalSectors_ = bs.GetTotalSectors();
  readRoot_ = true;
}

bool CFATVolumeWalk::WalkFromRoot(bool include_live) {
  if (Position(1)) cancelled_ = true;
  if (cancelled_) return false;
  // A root that cannot be read still counts as complete unless the user cancelled, so the
  // free-cluster sweep runs anyway.
  if (!ReadRootDirectory(include_live)) return !cancelled_;
  // The root counts as the first processed folder.
  uint64_t processed = 1;
  int64_t shown = 0;
  while (!queue_.empty()) {
    CFileNode* folder = queue_.front();
    queue_.pop_front();
    ++processed;
    // Progress is processed folders over processed plus queued ones. For example, 3 processed with
    // 7 queued gives 30. Because the queue can grow, the value may fall, so only a rise is
    // reported.
    const int64_t pct = static_cast<int64_t>(processed * 100 / (processed + queue_.size()));
    if (pct > shown) {
      shown = pct;
      if (Position(pct)) {
        cancelled_ = true;
        break;
      }
    }
    // A folder that already has a child is not read again.
    if (folder->FirstChild() != nullptr) continue;
    // A failed chain read ends the walk only when it came from cancellation; otherwise the next
    // folder is taken.
    if (!ReadDirectoryChain(folder, Props(folder)->GetFirstCluster(), false, include_live) && cancelled_) break;
  }
  return !cancelled_;
}

CFileSystemNode* CFATVolumeWalk::ScanExisting(const CFATSearchedPartitionInfo& partition, bool include_live,
                                              const std::vector<int>* include_types,
                                              const std::vector<int>* exclude_types, const ISignatureResults* results) {
  includeTypes_ = include_types;
  excludeTypes_ = exclude_types;
  results_ = results;
  Begin(kTextReadingPartition, 100);
  const uint64_t start = partition.partitionStartSector;
  uint8_t boot[kSectorSize];
  bool found = false;
  if (partition.flags & (FAT_BOOT12 | FAT_BOOT16 | FAT_BOOT32)) {
    // The check uses `start`, not where the copy was read from, because geometry is always
    // relative to the partition start.
    found = device_->ReadSectors(boot, start, 1) && CheckBootSector(boot, start);
    Step(30);
    // The backup lies six logical sectors on, so where depends on the sector
    // size it records itself: each size is tried, and a copy counts only at
    // the place its own size puts it.
    for (uint32_t scale = 1; !found && (partition.flags & FAT_BACKUP32) && scale <= 8; scale *= 2) {
      found = device_->ReadSectors(boot, start + 6ull * scale, 1) &&
              CFATBootSector(std::span<const uint8_t>(boot, kSectorSize)).SectorScale() == scale &&
              CheckBootSector(boot, start);
    }
    Step(30);
  }
  if (!found) {
    FinishPhase();
    return nullptr;
  }
  CFATBootSector bs(std::span<const uint8_t>(boot, kSectorSize));
  // A FAT longer than 32 bits of sectors is far beyond what a copy may be
  // and is refused by the table's own length test.
  const uint32_t fat_sectors = static_cast<uint32_t>(std::min<uint64_t>(bs.GetSectorsPerFat(), UINT32_MAX));
  // The FAT_USE_FAT1 and FAT_USE_FAT2 flags decide which copies may be loaded. With neither, every
  // entry reads 0.
  table_ = fat::MakeFatTablePair(device_, start + bs.GetReservedSectors(), bs.GetType(), fat_sectors,
                                 (partition.flags & FAT_USE_FAT1) != 0, (partition.flags & FAT_USE_FAT2) != 0);
  if (FinishPhase()) return nullptr;
  // Geometry is set only after the table exists, because PrepareUsedClusters and the walk need
  // both.
  SetGeometryFromBoot(boot, start);
  PrepareUsedClusters();
  NoteFsInfoHint(boot, start);

  if (Begin(kTextBuildingTree, 100)) cancelled_ = true;
  root_ = MakeRootNode(0);
  bool complete = WalkFromRoot(include_live);
  if (complete) {
    ScanFreeClusters(include_live);
    complete = !cancelled_;
  }
  // The in-memory FAT copy is released before the tree is handed out or discarded.
  table_.reset();
  if (!complete || FinishPhase()) {
    DiscardAll();
    return nullptr;
  }
  CleanUpTree();
  return TakeRoot();
}

}  // namespace

CFileSystemNode* ScanExistingPartition(IDIRBuildCallback* callback, const CFATSearchedPartitionInfo& partition,
                                       IStorageDev* device, bool include_live_files,
                                       const std::vector<int>* include_types, const std::vector<int>* exclude_types,
                                       const ISignatureResults* results) {
  if (device == nullptr) return nullptr;
  CSilentBuildCallback silent;
  // A missing callback is replaced by a silent one that lives only for this call.
  CFATVolumeWalk builder(callback != nullptr ? callback : &silent, device);
  return builder.ScanExisting(partition, include_live_files, include_types, exclude_types, results);
}

CFileSystemNode* ScanExistingFatVolume(IStorageDev* volume, FileSystemType fat_type, IDIRBuildCallback* callback) {
  // The volume is described from the given type with default scan options, and live files are left
  // out of the tree.
  const CFATSearchedPartitionInfo info = MakeExistingVolumeInfo(fat_type, ScanOptions{});
  return ScanExistingPartition(callback, info, volume, false);
}

}  // namespace fat
