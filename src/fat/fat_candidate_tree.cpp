// The tree of a candidate the whole-disk scan found, and the second places
// of FAT32 files whose entries kept only half their first cluster.
#include "fat/fat_tree.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fat/fat_dir_entry.h"
#include "fat/fat_tree_builder.h"
#include "model/signature_results.h"
#include "model/silent_callbacks.h"

namespace fat {

namespace {

// A root found without a boot sector: FAT12/16 roots of up to 8192 entries
// (formatters make 512 to 2048), and the FAT32 root looked for among this
// many recorded folder sectors.
constexpr uint32_t kMaxFoundRootSectors = 512;
constexpr size_t kMaxFat32RootProbes = 4096;
constexpr int kTextReadingParameters = 1607;

// Re-links a folder's children in the given order.
void RelinkChildren(CFileNode* folder, const std::vector<CFileNode*>& order) {
  while (CFileNode* c = folder->FirstChild()) folder->RemoveChild(c);
  for (auto it = order.rbegin(); it != order.rend(); ++it) folder->AddChild(*it);
}

// The used-cluster map handed to the signature branch: a sector is used when
// it lies in a data-area cluster that a live file occupies, or outside the
// data area (reserved sectors, the FATs, the root folder, other partitions),
// where no deleted file of this volume can lie.
class FatClusterUse final : public IIsClusterUsed {
 public:
  FatClusterUse(const std::vector<bool>& bitmap, uint64_t data_start, uint32_t spc, uint64_t clusters)
      : bitmap_(bitmap), dataStart_(data_start), spc_(spc == 0 ? 1 : spc), clusters_(clusters) {}
  bool IsClusterUsed(uint64_t sector) override {
    if (sector < dataStart_) return true;
    const uint64_t index = (sector - dataStart_) / spc_;
    if (index >= clusters_) return true;
    return index < bitmap_.size() && bitmap_[index];
  }

 private:
  const std::vector<bool>& bitmap_;
  uint64_t dataStart_;
  uint32_t spc_;
  uint64_t clusters_;
};

// The tree of a candidate of the whole-disk scan, known by its layout and
// the folder sectors the scan recorded.
class CFATCandidateBuild final : public CFATTreeBuilder {
 public:
  CFATCandidateBuild(IDIRBuildCallback* callback, IStorageDev* device) : CFATTreeBuilder(callback, device) {}

  CFileSystemNode* Build(const DirSectorMap& dir_sectors, const CFATSearchedPartitionInfo& candidate,
                         ISignatureResults* results, int index, const std::vector<int>* include_types,
                         const std::vector<int>* exclude_types);

 private:
  // For a candidate known only from its folders: where its root folder is.
  bool FindRootBeforeDataStart();
  bool FindFat32RootCluster();
  // Recorded folder sectors no walk reached, each under a made-up folder in
  // `lost`.
  void ScanUnreachedDirSectors(CFileNode* lost);
  void CorrectFolders(CFileNode* folder);
  void CorrectionPass();

