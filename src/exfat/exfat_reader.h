// The deleted-file reader of an existing exFAT volume.
//
// The volume is not scanned sector by sector: its folder tree is walked from
// the root, and what is kept is every deleted file, every deleted folder,
// and the live folders that lead to them. Files and folders come out as
// CExfatFileProperties records whose runs count clusters from 2 as FAT's do,
// so browsing and saving treat them like FAT results. Nothing is ever
// written to the device.
#pragma once

#include <cstdint>
#include <memory>

#include "model/data_run_list.h"

class CFileSystemNode;
class IDIRBuildCallback;
class IStorageDev;

namespace exfat {

class CExfatVolume;

// Reads the exFAT volume whose boot sector is sector 0 of `device` (for a
// partition, a CVolumeDev window starting at its first sector).
//
// Returns the volume's root: a CFileSystemNode of type 8 (exFAT) named
// "1 exFAT", whose display name is the volume label and whose location is the
// first sector of the cluster heap and the sectors per cluster (in 512-byte
// sectors), so the run
// lists below it (cluster - 2, length) turn into device sectors. Below it, in
// on-disk order, the kept entries as CFileNode objects with
// CExfatFileProperties (deleted ones have state ENTRY_DELETED; files with
// data carry a CFATDataRunList). The caller owns the tree and frees it with
// DeleteTree.
//
// `callback` may be null. The walk adds the number of folders it finds to
// SetStepTotal, steps forward by one per folder read, and polls IsCancelled
// between entries; a cancellation (IsCancelled non-zero or StepForward
// answering -1) ends the walk and the build returns null. Finish is called
// once at the end, whatever the outcome.
//
// After the walk, the clusters the allocation bitmap marks free are looked
// through once for the entry sets of deleted folders whose clusters the
// walk could not follow (see CExfatVolume::SweepFreeClusters); this adds
// one step per read to the total and is cancelled the same way. What finds
// no folder goes into a folder "LOST DIR" (the callback's text 1608) at the
// end of the root.
//
// A deleted file's record tells its condition from the allocation bitmap
// as the volume stands: intact when none of the clusters its runs name is
// in use now, overwritten when all are, partly overwritten in between, and
// "no data" (with no runs at all) when it has a size but its first cluster
// is 0, outside the heap or off the device. Empty files are intact.
//
// The volume is read by its main boot region, or by the backup region when
// the main one fails its checks (see ChooseBootRegion). Null when the volume
// cannot be mounted: not exFAT, more than one FAT, neither boot region
// passing, an unreadable root, or no memory.
CFileSystemNode* BuildExfatTree(IStorageDev* device, IDIRBuildCallback* callback);

// The runs of a file of `volume` that starts at `first_cluster` and holds
// `size` bytes: one cluster at a time from the first, the next being the
// following cluster for contiguous data or the FAT entry otherwise, until the
// size is covered, the chain ends, or the next cluster is outside the heap or
// the device. When the FAT entry of a deleted file's cluster reads free (its
// chain was cleared on delete), the rest is taken from the following
// clusters that the allocation bitmap does not mark in use. Null when no
// cluster lies there.
std::unique_ptr<CFATDataRunList> BuildRuns(CExfatVolume& volume, uint32_t first_cluster, uint64_t size, bool contiguous,
                                           bool deleted);

}  // namespace exfat
