#include "exfat/exfat_reader.h"

#include <algorithm>
#include <exception>
#include <new>
#include <vector>

#include "common/dos_time.h"
#include "common/format.h"
#include "common/text.h"
#include "diag/log.h"
#include "exfat/exfat_properties.h"
#include "exfat/exfat_volume.h"
#include "model/callbacks.h"
#include "model/file_node.h"

namespace exfat {

namespace {

// The 10-ms field refines the two-second DOS time by up to 1.99 s.
constexpr uint8_t kMaxTenMs = 199;
constexpr uint64_t kTicksPerTenMs = 100000;

uint64_t ExtraTicks(const Timestamp& t) { return t.tenMs <= kMaxTenMs ? t.tenMs * kTicksPerTenMs : 0; }

// 0 when the stored date and time are no real moment.
uint64_t FileTimeOf(const Timestamp& t) { return dostime::DosDateTimeToFileTime(t.date, t.time, ExtraTicks(t)); }

// The walk after the mount: reads every folder below the root in on-disk
// order, depth first, and drops live folders that end up with nothing kept
// below them. False when the user cancelled.
bool WalkTree(CExfatVolume& volume, IDIRBuildCallback* callback) {
  struct Frame {
    Node* folder;
    size_t next;  // index of the next child to visit
  };
  std::vector<Frame> stack;
  stack.push_back({volume.Root(), 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    auto& children = frame.folder->children;
    if (frame.next >= children.size()) {
      Node* done = frame.folder;
      // Folders dropped below this one left empty slots (erasing them one
      // by one would make wide folders quadratic).
      std::erase_if(children, [](const std::unique_ptr<Node>& n) { return n == nullptr; });
      stack.pop_back();
      // A live folder is kept only for what deleted lies below it. Deleted
      // folders stay even when empty: they are results themselves.
      if (!stack.empty() && done->children.empty() && !done->IsDeleted()) {
        Frame& parent = stack.back();
        parent.folder->children[parent.next - 1].reset();
      }
      continue;
    }
    if (callback != nullptr && callback->IsCancelled() != 0) return false;
    Node* child = children[frame.next++].get();
    if (!child->IsFolder()) continue;
    int subfolders = 0;
    // A folder that cannot be read keeps no children; its siblings go on.
    volume.ReadFolder(*child, &subfolders);
    if (callback != nullptr) {
      callback->SetStepTotal(callback->GetStepTotal() + subfolders);
      if (callback->StepForward(1) < 0) return false;
    }
    stack.push_back({child, 0});  // `frame` and `children` are not used past this point
  }
  return true;
}

// The text of the folder that holds what the sweep finds but cannot place;
// FAT's results use the same one.
constexpr int kTextLostDir = 1608;

// After the walk: entry sets left in free clusters. False when the user
// cancelled.
bool SweepFreeClusters(CExfatVolume& volume, IDIRBuildCallback* callback) {
  std::string lost_name = callback != nullptr ? callback->LoadText(kTextLostDir) : std::string();
  if (lost_name.empty()) lost_name = "LOST DIR";
  if (callback != nullptr)
    callback->SetStepTotal(callback->GetStepTotal() +
                           static_cast<int64_t>(std::min<uint64_t>(volume.SweepSteps(), INT64_MAX)));
  return volume.SweepFreeClusters(text::ToUtf16(lost_name), [callback] {
    return callback == nullptr || (callback->IsCancelled() == 0 && callback->StepForward(1) >= 0);
  });
}

// What is left of a deleted file, from the clusters its runs name against
// the live allocation bitmap.
FileCondition ConditionOf(const CExfatVolume& volume, uint64_t size, const CFATDataRunList* runs) {
  if (size == 0) return FileCondition::kIntact;  // nothing to lose
  if (runs == nullptr) return FileCondition::kNoData;
  const AllocationBitmap& bitmap = volume.Bitmap();
  if (bitmap.Empty()) return FileCondition::kUnknown;
  uint64_t total = 0, used = 0;
  // The runs hold no more clusters than the size asks for and the device
  // holds, so this is one look-up per cluster of the file.
  for (const DataRun& run : runs->Runs()) {
    if (run.IsHole()) continue;
    const uint64_t first = static_cast<uint64_t>(run.start) + kFirstCluster;
    total += run.length;
    used += bitmap.CountUsed(first, run.length);
  }
  if (total == 0) return FileCondition::kNoData;
  if (used == 0) return FileCondition::kIntact;
  return used == total ? FileCondition::kOverwritten : FileCondition::kPartlyOverwritten;
}

std::unique_ptr<CExfatFileProperties> MakeProperties(CExfatVolume& volume, const Node& node) {
  auto props = std::make_unique<CExfatFileProperties>();
  props->SetName(node.name);
  props->SetSize(node.size);
  // Only the bits exFAT defines: the reserved ones would read as this
  // program's "encrypted" and "compressed" marks.
  props->SetAttributes(node.attributes & kDefinedAttributes);
  // Kept as stored, local time; the offset bytes only label them.
  props->SetCreationTime(FileTimeOf(node.created));
  props->SetModificationTime(FileTimeOf(node.modified));
  props->SetAccessTime(FileTimeOf(node.accessed));
  props->SetUtcOffset(FileTimeKind::kCreated, node.created.utcOffset);
  props->SetUtcOffset(FileTimeKind::kModified, node.modified.utcOffset);
  props->SetUtcOffset(FileTimeKind::kAccessed, node.accessed.utcOffset);
  props->SetState(node.IsDeleted() ? ENTRY_DELETED : 0);
  props->SetFirstCluster(node.firstCluster);
  props->SetParentCluster(node.parent != nullptr ? node.parent->firstCluster : kNoCluster);
  if (node.IsFolder()) return props;
  // A first cluster of 0 or outside the heap leaves nothing to read (some
  // systems leave such entries with a size, for temporary files); the
  // record then has no runs at all rather than runs that save as empty.
  if (volume.Boot().IsHeapCluster(node.firstCluster))
    props->SetRunList(BuildRuns(volume, node.firstCluster, node.size, node.IsContiguous(), node.IsDeleted()));
  if (node.IsDeleted()) props->SetCondition(ConditionOf(volume, node.size, props->RunList()));
  return props;
}

// Turns the kept nodes into found-file nodes below `root`, children in
// on-disk order. Iterative, so deep trees cannot exhaust the stack.
void BuildFoundTree(CExfatVolume& volume, CFileNode* root) {
  struct Item {
    const Node* node;
    CFileNode* target;
  };
  std::vector<Item> pending{{volume.Root(), root}};
  while (!pending.empty()) {
    const Item item = pending.back();
    pending.pop_back();
    const auto& children = item.node->children;
    // AddChild puts a node first, so going backwards keeps the disk order
    // without walking the sibling list for every child.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      const Node& child = **it;
      auto props = MakeProperties(volume, child);
      auto file_node = std::make_unique<CFileNode>(props.get());
      props.release();
      item.target->AddChild(file_node.get());
      CFileNode* added = file_node.release();
      if (!child.children.empty()) pending.push_back({&child, added});
    }
  }
}

}  // namespace

std::unique_ptr<CFATDataRunList> BuildRuns(CExfatVolume& volume, uint32_t first_cluster, uint64_t size, bool contiguous,
                                           bool deleted) {
  const BootSector& boot = volume.Boot();
  if (!boot.IsHeapCluster(first_cluster)) return nullptr;
  const uint64_t cluster_bytes = boot.ClusterBytes();
  const uint64_t sectors_per_cluster = cluster_bytes / kSectorSize;
  const uint64_t heap_sector = boot.HeapByteOffset() / kSectorSize;
  const uint64_t device_sectors = volume.DeviceSectors();
  // Clusters from `cluster` on that lie wholly on the device.
  auto on_device = [&](uint32_t cluster) -> uint64_t {
    const uint64_t start = heap_sector + static_cast<uint64_t>(cluster - kFirstCluster) * sectors_per_cluster;
    return start < device_sectors ? (device_sectors - start) / sectors_per_cluster : 0;
  };
  // Even an empty file that names a cluster gets that one cluster.
  const uint64_t wanted = std::max<uint64_t>(1, size / cluster_bytes + (size % cluster_bytes != 0 ? 1 : 0));

  auto runs = std::make_unique<CFATDataRunList>();
  if (contiguous) {
    const uint64_t in_heap = static_cast<uint64_t>(boot.clusterCount) + kFirstCluster - first_cluster;
    const uint64_t count = std::min({wanted, in_heap, on_device(first_cluster)});
    if (count == 0) return nullptr;
    runs->AddRunMerged({static_cast<int64_t>(first_cluster) - kFirstCluster, count});
    return runs;
  }
  uint64_t taken = 0;
  uint32_t cluster = first_cluster;
  bool guessing = false;
  // At most one step per cluster of the volume that the device holds, so a
  // FAT that loops ends (the cluster count alone is a disk field and may
  // claim billions).
  const uint64_t max_steps = std::min<uint64_t>(boot.clusterCount, on_device(kFirstCluster));
  for (uint64_t steps = 0; taken < wanted && steps < max_steps; ++steps) {
    if (!boot.IsHeapCluster(cluster) || on_device(cluster) == 0) break;
    if (guessing && volume.Bitmap().IsClusterUsed(cluster)) {
      ++cluster;  // another file's cluster: the deleted one went round it
      continue;
    }
    runs->AddCluster(cluster);
    if (++taken >= wanted) break;
    if (guessing) {
      ++cluster;
      continue;
    }
    const uint32_t next = volume.GetFatEntry(cluster);
    if (next == kClusterEnd || next == kClusterBad) break;
    if (next == kClusterFree && deleted) {
      // Some systems clear a deleted file's chain. What it most likely
      // took next are the following clusters nobody uses now.
      guessing = true;
      ++cluster;
      continue;
    }
    cluster = next;
  }
  if (taken == 0) return nullptr;
  return runs;
}

CFileSystemNode* BuildExfatTree(IStorageDev* device, IDIRBuildCallback* callback) {
  using namespace exfat;
  CFileSystemNode* root = nullptr;
  if (device != nullptr) {
    try {
      CExfatVolume volume(*device);
      int subfolders = 0;
      const int rc = volume.Mount(&subfolders);
      if (rc != kOk) {
        LogTextA(LOG_INFO, "exFAT: the volume could not be mounted (%d)", rc);
      } else {
        if (callback != nullptr) callback->SetStepTotal(callback->GetStepTotal() + subfolders);
        if (WalkTree(volume, callback) && SweepFreeClusters(volume, callback)) {
          auto props = std::make_unique<CExfatFileProperties>();
          props->SetName(u"1 exFAT");
          props->SetAttributes(ATTR_DIRECTORY);
          props->SetFirstCluster(kNoCluster);
          props->SetParentCluster(kNoCluster);
          auto node = std::make_unique<CFileSystemNode>(props.get());
          props.release();
          root = node.release();
          const BootSector& boot = volume.Boot();
          root->SetFileSystemType(FS_EXFAT);
          root->SetLocation(boot.HeapByteOffset() / kSectorSize, static_cast<int>(boot.ClusterBytes() / kSectorSize));
          root->SetDisplayName(volume.Label());
          BuildFoundTree(volume, root);
        }
      }
    } catch (const std::exception&) {
      LogTextA(LOG_INFO, "exFAT: out of memory while building the tree");
      DeleteTree(root);
      root = nullptr;
    }
  }
  if (callback != nullptr) callback->Finish();
  return root;
}

}  // namespace exfat
