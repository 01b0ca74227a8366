// Reading the files of an existing NTFS volume: the boot sector leads to the
// master file table (through its first record, or the mirror copy), every
// record it covers is read, and the folder tree is built with the same
// record and tree rules as the whole-volume scan. Deleted records are
// included; records whose folder is never reached go under "LostFiles".
#pragma once

#include <cstdint>

#include "model/file_node.h"
#include "ntfs/ntfs_boot_sector.h"
#include "ntfs/ntfs_tree.h"
#include "storage/storage_dev.h"

class IDIRBuildCallback;

namespace ntfs {

// Reads the NTFS volume whose boot sector is sector 0 of `device` (a volume
// or partition device, or an image of one).
//
// Returns the root of the tree: a CFileSystemNode named "1 NTFS" (display
// name = the volume label when there is one), located at sector 0 with the
// volume's sectors per cluster, file-system type 3. Below it the root
// folder's contents, deleted records included (state ENTRY_DELETED), the
// names that only a folder's index still holds (AddIndexOnlyNames: deleted,
// no data, ENTRY_NO_RECORD), and a "LostFiles" folder for records whose
// parent was never reached. The caller
// owns the tree and frees it with DeleteTree (nodes and records together).
//
// Null when sector 0 is not an NTFS boot sector, when neither the $MFT
// record nor its mirror is usable, when no record was placed, or when the
// callback answered -1 (cancelled). Progress goes through `callback` (may be
// null): BeginStep "Reading NTFS meta information..." with the number of
// 128-sector pieces, SetPosition per piece, then BeginStep "Building NTFS
// directory tree..." with the record count and StepForward per node; -1 from
// any of them cancels. Runs on the calling thread (the core runs it beside
// the front end's pump).
CFileSystemNode* ReadExistingVolume(IStorageDev* device, IDIRBuildCallback* callback);

// Finds the master file table of the volume at `partitionStart` through the
// cluster the boot sector gives (then the mirror's). True with `mft` filled
// (record sector and $DATA runs, extension records followed).
bool LoadMft(IStorageDev* device, uint64_t partitionStart, const CNTFSBootSector& boot, CNTFSMftInfo& mft);

}  // namespace ntfs
