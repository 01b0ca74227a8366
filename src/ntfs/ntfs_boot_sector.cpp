/*
 * Decodes a 512-byte NTFS boot sector and tests whether a sector is one. ReadBootFields gathers
 * the fields the rules check. IsNTFSBootSector requires the OEM identifier, 512 bytes per sector,
 * a valid cluster byte, zero FAT fields and the boot mark, and stops at the first failure.
 * DecodeSectorsPerCluster serves both the test and the accessor, and RecordSize builds on it.
 * SectorsPerClusterFromSizes estimates the cluster size from sizes alone.
 */
#include "ntfs/ntfs_boot_sector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/bytes.h"

namespace ntfs {

namespace {

// Boot-sector byte offsets. The fields from 0x10 to 0x23 are the FAT
// geometry NTFS leaves unused; they must be zero, but for the media byte.
constexpr size_t kOffOemId = 0x03;
constexpr size_t kOffBytesPerSector = 0x0B;
constexpr size_t kOffSectorsPerCluster = 0x0D;
constexpr size_t kOffReservedSectors = 0x0E;
constexpr size_t kOffFatCount = 0x10;
constexpr size_t kOffRootEntries = 0x11;
constexpr size_t kOffSectors16 = 0x13;
constexpr size_t kOffSectorsPerFat = 0x16;
constexpr size_t kOffSectors32 = 0x20;
constexpr size_t kOffTotalSectors = 0x28;
constexpr size_t kOffMftCluster = 0x30;
constexpr size_t kOffMirrorCluster = 0x38;
constexpr size_t kOffClustersPerRecord = 0x40;
constexpr size_t kOffSerialNumber = 0x48;
constexpr size_t kOffBootMark = 0x1FE;

constexpr size_t kOemIdBytes = 8;
constexpr uint16_t kBootMark = 0xAA55;  // 0x55, 0xAA on disk
constexpr uint32_t kDefaultRecordSize = 1024;
// A record-size product above 256 MiB is a damaged field.
constexpr uint64_t kMaxRecordSize = 0x10000000;

// The fields the recognition rules look at, as read.
struct BootFields {
  uint16_t bytesPerSector = 0;
  uint8_t sectorsPerCluster = 0;
  uint16_t reservedSectors = 0;
  uint8_t fatCount = 0;
  uint16_t rootEntries = 0;
  uint16_t sectors16 = 0;
  uint16_t sectorsPerFat = 0;
  uint32_t sectors32 = 0;
  uint16_t bootMark = 0;
};

BootFields ReadBootFields(std::span<const uint8_t> sector) {
  bytes::LeReader r(sector);
  BootFields f;
  f.bytesPerSector = r.U16(kOffBytesPerSector);
  f.sectorsPerCluster = r.U8(kOffSectorsPerCluster);
  f.reservedSectors = r.U16(kOffReservedSectors);
  f.fatCount = r.U8(kOffFatCount);
  f.rootEntries = r.U16(kOffRootEntries);
  f.sectors16 = r.U16(kOffSectors16);
  f.sectorsPerFat = r.U16(kOffSectorsPerFat);
  f.sectors32 = r.U32(kOffSectors32);
  f.bootMark = r.U16(kOffBootMark);
  return f;
}

}  // namespace

CNTFSBootSector::CNTFSBootSector(std::span<const uint8_t> sector) {
  // Not memcpy: an empty span may carry a null pointer.
  std::copy_n(sector.begin(), std::min(sector.size(), bytes_.size()), bytes_.begin());
}

// Examples: 8 gives 8, 6 gives 0 (not a power of two). 0xF8 gives a shift of 8, so 256. Bytes 0xF9
// to 0xFF give shifts under 8, which the direct form already covers, so they give 0. A byte of 0
// or 129 gives a shift of 256 or 127; min caps it at 31, and 2^31 fails the limit.
uint32_t DecodeSectorsPerCluster(uint8_t value) {
  // Up to 128 sectors (64 KiB) the byte is the count itself; larger
  // clusters store -log2 of the count, as the record-size byte does.
  if (value >= 1 && value <= 128) return (value & (value - 1)) == 0 ? value : 0;
  const int shift = 256 - static_cast<int>(value);
  if (shift < 8) return 0;
  const uint32_t sectors = uint32_t{1} << std::min(shift, 31);
  return sectors <= kMaxSectorsPerCluster ? sectors : 0;
}

uint32_t CNTFSBootSector::SectorsPerCluster() const { return DecodeSectorsPerCluster(bytes_[kOffSectorsPerCluster]); }
uint16_t CNTFSBootSector::BytesPerSector() const { return bytes::Le16(bytes_, kOffBytesPerSector); }
uint64_t CNTFSBootSector::TotalSectors() const { return bytes::Le64(bytes_, kOffTotalSectors); }
uint64_t CNTFSBootSector::MftCluster() const { return bytes::Le64(bytes_, kOffMftCluster); }
uint64_t CNTFSBootSector::MirrorCluster() const { return bytes::Le64(bytes_, kOffMirrorCluster); }
uint64_t CNTFSBootSector::SerialNumber() const { return bytes::Le64(bytes_, kOffSerialNumber); }

// Examples: 0xF6 is -10, so 1024 bytes. 0xE0 is -32, a shift past 31, so 0. The value 2 with
// 512-byte sectors and 8 sectors per cluster gives 8192. An invalid cluster byte makes the product
// 0.
uint32_t CNTFSBootSector::RecordSize() const {
  const int8_t v = static_cast<int8_t>(bytes_[kOffClustersPerRecord]);
  if (v == 0) return kDefaultRecordSize;
  if (v < 0) {
    const int shift = -static_cast<int>(v);
    return shift <= 31 ? (1u << shift) : 0;
  }
  const uint64_t size = static_cast<uint64_t>(v) * BytesPerSector() * SectorsPerCluster();
  return size <= kMaxRecordSize ? static_cast<uint32_t>(size) : 0;
}

std::string CNTFSBootSector::OemId() const {
  // Always exactly 8 bytes, with any trailing spaces or zero bytes kept.
  return std::string(reinterpret_cast<const char*>(&bytes_[kOffOemId]), kOemIdBytes);
}

bool HasNTFSOemId(std::span<const uint8_t> sector) {
  if (sector.size() < kSector) return false;
  static const char kOem[] = "NTFS    ";
  const std::span<const uint8_t> oem = bytes::LeReader(sector).Bytes(kOffOemId, kOemIdBytes);
  // Only ASCII lowercase letters are folded, so "ntfs    " matches and "NTFS" padded with zero
  // bytes does not.
  for (size_t i = 0; i < kOemIdBytes; ++i) {
    char c = static_cast<char>(oem[i]);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kOem[i]) return false;
  }
  return true;
}

