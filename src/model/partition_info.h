// Partitions that the scanners recognised during a pass, and the question
// the signature results ask of a built tree.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/file_system_type.h"

// GetKind codes.
inline constexpr int PARTITION_KIND_NTFS = 0;
inline constexpr int PARTITION_KIND_FAT = 1;
inline constexpr int PARTITION_KIND_OTHER = 3;

// One candidate partition. Scanners derive their own records; the counts
// feed the candidate ranking.
class CSearchedPartitionInfo {
 public:
  CSearchedPartitionInfo() = default;
  virtual ~CSearchedPartitionInfo() = default;
  CSearchedPartitionInfo(const CSearchedPartitionInfo&) = default;
  CSearchedPartitionInfo& operator=(const CSearchedPartitionInfo&) = default;

  virtual int GetKind() const { return PARTITION_KIND_OTHER; }

  FileSystemType fileSystemType = FS_UNKNOWN;
  uint32_t sectorsPerCluster = 0;
  uint64_t dataStartSector = 0;
  uint64_t partitionStartSector = 0;  // where the boot sector is or would be
  uint64_t filesMatchCount = 0;
  uint64_t folderMatchVotes = 0;
  int scannerValue = 0;  // the scanner's own use
  uint64_t totalSectors = 0;
  uint64_t structureScore = 1;
  double rank = 0.0;
};

// The candidates of one pass; the list owns them.
using PartitionInfoList = std::vector<std::unique_ptr<CSearchedPartitionInfo>>;

// Does an absolute device sector lie in a cluster that a file of the built
// tree uses? Deleted only through the implementation's own type.
class IIsClusterUsed {
 public:
  virtual bool IsClusterUsed(uint64_t sector) = 0;

 protected:
  ~IIsClusterUsed() = default;
};
