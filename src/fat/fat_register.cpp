#include "fat/fat_register.h"

#include <memory>

#include "fat/fat_boot.h"
#include "fat/fat_dir_entry.h"
#include "fat/fat_search.h"
#include "fat/fat_tree.h"
#include "storage/devices.h"

namespace fat {

bool ProbeFatFileSystem(IStorageDev& device, uint64_t sector, FileSystemProbe& out) {
  uint8_t sectors[4 * kSectorSize];
  if (!device.ReadSectors(sectors, sector, 4)) return false;
  CFATBootSector bs(std::span<const uint8_t>(sectors, kSectorSize));
  if (!bs.IsFat()) return false;
  out = FileSystemProbe{};
  out.fileSystemType = bs.GetType();
  out.sizeSectors = bs.GetTotalSectors();
  // The label lives in the root directory; a volume without one keeps an
  // empty label and is still recognised.
  CVolumeDev window(&device, sector);
  std::u16string label;
  if (ReadFatVolumeLabel(window, &label)) out.label = label;
  return true;
}

namespace {

std::unique_ptr<IFileSystemSearchController> MakeFatScanner() { return std::make_unique<CFATSearchController>(); }

}  // namespace

const FileSystemDescriptor kFatFileSystem = {
    .name = "FAT",
    .types = {FS_FAT12, FS_FAT16, FS_FAT32},
    .probeOrder = 20,
    .probe = &ProbeFatFileSystem,
    .scannerKind = SCANNER_FAT,
    .makeScanner = &MakeFatScanner,
    .readExistingVolume = &ScanExistingFatVolume,
    .contentReader = nullptr,
};

}  // namespace fat
