// Recognising the file system whose boot sector lies at a given sector.
#pragma once

#include <cstdint>
#include <string>

#include "common/file_system_type.h"

#include "storage/storage_dev.h"

struct FileSystemProbe {
  FileSystemType fileSystemType = FS_UNKNOWN;
  uint64_t sizeSectors = 0;
  uint32_t sectorsPerCluster = 0;  // filled for NTFS only
  std::u16string label;            // at most 128 units
  // What a user should know before trusting what is read. Both are filled
  // only with kFound.
  // The main boot region failed its checks and the volume is read from its
  // backup (exFAT).
  bool backupBootRegion = false;
  // The name of another file system whose superblock the volume also holds
  // ("ext2/3/4"), or null. Formatting with such a file system leaves the
  // first sectors as they were, so an old boot sector can stand in front of
  // a newer file system (or a new one in front of an older superblock).
  const char* otherSuperblock = nullptr;
};

// What a recognition test answers. A sector that cannot be read says
// nothing about what is written there, so it is kept apart from a sector
// that was read and is not the file system's: the volume list shows the one
// as "cannot read" and the other as unknown.
enum class ProbeResult {
  kFound,       // the boot sector is this file system's; `out` is filled in
  kNotThis,     // read, and not this file system
  kCannotRead,  // a sector the test needs could not be read
};

// One file system's test of the boot sector at `sector`.
using FileSystemProbeFn = ProbeResult (*)(IStorageDev& device, uint64_t sector, FileSystemProbe& out);

// Tests run in ascending order; the file-system modules register theirs
// (NTFS 10, FAT 20, exFAT 30). The encrypted-volume test (order 40) is built in.
void RegisterFileSystemProbe(int order, FileSystemProbeFn fn);

// Looks for the superblock of a file system that keeps the first sectors of
// its volume untouched (ext2/3/4, Btrfs) in the volume whose first sector
// is `sector`; its name, or null when there is none (or it cannot be read).
const char* OtherSuperblockAt(IStorageDev& device, uint64_t sector);

// Runs the tests in order and stops at the first that finds its file system,
// and then looks for another file system's superblock (OtherSuperblockAt).
// When none does, kCannotRead if any test could not read what it needed
// (one that could might have said "mine"), else kNotThis.
ProbeResult ProbeFileSystem(IStorageDev& device, uint64_t sector, FileSystemProbe& out);

// The BitLocker test: OEM field "-FVE-FS-" or "MSWIN4.1" followed by a zero byte.
ProbeResult ProbeBitLocker(IStorageDev& device, uint64_t sector, FileSystemProbe& out);
