// The lists of physical disks and of scannable volumes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/file_system_type.h"

#include "storage/disk_dev.h"
#include "storage/partition_table.h"

inline constexpr size_t kMaxExtents = 32;
inline constexpr size_t kMaxDescription = 49;

struct DriveExtent {
  uint64_t startSector = 0;
  uint64_t sectorCount = 0;
  CDiskDev* disk = nullptr;  // owned by the disk list
};

enum class DriveItemKind : uint32_t {
  kPartition = 0,      // a partition of a basic disk, or a floppy
  kDynamicVolume = 1,  // a volume of dynamic disks
};

// One listed volume: a partition of a basic disk, a dynamic volume or a floppy.
struct DriveItem {
  std::shared_ptr<IStorageDev> device;  // what a scan reads
  DriveItemKind kind = DriveItemKind::kPartition;
  FileSystemType fileSystemType = FS_UNKNOWN;
  // Its boot sector could not be read, so its file system is not known.
  bool unreadable = false;
  char driveLetter = 0;
  std::u16string label;
  uint8_t floppy = 0;
  std::vector<DriveExtent> extents;  // at most 32
  std::string description;           // the disk's model text
  uint8_t usb = 0;
  std::string volumePath;  // where the volume is mounted; empty when it is not
};

using DiskList = std::vector<std::unique_ptr<CDiskDev>>;
using DriveList = std::vector<DriveItem>;

// A disk of the disk list that the system would not open, and why.
struct UnopenedDisk {
  std::string path;
  std::string reason;  // the system's text for its error ("Permission denied")
};

// Appends every disk of the disk list (platform::ListDisks: real disks, then
// loop devices, then added images) that opens and is a fixed or removable
// disk, with its size and identity asked. Disks that do not open are
// appended to `unopened` (when given), so that the front ends can say why
// a disk is missing from the list.
void ListPhysicalDisks(DiskList& disks, std::vector<UnopenedDisk>* unopened = nullptr);

// Appends one item per volume on the listed disks (a disk with neither a
// partition nor a recognised file system is one item of unknown file system
// over the whole disk), then the floppies, redirects unlocked encrypted
// volumes, and orders the list: lettered items in letter order, then the
// others in the order found.
void ListVolumes(DiskList& disks, DriveList& items);

// Fills in mount points (and the unlocked view of encrypted volumes) of the
// partitions of one disk. False when the disk offers no such information.
bool QueryMountPoints(CDiskDev& disk, std::vector<PartitionRecord>& partitions);

// The description of a disk as the volume list shows it.
std::string ComposeDiskDescription(const DiskIdentity& identity);

// The first item with that drive letter, or null.
const DriveItem* FindItemByLetter(const DriveList& items, char letter);
// True when `item` stands for the drive with that letter: its own letter, or,
// for an item without one, an extent overlapping the lettered item's.
bool ItemStandsForLetter(const DriveList& items, const DriveItem& item, char letter);

// Stable sort by letter, then unlettered items moved behind the lettered ones.
void OrderDriveList(DriveList& items);

// "LABEL(drive text, FS)": the drive text is the mount point, "A:" for a
// floppy drive letter, or "*" when the volume has neither; FS is "cannot
// read" for an unreadable volume.
std::string DriveItemName(const DriveItem& item);
