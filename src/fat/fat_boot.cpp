/*
 * Recognises a FAT12, FAT16 or FAT32 boot sector from its raw bytes and derives the volume layout
 * from its fields. Recognise runs once, in the constructor, and every getter answers 0 when it
 * found no FAT type. Counts are multiplied by SectorScale into 512-byte sectors, so RootDirSector
 * and DataStartSector give device sectors counted from the volume's `start`. The free helpers size
 * a FAT, check a cluster count against a type, and test whether a sector looks like the start of a
 * FAT.
 */
#include "fat/fat_boot.h"

#include "common/bytes.h"

namespace fat {

namespace {

// Only the sector's letters are folded to upper case, so `label` must be upper case and 8
// characters long; fewer than 8 bytes at `offset` is a mismatch.
bool LabelIs(std::span<const uint8_t> s, size_t offset, const char* label) {
  bytes::LeReader r(s);
  auto part = r.Bytes(offset, 8);
  if (part.size() != 8) return false;
  for (size_t i = 0; i < 8; ++i) {
    uint8_t c = part[i];
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    if (c != static_cast<uint8_t>(label[i])) return false;
  }
  return true;
}

// v & (v - 1) clears the lowest set bit, leaving 0 only for a power of two: 64 & 63 is 0, 96 & 95
// is 64.
bool IsPowerOfTwoUpTo128(uint32_t v) { return v >= 1 && v <= 128 && (v & (v - 1)) == 0; }

bool HasBootMark(std::span<const uint8_t> s) {
  bytes::LeReader r(s);
  return r.U8(510) == 0x55 && r.U8(511) == 0xAA && r.ok();
}

// A multiple of 16 fills whole 512-byte sectors, since each root entry takes 32 bytes.
bool RootEntriesPlausible(uint32_t n) { return n >= 224 && n <= 2048 && n % 16 == 0; }

}  // namespace

// Counts half-bytes rather than bytes so that FAT12's 1.5-byte entries stay whole numbers.
uint32_t FatHalfBytesPerEntry(FileSystemType type) {
  switch (type) {
    case FS_FAT12:
      return 3;
    case FS_FAT16:
      return 4;
    case FS_FAT32:
      return 8;
    default:
      return 0;
  }
}

// A 512-byte sector holds 1024 half-bytes, rounded up: FAT12 with 4000 clusters needs (12000 +
// 1023) / 1024 = 12 sectors.
uint64_t FatSectorsNeeded(FileSystemType type, uint64_t clusters) { return (FatHalfBytesPerEntry(type) * clusters + 1023) / 1024; }

// The lower bound is inclusive and the upper exclusive.
bool ClusterCountFitsType(FileSystemType type, uint64_t n) {
  switch (type) {
    case FS_FAT12:
      return n >= kFat12MinClusters && n < kFat12EndClusters;
    case FS_FAT16:
      return n >= kFat16MinClusters && n < kFat16EndClusters;
    case FS_FAT32:
      return n >= kFat32MinClusters && n < kFat32EndClusters;
    default:
      return false;
  }
}

bool IsFatSectorSize(uint32_t bytes) { return bytes == 512 || bytes == 1024 || bytes == 2048 || bytes == 4096; }

// FAT12 is tried before FAT16, and FAT12 also needs a FAT of at most 200 sectors; anything else
// falls through to the FAT32 tests.
FileSystemType CFATBootSector::Recognise(std::span<const uint8_t> s) {
  if (s.size() < 512 || !HasBootMark(s)) return FS_UNKNOWN;
  bytes::LeReader r(s);
  if (!IsFatSectorSize(r.U16(11))) return FS_UNKNOWN;
  const uint32_t spc = r.U8(13);
  const uint32_t fats = r.U8(16);
  const uint32_t root_entries = r.U16(17);
  const uint32_t fat16_size = r.U16(22);
  if (fats == 2 && LabelIs(s, 54, "FAT12   ") && IsPowerOfTwoUpTo128(spc) && RootEntriesPlausible(root_entries) &&
      fat16_size >= 1 && fat16_size <= 200)
    return FS_FAT12;
  if (fats == 2 && LabelIs(s, 54, "FAT16   ") && IsPowerOfTwoUpTo128(spc) && RootEntriesPlausible(root_entries) &&
      fat16_size >= 1)
    return FS_FAT16;
  // FAT32 needs a nonzero 32-bit FAT length at offset 36.
  if (fats != 2 || !IsPowerOfTwoUpTo128(spc) || r.U32(36) < 1) return FS_UNKNOWN;
  if (LabelIs(s, 82, "FAT32   ")) return FS_FAT32;
  // The label is only informative; the layout decides. A boot sector with
  // no 16-bit FAT length, no root entries and the extended signature of the
  // FAT32 layout (offset 66) is FAT32, whatever its cluster count would say.
  if (fat16_size == 0 && root_entries == 0 && r.U8(66) == 0x29 && r.U32(44) >= 2) return FS_FAT32;
  return FS_UNKNOWN;
}

CFATBootSector::CFATBootSector(std::span<const uint8_t> sector) : bytes_(sector), type_(Recognise(sector)) {}

uint32_t CFATBootSector::GetBytesPerSector() const { return IsFat() ? bytes::LeReader(bytes_).U16(11) : 0; }
// A 4096-byte sector gives 8; a sector that is not FAT gives 0.
uint32_t CFATBootSector::SectorScale() const { return GetBytesPerSector() / 512; }

uint32_t CFATBootSector::GetSectorsPerCluster() const {
  return IsFat() ? uint32_t{bytes::LeReader(bytes_).U8(13)} * SectorScale() : 0;
}
uint32_t CFATBootSector::GetReservedSectors() const {
  return IsFat() ? uint32_t{bytes::LeReader(bytes_).U16(14)} * SectorScale() : 0;
}
uint8_t CFATBootSector::GetNumberOfFats() const { return IsFat() ? bytes::LeReader(bytes_).U8(16) : 0; }
uint16_t CFATBootSector::GetRootEntries() const { return IsFat() ? bytes::LeReader(bytes_).U16(17) : 0; }

uint64_t CFATBootSector::GetTotalSectors() const {
  if (!IsFat()) return 0;
  bytes::LeReader r(bytes_);
  // The 16-bit count when it is not 0, on every type: formatters put a small
  // FAT32's count there too.
  const uint32_t small = r.U16(19);
  const uint64_t logical = small != 0 ? small : r.U32(32);
  // With 2048-byte sectors, 100000 logical sectors become 400000 512-byte sectors.
  return logical * SectorScale();
}

uint64_t CFATBootSector::GetSectorsPerFat() const {
  bytes::LeReader r(bytes_);
  switch (type_) {
    case FS_FAT12:
    case FS_FAT16:
      return uint64_t{r.U16(22)} * SectorScale();
    case FS_FAT32:
      return uint64_t{r.U32(36)} * SectorScale();
    default:
      return 0;
  }
}

uint32_t CFATBootSector::GetRootCluster() const { return type_ == FS_FAT32 ? bytes::LeReader(bytes_).U32(44) : 0; }

uint32_t CFATBootSector::GetFsInfoSector() const {
  return type_ == FS_FAT32 ? uint32_t{bytes::LeReader(bytes_).U16(48)} * SectorScale() : 0;
}

uint64_t CFATBootSector::RootDirSector(uint64_t start) const {
  if (type_ == FS_FAT32 || !IsFat()) return 0;
  // The root follows the reserved sectors and every FAT copy: reserved 1 with 2 FATs of 9 sectors
  // gives start + 19.
  return start + GetReservedSectors() + uint64_t{GetNumberOfFats()} * GetSectorsPerFat();
}

uint32_t CFATBootSector::RootDirSectors() const {
  if (type_ == FS_FAT32 || !IsFat()) return 0;
  // The root takes whole logical sectors.
  const uint32_t bps = GetBytesPerSector();
  // 224 entries take 7168 bytes, which is 14 sectors of 512 bytes.
  const uint32_t logical = (uint32_t{GetRootEntries()} * 32 + bps - 1) / bps;
  return logical * SectorScale();
}

uint64_t CFATBootSector::DataStartSector(uint64_t start) const {
  // FAT32 has no fixed root region, so data begins right after the FATs.
  if (type_ == FS_FAT32) return start + GetReservedSectors() + uint64_t{GetNumberOfFats()} * GetSectorsPerFat();
  return RootDirSector(start) + RootDirSectors();
}

bool HasFatSignature(std::span<const uint8_t> sector) {
  bytes::LeReader r(sector);
  const uint32_t d0 = r.U32(0);
  const uint32_t d1 = r.U32(4);
  if (!r.ok()) return false;
  // The shift drops d0's top four bits, so only its low 28 bits must match.
  if (static_cast<uint32_t>(d0 << 4) == 0xFFFFFF80u && (d1 & 0x0FFFFFF8u) == 0x0FFFFFF8u) return true;
  if (d0 == 0xFFFFFFF8u) return true;
  // Matches when d0's second and third bytes are 0xFF and the high half of its first byte is 0xF.
  return (d0 & 0xFFFFF0u) == 0xFFFFF0u;
}

}  // namespace fat
