// Files that only a folder's index still names: a deleted entry's bytes stay
// in the folder's INDX buffers, behind the live entries, long after its
// record went to another file. Shared by the existing-volume reader and the
// deep scan's tree, which both gather the folders while they read records.
#pragma once

#include <cstdint>
#include <vector>

#include "ntfs/ntfs_mapping_pairs.h"
#include "ntfs/ntfs_runs.h"
#include "ntfs/ntfs_tree.h"
#include "storage/storage_dev.h"

class IDIRBuildCallback;

namespace ntfs {

// A folder's index buffers: where they lie and how large each is.
struct CNTFSFolderIndex {
  int64_t number = -1;
  uint32_t bufferSize = 0;
  CNTFSRunList runs;  // of its $I30 $INDEX_ALLOCATION, by VCN
};

// Where a volume lies on its device and the size of its records.
struct CNTFSVolumePlace {
  IStorageDev* device = nullptr;
  uint64_t start = 0;
  uint64_t lastSector = 0;  // the last sector a read may reach
  uint32_t sectorsPerCluster = 0;
  uint64_t recordSectors = kRecordSectors;
};

// Appends the folder numbered `number` when its record set has $I30 buffers
// outside the record.
void CollectFolderIndex(CNTFSRecordSet& set, int64_t number, std::vector<CNTFSFolderIndex>& folders);

// Adds to the instance's records, under their folders, the files the folders'
// indexes name while no record holds the name any more: each a deleted file
// with the name, times and size of its index entry, no data
// (FileCondition::kNoData) and ENTRY_NO_RECORD. A name is taken as held when
// a record placed in the folder has it, or when the entry's reference leads
// to a record with that name among its names. Folders named so are left out:
// nothing is left for them to lead to. The sectors read over all folders are
// at most the volume's. False when the callback cancelled.
bool AddIndexOnlyNames(const CNTFSVolumePlace& place, CNTFSMftInstance& instance,
                       const std::vector<CNTFSFolderIndex>& folders, IDIRBuildCallback* callback);

}  // namespace ntfs
