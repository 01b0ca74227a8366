// How a FAT file's cluster chain becomes runs (CFATDataRunList, in the model).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/data_run_list.h"
#include "model/file_properties.h"

namespace fat {

class IFATTable;

// What a run-list build needs from the volume being read.
struct ClusterRunContext {
  uint32_t sectorsPerCluster = 1;
  uint64_t totalSectors = 0;                  // of the partition
  const IFATTable* table = nullptr;           // null reads every entry as 0
  std::vector<bool>* usedClusters = nullptr;  // live files mark their clusters (index cluster - 2); may be null
};

// The runs of a file that starts at `first_cluster` and holds `size` bytes.
//
// Live files follow the FAT chain; the last run is cut or lengthened to what
// the size needs, and the clusters are marked in the used-cluster bitmap.
// Deleted files have lost their chain: their clusters are guessed as the
// consecutive clusters from the first one, passing over clusters that end
// another file's chain. Null when no run could be made or a run would end
// past the partition. Every walk is bounded by the volume's cluster count,
// so a FAT that loops cannot hold it.
std::unique_ptr<CFATDataRunList> BuildClusterRuns(const ClusterRunContext& ctx, uint32_t first_cluster, uint64_t size,
                                                  bool deleted);

// How much of a deleted file's clusters (`runs`, as BuildClusterRuns gave
// them) the live FAT now gives to other files: kIntact when none is in use,
// kOverwritten when all are, kPartlyOverwritten between. One look-up per
// cluster, so bounded by the file's own size. kUnknown without runs.
FileCondition ConditionOfClusters(const IFATTable& table, const CFATDataRunList* runs);

}  // namespace fat
