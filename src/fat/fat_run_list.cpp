#include "fat/fat_run_list.h"

#include "fat/fat_table.h"

namespace fat {

namespace {

uint32_t EntryOf(const ClusterRunContext& ctx, uint32_t cluster) {
  return ctx.table != nullptr ? ctx.table->GetEntry(cluster) : 0;
}

// Clusters the partition can hold (the data area is smaller, which only makes
// this a looser bound).
uint64_t ClusterBound(const ClusterRunContext& ctx) {
  const uint64_t spc = ctx.sectorsPerCluster == 0 ? 1 : ctx.sectorsPerCluster;
  return ctx.totalSectors / spc + 2;
}

bool RunFits(const ClusterRunContext& ctx, const DataRun& run) {
  // Both are far below 2^63 for any real volume; a run built from hostile
  // numbers is refused before the product can wrap.
  const uint64_t end = static_cast<uint64_t>(run.start) + run.length;
  if (end < run.length || end > (UINT64_MAX / 256)) return false;
  return end * ctx.sectorsPerCluster <= ctx.totalSectors;
}

std::unique_ptr<CFATDataRunList> LiveRuns(const ClusterRunContext& ctx, uint32_t first, uint64_t size) {
  const uint64_t cb = uint64_t{ctx.sectorsPerCluster} * 512;
  auto list = std::make_unique<CFATDataRunList>();
  DataRun run{static_cast<int64_t>(first) - 2, 1};
  uint64_t accumulated = 0;
  uint32_t cur = first;
  // A sound chain has at most as many links as the volume has clusters; a
  // looping one is treated as ending there.
  const uint64_t bound = ClusterBound(ctx);
  for (uint64_t steps = 0;; ++steps) {
    const uint32_t next = EntryOf(ctx, cur);
    if (!IsNextCluster(next) || steps >= bound) {
      run.length = (size - accumulated + cb - 1) / cb;
      if (!RunFits(ctx, run)) return nullptr;
      list->AddRunMerged(run);
      break;
    }
    if (next == cur + 1) {
      ++run.length;
    } else {
      if (!RunFits(ctx, run)) return nullptr;
      list->AddRunMerged(run);
      accumulated += run.length * cb;
      if (accumulated >= size) break;
      run = DataRun{static_cast<int64_t>(next) - 2, 1};
    }
    cur = next;
  }
  if (ctx.usedClusters != nullptr) {
    std::vector<bool>& used = *ctx.usedClusters;
    for (const DataRun& r : list->Runs()) {
      const uint64_t start = static_cast<uint64_t>(r.start);
      for (uint64_t j = 0; j < r.length && start + j < used.size(); ++j) used[start + j] = true;
    }
  }
  return list;
}

// A deleted file's chain is gone (its FAT entries are free): take the
// clusters that follow the first one, passing over those that end another
// file's chain, until the size is covered.
std::unique_ptr<CFATDataRunList> GuessDeletedClusters(const ClusterRunContext& ctx, uint32_t first, uint64_t size) {
  if (first < 2) return nullptr;
  const uint64_t cb = uint64_t{ctx.sectorsPerCluster} * 512;
  auto list = std::make_unique<CFATDataRunList>();
  uint64_t taken = 0;
  for (uint64_t c = first; taken < size && c <= 0xFFFFFFFFull && (c - 2) * ctx.sectorsPerCluster < ctx.totalSectors;
       ++c) {
    if (EntryOf(ctx, static_cast<uint32_t>(c)) == kFatAllOnes) continue;
    list->AddRunMerged({static_cast<int64_t>(c) - 2, 1});
    taken += cb;
  }
  if (list->GetRunCount() == 0) return nullptr;
  return list;
}

}  // namespace

std::unique_ptr<CFATDataRunList> BuildClusterRuns(const ClusterRunContext& ctx, uint32_t first_cluster, uint64_t size,
                                                  bool deleted) {
  if (ctx.sectorsPerCluster == 0) return nullptr;
  if (deleted) return GuessDeletedClusters(ctx, first_cluster, size);
  // A live file without a first cluster holds no data (and cluster 1 is no
  // data cluster at all).
  if (first_cluster < 2) return nullptr;
  return LiveRuns(ctx, first_cluster, size);
}

FileCondition ConditionOfClusters(const IFATTable& table, const CFATDataRunList* runs) {
  if (runs == nullptr) return FileCondition::kUnknown;
  uint64_t used = 0, total = 0;
  for (const DataRun& r : runs->Runs()) {
    if (r.start < 0) continue;
    for (uint64_t j = 0; j < r.length; ++j) {
      const uint64_t cluster = static_cast<uint64_t>(r.start) + 2 + j;
      if (cluster > 0xFFFFFFFFull) break;
      ++total;
      if (table.GetEntry(static_cast<uint32_t>(cluster)) != 0) ++used;
    }
  }
  if (total == 0) return FileCondition::kUnknown;
  if (used == 0) return FileCondition::kIntact;
  return used == total ? FileCondition::kOverwritten : FileCondition::kPartlyOverwritten;
}

}  // namespace fat
