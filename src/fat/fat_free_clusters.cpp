#include "fat/fat_free_clusters.h"

#include <algorithm>
#include <memory>

#include "common/bytes.h"
#include "fat/fat_boot.h"
#include "fat/fat_dir_entry.h"

namespace fat {

namespace {

// Free clusters are read in runs of up to 512 KiB; a free cluster is taken to
// follow a folder's last cluster when no more than this many clusters in use
// lie between them.
constexpr uint32_t kFreeRunSectors = 1024;
constexpr uint32_t kMaxTailGap = 65536;
// Allocators hand out clusters forward from their last allocation, so a free
// cluster far past every cluster the volume shows it has used (in use now,
// named by an entry, the FSInfo hint) was never written since the volume
// was made and holds no lost folder. The pass stops this far past the
// highest such cluster; each folder cluster it finds raises the mark by the
// files it lists.
constexpr uint64_t kHighWaterSlackBytes = uint64_t{4} << 20;
constexpr uint64_t kMinHighWaterSlack = 1024;

// The one first name byte that gives a short entry with the other ten name
// bytes of `entry` the checksum `sum`: each step of the checksum (rotate
// right, add the byte) is undone from the last byte back.
uint8_t FirstByteForChecksum(std::span<const uint8_t> entry, uint8_t sum) {
  for (size_t i = 10; i >= 1; --i) {
    const uint8_t before_add = static_cast<uint8_t>(sum - entry[i]);
    sum = static_cast<uint8_t>((before_add << 1) | (before_add >> 7));
  }
  return sum;
}

// Every long-name run in `data` carries the checksum of the short entry that
// ends it. A deleted short entry lost its first byte, so any first byte that
// gives the checksum will do. Only a run cut off by the end of the buffer or
// an end entry goes unchecked.
bool LongNamesMatch(std::span<const uint8_t> data) {
  bool in_run = false;
  uint8_t sum = 0;
  for (size_t off = 0; off + kDirEntrySize <= data.size(); off += kDirEntrySize) {
    const std::span<const uint8_t> e = data.subspan(off, kDirEntrySize);
    if (e[0] == 0) break;
    if (e[11] == FAT_ATTR_LONG_NAME) {
      if (!in_run) {
        sum = e[13];
        in_run = true;
      } else if (e[13] != sum) {
        return false;
      }
      continue;
    }
    if (in_run) {
      const uint8_t first = FirstByteForChecksum(e, sum);
      if (e[0] == kDeletedMark ? first == 0 : first != e[0]) return false;
    }
    in_run = false;
  }
  return true;
}

}  // namespace

void CFATFreeClusterSweep::NoteFsInfoHint(const uint8_t* boot, uint64_t start) {
  CFATBootSector bs(std::span<const uint8_t>(boot, kSectorSize));
  const uint32_t info_sector = bs.GetFsInfoSector();
  if (bs.GetType() != FS_FAT32 || info_sector == 0 || info_sector >= bs.GetReservedSectors()) return;
  uint8_t info[kSectorSize];
  if (!device_->ReadSectors(info, start + info_sector, 1)) return;
  const std::span<const uint8_t> d(info, kSectorSize);
  if (bytes::Le32(d, 0) != 0x41615252 || bytes::Le32(d, 484) != 0x61417272) return;
  // Drivers keep the cluster they allocated last here; 0xFFFFFFFF means
  // unknown, and anything outside the data area is no hint.
  const uint32_t hint = bytes::Le32(d, 492);
  if (hint >= 2 && hint < DataClusters() + 2) NoteAllocated(hint, 0);
}

// The folder a free cluster of entries (no "." and "..") continues: the
// deleted folder whose last known cluster comes closest before it, when that
// is the only such folder or the cluster is the next free one after it (a
// folder grows into the next free cluster; clusters in use are skipped).
CFileNode* CFATFreeClusterSweep::FolderContinuedAt(uint32_t cluster, std::vector<uint8_t>* carry) {
  auto it = openTails_.lower_bound(cluster);
  if (it == openTails_.begin()) return nullptr;
  --it;
  if (it != openTails_.begin()) {
    uint32_t c = it->first + 1;
    for (uint32_t gap = 0; c < cluster && Entry(c) != 0 && gap < kMaxTailGap; ++gap) ++c;
    if (c != cluster) return nullptr;
  }
  const Tail tail = std::move(it->second);
  openTails_.erase(it);
  *carry = tail.carry;
  if (tail.holder != nullptr) return tail.holder;
  auto f = clusterMap_.find(tail.first);
  return f == clusterMap_.end() ? nullptr : f->second;
}

void CFATFreeClusterSweep::TakeFreeCluster(uint32_t cluster, std::span<const uint8_t> data, bool include_live) {
  // A folder's cluster begins with an entry: one that begins with the end
  // mark adds nothing (most free clusters never written read as zeros).
  if (data[0] == 0) return;
  DirSectorInfo info;
  // A folder's last cluster may hold a single entry set, too little for the
  // scanner's test; it is taken only to continue a folder, never alone.
  const bool single = !ClassifyDirSector(data.first(kSectorSize), &info);
  if (single && ClassifyRootSector(data.first(kSectorSize)) != RootSectorKind::kEntries) return;
  if (!LongNamesMatch(data)) return;
  CFileNode* folder = nullptr;
  Tail tail;
  bool holder = false;
  std::vector<uint8_t> joined;  // a long name begun in the folder's last cluster, then this one
  if (info.kind == DirSectorKind::kFolderStart) {
    // A folder's first cluster names itself; anything else is a copy.
    if (info.dotCluster != cluster) return;
    auto it = clusterMap_.find(cluster);
    if (it != clusterMap_.end()) {
      folder = it->second;
    } else {
      folder = NewNode(MakePlaceholderFolder(cluster, info.dotDotCluster));
      clusterMap_[cluster] = folder;
    }
    tail.first = cluster;
  } else {
    folder = FolderContinuedAt(cluster, &joined);
    if (folder == nullptr && single) return;
    if (folder == nullptr) {
      // As in the whole-disk build: entries of no known folder go in a
      // made-up folder of their own under LOST DIR, whose folders are
      // registered but not read.
      folder = NewNode(MakePlaceholderFolder(FAT_NO_CLUSTER, FAT_NO_CLUSTER));
      LostFolder()->AddChild(folder);
      tail.holder = folder;
      holder = true;
    } else {
      tail.first = Props(folder)->GetFirstCluster();
      if ((Props(folder)->GetState() & FAT_STATE_MADE_UP) && Props(folder)->GetFirstCluster() == FAT_NO_CLUSTER)
        tail.holder = folder;
    }
  }
  visitedClusters_.insert(cluster);
  const size_t queued = queue_.size();
  joined.insert(joined.end(), data.begin(), data.end());
  const int64_t r = ParseDirectoryEntries(joined, folder, holder, include_live);
  if (holder) queue_.resize(queued);
  bool full = r >= 0;
  for (size_t off = 0; off < data.size(); off += kDirEntrySize)
    if (data[off] == 0) full = false;
  if (!full) return;
  const size_t rest = joined.size() - static_cast<size_t>(r);
  if (rest > 0 && rest <= kMaxCarriedTail)
    tail.carry.assign(joined.end() - static_cast<std::ptrdiff_t>(rest), joined.end());
  openTails_[cluster] = std::move(tail);
}

void CFATFreeClusterSweep::ScanFreeClusters(bool include_live) {
  if (table_ == nullptr || table_->Chosen() == nullptr) return;
  bool any_deleted = false;
  for (auto& [cluster, node] : clusterMap_)
    if (Props(node)->GetState() & FAT_STATE_DELETED) any_deleted = true;
  if (!any_deleted) return;
  const uint64_t clusters = std::min<uint64_t>(DataClusters(), usedClusters_.size() - 3);
  const uint64_t end = std::min<uint64_t>(clusters + 2, kLastChainValue);
  for (uint64_t c = end; c > 2 && c - 1 > highWater_; --c)
    if (Entry(static_cast<uint32_t>(c - 1)) != 0) {
      NoteAllocated(static_cast<uint32_t>(c - 1), 0);
      break;
    }
  const uint64_t slack =
      std::max<uint64_t>(kMinHighWaterSlack, kHighWaterSlackBytes / (uint64_t{sectorsPerCluster_} * kSectorSize));
  const uint32_t per_read = std::max<uint32_t>(1, kFreeRunSectors / sectorsPerCluster_);
  const size_t cluster_bytes = size_t{sectorsPerCluster_} * kSectorSize;
  // Filled by each read before it is looked at: no need to clear it first.
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[size_t{per_read} * cluster_bytes]);
  if (Begin(kTextBuildingFiles, static_cast<int64_t>(end))) {
    cancelled_ = true;
    return;
  }
  // The clusters are asked about in rising order, and the only ones added to
  // the visited set meanwhile are those just read, below the next asked: one
  // cursor through the set answers every question.
  auto next_visited = visitedClusters_.begin();
  auto is_free = [&](uint64_t c) {
    if (Entry(static_cast<uint32_t>(c)) != 0) return false;
    while (next_visited != visitedClusters_.end() && *next_visited < c) ++next_visited;
    return next_visited == visitedClusters_.end() || *next_visited != c;
  };
  uint64_t shown = 0;
  for (uint64_t c = 2; c < std::min(end, highWater_ + slack + 1);) {
    if (c - shown >= 65536) {
      shown = c;
      if (Position(static_cast<int64_t>(c)) || UserCancelled()) {
        cancelled_ = true;
        return;
      }
    }
    if (!is_free(c)) {
      ++c;
      continue;
    }
    uint32_t n = 1;
    const uint64_t limit = std::min(end, highWater_ + slack + 1);
    while (n < per_read && c + n < limit && is_free(c + n)) ++n;
    if (device_->ReadSectors(buffer.get(), dataStart_ + (c - 2) * sectorsPerCluster_,
                             uint64_t{n} * sectorsPerCluster_)) {
      for (uint32_t i = 0; i < n; ++i)
        TakeFreeCluster(static_cast<uint32_t>(c + i),
                        std::span<const uint8_t>(buffer.get() + size_t{i} * cluster_bytes, cluster_bytes),
                        include_live);
    }
    c += n;
    if (UserCancelled()) {
      cancelled_ = true;
      return;
    }
  }
  // Folders named in the clusters just read whose own clusters were not.
  while (!queue_.empty() && !cancelled_) {
    CFileNode* folder = queue_.front();
    queue_.pop_front();
    if (folder->FirstChild() != nullptr) continue;
    ReadDirectoryChain(folder, Props(folder)->GetFirstCluster(), false, include_live);
  }
  if (cancelled_) return;
  // A ".." entry of 0 means the root on every FAT type.
  clusterMap_[0] = root_;
  LinkOrphans();
}

}  // namespace fat
