// Recognising exFAT volumes in the drive listing.
#pragma once

#include <cstdint>

#include "storage/fs_probe.h"

// Adds the exFAT test to ProbeFileSystem (after NTFS and FAT, before the
// encrypted-volume test). Front ends and tests call it once at start-up;
// calling it again does nothing.
void RegisterExfatFileSystem();

// The exFAT test itself: the volume whose boot sector is at `sector` of
// `device` is read through a window starting there. Type 8, the size in
// 512-byte sectors, and the label of the root folder's label entry (empty
// when there is none or it cannot be read).
bool ProbeExfat(IStorageDev& device, uint64_t sector, FileSystemProbe& out);
