/*
 * Builds the list of scannable volumes in two stages. First, every disk the platform lists is
 * opened and kept when it is fixed or removable media, with its identity and size asked. Then each
 * kept disk's partitions become drive items carrying mount points and the disk's description.
 * Dynamic volumes, floppies, redirection of unlocked encrypted partitions and ordering follow, in
 * that sequence. Items point at disks through raw extent pointers, so the disk list must outlive
 * the drive list.
 */
#include "storage/drive_list.h"

#include <algorithm>

#include "common/file_system_type.h"
#include "common/format.h"
#include "common/text.h"
#include "diag/log.h"
#include "platform/raw_device.h"
#include "platform/system.h"
#include "storage/dynamic_volumes.h"
#include "storage/fs_probe.h"

void ListPhysicalDisks(DiskList& disks, std::vector<UnopenedDisk>* unopened) {
  // Every disk the platform lists: it keeps the real disks first and never
  // leaves one out, nor an image the user added.
  const std::vector<platform::DiskEntry> available = platform::ListDisks();
  for (int n = 0; n < static_cast<int>(available.size()); ++n) {
    // The constructor fetches the platform list again and opens entry n, so it relies on both
    // lists having the same order.
    auto disk = std::make_unique<CDiskDev>(n);
    if (!disk->IsOpen()) {
      const std::string& path = available[static_cast<size_t>(n)].path;
      LogTextA2("Disk %s does not open: %s", path.c_str(), platform::ErrorText(disk->GetOpenError()).c_str());
      if (unopened != nullptr) unopened->push_back({path, platform::ErrorText(disk->GetOpenError())});
      continue;
    }
    platform::DiskGeometry geo;
    // A disk without geometry is dropped without being reported in `unopened`.
    if (!disk->GetGeometry(&geo)) continue;
    DiskIdentity identity;
    // The result is ignored: the disk keeps what was found (empty on failure), and ListVolumes
    // later reads it through GetIdentity.
    disk->QueryIdentity(&identity);
    if (geo.media_type != platform::kMediaFixed && geo.media_type != platform::kMediaRemovable) continue;
    // No upper size limit: disks beyond 2 TiB are listed with their full size.
    disk->GetSectorCount();
    disks.push_back(std::move(disk));
  }
}

std::string ComposeDiskDescription(const DiskIdentity& id) {
  // Bus code 3 is ATA, whose bus name is left out: "WDC" and "WD10" give "WDC WD10" on ATA and
  // "WDC WD10 USB Device" on bus 7.
  const bool ata = id.busType == 3;
  std::string s;
  if (!id.vendor.empty())
    s = ata ? StrPrintf("%s %s", id.vendor.c_str(), id.product.c_str())
            : StrPrintf("%s %s %s", id.vendor.c_str(), id.product.c_str(), id.busName.c_str());
  else
    s = ata ? id.product : StrPrintf("%s %s", id.product.c_str(), id.busName.c_str());
  // An unknown bus has no name; do not leave the separator dangling.
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (s.size() > kMaxDescription) s.resize(kMaxDescription);
  return s;
}

bool QueryMountPoints(CDiskDev& disk, std::vector<PartitionRecord>& partitions) {
  if (!disk.IsOpen()) return false;
  const std::string path = disk.GetPath();
  // A path with no block device number (an image file) leaves every volumePath empty.
  if (!platform::BlockDeviceNumber(path)) return false;  // an image has no mounts
  const auto mounts = platform::ListMounts();
  auto mount_point_of = [&](const std::string& node) -> std::string {
    auto dev = platform::BlockDeviceNumber(node);
    if (!dev) return {};
    for (const auto& m : mounts)
      if (m.dev_major == dev->major && m.dev_minor == dev->minor) return m.mount_point;
    return {};
  };
  for (auto& p : partitions) {
    std::string node = platform::PartitionNodeAt(path, p.startSector);
    // A file system on the whole disk is its own node.
    if (node.empty() && p.startSector == 0) node = path;
    if (node.empty()) continue;
    // For an encrypted partition, volumePath temporarily holds the device-mapper path, not a mount
    // point; RedirectUnlockedVolumes opens that path and replaces it with the mount point.
    if (p.fileSystemType == FS_BITLOCKER) {
      // The unlocked view of an encrypted volume is what gets scanned.
      std::string holder = platform::DeviceMapperHolderOf(node);
      if (!holder.empty()) p.volumePath = holder;
      continue;
    }
    p.volumePath = mount_point_of(node);
  }
  return true;
}

