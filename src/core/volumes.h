// The machine's volumes and the one a front end chose: listing them, naming
// one by number, device path or image, and where its data comes from.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/file_system_type.h"
#include "model/worker.h"
#include "storage/drive_list.h"

namespace core {

// Disks and volumes, listed once; devices stay open while this lives.
struct VolumeListing {
  DiskList disks;
  DriveList items;
  // Disks of the machine the system would not open (their volumes are
  // missing from `items`), with the reason.
  std::vector<UnopenedDisk> unopened;
};

// Adds the images to the disk list (after checking that each opens) and
// lists disks and volumes. False with a one-line message in `error` when an
// image cannot be opened; a disk of the machine that does not open is no
// failure, but is named in `out.unopened`.
// With a pump, the listing runs on a worker while `pump` runs here (slow
// disks can take a while to answer).
bool ListAllVolumes(const std::vector<std::string>& images, bool images_only, VolumeListing& out,
                    std::string& error, const MessagePump& pump = {});

// A volume chosen on the command line, ready to be read.
struct ChosenVolume {
  std::shared_ptr<IStorageDev> device;  // what the readers scan
  FileSystemType fileSystemType = FS_UNKNOWN;
  DriveItem item;        // as listed (for an image or device path, made up)
  std::string source;    // the block device or image file the volume lies on
  bool sourceIsImage = false;
};

// Resolves VOLUME: its number in `list` (counting from 1), a block device
// path ("/dev/sdb1"), an image of a volume ("card.img"), or "disk.img:N"
// for the N-th volume of a partitioned image. `listing` must outlive the
// chosen volume (it owns the disks). False with a one-line message.
bool ResolveVolume(const std::string& volumeArg, const std::vector<std::string>& images, VolumeListing& listing,
                   ChosenVolume& out, std::string& error);

// A listed volume, ready to be read. The listing must outlive it.
ChosenVolume ChooseItem(const DriveItem& item);

// Takes a device path or image file as it stands, partition table and all,
// as one volume of unknown type: the deep scan of a whole disk, to find
// partitions the table no longer lists. False with a one-line message when
// it cannot be opened.
bool ResolveWholeDisk(const std::string& path, ChosenVolume& out, std::string& error);

// True when saving into `destination` would write to the device the volume
// lies on: the destination's file system (or, while it does not exist yet,
// that of its nearest existing ancestor) lives on that disk, also through a
// FUSE mount, a btrfs subvolume or one of its member devices, LVM, dm-crypt,
// md RAID or a loop device's backing file. An image file is never written,
// so a volume read from one has no such device.
bool DestinationOnSourceDevice(const ChosenVolume& volume, const std::string& destination);

// Start sector of an item on its disk (0 for a floppy).
uint64_t ItemStartSector(const DriveItem& item);

// What a user should be told about a volume before trusting what is read
// from it, one sentence each: a damaged main boot region that the backup
// stands in for, another file system's superblock in the same volume.
// Empty for a volume with nothing to say (or whose boot sector cannot be
// read: the listing says that already).
std::vector<std::string> VolumeNotes(const DriveItem& item);
// Path of the disk an item lies on ("/dev/fd0" style for floppies).
std::string ItemDiskPath(const DriveItem& item);

}  // namespace core
