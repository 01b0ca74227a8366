#include "fat/fat_register.h"

#include <memory>

#include "fat/fat_boot.h"
#include "fat/fat_dir_entry.h"
#include "fat/fat_search.h"
#include "fat/fat_tree.h"
#include "storage/devices.h"

namespace fat {

ProbeResult ProbeFatFileSystem(IStorageDev& device, uint64_t sector, FileSystemProbe& out) {
  // The boot sector alone tells; the sectors behind it are the reader's
  // business, and one of them being bad says nothing about this one.
  uint8_t boot[kSectorSize];
  if (!device.ReadSectors(boot, sector, 1)) return ProbeResult::kCannotRead;
  CFATBootSector bs(std::span<const uint8_t>(boot, kSectorSize));
  if (!bs.IsFat()) return ProbeResult::kNotThis;
  out = FileSystemProbe{};
  out.fileSystemType = bs.GetType();
  out.sizeSectors = bs.GetTotalSectors();
  // The label lives in the root directory; a volume without one keeps an
  // empty label and is still recognised.
  CVolumeDev window(&device, sector);
  std::u16string label;
  if (ReadFatVolumeLabel(window, &label)) out.label = label;
  return ProbeResult::kFound;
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
