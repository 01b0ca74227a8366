/*
 * Finds FAT volumes on a raw disk from scattered evidence and turns them into scored candidates.
 * Each sector passes through ExamineSector: a boot sector yields candidates keyed by data start
 * sector and registers where their two FAT copies should begin; a FAT signature at a registered
 * sector confirms that copy; a directory sector is recorded, a folder's first sector votes for a
 * held candidate or spawns new ones, and entries whose names give a file type are kept. EndSearch
 * hands labels to candidates and CollectResults scores and hands them over, emptying the candidate
 * map, so labels reach candidates only when EndSearch runs first.
 */
#include "fat/fat_search.h"

#include <algorithm>
#include <iterator>
#include <span>

#include "common/bytes.h"
#include "fat/fat_boot.h"
#include "fat/fat_dir_entry.h"
#include "model/signature_results.h"

namespace fat {

namespace {
// Every cluster size a FAT volume can have: 1 (small FAT32, floppies) to 128
// (64 KiB clusters of large FAT16 volumes).
constexpr uint32_t kFolderClusterSizes[] = {1, 2, 4, 8, 16, 32, 64, 128};
static_assert(std::size(kFolderClusterSizes) <= 32, "one bit a size in TakeFolderStartEvidence");
}  // namespace

// Always answers 1; a missing device or empty range reads nothing. A caller that passes no
// progress gets its counts dropped into a local tally.
int CFATSearchController::SearchSectors(uint64_t start, uint64_t count, ScanProgress* progress) {
  if (device_ == nullptr || count == 0) return 1;
  ScanProgress scratch;
  if (progress == nullptr) progress = &scratch;
  // The block is normally in the driver's cache already: one request, then
  // sector by sector. When the block cannot be read whole, each sector is
  // asked for on its own and unreadable ones are skipped.
  const uint64_t max_block = std::max<uint64_t>(readSize_, kScanBlockSectors);
  uint64_t done = 0;
  while (done < count) {
    const uint64_t n = std::min(count - done, max_block);
    block_.resize(static_cast<size_t>(n) * kSectorSize);
    if (device_->ReadSectors(block_.data(), start + done, n)) {
      for (uint64_t i = 0; i < n; ++i) ExamineSector(start + done + i, block_.data() + i * kSectorSize, progress);
    } else {
      for (uint64_t i = 0; i < n; ++i) {
        if (device_->ReadSectors(block_.data(), start + done + i, 1))
          ExamineSector(start + done + i, block_.data(), progress);
      }
    }
    done += n;
  }
  return 1;
}

// Given bytes, examines count sectors of kSectorSize bytes each straight from the caller's memory.
int CFATSearchController::SearchBlock(uint64_t start, uint64_t count, const uint8_t* bytes, ScanProgress* progress) {
  if (bytes == nullptr) return SearchSectors(start, count, progress);
  ScanProgress scratch;
  if (progress == nullptr) progress = &scratch;
  for (uint64_t i = 0; i < count; ++i) ExamineSector(start + i, bytes + i * kSectorSize, progress);
  return 1;
}

// The first test that claims a sector ends it: boot sector, then FAT signature, then directory. A
// sector with the boot signature that yields no candidate still goes on to the later tests.
void CFATSearchController::ExamineSector(uint64_t s, const uint8_t* bytes, ScanProgress* progress) {
  std::span<const uint8_t> sector(bytes, kSectorSize);
  // A zero first byte ends a directory at its first entry, so such a sector is dropped before any
  // test.
  if (bytes[0] == 0) return;
  if (bytes[510] == 0x55 && bytes[511] == 0xAA && TakeBootSectorEvidence(s, bytes)) {
    ++(*progress)[ScanProgress::FAT_BOOT_SECTORS];
    return;
  }
  if (HasFatSignature(sector)) {
    TakeFatPositionEvidence(s);
    return;
  }
  DirSectorInfo info;
  if (!ClassifyDirSector(sector, &info, options_)) return;
  DirSectorRecord rec;
  rec.sector = s;
  if (info.kind == DirSectorKind::kFolderStart) {
    TakeFolderStartEvidence(s, info.dotCluster);
    ++(*progress)[ScanProgress::FAT_FOLDER_START_SECTORS];
    rec.dotCluster = info.dotCluster;
    rec.dotDotCluster = info.dotDotCluster;
  } else {
    ++(*progress)[ScanProgress::FAT_OTHER_DIR_SECTORS];
  }
  // Every directory sector is kept by sector number; only folder starts carry their "." and ".."
  // clusters, and BuildTree passes the whole map to the tree build.
  dirSectors_[s] = rec;
  (*progress)[ScanProgress::ENTRIES_FOUND] += info.entries;

  // Non-strict validity, with date and time tests following the scan's options; the first invalid
  // entry ends the walk, and entries after it are not looked at.
  for (size_t off = 0; off + kDirEntrySize <= kSectorSize; off += kDirEntrySize) {
    CFATDirEntry e(sector.subspan(off, kDirEntrySize));
    if (!e.IsEntryValid(false, options_)) break;
    if (e.IsLongName() || e.IsDirectory()) continue;
    if (e.IsVolumeLabel()) {
      labels_.emplace(s, LabelRecord{s, e.FormatShortName(true)});
      continue;
    }
    if (results_ == nullptr) continue;
    const int type = FileTypeOfName(results_, e.FormatShortName(false));
    const uint32_t cluster = e.GetFirstCluster();
    if (type == kNoFileType || cluster < 2) continue;
    // The first cluster is kept as a data-area index: cluster 5 becomes 3, later turned into a
    // sector as data start plus 3 times the cluster size.
    fileEntries_.push_back({type, uint64_t{cluster} - 2, s});
  }
}

// Keyed by data start sector; FindCandidate tells records at one key apart by cluster size. The
// pointer returned is to the record the map now holds.
CFATSearchedPartitionInfo* CFATSearchController::Insert(std::unique_ptr<CFATSearchedPartitionInfo> candidate) {
  CFATSearchedPartitionInfo* raw = candidate.get();
  candidates_.emplace(static_cast<int64_t>(raw->dataStartSector), std::move(candidate));
  return raw;
}

// The two copies are expected back to back after the reserved sectors: start 63, 32 reserved and
// 1000 sectors a FAT give 95 and 1095.
void CFATSearchController::RegisterFatPositions(CFATSearchedPartitionInfo* c) {
  const uint64_t fat1 = c->partitionStartSector + c->reservedSectors;
  fatPositions_.emplace(fat1, c);
  fatPositions_.emplace(fat1 + c->sectorsPerFat, c);
}

CFATSearchedPartitionInfo* CFATSearchController::FindCandidate(uint64_t key, uint32_t spc) {
  auto [lo, hi] = candidates_.equal_range(static_cast<int64_t>(key));
  for (auto it = lo; it != hi; ++it)
    if (it->second->sectorsPerCluster == spc) return it->second.get();
  return nullptr;
}

// False (option off or no FAT boot sector) lets ExamineSector try the sector as a FAT or directory
// sector. A FAT32 sector is also tried as the backup copy of a boot sector backup_offset sectors
// earlier; a backup matching a held record only adds FAT_BACKUP32 to it.
bool CFATSearchController::TakeBootSectorEvidence(uint64_t s, const uint8_t* bytes) {
  if (!options_.searchBootSectors) return false;
  CFATBootSector bs(std::span<const uint8_t>(bytes, kSectorSize));
  if (!bs.IsFat()) return false;
  bool accepted = false;
  if (auto primary = MakeCandidateFromBootSector(s, bytes, false)) {
    RegisterFatPositions(Insert(std::move(primary)));
    accepted = true;
  }
  const uint64_t backup_offset = 6ull * bs.SectorScale();
  if (bs.GetType() == FS_FAT32 && s >= backup_offset) {
    if (auto backup = MakeCandidateFromBootSector(s - backup_offset, bytes, true)) {
      if (CFATSearchedPartitionInfo* held = FindCandidate(backup->dataStartSector, backup->sectorsPerCluster)) {
        held->flags |= FAT_BACKUP32;
      } else {
        RegisterFatPositions(Insert(std::move(backup)));
      }
      accepted = true;
    }
  }
  return accepted;
}

// The layout follows the boot fields: reserved sectors, the FATs, for FAT12/16 the root directory,
// then cluster 2. FAT32 at sector 2048 with 32 reserved, two FATs of 1000 and 8 sectors a cluster
// starts data at 4080; 1,000,000 sectors give (1002048 - 4080) / 8 = 124746 clusters.
std::unique_ptr<CFATSearchedPartitionInfo> CFATSearchController::MakeCandidateFromBootSector(uint64_t first,
                                                                                             const uint8_t* bytes,
                                                                                             bool backup) {
  CFATBootSector bs(std::span<const uint8_t>(bytes, kSectorSize));
  const FileSystemType type = bs.GetType();
  const uint64_t device_sectors = device_ != nullptr ? device_->GetSectorCount() : 0;
  uint64_t total = bs.GetTotalSectors();
  // A volume claiming more sectors than the device has is cut at its end; one starting past the
  // end gets 0 and is refused below.
  if (first + total > device_sectors) total = device_sectors > first ? device_sectors - first : 0;
  const uint32_t spc = bs.GetSectorsPerCluster();
  // Clusters above 64 KiB (only volumes of large sectors have them) are not
  // kept by a candidate.
  if (spc == 0 || spc > 128 || bs.GetSectorsPerFat() > UINT32_MAX) return nullptr;
  uint64_t data_start;
  uint32_t root;
  uint32_t flags;
  if (type == FS_FAT32) {
    data_start = first + bs.GetReservedSectors() + uint64_t{bs.GetNumberOfFats()} * bs.GetSectorsPerFat();
    root = bs.GetRootCluster();
    flags = backup ? FAT_BACKUP32 : FAT_BOOT32;
  } else if (type == FS_FAT12 || type == FS_FAT16) {
    root = bs.RootDirSectors();
    data_start = first + bs.GetReservedSectors() + uint64_t{bs.GetNumberOfFats()} * bs.GetSectorsPerFat() + root;
    flags = type == FS_FAT12 ? FAT_BOOT12 : FAT_BOOT16;
  } else {
    return nullptr;
  }
  if (first + total <= data_start) return nullptr;
  const uint64_t clusters = (first + total - data_start) / spc;
  // A FAT32 boot sector is FAT32 however few clusters it has (small volumes
  // are formatted so); the other types must fit their range.
  if (type == FS_FAT32 ? (clusters < 1 || clusters >= kFat32EndClusters) : !ClusterCountFitsType(type, clusters))
    return nullptr;
  if (bs.GetSectorsPerFat() < FatSectorsNeeded(type, clusters)) return nullptr;
  if (type == FS_FAT32 && clusters < root) return nullptr;
  auto c = std::make_unique<CFATSearchedPartitionInfo>();
  c->fileSystemType = type;
  c->sectorsPerCluster = static_cast<uint8_t>(spc);
  c->dataStartSector = data_start;
  c->partitionStartSector = first;
  c->totalSectors = total;
  c->sectorsPerFat = static_cast<uint32_t>(bs.GetSectorsPerFat());
  c->clusterCount = static_cast<uint32_t>(clusters);
  c->reservedSectors = bs.GetReservedSectors();
  c->root = root;
  c->flags = flags;
  c->filesMatchCount = 0;
  c->folderMatchVotes = 0;
  return c;
}

// Every record expecting a FAT copy at this sector is flagged for the copy it expected; the use
// flag is added only when the options allow that copy.
void CFATSearchController::TakeFatPositionEvidence(uint64_t s) {
  auto [lo, hi] = fatPositions_.equal_range(s);
  if (lo == hi) return;
  for (auto it = lo; it != hi; ++it) {
    CFATSearchedPartitionInfo* c = it->second;
    const uint64_t fat1 = c->partitionStartSector + c->reservedSectors;
    if (s == fat1) {
      c->flags |= FAT_FAT1_FOUND;
      if (options_.useFirstFat) c->flags |= FAT_USE_FAT1;
    } else if (s == fat1 + c->sectorsPerFat) {
      c->flags |= FAT_FAT2_FOUND;
      if (options_.useSecondFat) c->flags |= FAT_USE_FAT2;
    }
  }
  // Each position confirms once.
  fatPositions_.erase(lo, hi);
}

void CFATSearchController::TakeFolderStartEvidence(uint64_t s, uint32_t dot_cluster) {
  if (dot_cluster < 2) return;
  // A folder at cluster c in sector s votes for the data start s - k*(c-2)
  // of each cluster size k; the first held candidate that agrees takes the
  // vote, otherwise every size that fits becomes a candidate. In 64 bits:
  // k*(c-2) stays below 2^39, so a hostile cluster number cannot wrap into
  // a plausible start.
  uint32_t untried = 0;  // bit i: kFolderClusterSizes[i] found no candidate
  // Example: "." naming cluster 10 at sector 5000 votes for 4992 (k 1), 4984 (k 2), down to 3976
  // (k 128); sizes past a break, whose start would lie before sector 0, are not marked untried and
  // get no candidate.
  for (size_t i = 0; i < std::size(kFolderClusterSizes); ++i) {
    const uint32_t k = kFolderClusterSizes[i];
    const uint64_t offset = uint64_t{k} * (dot_cluster - 2);
    if (offset > s) break;  // larger sizes reach even further back
    if (CFATSearchedPartitionInfo* held = FindCandidate(s - offset, k)) {
      held->flags |= FAT_FROM_DIRS;
      ++held->folderMatchVotes;
      return;
    }
    untried |= 1u << i;
  }
  for (size_t i = 0; i < std::size(kFolderClusterSizes); ++i)
    if (untried & (1u << i))
      if (auto c = MakeCandidateFromDirectory(s, dot_cluster, kFolderClusterSizes[i])) Insert(std::move(c));
}

// Guesses a layout from one folder start: data start d, with one reserved sector, two equal FATs
// and for FAT12/16 up to 32 root sectors in front. FAT32, FAT16 and FAT12 are tried in turn, each
// taking as many clusters as the rest of the disk, its range and a FAT within half the room before
// d allow; the first type whose range admits that count wins.
std::unique_ptr<CFATSearchedPartitionInfo> CFATSearchController::MakeCandidateFromDirectory(uint64_t s,
                                                                                            uint32_t cluster,
                                                                                            uint32_t k) {
  if (cluster < 2 || k == 0) return nullptr;
  const uint64_t offset = uint64_t{k} * (cluster - 2);
  if (offset > s) return nullptr;
  const uint64_t d = s - offset;
  const uint64_t device_sectors = device_ != nullptr ? device_->GetSectorCount() : 0;
  if (device_sectors <= d) return nullptr;
  // The volume may end anywhere before the disk does: the rest of the disk
  // only bounds its clusters, and so do the type's range and the room before
  // the data start for one reserved sector and two FATs.
  const uint64_t fat_room = d > 0 ? (d - 1) / 2 : 0;
  FileSystemType type = FS_UNKNOWN;
  uint64_t n = 0, fat_sectors = 0;
  for (FileSystemType t : {FS_FAT32, FS_FAT16, FS_FAT12}) {
    const uint64_t type_end = t == FS_FAT32 ? kFat32EndClusters : t == FS_FAT16 ? kFat16EndClusters : kFat12EndClusters;
    uint64_t clusters = std::min((device_sectors - d) / k, type_end - 1);
    if (FatSectorsNeeded(t, clusters) > fat_room)
      clusters = std::min(clusters, fat_room * 1024 / FatHalfBytesPerEntry(t));
    if (!ClusterCountFitsType(t, clusters)) continue;
    type = t;
    n = clusters;
    fat_sectors = FatSectorsNeeded(t, clusters);
    break;
  }
  if (type == FS_UNKNOWN) return nullptr;
  if (d < 2 * fat_sectors + 1) return nullptr;
  uint64_t first = d - 2 * fat_sectors - 1;  // one reserved sector, two FATs
  uint32_t root;
  uint64_t root_sectors = 0;
  if (type == FS_FAT32) {
    root = 2;
  } else {
    // Root sectors are capped at what lies before, so the start never goes below 0: with 10
    // sectors left, the root takes 10 and the volume starts at 0.
    root_sectors = std::min<uint64_t>(first, 32);
    root = static_cast<uint32_t>(root_sectors);
    first -= root_sectors;
  }
  auto c = std::make_unique<CFATSearchedPartitionInfo>();
  c->fileSystemType = type;
  c->sectorsPerCluster = static_cast<uint8_t>(k);
  c->dataStartSector = d;
  c->partitionStartSector = first;
  c->totalSectors = k * n + root_sectors + 1 + 2 * fat_sectors;
  c->sectorsPerFat = static_cast<uint32_t>(fat_sectors);
  c->clusterCount = static_cast<uint32_t>(n);
  c->reservedSectors = 1;
  c->root = root;
  c->flags = FAT_FROM_DIRS;
  return c;
}

// A label hits a candidate whose root lies at the label's sector: for FAT12/16 the first sector
// after two FATs, for FAT32 any sector of the first cluster there. When several hit one candidate,
// the last reached in sector order stays.
void CFATSearchController::EndSearch() {
  for (const auto& [sector, rec] : labels_) {
    for (auto& [key, c] : candidates_) {
      const uint64_t root_start = c->partitionStartSector + c->reservedSectors + 2ull * c->sectorsPerFat;
      const bool hit = c->fileSystemType == FS_FAT32
                           ? (rec.sector >= root_start && rec.sector < root_start + c->sectorsPerCluster)
                           : rec.sector == root_start;
      if (hit) c->label = rec.label.substr(0, 16);
    }
  }
}

void CFATSearchController::CollectResults(PartitionInfoList& list) {
  for (auto& [key, c] : candidates_) {
    const bool has_boot = (c->flags & FAT_BOOT_FLAGS) != 0;
    const bool has_fat = (c->flags & (FAT_FAT1_FOUND | FAT_FAT2_FOUND)) != 0;
    // A boot-sector record needs a folder vote or a found FAT copy to be kept; any other needs a
    // folder vote.
    if (has_boot ? (c->folderMatchVotes == 0 && !has_fat) : c->folderMatchVotes == 0) continue;

    const bool fat1 = (c->flags & FAT_FAT1_FOUND) != 0, fat2 = (c->flags & FAT_FAT2_FOUND) != 0;
    // Scores: FAT32 with its primary boot sector and only the first FAT copy found gets 50 + 46 =
    // 96; a record from folders alone gets 15 + 15 = 30.
    const uint64_t fat_part = (fat1 && fat2) ? 50 : (fat1 || fat2) ? 46 : 15;
    uint64_t boot_part;
    if (c->fileSystemType == FS_FAT32) {
      const bool primary = (c->flags & FAT_BOOT32) != 0, backup = (c->flags & FAT_BACKUP32) != 0;
      boot_part = (primary && backup) ? 50 : (primary || backup) ? 46 : 15;
    } else {
      boot_part = (c->flags & (FAT_BOOT12 | FAT_BOOT16)) ? 50 : 15;
    }
    c->structureScore = boot_part + fat_part;

    c->filesMatchCount = 0;
    const uint64_t key_sector = c->dataStartSector;
    const uint64_t end = key_sector + c->totalSectors;
    if (results_ != nullptr) {
      for (const FileEntryRecord& f : fileEntries_) {
        // Entries outside the volume's span from data start on are passed over; the break assumes
        // fileEntries_ rise in sector order.
        if (f.sector < key_sector) continue;
        if (f.sector >= end) break;
        if (f.firstClusterIndex > (UINT64_MAX - key_sector) / std::max<uint64_t>(c->sectorsPerCluster, 1)) continue;
        const uint64_t e = key_sector + uint64_t{c->sectorsPerCluster} * f.firstClusterIndex;
        if (e >= key_sector && e < end && results_->HitTypeAt(e) == f.fileType) ++c->filesMatchCount;
      }
    }
    list.push_back(std::move(c));
  }
  candidates_.clear();
  fileEntries_.clear();
  fatPositions_.clear();
}

CFileNode* CFATSearchController::BuildTree(CSearchedPartitionInfo* info, IStorageDev* device, int index,
                                           const std::vector<int>* includeTypes, const std::vector<int>* excludeTypes,
                                           IDIRBuildCallback* callback) {
  // Only FAT records of a type this scanner accepts are built; a null device falls back to the
  // scanner's own.
  if (info == nullptr || info->GetKind() != PARTITION_KIND_FAT || !AcceptsFileSystem(info->fileSystemType))
    return nullptr;
  const auto* candidate = static_cast<const CFATSearchedPartitionInfo*>(info);
  CFileSystemNode* root = BuildCandidateTree(callback, dirSectors_, *candidate, results_,
                                             device != nullptr ? device : device_, index, includeTypes, excludeTypes);
  // Part of the build, so that it runs on the worker beside the front end's
  // pump like the rest: matching every file against the signature hits takes
  // a while on a large volume.
  if (root != nullptr && root->GetFileSystemType() == FS_FAT32) AddFat32Alternatives(root, results_, *candidate);
  return root;
}

}  // namespace fat
