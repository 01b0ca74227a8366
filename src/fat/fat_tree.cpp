#include "fat/fat_tree.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/file_system_type.h"
#include "common/format.h"
#include "common/text.h"
#include "common/texts.h"
#include "diag/log.h"
#include "fat/fat_boot.h"
#include "fat/fat_dir_entry.h"
#include "fat/fat_properties.h"
#include "fat/fat_run_list.h"
#include "fat/fat_table.h"
#include "model/scan_options.h"
#include "model/signature_results.h"
#include "model/silent_callbacks.h"

namespace fat {

namespace {

constexpr uint32_t kChunkSectors = 128;   // folders are read in chunks of up to 64 KiB
constexpr size_t kMaxCarriedTail = 1024;  // a long name split between chunks is carried over
constexpr uint32_t kLastChainValue = 0x0FFFFFF8;
constexpr uint32_t kMaxRootDirSectors = 4096;  // a FAT12/16 root directory of 65535 entries
// A root found without a boot sector: FAT12/16 roots of up to 8192 entries
// (formatters make 512 to 2048), and the FAT32 root looked for among this
// many recorded folder sectors.
constexpr uint32_t kMaxFoundRootSectors = 512;
constexpr size_t kMaxFat32RootProbes = 4096;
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
constexpr int kTextReadingPartition = 1601;
constexpr int kTextBuildingTree = 1602;
constexpr int kTextBuildingFiles = 1604;
constexpr int kTextReadingParameters = 1607;
constexpr int kTextLostDir = 1608;

std::atomic<int> g_placeholderCounter{0};

CFATFileProperties* Props(const CFileNode* node) {
  return node == nullptr ? nullptr : static_cast<CFATFileProperties*>(node->GetProperties());
}

bool IsAncestorOrSelf(const CFileNode* candidate, const CFileNode* node) {
  for (const CFileNode* p = node; p != nullptr; p = p->Parent())
    if (p == candidate) return true;
  return false;
}

CFileNode* NewNode(std::unique_ptr<CFATFileProperties> props) { return new CFileNode(props.release()); }

std::vector<CFileNode*> ChildrenOf(const CFileNode* folder) {
  std::vector<CFileNode*> out;
  for (CFileNode* c = folder->FirstChild(); c != nullptr; c = c->NextSibling()) out.push_back(c);
  return out;
}

// Takes every child off `from` (cheaply, first child first) and hangs them
// under `to` in the same order, ahead of `to`'s own children.
void MoveChildren(CFileNode* from, CFileNode* to) {
  std::vector<CFileNode*> kids;
  while (CFileNode* c = from->FirstChild()) {
    from->RemoveChild(c);
    kids.push_back(c);
  }
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) to->AddChild(*it);
}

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

// What a sector just before a FAT12/16 data start says about the root
// folder there: entries (each passing the scanner's strict test, at least
// one of them a short entry, no "." or ".." since the root has none), unused
// (all zero, the root's tail) or anything else.
enum class RootSectorKind { kEntries, kUnused, kOther };

RootSectorKind ClassifyRootSector(std::span<const uint8_t> sector) {
  bool short_entry = false;
  size_t off = 0;
  for (; off + kDirEntrySize <= sector.size(); off += kDirEntrySize) {
    CFATDirEntry e(sector.subspan(off, kDirEntrySize));
    if (!e.IsEntryValid(true)) break;
    if (e.IsDotEntry() || e.IsDotDotEntry()) return RootSectorKind::kOther;
    if (!e.IsLongName()) short_entry = true;
  }
  // The folder ends at a zero entry, and nothing is written after it.
  for (; off < sector.size(); ++off)
    if (sector[off] != 0) return RootSectorKind::kOther;
  return short_entry ? RootSectorKind::kEntries : RootSectorKind::kUnused;
}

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

class CFATTreeBuilder {
 public:
  CFATTreeBuilder(IDIRBuildCallback* callback, IStorageDev* device) : callback_(callback), device_(device) {}
  ~CFATTreeBuilder() { DiscardAll(); }

