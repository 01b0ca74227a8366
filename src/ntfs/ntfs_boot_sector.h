// The NTFS boot sector (sector 0 of a volume, with a copy at its end): the
// geometry a volume is read with, and the tests that recognise one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "ntfs/ntfs_layout.h"

namespace ntfs {

// A copy of one 512-byte sector read as an NTFS boot sector. The accessors
// read the copy; they mean something only once IsNTFSBootSector holds.
class CNTFSBootSector {
 public:
  CNTFSBootSector() = default;
  // Copies up to 512 bytes (missing bytes read as zero).
  explicit CNTFSBootSector(std::span<const uint8_t> sector);

  const uint8_t* Data() const { return bytes_.data(); }
  // Sectors per cluster from the byte at 0x0D: 1 to 128 as they are, and
  // clusters above 64 KiB as a negative power of two (0xF8 = 2^8 = 256
  // sectors ... 0xF4 = 2^12 = 4096 sectors, 2 MiB). 0 for any other value.
  uint32_t SectorsPerCluster() const;
  uint16_t BytesPerSector() const;
  // The whole 64-bit count: volumes past 2 TiB need its upper half.
  uint64_t TotalSectors() const;
  // The low 32 bits only, as older readers keep it.
  uint32_t TotalSectors32() const { return static_cast<uint32_t>(TotalSectors()); }
  uint64_t MftCluster() const;
  uint64_t MirrorCluster() const;
  // Bytes per FILE record by the rule of the byte at 0x40: negative v gives
  // 2^-v, positive v gives v clusters, 0 gives 1024. 0 when the value cannot
  // be a record size (too large a shift, or an absurd product).
  uint32_t RecordSize() const;
  uint64_t SerialNumber() const;
  std::string OemId() const;

 private:
  std::array<uint8_t, kSector> bytes_{};
};

// Every rule of the boot-sector table, in order; the first failing rule
// rejects. Fewer than 512 bytes is not a boot sector.
bool IsNTFSBootSector(std::span<const uint8_t> sector);
// Only the OEM identifier ("NTFS    ", any case): the lighter test of the
// volume listing.
bool HasNTFSOemId(std::span<const uint8_t> sector);

// Sectors per cluster as the byte at 0x0D encodes them (see
// CNTFSBootSector::SectorsPerCluster); 0 when the byte is no valid value.
uint32_t DecodeSectorsPerCluster(uint8_t value);

// Cluster size from a byte size and a cluster count, for when the boot
// sector is lost: size / clusters / 512 rounded up and mapped to a power of
// two from 1 to kMaxSectorsPerCluster, else 0.
uint32_t SectorsPerClusterFromSizes(uint64_t size, uint64_t clusters);

}  // namespace ntfs
