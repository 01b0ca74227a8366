// Where a cluster lies on the device. Cluster numbers come from run lists
// and directory entries of a damaged disk and can hold any value, so the
// position is only given when it fits 64 bits.
#pragma once

#include <cstdint>

// The first device sector of `cluster`: `base` (the sector of cluster 0)
// plus cluster * sectorsPerCluster, into *sector; false when that overflows.
inline bool ClusterToSector(uint64_t base, uint64_t cluster, uint64_t sectorsPerCluster, uint64_t* sector) {
  return !__builtin_mul_overflow(cluster, sectorsPerCluster, sector) && !__builtin_add_overflow(*sector, base, sector);
}
