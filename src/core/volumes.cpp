#include "core/volumes.h"

#include <cctype>
#include <optional>

#include "platform/raw_device.h"
#include "platform/system.h"
#include "storage/devices.h"
#include "storage/fs_probe.h"

namespace core {
namespace {

// Opens `path` to see that it can be read and holds at least one sector.
// False with the reason in `why`, for a message that begins with what was
// being done ("cannot open image 'x': ").
bool CheckReadable(const std::string& path, std::string& why) {
  int err = 0;
  auto raw = platform::OpenRawDevice(path, &err);
  if (!raw) {
    why = platform::ErrorText(err);
    return false;
  }
  uint64_t bytes = 0;
  // A device that cannot tell its length is left to the readers to try.
  if (!raw->GetLength(&bytes)) return true;
  if (bytes == 0) {
    why = "it is empty (0 bytes): there is nothing to scan";
    return false;
  }
  if (bytes < 512) {
    why = "it holds " + std::to_string(bytes) + " bytes, less than one 512-byte sector";
    return false;
  }
  return true;
}

}  // namespace

bool ListAllVolumes(const std::vector<std::string>& images, bool images_only, VolumeListing& out,
                    std::string& error, const MessagePump& pump) {
  platform::ResetDiskList(images_only);
  for (const auto& img : images) {
    if (std::string why; !CheckReadable(img, why)) {
      error = "cannot open image '" + img + "': " + why;
      return false;
    }
    platform::AddDiskImage(img);
  }
  auto list = [&] {
    ListPhysicalDisks(out.disks, &out.unopened);
    ListVolumes(out.disks, out.items);
  };
  if (pump) {
    if (!RunWorkerWithPump(list, pump)) {
      error = "listing the volumes failed (see the log)";
      return false;
    }
  } else {
    list();
  }
  return true;
}

namespace {

bool AllDigits(const std::string& s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool ChooseListed(const DriveList& items, size_t number, const std::string& what, ChosenVolume& out,
                  std::string& error) {
  if (number == 0 || number > items.size()) {
    error = "no volume " + std::to_string(number) + " in " + what + " (" + std::to_string(items.size()) +
            " listed)";
    return false;
  }
  out = ChooseItem(items[number - 1]);
  return true;
}

}  // namespace

ChosenVolume ChooseItem(const DriveItem& item) {
  ChosenVolume out;
  out.device = item.device;
  out.fileSystemType = item.fileSystemType;
  out.item = item;
  out.source = ItemDiskPath(item);
  out.sourceIsImage = !platform::BlockDeviceNumber(out.source).has_value();
  return out;
}

bool ResolveVolume(const std::string& volumeArg, const std::vector<std::string>& images, VolumeListing& listing,
                   ChosenVolume& out, std::string& error) {
  if (AllDigits(volumeArg)) {
    if (!ListAllVolumes(images, false, listing, error)) return false;
    return ChooseListed(listing.items, std::stoul(volumeArg), "the volume list", out, error);
  }
  // "disk.img:N" names a volume of a partitioned image; a path that exists
  // as it stands wins over that reading, as a file name may hold a colon.
  size_t colon = volumeArg.rfind(':');
  const bool existsAsItStands = platform::OpenRawDevice(volumeArg) != nullptr;
  if (colon != std::string::npos && !existsAsItStands) {
    const std::string image = volumeArg.substr(0, colon), number = volumeArg.substr(colon + 1);
    if (AllDigits(number)) {
      if (!ListAllVolumes({image}, true, listing, error)) return false;
      return ChooseListed(listing.items, std::stoul(number), "'" + image + "'", out, error);
    }
    // "card.img:abc": the image is there, the number is what is wrong.
    if (!image.empty() && platform::OpenRawDevice(image) != nullptr) {
      error = "'" + volumeArg + "': " + (number.empty() ? "no volume number after ':'" : "'" + number + "' is not a volume number") + "; name the N-th volume of '" + image +
              "' as '" + image + ":N', counting from 1 (see 'list --image " + image + "')";
      return false;
    }
  }
  // A drive letter stands for its volume where the system has them.
  const std::string path = platform::VolumeDeviceOfName(volumeArg);
  if (std::string why; !CheckReadable(path, why)) {
    error = "cannot open '" + volumeArg + "': " + why;
    return false;
  }
  // A volume by itself: a partition's device node or an image of one volume.
  auto device = std::make_shared<CVolumeDevice>(path);
  FileSystemProbe probe;
  const ProbeResult answer = ProbeFileSystem(*device, 0, probe);
  if (answer != ProbeResult::kFound) {
    // Perhaps a whole disk: point the user at its volumes.
    std::vector<PartitionRecord> partitions;
    if (AnalysePartitionTable(*device, partitions) > 0) {
      error = "'" + volumeArg + "' holds a partition table; name one of its " + std::to_string(partitions.size()) +
              " volumes as '" + volumeArg + ":N' (see 'list --image " + volumeArg + "')";
      return false;
    }
  }
  out.device = device;
  out.fileSystemType = probe.fileSystemType;
  out.item = DriveItem{};
  out.item.device = device;
  out.item.fileSystemType = probe.fileSystemType;
  out.item.unreadable = answer == ProbeResult::kCannotRead;
  out.item.label = probe.label;
  out.source = path;
  out.sourceIsImage = !platform::BlockDeviceNumber(path).has_value();
  return true;
}

bool ResolveWholeDisk(const std::string& path, ChosenVolume& out, std::string& error) {
  if (std::string why; !CheckReadable(path, why)) {
    error = "cannot open '" + path + "': " + why;
    return false;
  }
  auto device = std::make_shared<CVolumeDevice>(path);
  out.device = device;
  out.fileSystemType = FS_UNKNOWN;
  out.item = DriveItem{};
  out.item.device = device;
  out.item.fileSystemType = FS_UNKNOWN;
  out.source = path;
  out.sourceIsImage = !platform::BlockDeviceNumber(path).has_value();
  return true;
}

namespace {

// `path`, or, while it does not exist yet, its nearest existing ancestor
// (where its folders would be made).
std::string NearestExistingPath(std::string path) {
  for (;;) {
    if (platform::HoldingDevice(path.empty() ? "." : path)) return path.empty() ? "." : path;
    if (path.empty() || path == "/") return {};
    size_t slash = path.find_last_of('/');
    path = slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : path.substr(0, slash);
  }
}

}  // namespace

namespace {

bool SourceUnderPath(const std::string& source, const std::string& existing) {
  // The disks beneath each side, through partitions, device-mapper and md
  // stacks, loop devices and the mount table (a FUSE mount or btrfs
  // subvolume has a device number that names no disk): any disk in common
  // means the destination's writes could land on the recovered sectors.
  const auto sourceDisks = platform::DisksBeneathDevice(source);
  for (const auto& disk : platform::DisksBeneathPath(existing))
    if (sourceDisks.count(disk) != 0) return true;
  // Without sysfs, the device numbers alone still tell the plain case.
  auto src = platform::BlockDeviceNumber(source);
  auto dst = platform::HoldingDevice(existing);
  if (!src || !dst) return false;
  auto srcDisk = platform::WholeDiskOf(*src).value_or(*src);
  auto dstDisk = platform::WholeDiskOf(*dst).value_or(*dst);
  return *src == *dst || srcDisk == dstDisk;
}

}  // namespace

bool DestinationOnSourceDevice(const ChosenVolume& volume, const std::string& destination) {
  // A volume of dynamic disks lies on every one of its member disks, and
  // may mix images with disks.
  std::vector<std::string> sources;
  if (!volume.sourceIsImage) sources.push_back(volume.source);
  for (const auto& e : volume.item.extents)
    if (e.disk != nullptr && e.disk->GetPath() != volume.source && !e.disk->GetPath().empty() &&
        (platform::BlockDeviceNumber(e.disk->GetPath()) || !platform::DisksBeneathDevice(e.disk->GetPath()).empty()))
      sources.push_back(e.disk->GetPath());
  if (sources.empty()) return false;  // an image file is never written
  const std::string existing = NearestExistingPath(destination);
  if (existing.empty()) return false;
  for (const auto& source : sources)
    if (SourceUnderPath(source, existing)) return true;
  return false;
}

uint64_t ItemStartSector(const DriveItem& item) {
  return item.extents.empty() ? 0 : item.extents.front().startSector;
}

std::vector<std::string> VolumeNotes(const DriveItem& item) {
  std::vector<std::string> notes;
  FileSystemProbe probe;
  if (!item.device || ProbeFileSystem(*item.device, 0, probe) != ProbeResult::kFound) return notes;
  const std::string type = FileSystemTypeName(probe.fileSystemType);
  if (probe.backupBootRegion)
    notes.push_back("The main boot region of this " + type +
                    " volume is damaged; the volume is read from its backup boot region.");
  // Neither structure says which was written last, so both readings are
  // put to the user rather than one chosen in silence.
  if (probe.otherSuperblock != nullptr)
    notes.push_back("This volume also holds the superblock of " + std::string(probe.otherSuperblock) +
                    ": one file system was made over the other, and the " + type + " read here may be the older one.");
  return notes;
}

std::string ItemDiskPath(const DriveItem& item) {
  if (!item.extents.empty() && item.extents.front().disk) return item.extents.front().disk->GetPath();
  if (item.floppy) return platform::FloppyPath(item.driveLetter);
  return {};
}

}  // namespace core