  CFileSystemNode* ScanExisting(const CFATSearchedPartitionInfo& partition, bool include_live,
                                const std::vector<int>* include_types, const std::vector<int>* exclude_types,
                                const ISignatureResults* results);
  CFileSystemNode* BuildCandidate(const DirSectorMap& dir_sectors, const CFATSearchedPartitionInfo& candidate,
                                  ISignatureResults* results, int index, const std::vector<int>* include_types,
                                  const std::vector<int>* exclude_types);

 private:
  // Progress; every call answers true once the user has cancelled.
  bool Begin(int text_id, int64_t total) { return callback_->BeginStep(callback_->LoadText(text_id), total) == -1; }
  bool Step(int64_t n) { return callback_->StepForward(n) == -1; }
  bool Position(int64_t p) { return callback_->SetPosition(p) == -1; }
  bool FinishPhase() { return callback_->Finish() == -1; }
  bool UserCancelled() { return callback_->IsCancelled() != 0 || callback_->Poll() == -1; }

  bool CheckBootSector(const uint8_t* sector, uint64_t start);
  void SetGeometryFromBoot(const uint8_t* sector, uint64_t start);
  void PrepareUsedClusters();
  uint64_t DataClusters() const;
  uint32_t Entry(uint32_t cluster) const { return table_ ? table_->GetEntry(cluster) : 0; }

  CFileSystemNode* MakeRootNode(int index);
  std::unique_ptr<CFATFileProperties> MakePlaceholderFolder(uint32_t first, uint32_t parent);
  std::unique_ptr<CFATFileProperties> MakeLostFolder();

  bool WalkFromRoot(bool include_live);
  // For a candidate known only from its folders: where its root folder is.
  bool FindRootBeforeDataStart();
  bool FindFat32RootCluster();
  bool ReadRootDirectory(bool include_live);
  bool ReadDirectoryChain(CFileNode* folder, uint32_t first, bool as_root, bool include_live);
  uint32_t ContinueLostChain(uint32_t last);
  int64_t ParseDirectoryEntries(std::span<const uint8_t> buffer, CFileNode* folder, bool stop_at_invalid,
                                bool include_live);
  bool AddEntry(std::span<const uint8_t> run, const CFATDirEntry& entry, bool folder_deleted, uint32_t folder_cluster,
                bool stop_mode, CFileNode* folder);
  void LinkOrphans();
  CFileNode* LostFolder();
  void ScanUnreachedDirSectors(CFileNode* lost);
  // After the walk of a volume with deleted folders: the free clusters that
  // hold folder entries, read once in one pass.
  void ScanFreeClusters(bool include_live);
  void TakeFreeCluster(uint32_t cluster, std::span<const uint8_t> data, bool include_live);
  // Raises the highest cluster the volume shows it has allocated, by an
  // entry's clusters (taken as contiguous) or a cluster read as a folder's.
  void NoteAllocated(uint32_t first, uint64_t size);
  void NoteFsInfoHint(const uint8_t* boot, uint64_t start);
  CFileNode* FolderContinuedAt(uint32_t cluster, std::vector<uint8_t>* carry);
  void CorrectFolders(CFileNode* folder);
  void CorrectionPass();
  void CleanUpTree();
  // Frees the tree and every made-up node that never got into it.
  void DiscardAll();
  CFileSystemNode* TakeRoot() {
    CFileSystemNode* r = root_;
    root_ = nullptr;
    clusterMap_.clear();
    return r;
  }

