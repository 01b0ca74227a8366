// exFAT on-disk structures: the boot sector and its checksum, directory
// entry types, entry-set checksums, name hashes, the up-case table and the
// allocation bitmap.
//
// Everything here works on byte buffers the caller has read; nothing reads a
// device. All integers on disk are little-endian.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace exfat {

inline constexpr size_t kEntrySize = 32;

// Entry types in their in-use form; a deleted entry keeps the type with bit 7
// clear. Bit 6 tells secondary entries (stream, name, vendor data) from
// primary ones (file, bitmap, up-case, label, GUID).
inline constexpr uint8_t kInUseBit = 0x80;
inline constexpr uint8_t kSecondaryBit = 0x40;
inline constexpr uint8_t kTypeEndOfDirectory = 0x00;
inline constexpr uint8_t kTypeBitmap = 0x81;
inline constexpr uint8_t kTypeUpcase = 0x82;
inline constexpr uint8_t kTypeLabel = 0x83;
inline constexpr uint8_t kTypeFile = 0x85;
inline constexpr uint8_t kTypeStream = 0xC0;
inline constexpr uint8_t kTypeName = 0xC1;

inline bool IsInUse(uint8_t type) { return (type & kInUseBit) != 0; }
inline bool IsSecondary(uint8_t type) { return (type & kSecondaryBit) != 0; }
// The type with the in-use bit set, so deleted and live entries compare alike.
inline uint8_t InUseForm(uint8_t type) { return static_cast<uint8_t>(type | kInUseBit); }

// Byte offsets within the 32-byte entries; every entry has its type at 0.
// File entry: how many secondary entries follow, the checksum of the whole
// set, the attributes, then the created, modified and accessed stamps (a
// 32-bit time and date each), the 10 ms parts of the first two and the UTC
// offsets of all three.
inline constexpr size_t kOffFileSecondaryCount = 1;
inline constexpr size_t kOffFileSetChecksum = 2;
inline constexpr size_t kOffFileAttributes = 4;
inline constexpr size_t kOffFileCreated = 8;
inline constexpr size_t kOffFileModified = 12;
inline constexpr size_t kOffFileAccessed = 16;
inline constexpr size_t kOffFileCreated10ms = 20;
inline constexpr size_t kOffFileModified10ms = 21;
inline constexpr size_t kOffFileCreatedUtcOffset = 22;
inline constexpr size_t kOffFileModifiedUtcOffset = 23;
inline constexpr size_t kOffFileAccessedUtcOffset = 24;
// Stream extension: flags, the name's length in characters, its hash, the
// valid data length, the first cluster and the data length.
inline constexpr size_t kOffStreamFlags = 1;
inline constexpr size_t kOffStreamNameLength = 3;
inline constexpr size_t kOffStreamNameHash = 4;
inline constexpr size_t kOffStreamValidDataLength = 8;
inline constexpr size_t kOffStreamFirstCluster = 20;
inline constexpr size_t kOffStreamDataLength = 24;
// File name entry: up to 15 UTF-16 characters.
inline constexpr size_t kOffNameCharacters = 2;
// Volume label entry: its length in characters, then the characters.
inline constexpr size_t kOffLabelLength = 1;
inline constexpr size_t kOffLabelCharacters = 2;
// Allocation bitmap and up-case table entries: where their data starts and
// how long it is.
inline constexpr size_t kOffTableFirstCluster = 20;
inline constexpr size_t kOffTableDataLength = 24;

// File entry attribute bits that mean something on exFAT (read-only, hidden,
// system, directory, archive); the rest are reserved.
inline constexpr uint16_t kAttrDirectory = 0x10;
inline constexpr uint16_t kDefinedAttributes = 0x37;

// Stream extension flag: the data is one run of clusters and the FAT holds
// no chain for it.
inline constexpr uint8_t kStreamNoFatChain = 0x02;

inline constexpr size_t kNameCharsPerEntry = 15;
inline constexpr size_t kMaxNameLength = 255;
// A label entry holds at most 15 characters.
inline constexpr size_t kMaxLabelEntryLength = 15;
// The largest up-case table an entry may announce (65535 two-byte entries).
inline constexpr uint64_t kMaxUpcaseBytes = 131070;
// No exFAT directory grows beyond 256 MiB.
inline constexpr uint64_t kMaxDirectoryBytes = 256ull << 20;

// FAT entries: a free cluster, and the two that end a chain.
inline constexpr uint32_t kClusterFree = 0;
inline constexpr uint32_t kClusterBad = 0xFFFFFFF7;
inline constexpr uint32_t kClusterEnd = 0xFFFFFFFF;
// The first cluster of the heap.
inline constexpr uint32_t kFirstCluster = 2;

// Boot-sector fields, as read.
struct BootSector {
  uint64_t volumeLength = 0;  // in volume sectors
  uint32_t fatOffset = 0;     // first sector of the FAT
  uint32_t fatLength = 0;     // in volume sectors
  uint32_t heapOffset = 0;    // first sector of the cluster heap
  uint32_t clusterCount = 0;
  uint32_t rootCluster = 0;
  uint16_t volumeFlags = 0;
  uint8_t bytesPerSectorShift = 0;
  uint8_t sectorsPerClusterShift = 0;
  uint8_t numberOfFats = 0;

