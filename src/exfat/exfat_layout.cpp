/*
 * Checks and decodes exFAT on-disk structures held in caller-supplied byte buffers. LooksLikeExfat
 * reads the boot-sector fields, and ParseBootSector adds the layout checks a reader relies on
 * before using them. The checksum helpers hash a boot region or a directory entry set.
 * UpcaseTable::Parse expands the stored compressed table, which NameHash then uses to up-case a
 * name before hashing it.
 */
#include "exfat/exfat_layout.h"

#include "common/bytes.h"

namespace exfat {

namespace {

constexpr char kOemName[] = "EXFAT   ";
// Boot-sector byte offsets.
constexpr size_t kOffOem = 3;
constexpr size_t kOffVolumeLength = 72;
constexpr size_t kOffFatOffset = 80;
constexpr size_t kOffFatLength = 84;
constexpr size_t kOffHeapOffset = 88;
constexpr size_t kOffClusterCount = 92;
constexpr size_t kOffRootCluster = 96;
constexpr size_t kOffVersionMinor = 104;
constexpr size_t kOffVersionMajor = 105;
constexpr size_t kOffVolumeFlags = 106;
constexpr size_t kOffSectorShift = 108;
constexpr size_t kOffClusterShift = 109;
constexpr size_t kOffNumberOfFats = 110;
constexpr size_t kOffPercentInUse = 112;

constexpr unsigned kMaxClusterShift = 25;  // 32 MiB clusters
// The main and backup boot regions take the first 24 sectors.
constexpr uint32_t kBootRegionsSectors = 24;

// Rotates the 16-bit sum right by one bit, then adds the byte: sum 3 becomes 0x8000 + 1 + byte.
uint16_t RotateAdd16(uint16_t sum, uint8_t byte) {
  return static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + byte);
}

}  // namespace

// All fields are read before the single r.ok() test, so a sector that is too short fails once, and
// out is written only on success.
bool LooksLikeExfat(std::span<const uint8_t> sector, BootSector* out) {
  bytes::LeReader r(sector);
  if (!r.Equals(kOffOem, kOemName, 8)) return false;
  BootSector b;
  b.volumeLength = r.U64(kOffVolumeLength);
  b.fatOffset = r.U32(kOffFatOffset);
  b.fatLength = r.U32(kOffFatLength);
  b.heapOffset = r.U32(kOffHeapOffset);
  b.clusterCount = r.U32(kOffClusterCount);
  b.rootCluster = r.U32(kOffRootCluster);
  b.volumeFlags = r.U16(kOffVolumeFlags);
  b.bytesPerSectorShift = r.U8(kOffSectorShift);
  b.sectorsPerClusterShift = r.U8(kOffClusterShift);
  b.numberOfFats = r.U8(kOffNumberOfFats);
  const uint8_t minor = r.U8(kOffVersionMinor);
  const uint8_t major = r.U8(kOffVersionMajor);
  if (!r.ok() || minor != 0 || major != 1) return false;
  // Sector shift plus cluster shift gives the cluster size: 9 + 16 = 25 (32 MiB) passes, while 12
  // + 14 = 26 is rejected.
  if (static_cast<unsigned>(b.bytesPerSectorShift) + b.sectorsPerClusterShift > kMaxClusterShift) return false;
  if (out != nullptr) *out = b;
  return true;
}

std::optional<BootSector> ParseBootSector(std::span<const uint8_t> sector) {
  BootSector b;
  if (!LooksLikeExfat(sector, &b)) return std::nullopt;
  if (b.numberOfFats != 1) return std::nullopt;
  if (b.bytesPerSectorShift < kMinSectorShift || b.bytesPerSectorShift > kMaxSectorShift) return std::nullopt;
  // The FAT and the heap follow the boot regions, in that order; a field
  // pointing back into the boot sectors would make us read them as entries.
  if (b.fatOffset < kBootRegionsSectors || b.fatLength == 0) return std::nullopt;
  // The sum is computed in 64 bits so that a large fatOffset + fatLength cannot wrap past 32 bits
  // and slip under heapOffset.
  if (static_cast<uint64_t>(b.heapOffset) < static_cast<uint64_t>(b.fatOffset) + b.fatLength) return std::nullopt;
  if (b.clusterCount == 0 || !b.IsHeapCluster(b.rootCluster)) return std::nullopt;
  return b;
}

// With 512-byte sectors this covers 11 × 512 = 5632 bytes. A shorter region is summed only as far
// as it goes.
uint32_t BootChecksum(std::span<const uint8_t> region, size_t sector_bytes) {
  const size_t covered = sector_bytes * kChecksumSector;
  uint32_t sum = 0;
  for (size_t i = 0; i < covered && i < region.size(); ++i) {
    // The skipped offsets are single bytes 106, 107 and 112, and only within sector 0.
    if (i == kOffVolumeFlags || i == kOffVolumeFlags + 1 || i == kOffPercentInUse) continue;
    sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + region[i];
  }
  return sum;
}

bool VerifyBootChecksum(std::span<const uint8_t> region, size_t sector_bytes) {
  // Requiring at least 4 bytes per sector ensures the word loop below compares at least one word.
  if (sector_bytes < 4 || !bytes::InRange(region.size(), sector_bytes * kChecksumSector, sector_bytes)) return false;
  const uint32_t sum = BootChecksum(region, sector_bytes);
  bytes::LeReader r(region.subspan(sector_bytes * kChecksumSector, sector_bytes));
  for (size_t off = 0; off + 4 <= sector_bytes; off += 4)
    if (r.U32(off) != sum) return false;
  return true;
}

uint16_t EntrySetChecksum(std::span<const uint8_t> set) {
  uint16_t sum = 0;
  for (size_t i = 0; i < set.size(); ++i) {
    // Bytes 2-3 of the set's first entry hold the checksum itself, so they are left out of the
    // sum.
    if (i == kOffFileSetChecksum || i == kOffFileSetChecksum + 1) continue;
    sum = RotateAdd16(sum, set[i]);
  }
  return sum;
}

std::optional<UpcaseTable> UpcaseTable::Parse(std::span<const uint8_t> stored) {
  if (stored.size() % 2 != 0) return std::nullopt;
  bytes::LeReader r(stored);
  UpcaseTable table;
  table.map_.reserve(0x10000);
  const size_t units = stored.size() / 2;
  for (size_t i = 0; i < units; ++i) {
    const uint16_t v = r.U16(i * 2);
    // 0xFFFF starts a run only when a count follows it; a trailing 0xFFFF is stored as an ordinary
    // mapping.
    if (v == 0xFFFF && i + 1 < units) {
      const size_t run = r.U16(++i * 2);
      // This is checked before any push, so a table stays within 65536 characters; each run maps
      // index k to itself.
      if (table.map_.size() + run > 0x10000) return std::nullopt;
      for (size_t k = 0; k < run; ++k) table.map_.push_back(static_cast<char16_t>(table.map_.size()));
      continue;
    }
    if (table.map_.size() >= 0x10000) return std::nullopt;
    table.map_.push_back(static_cast<char16_t>(v));
  }
  return table;
}

uint16_t NameHash(std::u16string_view name, const UpcaseTable& upcase) {
  uint16_t hash = 0;
  for (char16_t c : name) {
    const char16_t u = upcase.ToUpper(c);
    // Low byte then high byte: u = 0x00C9 hashes 0xC9, then 0x00.
    hash = RotateAdd16(hash, static_cast<uint8_t>(u & 0xFF));
    hash = RotateAdd16(hash, static_cast<uint8_t>(u >> 8));
  }
  return hash;
}

}  // namespace exfat
