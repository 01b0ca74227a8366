// Hooking the NTFS module into the rest of the program.
#pragma once

#include <cstdint>

#include "storage/fs_probe.h"

namespace ntfs {

// Registers what the NTFS module offers the shared code: the NTFS test of
// the file-system recognition (order 10), the NTFS scanner of a deep scan,
// and the readers of resident data and $EFS streams that the saving code
// asks for. Front ends and tests call it once at start-up; calling it again
// does no harm.
void RegisterNtfsFileSystem();

// The recognition test: the boot sector at `sector` must pass the full
// boot-sector rules. Type 3, the 64-bit sector count, sectors per cluster,
// and the label from the $Volume record (empty when it cannot be read).
bool ProbeNtfs(IStorageDev& device, uint64_t sector, FileSystemProbe& out);

}  // namespace ntfs
