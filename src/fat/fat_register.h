// Hooks the FAT module into the rest of the program.
#pragma once

#include <cstdint>

#include "storage/fs_probe.h"

// Recognises a FAT12/16/32 boot sector at `sector` of `device`: type, size
// in sectors and the label of the root directory's volume-label entry.
bool ProbeFatFileSystem(IStorageDev& device, uint64_t sector, FileSystemProbe& out);

// Registers the FAT test of the file-system probe (order 20) and the FAT
// scanner of the deep scan. Front ends and tests call it once at start-up;
// calling it again does no harm.
void RegisterFatFileSystem();