  uint32_t SectorBytes() const { return 1u << bytesPerSectorShift; }
  uint32_t ClusterShift() const { return bytesPerSectorShift + sectorsPerClusterShift; }
  uint64_t ClusterBytes() const { return 1ull << ClusterShift(); }
  // True for the clusters the heap holds: 2 .. cluster count + 1.
  bool IsHeapCluster(uint32_t cluster) const {
    return cluster >= kFirstCluster && cluster - kFirstCluster < clusterCount;
  }
  // Byte position of a heap cluster within the volume.
  uint64_t ClusterByteOffset(uint32_t cluster) const {
    return (static_cast<uint64_t>(heapOffset) << bytesPerSectorShift) +
           (static_cast<uint64_t>(cluster - kFirstCluster) << ClusterShift());
  }
  uint64_t HeapByteOffset() const { return static_cast<uint64_t>(heapOffset) << bytesPerSectorShift; }
  // Byte position of FAT entry `cluster` within the volume.
  uint64_t FatEntryByteOffset(uint32_t cluster) const {
    return (static_cast<uint64_t>(fatOffset) << bytesPerSectorShift) + 4ull * cluster;
  }
  // Bytes of the allocation bitmap: one bit per heap cluster.
  uint64_t BitmapBytes() const { return (static_cast<uint64_t>(clusterCount) + 7) / 8; }
};

inline constexpr size_t kBootSectorBytes = 512;
// The main boot region: boot sector, 8 extended boot sectors, OEM parameters,
// a reserved sector, then the checksum sector.
inline constexpr size_t kBootRegionSectors = 12;
inline constexpr size_t kChecksumSector = 11;
// Sectors below 512 bytes would put clusters between our 512-byte device
// sectors; above 4096 the boot region alone would be huge. Neither exists.
inline constexpr unsigned kMinSectorShift = 9;
inline constexpr unsigned kMaxSectorShift = 12;

// The quick test the drive listing makes: the "EXFAT   " name, version 1.0,
// and a cluster of at most 32 MiB. The fields are filled when it holds.
bool LooksLikeExfat(std::span<const uint8_t> sector, BootSector* out = nullptr);

// The test a reader makes before it trusts the layout: the listing's test,
// one FAT, a sector of 512 to 4096 bytes, and a FAT and heap that lie after
// the boot regions. Nothing when any of them fails.
std::optional<BootSector> ParseBootSector(std::span<const uint8_t> sector);

// The boot-region checksum over sectors 0 to 10 of `region` (sectors of
// `sector_bytes`), leaving out the volume-flags and percent-in-use bytes,
// which change while the volume is in use.
uint32_t BootChecksum(std::span<const uint8_t> region, size_t sector_bytes);
// True when sector 11 of the region repeats the checksum in every 32-bit word.
bool VerifyBootChecksum(std::span<const uint8_t> region, size_t sector_bytes);

// The checksum a file entry stores (bytes 2-3) over its whole entry set,
// which it leaves out of the sum. The set's type bytes are taken as given:
// to check a deleted set, pass it with the in-use bits set again.
uint16_t EntrySetChecksum(std::span<const uint8_t> set);

// The up-case table of a volume. Stored compressed: 0xFFFF followed by a
// count n means "the next n characters map to themselves".
class UpcaseTable {
 public:
  // An empty table maps every character to itself.
  UpcaseTable() = default;
  // Expands the stored table; nothing when the bytes are not a whole number
  // of characters or a run goes past the 65536 characters there are.
  static std::optional<UpcaseTable> Parse(std::span<const uint8_t> stored);

  char16_t ToUpper(char16_t c) const { return c < map_.size() ? map_[c] : c; }
  bool Empty() const { return map_.empty(); }

 private:
  std::vector<char16_t> map_;
};

// The name hash a stream extension stores (bytes 4-5): over the up-cased
// name, low byte then high byte of every character.
uint16_t NameHash(std::u16string_view name, const UpcaseTable& upcase);

// Which heap clusters are in use.
class AllocationBitmap {
 public:
  AllocationBitmap() = default;
  explicit AllocationBitmap(std::vector<uint8_t> bits) : bits_(std::move(bits)) {}
  // Clusters the bitmap does not cover answer "not known to be in use".
  bool IsClusterUsed(uint32_t cluster) const {
    if (cluster < kFirstCluster) return false;
    const uint64_t index = cluster - kFirstCluster;
    return index / 8 < bits_.size() && (bits_[index / 8] >> (index % 8)) & 1;
  }
  // How many of the `count` clusters from `first` are in use.
  uint64_t CountUsed(uint64_t first, uint64_t count) const {
    if (first < kFirstCluster) return 0;
    const uint64_t begin = first - kFirstCluster;
    const uint64_t covered = static_cast<uint64_t>(bits_.size()) * 8;
    if (begin >= covered) return 0;
    const uint64_t end = begin + std::min(count, covered - begin);
    uint64_t used = 0;
    for (uint64_t i = begin; i < end; ++i) used += (bits_[i / 8] >> (i % 8)) & 1;
    return used;
  }
  bool Empty() const { return bits_.empty(); }
  size_t Bytes() const { return bits_.size(); }

 private:
  std::vector<uint8_t> bits_;
};

}  // namespace exfat