bool IsNTFSBootSector(std::span<const uint8_t> sector) {
  if (sector.size() < kSector) return false;
  if (!HasNTFSOemId(sector)) return false;
  const BootFields f = ReadBootFields(sector);
  // With 512 bytes per sector and zero reserved sectors required, a sector that passes only the
  // OEM test is still rejected here.
  if (f.bytesPerSector != 512) return false;
  if (f.reservedSectors != 0) return false;
  if (DecodeSectorsPerCluster(f.sectorsPerCluster) == 0) return false;
  if (f.fatCount != 0 || f.rootEntries != 0 || f.sectors16 != 0 || f.sectorsPerFat != 0) return false;
  if (f.sectors32 != 0) return false;
  return f.bootMark == kBootMark;
}

uint32_t SectorsPerClusterFromSizes(uint64_t size, uint64_t clusters) {
  if (clusters == 0) return 0;
  // This is computed in long double so that large 64-bit sizes keep their precision. For example,
  // 1073741824 bytes over 262144 clusters gives exactly 8. A result of 5.3 rounds up to 6, and the
  // loop below then raises it to 8.
  const long double exact = static_cast<long double>(size) / static_cast<long double>(clusters) / 512.0L;
  const long double n = std::ceil(exact);
  // A size of 0 gives n = 0 and is rejected, as is any result above kMaxSectorsPerCluster.
  if (n <= 0 || n > kMaxSectorsPerCluster) return 0;
  const uint32_t v = static_cast<uint32_t>(n);
  uint32_t p = 1;
  while (p < v) p <<= 1;  // at most 12 steps: v <= 4096
  return p;
}

}  // namespace ntfs
