// The machine's volumes as the command line sees them.
#pragma once

#include <string>
#include <vector>

#include "storage/drive_list.h"

namespace cli {

// Disks and volumes, listed once; devices stay open while this lives.
struct VolumeListing {
  DiskList disks;
  DriveList items;
};

// Adds the images to the disk list (after checking that each opens) and
// lists disks and volumes. False with a one-line message in `error` when an
// image cannot be opened.
bool ListAllVolumes(const std::vector<std::string>& images, bool images_only, VolumeListing& out,
                    std::string& error);

// Start sector of an item on its disk (0 for a floppy).
uint64_t ItemStartSector(const DriveItem& item);
// Path of the disk an item lies on ("/dev/fd0" style for floppies).
std::string ItemDiskPath(const DriveItem& item);

}  // namespace cli
