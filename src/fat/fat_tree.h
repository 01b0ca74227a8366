// Turning a FAT volume into the tree of found files and folders.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "fat/fat_partition_info.h"
#include "model/callbacks.h"
#include "model/file_node.h"
#include "storage/storage_dev.h"

class ISignatureResults;

namespace fat {

// A sector the whole-disk scan took for directory data. Both clusters are
// 0xFFFFFFFF for a sector that is not a folder's first sector.
struct DirSectorRecord {
  uint64_t sector = 0;
  uint32_t dotCluster = 0xFFFFFFFF;
  uint32_t dotDotCluster = 0xFFFFFFFF;
};
using DirSectorMap = std::map<uint64_t, DirSectorRecord>;

// Reads an existing FAT volume from its root: the boot sector at
// `partition.partitionStartSector` of `device` (or, when the flags allow,
// the FAT32 backup six sectors on) gives the layout, the FAT copies the
// flags allow give the chains, and every folder is walked breadth first.
// With `include_live_files` off, live files outside deleted folders are left
// out (folders always stay, so that deleted files keep their paths).
// The type lists narrow the files by their type codes, which the catalogue
// of `results` gives (null lists or results: no narrowing).
//
// Runs synchronously on the calling thread; progress and cancellation go
// through `callback` (may be null). Returns the root, a CFileSystemNode
// named "1 FAT16" etc. whose display name is the volume label, located at
// the data start with the volume's sectors per cluster. Null when no
// acceptable boot sector was found or the user cancelled. The caller owns
// the tree and frees it with DeleteTree.
CFileSystemNode* ScanExistingPartition(IDIRBuildCallback* callback, const CFATSearchedPartitionInfo& partition,
                                       IStorageDev* device, bool include_live_files,
                                       const std::vector<int>* include_types = nullptr,
                                       const std::vector<int>* exclude_types = nullptr,
                                       const ISignatureResults* results = nullptr);

// The deleted-file scan of an existing FAT volume: `volume` is the volume's
// own device (its sector 0 is the boot sector) and `fat_type` its type from
// the listing (FAT12, FAT16 or FAT32). Live files are left out; the FAT copies follow
// the default scan options. Same result and ownership as ScanExistingPartition;
// the deleted-state filter and the pruning of empty files are the caller's.
CFileSystemNode* ScanExistingFatVolume(IStorageDev* volume, FileSystemType fat_type, IDIRBuildCallback* callback);

// Builds the tree of a candidate found by the whole-disk scan: its root
// directory (where the boot sector put it or, without one, the directory
// sectors right before the data start on FAT12/16, the cluster listing the
// folders whose ".." is 0 on FAT32), every folder whose first
// sector the scan recorded, orphans under their parents or "LOST DIR",
// directory sectors nobody reached, and the signature branch. Null when
// the user cancelled.
CFileSystemNode* BuildCandidateTree(IDIRBuildCallback* callback, const DirSectorMap& dir_sectors,
                                    const CFATSearchedPartitionInfo& candidate, ISignatureResults* results,
                                    IStorageDev* device, int index, const std::vector<int>* include_types = nullptr,
                                    const std::vector<int>* exclude_types = nullptr);

// A deleted FAT32 entry often keeps only the low 16 bits of its first
// cluster. For every file of the tree, signature hits of the same type that
// start a whole multiple of 65536 sectors away from where the file is
// thought to start are added beside it as "name#2.ext" alternatives.
void AddFat32Alternatives(CFileSystemNode* root, ISignatureResults* results,
                          const CFATSearchedPartitionInfo& candidate);

// Made-up folders get "DIR%d" names from one counter that runs for the
// whole process.
int NextPlaceholderNumber();

}  // namespace fat
