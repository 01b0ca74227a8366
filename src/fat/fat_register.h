// What the FAT module offers the rest of the program, as one descriptor.
#pragma once

#include <cstdint>

#include "model/file_system_registry.h"
#include "storage/fs_probe.h"

namespace fat {

// Recognition (order 20), the deep-scan scanner and the existing-volume
// reader of FAT12/16/32 volumes.
extern const FileSystemDescriptor kFatFileSystem;

// Recognises a FAT12/16/32 boot sector at `sector` of `device`: type, size
// in sectors and the label of the root directory's volume-label entry.
ProbeResult ProbeFatFileSystem(IStorageDev& device, uint64_t sector, FileSystemProbe& out);

}  // namespace fat
