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
};

// One file system's test: true when the boot sector at `sector` is its own,
// with `out` filled in. A read failure counts as "not this file system".
using FileSystemProbeFn = bool (*)(IStorageDev& device, uint64_t sector, FileSystemProbe& out);

// Tests run in ascending order; the file-system modules register theirs
// (NTFS 10, FAT 20, exFAT 30). The encrypted-volume test (order 40) is built in.
void RegisterFileSystemProbe(int order, FileSystemProbeFn fn);

// Runs the tests in order and stops at the first that succeeds.
bool ProbeFileSystem(IStorageDev& device, uint64_t sector, FileSystemProbe& out);

// The BitLocker test: OEM field "-FVE-FS-" or "MSWIN4.1" followed by a zero byte.
bool ProbeBitLocker(IStorageDev& device, uint64_t sector, FileSystemProbe& out);