namespace {

void AppendFloppies(DriveList& items) {
  for (char letter : {'A', 'B'}) {
    auto dev = std::make_shared<CVolumeDevice>(letter);
    int media = dev->GetMediaType();
    // A drive A that is not a floppy drive means there is no B either.
    if (media == platform::kMediaUnknown || media == platform::kMediaRemovable || media == platform::kMediaFixed)
      return;
    DriveItem item;
    item.device = dev;
    item.driveLetter = letter;
    item.floppy = 1;
    FileSystemProbe probe;
    const ProbeResult answer = ProbeFileSystem(*dev, 0, probe);
    if (answer == ProbeResult::kFound) {
      item.fileSystemType = probe.fileSystemType;
      item.label = probe.label;
    }
    // A probe that finds nothing is neither found nor unreadable: the type stays FS_UNKNOWN and
    // the item is still listed.
    item.unreadable = answer == ProbeResult::kCannotRead;
    items.push_back(std::move(item));
  }
}

void RedirectUnlockedVolumes(DriveList& items) {
  for (auto& item : items) {
    if (item.fileSystemType != FS_BITLOCKER || item.volumePath.empty() || !item.device ||
        item.device->GetDeviceType() != DEVICE_PARTITION)
      continue;
    auto* partition = static_cast<CPartitionDevice*>(item.device.get());
    auto view = std::make_unique<CVolumeDevice>(item.volumePath);
    if (!view->IsOpen()) continue;
    // The pointer is taken before the move; the partition now owns the view, and the item's shared
    // device keeps the partition alive.
    CVolumeDevice* raw_view = view.get();
    std::string view_path = item.volumePath;
    partition->SetRedirect(std::move(view));
    // From here on the volume path is where the decrypted volume is mounted.
    item.volumePath.clear();
    if (auto dev = platform::BlockDeviceNumber(view_path)) {
      for (const auto& m : platform::ListMounts())
        if (m.dev_major == dev->major && m.dev_minor == dev->minor) {
          item.volumePath = m.mount_point;
          break;
        }
    }
    FileSystemProbe probe;
    // On a failed probe the item keeps FS_BITLOCKER, but reads already go through the decrypted
    // view.
    if (ProbeFileSystem(*raw_view, 0, probe) != ProbeResult::kFound) continue;
    item.fileSystemType = probe.fileSystemType;
    item.label = probe.label;
    if (probe.fileSystemType == FS_NTFS && probe.sectorsPerCluster != 0)
      raw_view->SetSectorCount(probe.sizeSectors / probe.sectorsPerCluster * probe.sectorsPerCluster);
  }
}

}  // namespace

void OrderDriveList(DriveList& items) {
  // Letter 0 sorts lowest, so unlettered items gather at the front.
  std::stable_sort(items.begin(), items.end(),
                   [](const DriveItem& a, const DriveItem& b) {
                     return static_cast<unsigned char>(a.driveLetter) < static_cast<unsigned char>(b.driveLetter);
                   });
  // Unlettered items sorted to the front go behind the lettered ones, in
  // the order they were found.
  auto first_lettered = std::find_if(items.begin(), items.end(), [](const DriveItem& i) { return i.driveLetter != 0; });
  // When no item has a letter, first_lettered is the end and the rotate changes nothing.
  std::rotate(items.begin(), first_lettered, items.end());
}

void ListVolumes(DiskList& disks, DriveList& items) {
  // With no disks, floppies are not listed either.
  if (disks.empty()) return;
  for (auto& disk : disks) {
    std::vector<PartitionRecord> partitions;
    if (ListDiskVolumes(*disk, partitions, disk->GetLogicalSectorSize()) == 0) continue;
    QueryMountPoints(*disk, partitions);
    const DiskIdentity& identity = disk->GetIdentity();
    const std::string description = ComposeDiskDescription(identity);
    for (auto& p : partitions) {
      DriveItem item;
      item.device = std::shared_ptr<IStorageDev>(std::move(p.device));
      item.kind = DriveItemKind::kPartition;
      item.fileSystemType = p.fileSystemType;
      item.unreadable = p.unreadable;
      item.driveLetter = p.driveLetter;
      item.label = p.label;
      item.extents.push_back({p.startSector, p.sectorCount, disk.get()});
      // Bus code 7 is USB in BusNameOf.
      item.usb = identity.busType == 7 ? 1 : 0;
      item.volumePath = p.volumePath;
      item.description = description;
      items.push_back(std::move(item));
    }
  }
  // Dynamic volumes come after the basic partitions because this call removes the GPT partitions
  // that hold their data from the items already listed.
  AppendDynamicVolumeItems(disks, items);
  AppendFloppies(items);
  RedirectUnlockedVolumes(items);
  OrderDriveList(items);
}

const DriveItem* FindItemByLetter(const DriveList& items, char letter) {
  for (const auto& i : items)
    if (i.driveLetter == letter) return &i;
  return nullptr;
}

bool ItemStandsForLetter(const DriveList& items, const DriveItem& item, char letter) {
  if (item.driveLetter != 0) return item.driveLetter == letter;
  const DriveItem* lettered = FindItemByLetter(items, letter);
  if (!lettered) return false;
  for (const auto& a : item.extents) {
    // An extent list ends at its first extent without a disk.
    if (!a.disk) break;
    for (const auto& b : lettered->extents) {
      if (!b.disk) break;
      // These are half-open ranges on one disk: start 100 count 100 and start 150 count 10
      // overlap, since 100 < 160 and 150 < 200.
      if (a.disk == b.disk && a.startSector < b.startSector + b.sectorCount &&
          b.startSector < a.startSector + a.sectorCount)
        return true;
    }
  }
  return false;
}

std::string DriveItemName(const DriveItem& item) {
  std::string drive = !item.volumePath.empty() ? item.volumePath
                      : item.driveLetter       ? std::string(1, item.driveLetter) + ":"
                                               : std::string("*");
  const char* fs = item.unreadable ? "cannot read" : FileSystemTypeName(item.fileSystemType);
  // The label is cut at its first NUL and converted to UTF-8; a mount point is preferred over the
  // letter.
  return text::ToUtf8(text::UntilNul(item.label)) + "(" + drive + ", " + fs + ")";
}
