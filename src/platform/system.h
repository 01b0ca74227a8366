// Disks, mounts, folders and identity of the host system.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {

// One whole disk of the machine as the disk list numbers it.
struct DiskEntry {
  std::string path;      // "/dev/sda", or an image file's path
  std::string name;      // "sda", or the image's file name
  bool is_image = false;
};

// The disk list: the whole disks (sd*, nvme*, vd*, xvd*, mmcblk*) in name
// order, then loop devices with a backing file in name order (at most 256
// of them), then the image files added with AddDiskImage, in the order they were
// added. No whole disk and no added image is ever left out.
std::vector<DiskEntry> ListDisks();
// Adds an image file to the end of the disk list (once per path).
void AddDiskImage(const std::string& path);
// Forgets the added images (for tests) and, when skip_block_devices is set,
// leaves the machine's own disks out of the list.
void ResetDiskList(bool skip_block_devices);

// A mounted file system, from the mount table.
struct MountEntry {
  uint32_t dev_major = 0, dev_minor = 0;
  std::string mount_point;
  std::string fs_type;
  std::string source;  // "/dev/sda1", "tmpfs", ...
  bool read_only = false;
};
std::vector<MountEntry> ListMounts();
// The mount an existing file or folder lies in: the mount table's entry
// whose mount point is the longest leading part of the path with its links
// resolved (the last such entry, when one mount covers another). Nullopt
// when the path does not exist or no mount holds it.
std::optional<MountEntry> MountHolding(const std::string& path);
// The kind of file system a mount holds, as far as saving onto it cares.
// Mounts through FUSE ("fuseblk", as NTFS and exFAT drivers often are) do
// not name their file system; the name field of the source device's boot
// sector does.
enum class MountKind { kOther, kFat, kNtfs, kExfat };
MountKind KindOfMount(const MountEntry& mount);

// Major and minor numbers of a block device node, or of the device that
// holds a file or folder (st_dev). Nullopt when the path cannot be examined.
struct DevNumber {
  uint32_t major = 0, minor = 0;
  bool operator==(const DevNumber&) const = default;
};
std::optional<DevNumber> BlockDeviceNumber(const std::string& device_path);
std::optional<DevNumber> HoldingDevice(const std::string& path);

// For a partition's start sector on a whole disk, the partition's device
// node ("/dev/sda2"), found through sysfs; empty when there is none.
std::string PartitionNodeAt(const std::string& disk_path, uint64_t start_sector);
// The whole disk behind a partition or device-mapper device (dm-crypt
// mapping of a partition resolves to the partition's disk); nullopt when the
// device is already whole or unknown.
std::optional<DevNumber> WholeDiskOf(DevNumber dev);

// The device-mapper device standing on a partition (an unlocked encrypted
// volume: "/dev/dm-3"); empty when there is none.
std::string DeviceMapperHolderOf(const std::string& partition_node);
// The name of a device-mapper device ("vg-home"); empty for any other device.
std::string DeviceMapperName(DevNumber dev);
// A volume of dynamic disks by the names the systems know it by: its disk
// group's and its own name in the disks' database, and the path the volume
// manager gives its GUID ("\\?\Volume{...}\").
struct DynamicVolumeName {
  std::string diskGroup;
  std::string volume;
  std::string guidPath;
};
// Where the system mounted such a volume, one of `mounts` (ListMounts);
// empty when it is not mounted.
std::string DynamicVolumeMountPoint(const DynamicVolumeName& name, const std::vector<MountEntry>& mounts);
// The device node of a block device number ("/dev/sda1"); empty when unknown.
std::string DeviceNodeOf(DevNumber dev);

// The whole disks ("sda", "nvme0n1") whose sectors a block device stores
// its data on: a partition's disk, the disks beneath a device-mapper or md
// device (through sysfs "slaves", at any depth); a loop device is a disk of
// its own here (reading it reads its backing file, never writes the disk the
// file lies on). Empty when sysfs does not describe the device.
std::set<std::string> DisksBeneathDevice(const std::string& device_path);
// The whole disks that writing into `path` (an existing file or folder) may
// write to: those beneath the device holding it, and those beneath the
// source of the mount it lies in, which is what names the disk of a FUSE
// mount, a btrfs subvolume (every member of a btrfs over several devices)
// or an image file mounted through FUSE. A loop device counts with the disks
// its backing file lies on.
std::set<std::string> DisksBeneathPath(const std::string& path);

// Makes every system table (/sys, /proc/self/mountinfo, /dev) read from
// under `root` instead, for tests; an empty root restores the real ones.
void SetSystemRoot(const std::string& root);

// Floppy drives: /dev/fd0 is A, /dev/fd1 is B. Empty when the node is missing.
std::string FloppyPath(char letter);
// The device a user's name of a volume stands for where the system names
// volumes by drive letter: "E:" and "E:\" are "\\.\E:" on Windows. Any other
// text is returned as it is.
std::string VolumeDeviceOfName(const std::string& name);

// Folder for logs and dumps: the program's own folder when it is writable,
// else $XDG_STATE_HOME/brontalix-undelete (created on demand).
std::string ProgramDataDir();
// A file of that folder by its name, joined the system's way.
std::string ProgramDataFile(const std::string& name);
// Folder holding the running executable.
std::string ProgramDir();

std::string GetEnv(const char* name);

// True when standard error is a terminal (progress display).
bool StderrIsTerminal();

}  // namespace platform
