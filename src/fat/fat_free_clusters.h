// The free-cluster sweep of an existing FAT volume: after the walk from the
// root, the free clusters that still hold folder entries (the clusters of
// deleted folders, or a deleted folder's later clusters that the walk could
// not reach) are read once, in one pass, and hung where they belong.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fat/fat_tree_builder.h"

namespace fat {

class CFATFreeClusterSweep : public CFATTreeBuilder {
 protected:
  using CFATTreeBuilder::CFATTreeBuilder;

  // Raises the allocation mark to the cluster the FAT32 FSInfo sector says
  // the driver allocated last; nothing for other types or a bad FSInfo.
  void NoteFsInfoHint(const uint8_t* boot, uint64_t start);
  // After the walk of a volume with deleted folders: the free clusters that
  // hold folder entries, read once in one pass, then the orphans linked.
  void ScanFreeClusters(bool include_live);

 private:
  void TakeFreeCluster(uint32_t cluster, std::span<const uint8_t> data, bool include_live);
  CFileNode* FolderContinuedAt(uint32_t cluster, std::vector<uint8_t>* carry);
};

}  // namespace fat
