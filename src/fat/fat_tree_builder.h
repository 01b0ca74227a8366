// The core every FAT tree build shares: the volume's layout, the reading of
// folders (cluster chains, entries, the map of folders by first cluster),
// the made-up folders and the tidying of a finished tree. The existing-volume
// walk (fat_tree.cpp) with its free-cluster sweep (fat_free_clusters.*) and
// the build of a whole-disk candidate (fat_candidate_tree.cpp) stand on it.
// Only the FAT module includes this header.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "fat/fat_partition_info.h"
#include "fat/fat_properties.h"
#include "fat/fat_table.h"
#include "fat/fat_tree.h"
#include "model/callbacks.h"
#include "model/file_node.h"
#include "storage/storage_dev.h"

class ISignatureResults;

namespace fat {

class CFATDirEntry;

inline constexpr uint32_t kLastChainValue = 0x0FFFFFF8;
inline constexpr size_t kMaxCarriedTail = 1024;  // a long name split between chunks is carried over
inline constexpr int kTextBuildingFiles = 1604;

inline CFATFileProperties* Props(const CFileNode* node) {
  return node == nullptr ? nullptr : static_cast<CFATFileProperties*>(node->GetProperties());
}

inline bool IsAncestorOrSelf(const CFileNode* candidate, const CFileNode* node) {
  for (const CFileNode* p = node; p != nullptr; p = p->Parent())
    if (p == candidate) return true;
  return false;
}

inline CFileNode* NewNode(std::unique_ptr<CFATFileProperties> props) { return new CFileNode(props.release()); }

inline std::vector<CFileNode*> ChildrenOf(const CFileNode* folder) {
  std::vector<CFileNode*> out;
  for (CFileNode* c = folder->FirstChild(); c != nullptr; c = c->NextSibling()) out.push_back(c);
  return out;
}

// What a sector just before a FAT12/16 data start says about the root
// folder there: entries (each passing the scanner's strict test, at least
// one of them a short entry, no "." or ".." since the root has none), unused
// (all zero, the root's tail) or anything else.
enum class RootSectorKind { kEntries, kUnused, kOther };

RootSectorKind ClassifyRootSector(std::span<const uint8_t> sector);

class CFATTreeBuilder {
 public:
  CFATTreeBuilder(const CFATTreeBuilder&) = delete;
  CFATTreeBuilder& operator=(const CFATTreeBuilder&) = delete;

 protected:
  CFATTreeBuilder(IDIRBuildCallback* callback, IStorageDev* device) : callback_(callback), device_(device) {}
  ~CFATTreeBuilder() { DiscardAll(); }

  // Progress; every call answers true once the user has cancelled.
  bool Begin(int text_id, int64_t total) { return callback_->BeginStep(callback_->LoadText(text_id), total) == -1; }
  bool Step(int64_t n) { return callback_->StepForward(n) == -1; }
  bool Position(int64_t p) { return callback_->SetPosition(p) == -1; }
  bool FinishPhase() { return callback_->Finish() == -1; }
  bool UserCancelled() { return callback_->IsCancelled() != 0 || callback_->Poll() == -1; }

  void PrepareUsedClusters();
  uint64_t DataClusters() const;
  uint32_t Entry(uint32_t cluster) const { return table_ ? table_->GetEntry(cluster) : 0; }

  CFileSystemNode* MakeRootNode(int index);
  std::unique_ptr<CFATFileProperties> MakePlaceholderFolder(uint32_t first, uint32_t parent);
  std::unique_ptr<CFATFileProperties> MakeLostFolder();

  bool ReadRootDirectory(bool include_live);
  bool ReadDirectoryChain(CFileNode* folder, uint32_t first, bool as_root, bool include_live);
  uint32_t ContinueLostChain(uint32_t last);
  int64_t ParseDirectoryEntries(std::span<const uint8_t> buffer, CFileNode* folder, bool stop_at_invalid,
                                bool include_live);
  bool AddEntry(std::span<const uint8_t> run, const CFATDirEntry& entry, bool folder_deleted, uint32_t folder_cluster,
                bool stop_mode, CFileNode* folder);
  // Hangs every folder of the map that has no parent yet under its parent,
  // or under LOST DIR when the parent is unknown.
  void LinkOrphans();
  CFileNode* LostFolder();
  // Raises the highest cluster the volume shows it has allocated, by an
  // entry's clusters (taken as contiguous) or a cluster read as a folder's.
  void NoteAllocated(uint32_t first, uint64_t size);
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

}  // namespace fat
