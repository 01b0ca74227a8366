// The two facts every NTFS structure here builds on: the 512-byte sector the
// scanner reads in, and the file reference that names a FILE record.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ntfs {

// Sectors are 512 bytes throughout: the boot-sector test insists on it, and
// the update sequence protects the records in steps of 512 bytes.
inline constexpr size_t kSector = 512;

// The largest cluster a volume may have: 2 MiB, 4096 sectors.
inline constexpr uint32_t kMaxSectorsPerCluster = 4096;

// A file reference is a 48-bit record number with a 16-bit sequence number
// above it.
inline constexpr uint64_t kRecordNumberMask = 0x0000FFFFFFFFFFFFULL;

}  // namespace ntfs
