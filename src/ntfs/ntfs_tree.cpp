/*
 * Builds a folder tree from the FILE record infos of one MFT instance. BuildInstanceTree sorts
 * record indices by parent number, then walks breadth-first from the root folder (record 5). Each
 * record whose parent matches a queued folder's number gets a node under that folder, and
 * subfolders are queued by their own numbers. Records never reached go to ArrangeOrphans, which
 * lets orphan folders adopt the records that name them and collects the rest under a "LostFiles"
 * node. Each node takes over its info's properties through release(). A null callback is replaced
 * by a silent one, and a -1 from the callback cancels the build.
 */
#include "ntfs/ntfs_tree.h"

#include <algorithm>
#include <deque>
#include <map>

#include "model/callbacks.h"
#include "model/silent_callbacks.h"
#include "ntfs/ntfs_attribute.h"
#include "ntfs/ntfs_metafiles.h"

namespace ntfs {

namespace {

// Stands in for a null callback, so the code below never has to test the callback pointer.
CSilentBuildCallback g_silent;

IDIRBuildCallback* OrSilent(IDIRBuildCallback* callback) { return callback ? callback : &g_silent; }

// A node that owns nothing yet: its record is handed over from the info.
CFileNode* NodeFor(CCommonFileRecordInfo& info) { return new CFileNode(info.properties.release(), nullptr); }

// Walks up the parent chain from node. Adoption uses it to refuse a link that would make a folder
// its own ancestor.
bool IsAncestorOrSelf(const CFileNode* candidate, const CFileNode* node) {
  for (const CFileNode* n = node; n != nullptr; n = n->Parent())
    if (n == candidate) return true;
  return false;
}

}  // namespace

CNTFSMftInstance::CNTFSMftInstance(const CNTFSMftInfo* mft) : info(mft) {
  // The folder's record is a made-up folder; it never reaches a user, its
  // children are moved under the partition root.
  folder.reset(new CFileNode(MakeRootProperties(0).release(), nullptr));
}

// The second $FILE_NAME's parent wins over the first, and parents below 5 are rejected. Example:
// n0 names parent 5 and n1 names parent 3, so the result is 5.
int64_t ParentFromNames(std::span<const uint8_t> record) {
  auto n0 = FindAttribute(record, AT_FILE_NAME, 0);
  auto n1 = FindAttribute(record, AT_FILE_NAME, 1);
  if (n1 && n1->FnParentRecord() >= 5) return static_cast<int64_t>(n1->FnParentRecord());
  if (n0 && n0->FnParentRecord() >= 5) return static_cast<int64_t>(n0->FnParentRecord());
  return -1;
}

// Maps an absolute sector to an MFT record number through the MFT's run list. Example:
// partitionStart 2048, 8 sectors per cluster and sector 2850 give rel 802, which is LCN 100 plus
// sector 2; if that LCN is VCN 10, position is 82 and the record is 41. An odd position is the
// second half of a record and gives -1.
int64_t RecordNumberFromSector(uint64_t sector, uint64_t partitionStart, uint32_t sectorsPerCluster,
                               const CNTFSRunList& mftRuns) {
  if (sectorsPerCluster == 0 || sector < partitionStart) return -1;
  const uint64_t rel = sector - partitionStart;
  const int64_t vcn = mftRuns.VcnOfLcn(static_cast<int64_t>(rel / sectorsPerCluster));
  if (vcn < 0) return -1;
  const uint64_t position = static_cast<uint64_t>(vcn) * sectorsPerCluster + rel % sectorsPerCluster;
  if (position % kRecordSectors != 0) return -1;
  return static_cast<int64_t>(position / kRecordSectors);
}

bool BuildInstanceTree(CNTFSMftInstance& instance, uint64_t partitionStart, uint32_t sectorsPerCluster,
                       IDIRBuildCallback* callback) {
  callback = OrSilent(callback);
  auto& records = instance.records;
  // Record indices by parent number; equal keys keep the records' order.
  // Indices alone (the parent is looked up) keep this at a word a record
  // while the whole tree is being built.
  auto parentOf = [&records](size_t i) { return records[i].parent; };
  std::vector<size_t> byParent(records.size());
  for (size_t i = 0; i < records.size(); ++i) byParent[i] = i;
  std::stable_sort(byParent.begin(), byParent.end(), [&](size_t a, size_t b) { return parentOf(a) < parentOf(b); });
  // The same folder number can be queued twice, so without this flag a record could be attached
  // under two folders.
  std::vector<bool> placed(records.size(), false);

  bool cancelled = false;
  struct Pending {
    CFileNode* node;
    int64_t key;
  };
  std::deque<Pending> queue;
  // Starts at the instance's made-up folder under key 5, so children of the volume root attach
  // directly to it.
  queue.push_back({instance.folder.get(), static_cast<int64_t>(kRootFolderRecord)});
  while (!queue.empty() && !cancelled) {
    Pending folder = queue.front();
    queue.pop_front();
    auto it = std::lower_bound(byParent.begin(), byParent.end(), folder.key,
                               [&](size_t e, int64_t key) { return parentOf(e) < key; });
    for (; it != byParent.end() && parentOf(*it) == folder.key; ++it) {
      const size_t i = *it;
      if (placed[i]) continue;
      placed[i] = true;
      CCommonFileRecordInfo& info = records[i];
      CFileNode* node = NodeFor(info);
      folder.node->AddChild(node);
      if (info.isDirectory) {
        int64_t key = info.recordNumber;
        if (key < 0 && instance.info != nullptr)
          key = RecordNumberFromSector(info.sector, partitionStart, sectorsPerCluster, instance.info->runs);
        // A folder whose number is unknown cannot have children placed by
        // number; it is not queued.
        if (key >= 0) queue.push_back({node, key});
      }
      // A cancel stops the inner loop, and the outer loop's condition then ends the walk.
      if (callback->StepForward(1) == -1 || callback->Poll() == -1) {
        cancelled = true;
        break;
      }
    }
    // Polls once per folder, so a cancel is also seen while folders without children are being
    // dequeued.
    if (!cancelled && callback->Poll() == -1) cancelled = true;
  }

  // Records left over after a cancel still go to ArrangeOrphans, so every record ends up with a
  // node somewhere in the tree.
  std::vector<CCommonFileRecordInfo> rest;
  for (size_t i = 0; i < records.size(); ++i)
    if (!placed[i]) rest.push_back(std::move(records[i]));
  records.clear();
  const bool arranged = ArrangeOrphans(rest, instance.folder.get(), callback);
  return !cancelled && arranged;
}

bool ArrangeOrphans(std::vector<CCommonFileRecordInfo>& records, CFileNode* under, IDIRBuildCallback* callback) {
  callback = OrSilent(callback);
  if (records.empty()) return true;
  struct Orphan {
    CFileNode* node;
    int64_t parent;
    int64_t number;
    bool isDirectory;
  };
  std::vector<Orphan> orphans;
  orphans.reserve(records.size());
  // Nodes for all orphans are made first, so adoption can link any pair of them.
  for (auto& r : records) orphans.push_back({NodeFor(r), r.parent, r.recordNumber, r.isDirectory});
  records.clear();

  std::vector<std::pair<int64_t, size_t>> byParent;
  for (size_t i = 0; i < orphans.size(); ++i) byParent.emplace_back(orphans[i].parent, i);
  std::stable_sort(byParent.begin(), byParent.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  // 1. Surviving folders adopt the records that name them.
  bool cancelled = false;
  for (size_t d = 0; d < orphans.size() && !cancelled; ++d) {
    const Orphan& dir = orphans[d];
    // Files, and folders numbered 24 or lower (including the unknown -1), never adopt.
    if (!dir.isDirectory || dir.number <= 24) continue;
    auto it = std::lower_bound(byParent.begin(), byParent.end(), dir.number,
                               [](const auto& e, int64_t key) { return e.first < key; });
    for (; it != byParent.end() && it->first == dir.number; ++it) {
      CFileNode* child = orphans[it->second].node;
      // A child that is already placed, or that is the folder itself or one of its ancestors, is
      // skipped, which keeps the tree free of cycles.
      if (child->Parent() != nullptr || child == dir.node || IsAncestorOrSelf(child, dir.node)) continue;
      dir.node->AddChild(child);
    }
    if (callback->StepForward(1) == -1) cancelled = true;
  }

  // 2./3. What is still without a parent goes to "LostFiles".
  bool any = false;
  for (const auto& o : orphans)
    if (o.node->Parent() == nullptr) any = true;
  if (any) {
    CFileNode* lost = new CFileNode(MakeLostFilesProperties(callback).release(), nullptr);
    int groups = 0;
    CFileNode* group = nullptr;
    int64_t groupParent = 0;
    // Because byParent is sorted, files with the same parent come one after another and share a
    // group. Example: parents 7, 7, 9 give groups 1 and 2. Folders go straight under LostFiles.
    for (const auto& [parent, i] : byParent) {
      const Orphan& o = orphans[i];
      if (o.node->Parent() != nullptr) continue;
      if (o.isDirectory) {
        lost->AddChild(o.node);
        continue;
      }
      if (group == nullptr || groupParent != parent) {
        group = new CFileNode(MakeDirGroupProperties(++groups).release(), nullptr);
        lost->AddChild(group);
        groupParent = parent;
      }
      group->AddChild(o.node);
    }
    under->AddChild(lost);
  }
  return !cancelled;
}

}  // namespace ntfs
