// What the NTFS module offers the rest of the program, as one descriptor.
#pragma once

#include <cstdint>

#include "model/file_system_registry.h"
#include "storage/fs_probe.h"

namespace ntfs {

// Recognition (order 10), the deep-scan scanner, the existing-volume reader
// and the readers of resident data and $EFS streams.
extern const FileSystemDescriptor kNtfsFileSystem;

// The recognition test: the boot sector at `sector` must pass the full
// boot-sector rules. Type NTFS, the 64-bit sector count, sectors per
// cluster, and the label from the $Volume record (empty when it cannot be
// read).
ProbeResult ProbeNtfs(IStorageDev& device, uint64_t sector, FileSystemProbe& out);

}  // namespace ntfs