  const DirSectorMap* dirSectors_ = nullptr;
};

// A FAT12/16 root folder fills the sectors right before the data start; its
// size, gone with the boot sector, is found by walking back from the data
// start over sectors of root entries and unused ones. The root begins at the
// earliest sector with entries before anything else (the end of the second
// FAT) is met. Nothing is read when no sector holds entries.
bool CFATCandidateBuild::FindRootBeforeDataStart() {
  const uint64_t n = std::min<uint64_t>(dataStart_, kMaxFoundRootSectors);
  if (n == 0) return false;
  std::vector<uint8_t> before(static_cast<size_t>(n) * kSectorSize);
  if (!device_->ReadSectors(before.data(), dataStart_ - n, n)) return false;
  uint64_t first = dataStart_;
  for (uint64_t i = n; i-- > 0;) {
    const RootSectorKind kind =
        ClassifyRootSector(std::span<const uint8_t>(before).subspan(static_cast<size_t>(i) * kSectorSize, kSectorSize));
    if (kind == RootSectorKind::kOther) break;
    if (kind == RootSectorKind::kEntries) first = dataStart_ - n + i;
  }
  if (first == dataStart_) return false;
  rootDirStart_ = first;
  rootDirSectors_ = static_cast<uint32_t>(dataStart_ - first);
  return true;
}

// A FAT32 root is a cluster chain like any folder but has no "." and ".."
// entries; the folders in it name cluster 0 as their parent. The root is
// taken to be the first recorded folder sector, in no folder's first cluster,
// that lists one of those top-level folders. False (nothing to read) when
// none does.
bool CFATCandidateBuild::FindFat32RootCluster() {
  const uint64_t end = partitionStart_ + totalSectors_;
  auto first = dirSectors_->lower_bound(dataStart_);
  std::set<uint32_t> top;
  for (auto it = first; it != dirSectors_->end() && it->first < end; ++it) {
    const DirSectorRecord& rec = it->second;
    if (rec.dotCluster == FAT_NO_CLUSTER || rec.dotDotCluster != 0) continue;
    // Only a folder start where its own "." entry puts it counts.
    const uint64_t rel = rec.sector - dataStart_;
    if (rel % sectorsPerCluster_ == 0 && rel / sectorsPerCluster_ + 2 == rec.dotCluster) top.insert(rec.dotCluster);
  }
  if (top.empty()) return false;
  uint8_t sector[kSectorSize];
  size_t probes = 0;
  for (auto it = first; it != dirSectors_->end() && it->first < end && probes < kMaxFat32RootProbes; ++it) {
    const DirSectorRecord& rec = it->second;
    if (rec.dotCluster != FAT_NO_CLUSTER) continue;
    const uint64_t rel = rec.sector - dataStart_;
    const uint64_t cluster = rel / sectorsPerCluster_ + 2;
    if (cluster >= kLastChainValue) break;
    if (top.count(static_cast<uint32_t>(cluster)) != 0) continue;
    auto head = dirSectors_->find(rec.sector - rel % sectorsPerCluster_);
    if (head != dirSectors_->end() && head->second.dotCluster != FAT_NO_CLUSTER) continue;
    ++probes;
    if (!device_->ReadSectors(sector, rec.sector, 1)) continue;
    for (size_t off = 0; off + kDirEntrySize <= kSectorSize; off += kDirEntrySize) {
      CFATDirEntry e(std::span<const uint8_t>(sector + off, kDirEntrySize));
      if (!e.IsEntryValid(true)) break;
      if (e.IsLongName() || e.IsVolumeLabel() || !e.IsDirectory() || e.IsDotEntry() || e.IsDotDotEntry()) continue;
      if (top.count(e.GetFirstCluster()) == 0) continue;
      rootCluster_ = static_cast<uint32_t>(cluster);
      return true;
    }
  }
  return false;
}

void CFATCandidateBuild::CorrectFolders(CFileNode* folder) {
  std::vector<CFileNode*> made_up, deleted_empty;
  for (CFileNode* c = folder->FirstChild(); c != nullptr; c = c->NextSibling()) {
    CFATFileProperties* p = dynamic_cast<CFATFileProperties*>(c->GetProperties());
    if (p == nullptr || !IsFolder(*p)) continue;
    if (p->GetState() & FAT_STATE_MADE_UP) {
      made_up.push_back(c);
    } else if ((p->GetState() & FAT_STATE_DELETED) && c->FirstChild() == nullptr) {
      deleted_empty.push_back(c);
    }
  }
  for (CFileNode* d : deleted_empty) {
    CFATFileProperties* dp = Props(d);
    for (auto it = made_up.begin(); it != made_up.end(); ++it) {
      CFATFileProperties* pp = Props(*it);
      if ((pp->GetFirstCluster() & 0xFFFF) != dp->GetFirstCluster()) continue;
      // A deleted FAT32 folder entry that kept only the low half of its
      // cluster: the made-up folder holding that cluster's contents takes
      // the entry's name, times and state.
      dp->SetFirstCluster(pp->GetFirstCluster());
      (*it)->SetProperties(dp);
      d->SetProperties(pp);
      made_up.erase(it);
      break;
    }
  }
}

void CFATCandidateBuild::CorrectionPass() {
  std::deque<CFileNode*> waiting{root_};
  uint64_t processed = 0;
  int64_t shown = 0;
  while (!waiting.empty()) {
    CFileNode* folder = waiting.front();
    waiting.pop_front();
    CorrectFolders(folder);
    for (CFileNode* c = folder->FirstChild(); c != nullptr; c = c->NextSibling())
      if (c->GetProperties() != nullptr && IsFolder(*c->GetProperties())) waiting.push_back(c);
    ++processed;
    if (processed > 5) {
      const int64_t pct = static_cast<int64_t>(processed * 100 / (processed + waiting.size()));
      if (pct > shown) {
        shown = pct;
        if (Step(1)) cancelled_ = true;
      }
    }
  }
}

void CFATCandidateBuild::ScanUnreachedDirSectors(CFileNode* lost) {
  const uint64_t end = partitionStart_ + totalSectors_;
  const size_t cluster_bytes = size_t{sectorsPerCluster_} * kSectorSize;
  std::vector<uint8_t> buffer(cluster_bytes);
  for (auto it = dirSectors_->lower_bound(dataStart_); it != dirSectors_->end() && it->first < end; ++it) {
    Step(1);
    const DirSectorRecord& rec = it->second;
    if (rec.dotCluster != FAT_NO_CLUSTER) continue;
    const uint64_t rel = rec.sector - dataStart_;
    if (rel % sectorsPerCluster_ != 0) continue;
    const uint64_t cluster = rel / sectorsPerCluster_ + 2;
    if (cluster > 0xFFFFFFFFull || visitedClusters_.count(static_cast<uint32_t>(cluster)) != 0) continue;
    if (!device_->ReadSectors(buffer.data(), rec.sector, sectorsPerCluster_)) continue;
    visitedClusters_.insert(static_cast<uint32_t>(cluster));
    CFileNode* holder = NewNode(MakePlaceholderFolder(FAT_NO_CLUSTER, FAT_NO_CLUSTER));
    lost->AddChild(holder);
    // Folders listed here are registered but not read: nothing vouches for
    // the cluster being a folder's.
    ParseDirectoryEntries(buffer, holder, true, true);
    queue_.clear();
  }
}

CFileSystemNode* CFATCandidateBuild::Build(const DirSectorMap& dir_sectors, const CFATSearchedPartitionInfo& candidate,
                                           ISignatureResults* results, int index, const std::vector<int>* include_types,
                                           const std::vector<int>* exclude_types) {
  includeTypes_ = include_types;
  excludeTypes_ = exclude_types;
  results_ = results;
  dirSectors_ = &dir_sectors;
  Begin(kTextReadingParameters, 100);
  type_ = candidate.fileSystemType;
  const uint64_t start = candidate.partitionStartSector;
  table_ = fat::MakeFatTablePair(device_, start + candidate.reservedSectors, type_, candidate.sectorsPerFat,
                                 (candidate.flags & FAT_USE_FAT1) != 0, (candidate.flags & FAT_USE_FAT2) != 0);
  Step(55);
  if (candidate.flags & FAT_BOOT_FLAGS) {
    readRoot_ = true;
    if (type_ == FS_FAT32) {
      rootCluster_ = candidate.root;
    } else {
      rootDirStart_ = start + candidate.reservedSectors + 2ull * candidate.sectorsPerFat;
      rootDirSectors_ = candidate.root;
    }
  }
  partitionStart_ = start;
  sectorsPerCluster_ = candidate.sectorsPerCluster == 0 ? 1 : candidate.sectorsPerCluster;
  dataStart_ = candidate.dataStartSector;
  totalSectors_ = candidate.totalSectors;
  PrepareUsedClusters();
  // Without a boot sector the root is looked for, so that its files and the
  // names of the top-level folders are not lost; failing that, the folders
  // hang under made-up names as before.
  if (!readRoot_) readRoot_ = type_ == FS_FAT32 ? FindFat32RootCluster() : FindRootBeforeDataStart();

  root_ = MakeRootNode(index);
  if (!candidate.label.empty()) root_->SetDisplayName(candidate.label);
  if (readRoot_) ReadRootDirectory(true);
  queue_.clear();
  // A ".." entry of 0 means the root on every FAT type.
  clusterMap_[0] = root_;

  const uint64_t end = start + candidate.totalSectors;
  auto first = dir_sectors.lower_bound(dataStart_);
  auto last = dir_sectors.lower_bound(end);
  const int64_t records = std::distance(first, last);
  if (records == 0) {
    table_.reset();
    clusterMap_.clear();
    if (UserCancelled()) {
      DiscardAll();
      return nullptr;
    }
    FinishPhase();
    return TakeRoot();
  }
  if (Begin(kTextBuildingFiles, records)) cancelled_ = true;
  for (auto it = first; it != last && !cancelled_; ++it) {
    if (Step(1)) {
      cancelled_ = true;
      break;
    }
    const DirSectorRecord& rec = it->second;
    if (rec.dotCluster == FAT_NO_CLUSTER) continue;
    const uint64_t rel = rec.sector - dataStart_;
    if (rel % sectorsPerCluster_ != 0 || rel / sectorsPerCluster_ + 2 != rec.dotCluster) continue;
    CFileNode* node;
    auto found = clusterMap_.find(rec.dotCluster);
    if (found != clusterMap_.end()) {
      node = found->second;
    } else {
      node = NewNode(MakePlaceholderFolder(rec.dotCluster, rec.dotDotCluster));
      clusterMap_[rec.dotCluster] = node;
    }
    ReadDirectoryChain(node, rec.dotCluster, false, true);
    queue_.clear();
  }
  if (!cancelled_) {
    LinkOrphans();
    ScanUnreachedDirSectors(LostFolder());
    CorrectionPass();
  }
  if (FinishPhase()) cancelled_ = true;
  if (cancelled_) {
    table_.reset();
    DiscardAll();
    return nullptr;
  }
  clusterMap_.clear();

  if (results != nullptr) {
    FatClusterUse used(usedClusters_, dataStart_, sectorsPerCluster_, DataClusters());
    if (CFileNode* branch = results->BuildRawFilesBranch(device_, &used, callback_, include_types, exclude_types))
      root_->AddChild(branch);
  }
  if (UserCancelled()) {
    table_.reset();
    DiscardAll();
    return nullptr;
  }
  CleanUpTree();
  table_.reset();
  return TakeRoot();
}

}  // namespace

CFileSystemNode* BuildCandidateTree(IDIRBuildCallback* callback, const DirSectorMap& dir_sectors,
                                    const CFATSearchedPartitionInfo& candidate, ISignatureResults* results,
                                    IStorageDev* device, int index, const std::vector<int>* include_types,
                                    const std::vector<int>* exclude_types) {
  if (device == nullptr) return nullptr;
  CSilentBuildCallback silent;
  CFATCandidateBuild builder(callback != nullptr ? callback : &silent, device);
  return builder.Build(dir_sectors, candidate, results, index, include_types, exclude_types);
}

void AddFat32Alternatives(CFileSystemNode* root, ISignatureResults* results,
                          const CFATSearchedPartitionInfo& candidate) {
  if (root == nullptr || results == nullptr) return;
  struct Hit {
    uint64_t sector;
    int type;
  };
  std::multimap<uint16_t, Hit> hits;
  const uint64_t key = candidate.dataStartSector;
  results->ForEachHit(key, key + candidate.totalSectors, [&](uint64_t sector, int type) {
    hits.emplace(static_cast<uint16_t>(sector & 0xFFFF), Hit{sector, type});
  });
  if (hits.empty()) return;
  const uint64_t base = root->GetBaseSector();
  const uint64_t spc = root->GetSectorsPerCluster() == 0 ? 1 : root->GetSectorsPerCluster();
  const uint64_t cluster_bytes = spc * kSectorSize;

  std::vector<CFileNode*> folders{root};
  while (!folders.empty()) {
    CFileNode* folder = folders.back();
    folders.pop_back();
    std::vector<CFileNode*> order;
    bool added = false;
    for (CFileNode* c : ChildrenOf(folder)) {
      order.push_back(c);
      // Only this file system's own records: the signature branch is not entered.
      auto* p = dynamic_cast<CFATFileProperties*>(c->GetProperties());
      if (p == nullptr) continue;
      if (IsFolder(*p)) {
        folders.push_back(c);
        continue;
      }
      CFATDataRunList* runs = p->RunList();
      if (runs == nullptr || runs->Runs().empty() || runs->Runs().front().start < 0) continue;
      const uint64_t e = base + spc * static_cast<uint64_t>(runs->Runs().front().start);
      const int file_type = FileTypeOfName(results, p->Name());
      if (file_type == kNoFileType) continue;
      auto [lo, hi] = hits.equal_range(static_cast<uint16_t>(e & 0xFFFF));
      for (auto it = lo; it != hi; ++it) {
        const Hit& h = it->second;
        if (h.sector == e || h.type != file_type || h.sector < base) continue;
        auto alt = p->CopyWithoutNameAndRuns();
        std::u16string name(p->Name());
        const size_t dot = name.rfind(u'.');
        if (dot != std::u16string::npos) name.insert(dot, u"#2");
        alt->SetName(name);
        auto list = std::make_unique<CFATDataRunList>();
        list->AddRun(
            {static_cast<int64_t>((h.sector - base) / spc), (p->GetSize() + cluster_bytes - 1) / cluster_bytes});
        alt->SetRunList(std::move(list));
        order.push_back(NewNode(std::move(alt)));
        added = true;
      }
    }
    if (added) RelinkChildren(folder, order);
  }
}

}  // namespace fat