  IDIRBuildCallback* callback_;
  IStorageDev* device_;
  FileSystemType type_ = FS_UNKNOWN;
  uint64_t partitionStart_ = 0;
  uint32_t sectorsPerCluster_ = 1;
  uint64_t rootDirStart_ = 0;
  uint32_t rootDirSectors_ = 0;
  uint32_t rootCluster_ = 0;
  bool readRoot_ = false;
  uint64_t dataStart_ = 0;
  uint64_t totalSectors_ = 0;
  std::unique_ptr<fat::CTwoFATTable> table_;
  bool cancelled_ = false;  // the user cancelled: every phase stops
  std::map<uint32_t, CFileNode*> clusterMap_;
  std::set<uint32_t> visitedClusters_;
  std::vector<bool> usedClusters_;
  CFileSystemNode* root_ = nullptr;
  std::deque<CFileNode*> queue_;
  const std::vector<int>* includeTypes_ = nullptr;
  const std::vector<int>* excludeTypes_ = nullptr;
  const ISignatureResults* results_ = nullptr;  // the catalogue for the type lists; not owned
  const DirSectorMap* dirSectors_ = nullptr;
  // The last read cluster of every deleted folder that filled it (so may go
  // on elsewhere), with the folder: by its first cluster, or the LOST DIR
  // holder of clusters no folder claimed, and the start of a long name that
  // goes on in the next cluster.
  struct Tail {
    uint32_t first = FAT_NO_CLUSTER;
    CFileNode* holder = nullptr;
    std::vector<uint8_t> carry;
  };
  std::map<uint32_t, Tail> openTails_;
  uint64_t highWater_ = 0;
  CFileNode* lost_ = nullptr;
};

uint64_t CFATTreeBuilder::DataClusters() const {
  const uint64_t end = partitionStart_ + totalSectors_;
  return end > dataStart_ ? (end - dataStart_) / sectorsPerCluster_ : 0;
}

void CFATTreeBuilder::NoteAllocated(uint32_t first, uint64_t size) {
  if (first < 2) return;
  const uint64_t cluster_bytes = uint64_t{sectorsPerCluster_} * kSectorSize;
  const uint64_t clusters = std::max<uint64_t>(1, size / cluster_bytes + (size % cluster_bytes != 0 ? 1 : 0));
  const uint64_t last = std::min<uint64_t>(uint64_t{first} + clusters - 1, DataClusters() + 1);
  highWater_ = std::max(highWater_, last);
}

void CFATTreeBuilder::NoteFsInfoHint(const uint8_t* boot, uint64_t start) {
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

void CFATTreeBuilder::PrepareUsedClusters() {
  // One bit per data-area cluster. The partition's size comes from the disk,
  // so the map never covers more than the device actually holds.
  uint64_t end = partitionStart_ + totalSectors_;
  const uint64_t device_sectors = device_->GetSectorCount();
  if (end > device_sectors) end = device_sectors;
  const uint64_t bits = end > dataStart_ ? (end - dataStart_) / sectorsPerCluster_ + 3 : 3;
  usedClusters_.assign(bits, false);
}

bool CFATTreeBuilder::CheckBootSector(const uint8_t* sector, uint64_t start) {
  CFATBootSector bs(std::span<const uint8_t>(sector, kSectorSize));
  if (!bs.IsFat()) return false;
  if (uint64_t{bs.GetNumberOfFats()} * bs.GetSectorsPerFat() > bs.GetTotalSectors()) return false;
  uint8_t fat_sector[kSectorSize];
  const uint64_t fat1 = start + bs.GetReservedSectors();
  if (device_->ReadSectors(fat_sector, fat1, 1) && HasFatSignature(fat_sector)) return true;
  return device_->ReadSectors(fat_sector, fat1 + bs.GetSectorsPerFat(), 1) && HasFatSignature(fat_sector);
}

void CFATTreeBuilder::SetGeometryFromBoot(const uint8_t* sector, uint64_t start) {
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

CFileSystemNode* CFATTreeBuilder::MakeRootNode(int index) {
  auto props = std::make_unique<CFATFileProperties>();
  const std::string name = StrPrintf("%d %s", index + 1, FileSystemTypeName(type_));
  props->SetName(text::ToUtf16(name));
  props->SetAttributes(ATTR_DIRECTORY);
  props->SetFirstCluster(0);
  props->SetParentCluster(FAT_NO_CLUSTER);
  auto* root = new CFileSystemNode(props.release());
  root->SetLocation(dataStart_, static_cast<int>(sectorsPerCluster_));
  root->SetFileSystemType(type_);
  return root;
}

std::unique_ptr<CFATFileProperties> CFATTreeBuilder::MakePlaceholderFolder(uint32_t first, uint32_t parent) {
  auto props = std::make_unique<CFATFileProperties>();
  props->SetName(text::ToUtf16(StrPrintf("DIR%d", NextPlaceholderNumber())));
  props->SetAttributes(ATTR_DIRECTORY);
  props->SetState(FAT_STATE_DELETED | FAT_STATE_MADE_UP | FAT_STATE_FROM_DOT);
  props->SetFirstCluster(first);
  props->SetParentCluster(parent);
  return props;
}

std::unique_ptr<CFATFileProperties> CFATTreeBuilder::MakeLostFolder() {
  auto props = std::make_unique<CFATFileProperties>();
  std::string name = callback_->LoadText(kTextLostDir);
  if (name.empty()) name = "LOST DIR";
  props->SetName(text::ToUtf16(name));
  props->SetAttributes(ATTR_DIRECTORY);
  props->SetState(FAT_STATE_DELETED | FAT_STATE_MADE_UP);
  props->SetFirstCluster(FAT_NO_CLUSTER);
  props->SetParentCluster(FAT_NO_CLUSTER);
  return props;
}

void CFATTreeBuilder::DiscardAll() {
  // Nodes of the map that never got a parent are the tops of subtrees
  // outside the tree; everything else goes with the root.
  std::vector<CFileNode*> detached;
  for (auto& [cluster, node] : clusterMap_)
    if (node != root_ && node->Parent() == nullptr) detached.push_back(node);
  clusterMap_.clear();
  for (CFileNode* n : detached) DeleteTree(n);
  DeleteTree(root_);
  root_ = nullptr;
  queue_.clear();
}

// ---- reading folders ------------------------------------------------------

bool CFATTreeBuilder::AddEntry(std::span<const uint8_t> run, const CFATDirEntry& entry, bool folder_deleted,
                               uint32_t folder_cluster, bool stop_mode, CFileNode* folder) {
  std::unique_ptr<CFATFileProperties> props = MakeEntryProperties(run);
  if (!props) return false;
  if (folder_deleted) props->AddState(FAT_STATE_DELETED);
  props->SetParentCluster(folder_cluster);
  const uint32_t cluster = entry.GetFirstCluster();
  props->SetFirstCluster(cluster);
  NoteAllocated(cluster, entry.IsDirectory() ? 0 : props->GetSize());

  if (entry.IsDirectory()) {
    auto it = clusterMap_.find(cluster);
    if (it == clusterMap_.end()) {
      CFileNode* node = NewNode(std::move(props));
      clusterMap_[cluster] = node;
      queue_.push_back(node);
      folder->AddChild(node);
      return true;
    }
    CFileNode* kept = it->second;
    CFATFileProperties* kept_props = Props(kept);
    if (CompareEntries(*kept_props, *props) >= 0) return true;
    // A folder entry that points back at the folder being read or one of
    // its ancestors would make the tree a loop: the record already there
    // stays.
    if (IsAncestorOrSelf(kept, folder)) return true;
    if (stop_mode) {
      props->SetParentCluster(kept_props->GetParentCluster());
      kept->SetProperties(props.release());
      delete kept_props;
      return true;
    }
    CFileNode* node = NewNode(std::move(props));
    if (CFileNode* parent = kept->Parent()) parent->RemoveChild(kept);
    MoveChildren(kept, node);
    it->second = node;
    auto q = std::find(queue_.begin(), queue_.end(), kept);
    if (q != queue_.end()) queue_.erase(q);
    delete kept_props;
    kept->SetProperties(nullptr);
    delete kept;
    queue_.push_back(node);
    folder->AddChild(node);
    return true;
  }

  if ((includeTypes_ != nullptr || excludeTypes_ != nullptr) && results_ != nullptr) {
    const int file_type = FileTypeOfName(results_, props->Name());
    if (includeTypes_ != nullptr &&
        std::find(includeTypes_->begin(), includeTypes_->end(), file_type) == includeTypes_->end())
      return true;
    if (excludeTypes_ != nullptr &&
        std::find(excludeTypes_->begin(), excludeTypes_->end(), file_type) != excludeTypes_->end())
      return true;
  }
  fat::ClusterRunContext ctx;
  ctx.sectorsPerCluster = sectorsPerCluster_;
  ctx.totalSectors = totalSectors_;
  ctx.table = table_.get();
  ctx.usedClusters = &usedClusters_;
  const bool deleted = (props->GetState() & FAT_STATE_DELETED) != 0;
  props->SetRunList(fat::BuildClusterRuns(ctx, cluster, props->GetSize(), deleted));
  if (props->GetSize() > 0 && (cluster < 2 || uint64_t{cluster - 2} >= DataClusters())) {
    // A size with no first cluster in the data area: nothing of it can be read.
    props->SetCondition(FileCondition::kNoData);
  } else if (deleted && table_ != nullptr && table_->Chosen() != nullptr) {
    props->SetCondition(fat::ConditionOfClusters(*table_, props->RunList()));
  }
  folder->AddChild(NewNode(std::move(props)));
  return true;
}

int64_t CFATTreeBuilder::ParseDirectoryEntries(std::span<const uint8_t> buffer, CFileNode* folder, bool stop_at_invalid,
                                               bool include_live) {
  const CFATFileProperties* fp = Props(folder);
  const bool folder_deleted = (fp->GetState() & FAT_STATE_DELETED) != 0;
  const uint32_t folder_cluster = fp->GetFirstCluster();
  int64_t run_start = -1;
  int dots = 0;
  size_t off = 0;
  for (; off + kDirEntrySize <= buffer.size(); off += kDirEntrySize) {
    CFATDirEntry e(buffer.subspan(off, kDirEntrySize));
    if (!e.IsEntryValid(false)) {
      run_start = -1;
      if (stop_at_invalid) break;
      continue;
    }
    if (e.IsLongName()) {
      if (run_start < 0) run_start = static_cast<int64_t>(off);
      continue;
    }
    if (e.IsVolumeLabel()) {
      // Only the root directory's label names the volume: a label entry in
      // another folder (or a deleted one) is no label of this volume.
      if (!stop_at_invalid && !e.IsDeleted() && folder == root_) root_->SetDisplayName(e.FormatShortName(true));
      run_start = -1;
      continue;
    }
    if (e.FirstByte() == '.') {
      run_start = -1;
      if (++dots > 2) return -1;  // another folder's start: this one ended
      continue;
    }
    if (!include_live && !folder_deleted && !e.IsDirectory() && !e.IsDeleted()) {
      run_start = -1;
      continue;
    }
    const uint32_t c = e.GetFirstCluster();
    if (c > 2 && uint64_t{c - 2} * sectorsPerCluster_ > totalSectors_) {
      run_start = -1;
      if (stop_at_invalid) break;
      continue;
    }
    // An entry naming the folder's own cluster is passed over, except a file
    // with a size but no cluster in the root (whose cluster is 0): its data
    // is gone, which the listing says.
    if (c == folder_cluster && (c != 0 || e.IsDirectory() || e.GetSize() == 0)) {
      run_start = -1;
      continue;
    }
    const size_t from = run_start >= 0 ? static_cast<size_t>(run_start) : off;
    if (!AddEntry(buffer.subspan(from, off + kDirEntrySize - from), e, folder_deleted, folder_cluster, stop_at_invalid,
                  folder))
      LogTextA(2, "DisposeFileProperty fail.");
    run_start = -1;
  }
  return run_start >= 0 ? run_start : static_cast<int64_t>(off);
}

// A folder's chain that stops at a free entry was freed with the folder (or
// no FAT copy could be used). Deleting frees the chain but leaves the
// clusters where they were, and folders are mostly written in one piece, so
// the folder is taken to go on in the next cluster as long as the last one
// was full (no end-of-folder entry), the next one is free, and it holds
// folder entries but is no folder's first cluster. Without this, a deleted
// folder would show only the entries of its first cluster. Returns the next
// cluster, or 0.
uint32_t CFATTreeBuilder::ContinueLostChain(uint32_t last) {
  const uint32_t next = last + 1;
  if (next < 3 || uint64_t{next - 2} * sectorsPerCluster_ >= totalSectors_) return 0;
  if (table_ && table_->Chosen() != nullptr && table_->GetEntry(next) != 0) return 0;
  const size_t cluster_bytes = size_t{sectorsPerCluster_} * kSectorSize;
  std::vector<uint8_t> cluster(cluster_bytes);
  if (!device_->ReadSectors(cluster.data(), dataStart_ + uint64_t{last - 2} * sectorsPerCluster_, sectorsPerCluster_))
    return 0;
  for (size_t off = 0; off < cluster_bytes; off += kDirEntrySize)
    if (cluster[off] == 0) return 0;  // the folder ended in this cluster
  if (!device_->ReadSectors(cluster.data(), dataStart_ + uint64_t{next - 2} * sectorsPerCluster_, 1)) return 0;
  DirSectorInfo info;
  if (!ClassifyDirSector(std::span<const uint8_t>(cluster.data(), kSectorSize), &info) ||
      info.kind != DirSectorKind::kDirectory)
    return 0;
  return next;
}

bool CFATTreeBuilder::ReadDirectoryChain(CFileNode* folder, uint32_t first, bool as_root, bool include_live) {
  const size_t cluster_bytes = size_t{sectorsPerCluster_} * kSectorSize;
  std::vector<uint8_t> buffer;
  size_t carry = 0;
  bool first_chunk = true;
  uint32_t cur = first;
  uint32_t last_read = 0;  // the last cluster read, when it held no end entry
  // Visited clusters stop loops; the bound is a second guard for chains whose
  // clusters cannot be read.
  uint64_t guard = DataClusters() + 2;
  while (cur > 0 && cur < kLastChainValue && guard-- > 0) {
    // A chain that leaves the volume has nothing more to read.
    if (cur < 2 || uint64_t{cur - 2} * sectorsPerCluster_ >= totalSectors_) break;
    uint32_t last = cur;
    uint32_t count = 1;
    while (count * sectorsPerCluster_ < kChunkSectors && Entry(last) == last + 1) {
      ++last;
      ++count;
    }
    NoteAllocated(last, 0);
    uint32_t next = Entry(last);
    if (next == 0) next = ContinueLostChain(last);
    if (UserCancelled()) {
      cancelled_ = true;
      return false;
    }
    if (visitedClusters_.count(cur) != 0) return false;
    for (uint32_t c = cur;; ++c) {
      visitedClusters_.insert(c);
      if (c == last) break;
    }
    const uint64_t sector = dataStart_ + uint64_t{cur - 2} * sectorsPerCluster_;
    buffer.resize(carry + size_t{count} * cluster_bytes);
    if (!device_->ReadSectors(buffer.data() + carry, sector, uint64_t{count} * sectorsPerCluster_)) {
      carry = 0;
      first_chunk = false;
      last_read = 0;
      cur = next;
      continue;
    }
    last_read = last;
    for (size_t off = buffer.size() - cluster_bytes; off < buffer.size(); off += kDirEntrySize)
      if (buffer[off] == 0) last_read = 0;
    if (first_chunk) {
      CFATDirEntry e0(std::span<const uint8_t>(buffer).subspan(0, kDirEntrySize));
      CFATDirEntry e1(std::span<const uint8_t>(buffer).subspan(kDirEntrySize, kDirEntrySize));
      if (as_root ? (e0.IsDotEntry() || e0.IsDotDotEntry()) : !(e0.IsDotEntry() && e1.IsDotDotEntry())) return false;
      first_chunk = false;
    }
    const int64_t r = ParseDirectoryEntries(buffer, folder, false, include_live);
    if (r < 0) {
      last_read = 0;
      break;
    }
    const size_t tail = buffer.size() - static_cast<size_t>(r);
    if (tail > 0 && tail <= kMaxCarriedTail) {
      std::memmove(buffer.data(), buffer.data() + r, tail);
      carry = tail;
    } else {
      carry = 0;
    }
    cur = next;
  }
  if (last_read != 0 && !as_root && (Props(folder)->GetState() & FAT_STATE_DELETED))
    openTails_[last_read] = Tail{first, nullptr, std::vector<uint8_t>(buffer.begin(), buffer.begin() + carry)};
  return true;
}

// A FAT12/16 root folder fills the sectors right before the data start; its
// size, gone with the boot sector, is found by walking back from the data
// start over sectors of root entries and unused ones. The root begins at the
// earliest sector with entries before anything else (the end of the second
// FAT) is met. Nothing is read when no sector holds entries.
bool CFATTreeBuilder::FindRootBeforeDataStart() {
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
bool CFATTreeBuilder::FindFat32RootCluster() {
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

bool CFATTreeBuilder::ReadRootDirectory(bool include_live) {
  if (type_ == FS_FAT32) return ReadDirectoryChain(root_, rootCluster_, true, include_live);
  const uint32_t sectors = std::min(rootDirSectors_, kMaxRootDirSectors);
  if (sectors == 0) return true;
  std::vector<uint8_t> buffer(size_t{sectors} * kSectorSize);
  if (!device_->ReadSectors(buffer.data(), rootDirStart_, sectors)) return false;
  ParseDirectoryEntries(buffer, root_, false, include_live);
  return true;
}

bool CFATTreeBuilder::WalkFromRoot(bool include_live) {
  if (Position(1)) cancelled_ = true;
  if (cancelled_) return false;
  if (!ReadRootDirectory(include_live)) return !cancelled_;
  uint64_t processed = 1;
  int64_t shown = 0;
  while (!queue_.empty()) {
    CFileNode* folder = queue_.front();
    queue_.pop_front();
    ++processed;
    const int64_t pct = static_cast<int64_t>(processed * 100 / (processed + queue_.size()));
    if (pct > shown) {
      shown = pct;
      if (Position(pct)) {
        cancelled_ = true;
        break;
      }
    }
    if (folder->FirstChild() != nullptr) continue;
    if (!ReadDirectoryChain(folder, Props(folder)->GetFirstCluster(), false, include_live) && cancelled_) break;
  }
  return !cancelled_;
}

// ---- tidying ----------------------------------------------------------------

void CFATTreeBuilder::CleanUpTree() {
  std::deque<CFileNode*> folders{root_};
  while (!folders.empty()) {
    CFileNode* folder = folders.front();
    folders.pop_front();
    IFileProperties* fp = folder->GetProperties();
    if (folder != root_ && fp != nullptr && (fp->GetState() & ENTRY_DELETED) && folder->FirstChild() == nullptr) {
      DeleteTree(folder);
      continue;
    }
    CFileNode* prev = nullptr;
    for (CFileNode* c : ChildrenOf(folder)) {
      IFileProperties* cp = c->GetProperties();
      if (cp != nullptr && IsFolder(*cp)) folders.push_back(c);
      if (prev != nullptr && cp != nullptr) {
        IFileProperties* pp = prev->GetProperties();
        IDataRunList* cr = cp->GetDataRunList();
        IDataRunList* pr = pp != nullptr ? pp->GetDataRunList() : nullptr;
        // The same small file listed twice in a row (an entry and its stale
        // copy) is shown once.
        if (cp->GetSize() <= 1024 && cr != nullptr && pr != nullptr && cp->GetSize() == pp->GetSize() &&
            NameOf(*cp) == NameOf(*pp) && !cr->Runs().empty() && !pr->Runs().empty() &&
            cr->Runs().front().start == pr->Runs().front().start) {
          DeleteTree(prev);
        }
      }
      prev = c;
    }
  }
}

void CFATTreeBuilder::CorrectFolders(CFileNode* folder) {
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

void CFATTreeBuilder::CorrectionPass() {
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

CFileNode* CFATTreeBuilder::LostFolder() {
  if (lost_ == nullptr) {
    lost_ = NewNode(MakeLostFolder());
    root_->AddChild(lost_);
  }
  return lost_;
}

void CFATTreeBuilder::LinkOrphans() {
  for (auto& [cluster, node] : clusterMap_) {
    Step(1);
    if (node == root_ || node->Parent() != nullptr) continue;
    const uint32_t parent_cluster = Props(node)->GetParentCluster();
    auto it = clusterMap_.find(parent_cluster);
    // A parent that would make a loop (the node itself or one of its own
    // descendants) is no parent: such a folder is lost too.
    if (parent_cluster != FAT_NO_CLUSTER && it != clusterMap_.end() && !IsAncestorOrSelf(node, it->second)) {
      it->second->AddChild(node);
    } else {
      LostFolder()->AddChild(node);
    }
  }
  if (dirSectors_ != nullptr) ScanUnreachedDirSectors(LostFolder());
}

// The folder a free cluster of entries (no "." and "..") continues: the
// deleted folder whose last known cluster comes closest before it, when that
// is the only such folder or the cluster is the next free one after it (a
// folder grows into the next free cluster; clusters in use are skipped).
CFileNode* CFATTreeBuilder::FolderContinuedAt(uint32_t cluster, std::vector<uint8_t>* carry) {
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

void CFATTreeBuilder::TakeFreeCluster(uint32_t cluster, std::span<const uint8_t> data, bool include_live) {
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

void CFATTreeBuilder::ScanFreeClusters(bool include_live) {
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

void CFATTreeBuilder::ScanUnreachedDirSectors(CFileNode* lost) {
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

// ---- the two builds ---------------------------------------------------------

CFileSystemNode* CFATTreeBuilder::ScanExisting(const CFATSearchedPartitionInfo& partition, bool include_live,
                                               const std::vector<int>* include_types,
                                               const std::vector<int>* exclude_types,
                                               const ISignatureResults* results) {
  includeTypes_ = include_types;
  excludeTypes_ = exclude_types;
  results_ = results;
  Begin(kTextReadingPartition, 100);
  const uint64_t start = partition.partitionStartSector;
  uint8_t boot[kSectorSize];
  bool found = false;
  if (partition.flags & (FAT_BOOT12 | FAT_BOOT16 | FAT_BOOT32)) {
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
  table_ = fat::MakeFatTablePair(device_, start + bs.GetReservedSectors(), bs.GetType(), fat_sectors,
                                 (partition.flags & FAT_USE_FAT1) != 0, (partition.flags & FAT_USE_FAT2) != 0);
  if (FinishPhase()) return nullptr;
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
  table_.reset();
  if (!complete || FinishPhase()) {
    DiscardAll();
    return nullptr;
  }
  CleanUpTree();
  return TakeRoot();
}

CFileSystemNode* CFATTreeBuilder::BuildCandidate(const DirSectorMap& dir_sectors,
                                                 const CFATSearchedPartitionInfo& candidate, ISignatureResults* results,
                                                 int index, const std::vector<int>* include_types,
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

int NextPlaceholderNumber() { return g_placeholderCounter.fetch_add(1); }

CFileSystemNode* ScanExistingPartition(IDIRBuildCallback* callback, const CFATSearchedPartitionInfo& partition,
                                       IStorageDev* device, bool include_live_files,
                                       const std::vector<int>* include_types, const std::vector<int>* exclude_types,
                                       const ISignatureResults* results) {
  if (device == nullptr) return nullptr;
  CSilentBuildCallback silent;
  CFATTreeBuilder builder(callback != nullptr ? callback : &silent, device);
  return builder.ScanExisting(partition, include_live_files, include_types, exclude_types, results);
}

CFileSystemNode* ScanExistingFatVolume(IStorageDev* volume, FileSystemType fat_type, IDIRBuildCallback* callback) {
  const CFATSearchedPartitionInfo info = MakeExistingVolumeInfo(fat_type, ScanOptions{});
  return ScanExistingPartition(callback, info, volume, false);
}

CFileSystemNode* BuildCandidateTree(IDIRBuildCallback* callback, const DirSectorMap& dir_sectors,
                                    const CFATSearchedPartitionInfo& candidate, ISignatureResults* results,
                                    IStorageDev* device, int index, const std::vector<int>* include_types,
                                    const std::vector<int>* exclude_types) {
  if (device == nullptr) return nullptr;
  CSilentBuildCallback silent;
  CFATTreeBuilder builder(callback != nullptr ? callback : &silent, device);
  return builder.BuildCandidate(dir_sectors, candidate, results, index, include_types, exclude_types);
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
