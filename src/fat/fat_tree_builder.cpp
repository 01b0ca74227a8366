#include "fat/fat_tree_builder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "common/file_system_type.h"
#include "common/format.h"
#include "common/text.h"
#include "diag/log.h"
#include "fat/fat_dir_entry.h"
#include "fat/fat_run_list.h"
#include "model/signature_results.h"

namespace fat {

namespace {

constexpr uint32_t kChunkSectors = 128;        // folders are read in chunks of up to 64 KiB
constexpr uint32_t kMaxRootDirSectors = 4096;  // a FAT12/16 root directory of 65535 entries
constexpr int kTextLostDir = 1608;

std::atomic<int> g_placeholderCounter{0};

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

}  // namespace

int NextPlaceholderNumber() { return g_placeholderCounter.fetch_add(1); }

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

void CFATTreeBuilder::PrepareUsedClusters() {
  // One bit per data-area cluster. The partition's size comes from the disk,
  // so the map never covers more than the device actually holds.
  uint64_t end = partitionStart_ + totalSectors_;
  const uint64_t device_sectors = device_->GetSectorCount();
  if (end > device_sectors) end = device_sectors;
  const uint64_t bits = end > dataStart_ ? (end - dataStart_) / sectorsPerCluster_ + 3 : 3;
  usedClusters_.assign(bits, false);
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
      LogTextA(LOG_INFO, "DisposeFileProperty fail.");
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

bool CFATTreeBuilder::ReadRootDirectory(bool include_live) {
  if (type_ == FS_FAT32) return ReadDirectoryChain(root_, rootCluster_, true, include_live);
  const uint32_t sectors = std::min(rootDirSectors_, kMaxRootDirSectors);
  if (sectors == 0) return true;
  std::vector<uint8_t> buffer(size_t{sectors} * kSectorSize);
  if (!device_->ReadSectors(buffer.data(), rootDirStart_, sectors)) return false;
  ParseDirectoryEntries(buffer, root_, false, include_live);
  return true;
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
}

}  // namespace fat
