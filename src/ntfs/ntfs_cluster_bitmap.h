// The live $Bitmap of a volume (which clusters the file system uses now) and
// the condition of a deleted file measured against it: whether its clusters
// still hold its data, or later files took some or all of them.
#pragma once

#include <cstdint>
#include <vector>

#include "model/data_run_list.h"
#include "model/file_properties.h"
#include "ntfs/ntfs_tree.h"
#include "storage/storage_dev.h"

namespace ntfs {

// The bitmap is held whole; beyond this (a 4 TiB volume of 4 KiB clusters)
// the deleted files keep an unknown condition.
inline constexpr uint64_t kMaxBitmapBytes = uint64_t{128} << 20;

class CNTFSClusterBitmap {
 public:
  // Reads $Bitmap (record 6) through the MFT's runs: its clusters up to
  // `clusterCount` bits. False when the record or its data cannot be read,
  // is not $Bitmap, or would exceed kMaxBitmapBytes.
  bool Load(IStorageDev* device, uint64_t partitionStart, uint32_t sectorsPerCluster, const CNTFSMftInfo& mft,
            uint64_t clusterCount);
  // For tests: the bitmap's bytes as stored (bit i of byte j is cluster 8j+i).
  void Assign(const std::vector<uint8_t>& bytes, uint64_t clusterCount);

  bool Loaded() const { return clusters_ > 0; }
  uint64_t Clusters() const { return clusters_; }
  // How many clusters of [first, first + count) are in use; clusters past
  // the volume count as in use (they cannot hold the file's data). A few
  // dozen word reads, whatever the count.
  uint64_t CountUsed(uint64_t first, uint64_t count) const;

 private:
  // Set bits before cluster `n` (n <= clusters_).
  uint64_t Rank(uint64_t n) const;
  void BuildCounts();

  std::vector<uint64_t> words_;
  std::vector<uint64_t> blockCounts_;  // set bits before each block of kBlockWords words
  uint64_t clusters_ = 0;
};

// The condition of a deleted file of `size` bytes with the given data (null:
// no $DATA at all) against the bitmap: kIntact when none of the clusters that
// hold its bytes is in use now, kOverwritten when all are, kPartlyOverwritten
// in between; resident data is intact (the record is the deleted file's own
// as long as it is read as such); kNoData for a size without any run; an
// empty file and one of holes only are intact (there is nothing to lose).
FileCondition ConditionOf(const IDataRunList* runs, uint64_t size, uint64_t clusterBytes,
                          const CNTFSClusterBitmap& bitmap);

}  // namespace ntfs
