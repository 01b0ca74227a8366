// What the exFAT module offers the rest of the program, as one descriptor.
#pragma once

#include <cstdint>

#include "model/file_system_registry.h"
#include "storage/fs_probe.h"

namespace exfat {

// Recognition (order 30: after NTFS and FAT, before the encrypted-volume
// test) and the deleted-file reader of exFAT volumes. exFAT volumes are not
// looked for by the deep scan.
extern const FileSystemDescriptor kExfatFileSystem;

// The exFAT test itself: the volume whose boot sector is at `sector` of
// `device` is read through a window starting there. Type exFAT, the size in
// 512-byte sectors, and the label of the root folder's label entry (empty
// when there is none or it cannot be read).
ProbeResult ProbeExfat(IStorageDev& device, uint64_t sector, FileSystemProbe& out);

}  // namespace exfat
