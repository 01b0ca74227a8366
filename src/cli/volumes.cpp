/*
 * Builds the volume listing from disk images and physical disks, and takes an item's start sector
 * and disk path from its first extent.
 */
#include "cli/volumes.h"

#include "platform/raw_device.h"
#include "platform/system.h"

namespace cli {

bool ListAllVolumes(const std::vector<std::string>& images, bool images_only, VolumeListing& out,
                    std::string& error) {
  platform::ResetDiskList(images_only);
  for (const auto& img : images) {
    int err = 0;
    // Each image is test-opened before it is added; the first one that fails stops the listing
    // with its error text.
    if (!platform::OpenRawDevice(img, &err)) {
      error = "cannot open image '" + img + "': " + platform::ErrorText(err);
      return false;
    }
    platform::AddDiskImage(img);
  }
  ListPhysicalDisks(out.disks);
  ListVolumes(out.disks, out.items);
  return true;
}

uint64_t ItemStartSector(const DriveItem& item) {
  return item.extents.empty() ? 0 : item.extents.front().startSector;
}

std::string ItemDiskPath(const DriveItem& item) {
  // The first extent's disk wins; a floppy path is built from the drive letter only when there is
  // none, otherwise the path is empty.
  if (!item.extents.empty() && item.extents.front().disk) return item.extents.front().disk->GetPath();
  if (item.floppy) return platform::FloppyPath(item.driveLetter);
  return {};
}

}  // namespace cli
