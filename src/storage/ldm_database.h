// The database of dynamic disks (Logical Disk Manager): the private header
// every member disk carries, and the VBLK records of the volumes,
// components, partitions and disks of the disk group.
//
// The parsers work on byte buffers the caller has read; the two Read/Find
// functions are the only ones that touch a device. All integers on disk are
// big-endian; every field goes through the bounds-checked readers, and a
// record that does not parse is dropped whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "storage/storage_dev.h"

namespace ldm {

// The private header, one sector.
inline constexpr char kPrivateHeaderMagic[] = "PRIVHEAD";
inline constexpr size_t kOffDiskId = 0x30;
inline constexpr size_t kOffHostId = 0x70;
inline constexpr size_t kOffDiskGroupId = 0xB0;
inline constexpr size_t kOffDiskGroupName = 0xF0;
inline constexpr size_t kOffUpdateSequence = 0x18;
inline constexpr size_t kOffLogicalDiskStart = 0x11B;
inline constexpr size_t kOffLogicalDiskSize = 0x123;
inline constexpr size_t kOffConfigStart = 0x12B;
inline constexpr size_t kOffConfigSize = 0x133;
inline constexpr size_t kIdTextLength = 64;
inline constexpr size_t kGroupNameLength = 32;

// Sectors where a disk without a GPT keeps its private header, tried in
// this order: the last sector, the copy behind the MBR, and the last sector
// of the metadata area of a disk first set up as GPT.
inline constexpr uint64_t kPrivateHeaderSector = 6;
inline constexpr uint64_t kGptPrivateHeaderSector = 2081;

// The database: entries of 128 bytes, each a VBLK header and a fragment.
inline constexpr uint64_t kDatabaseSectors = 2048;
inline constexpr size_t kEntrySize = 128;
inline constexpr size_t kEntryHeaderSize = 16;
inline constexpr size_t kFragmentSize = kEntrySize - kEntryHeaderSize;
// A record spread over more entries than this is damaged: the largest
// Windows writes (a disk record with long names) takes two or three.
inline constexpr uint16_t kMaxFragments = 16;
// Children a volume or component may claim; Windows allows 32 disks in a
// volume, and a spanned volume grown many times has a few more extents.
inline constexpr uint64_t kMaxChildren = 256;

// Record types (the low nibble of the type byte is the kind, the high one
// the revision Windows wrote).
inline constexpr uint8_t kTypeComponent = 0x32;
inline constexpr uint8_t kTypePartition = 0x33;
inline constexpr uint8_t kTypeDisk = 0x34;
inline constexpr uint8_t kTypeDiskGuid = 0x44;
inline constexpr uint8_t kTypeVolume = 0x51;

// Volume type byte.
inline constexpr uint8_t kVolumeGeneric = 3;
inline constexpr uint8_t kVolumeRaid5 = 4;
// Component type byte.
inline constexpr uint8_t kComponentStriped = 1;
inline constexpr uint8_t kComponentConcatenated = 2;
inline constexpr uint8_t kComponentRaid5 = 3;

// Record flags that add optional fields.
inline constexpr uint8_t kVolumeFlagDriveHint = 0x02;
inline constexpr uint8_t kVolumeFlagId1 = 0x08;
inline constexpr uint8_t kVolumeFlagId2 = 0x20;
inline constexpr uint8_t kVolumeFlagSize2 = 0x80;
inline constexpr uint8_t kComponentFlagStripe = 0x10;
inline constexpr uint8_t kPartitionFlagColumn = 0x08;

struct PrivateHeader {
  uint64_t sector = 0;  // where it was found
  std::string diskId;   // the disk's GUID as text
  std::string hostId;
  std::string diskGroupId;
  std::string diskGroupName;
  uint64_t updateSequence = 0;
  uint64_t logicalDiskStart = 0;  // where the partition records count from
  uint64_t logicalDiskSize = 0;
  uint64_t configStart = 0;  // first sector of the database area
  uint64_t configSize = 0;
  // On a GPT disk: where its LDM data and metadata partitions start.
  std::optional<uint64_t> gptDataStart;
  std::optional<uint64_t> gptMetadataStart;
};

// Parses one sector; nullopt unless the magic is there and the database
// area it names starts somewhere.
std::optional<PrivateHeader> ParsePrivateHeader(std::span<const uint8_t> sector);

// Finds the private header of a disk: on a GPT disk at the last sector of
// its LDM metadata partition first, then at the disk's last sector, sector 6
// and sector 2081. nullopt when none validates (not a dynamic disk, or one
// too damaged to use).
std::optional<PrivateHeader> FindPrivateHeader(IStorageDev& disk);

struct VolumeRecord {
  uint64_t id = 0;
  std::string name;
  std::string typeText;  // "gen" or "raid5"
  uint8_t volumeType = 0;
  uint64_t children = 0;
  uint64_t size = 0;
  uint8_t partitionType = 0;
  std::array<uint8_t, 16> guid{};
  std::string driveHint;  // "E:" when Windows noted one
  uint8_t flags = 0;
};

struct ComponentRecord {
  uint64_t id = 0;
  std::string name;
  std::string state;
  uint8_t componentType = 0;
  uint64_t children = 0;
  uint64_t parentId = 0;  // the volume
  uint64_t stripeSize = 0;
  uint64_t columns = 0;
};

struct PartitionRecord {
  uint64_t id = 0;
  std::string name;
  uint64_t start = 0;  // on the disk, from the disk's logical-disk start
  uint64_t volumeOffset = 0;
  uint64_t size = 0;
  uint64_t parentId = 0;  // the component
  uint64_t diskId = 0;    // the disk record's object id
  uint32_t column = 0;
};

struct DiskRecord {
  uint64_t id = 0;
  std::string name;
  std::string diskId;  // the same text as the disk's private header carries
};

// The records of one database, each kind in the order met.
struct Database {
  std::vector<VolumeRecord> volumes;
  std::vector<ComponentRecord> components;
  std::vector<PartitionRecord> partitions;
  std::vector<DiskRecord> disks;
};

// Parses one rebuilt record (its 112-byte fragments joined, without the
// VBLK headers) into `db`. False when the record is of a kind we use but
// does not parse; records of other kinds are passed over (true).
bool ParseRecord(std::span<const uint8_t> record, Database& db);

// Cuts a database area into entries, rebuilds records spread over several
// entries, and parses them. Entries of a record whose fragments are not all
// there, or appear twice, are dropped.
Database ParseDatabase(std::span<const uint8_t> area);

// Reads the database area a private header names (at most 2048 sectors,
// cut at the disk's end) and parses it. False when it cannot be read.
bool ReadDatabase(IStorageDev& disk, const PrivateHeader& header, Database& out);

// Lower-case 8-4-4-4-12 text of a GUID stored in text order (as the
// database keeps disk GUIDs in its newer disk records).
std::string GuidTextInOrder(std::span<const uint8_t> raw);
// The system's path of a volume GUID as a volume record stores it,
// "\\?\Volume{...}\", the bytes written in stored order; empty for a GUID
// of zeros (an older database keeps none).
std::string VolumeGuidPath(std::span<const uint8_t, 16> raw);

}  // namespace ldm
