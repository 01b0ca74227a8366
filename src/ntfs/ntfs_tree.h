// Turning collected FILE records into a folder tree: the record infos, the
// MFT instance they belong to, the breadth-first placement from the root
// folder (record 5) and the rules for records whose parent is never reached.
// Shared by the whole-volume scan and the existing-volume reader.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/file_node.h"
#include "ntfs/ntfs_file_record.h"
#include "ntfs/ntfs_mapping_pairs.h"
#include "ntfs/ntfs_properties.h"

class IDIRBuildCallback;

namespace ntfs {

// One FILE record taken into a tree.
struct CCommonFileRecordInfo {
  bool isDirectory = false;
  uint64_t sector = 0;  // device sector of the record
  int64_t parent = -1;  // parent record number, -1 unknown
  std::unique_ptr<CNTFSFileProperties> properties;
  int64_t recordNumber = -1;  // -1 unknown
};

// A master file table met on the device: its record's sector and its $DATA
// runs.
struct CNTFSMftInfo {
  uint64_t sector = 0;
  CNTFSRunList runs;
  uint64_t recordSectors = kRecordSectors;
  uint32_t sectorsPerCluster = 0;
};

// The records of one master file table and the folder node that collects
// their tree (its record is a made-up folder).
struct CNTFSMftInstance {
  explicit CNTFSMftInstance(const CNTFSMftInfo* mft);
  const CNTFSMftInfo* info;
  std::vector<CCommonFileRecordInfo> records;
  FileTreePtr<CFileNode> folder;
};

// The parent number the record's names give: the second $FILE_NAME's when it
// is 5 or more, else the first's when it is 5 or more, else -1.
int64_t ParentFromNames(std::span<const uint8_t> record);

// The record number of the record at `sector` worked out from its position
// in the MFT's runs, or -1 when the position is not a record boundary.
int64_t RecordNumberFromSector(uint64_t sector, uint64_t partitionStart, uint32_t sectorsPerCluster,
                               const CNTFSRunList& mftRuns);

// Places the instance's records below its folder node breadth first from
// the root folder; the records never reached are arranged by ArrangeOrphans
// and their "LostFiles" folder goes under the folder node. Every record ends
// in the tree (or is freed). False when the callback cancelled.
bool BuildInstanceTree(CNTFSMftInstance& instance, uint64_t partitionStart, uint32_t sectorsPerCluster,
                       IDIRBuildCallback* callback);

// Arranges records whose parent was never reached: surviving folders (record
// number above 24) adopt the records naming them; what is left goes into a
// "LostFiles" folder (folders directly, files in one "#Dir%d" group per
// parent number) under `under`. Consumes the records. False when the
// callback cancelled (the records are still all placed or freed).
bool ArrangeOrphans(std::vector<CCommonFileRecordInfo>& records, CFileNode* under, IDIRBuildCallback* callback);

}  // namespace ntfs
