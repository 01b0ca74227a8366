// Reads from devices that take only whole sectors: a disk whose logical
// sectors are larger than the 512 bytes the program counts in (a 4 KiB-sector
// drive, many USB enclosures of large disks) refuses a read that does not
// start and end on its own sector bounds. Such reads go through a buffer of
// whole sectors here; the rest pass straight through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

// Reads whole device sectors: (offset, buffer, length, transferred) as
// RawDevice::ReadAt, with offset and length multiples of the sector size.
using WholeSectorReader = std::function<bool(uint64_t, void*, size_t, size_t*)>;

// RawDevice::ReadAt over `read` on a device of `sector_size` bytes per
// sector (a power of two; 512 or less reads straight through).
bool ReadThroughWholeSectors(uint64_t offset, void* buffer, size_t length, size_t* transferred, uint32_t sector_size,
                             const WholeSectorReader& read);

}  // namespace platform
