#include "ntfs/ntfs_register.h"

#include <array>

#include "common/format.h"
#include "model/scan_driver.h"
#include "ntfs/ntfs_properties.h"
#include "ntfs/ntfs_search.h"
#include "ntfs/ntfs_structures.h"

namespace ntfs {

bool ProbeNtfs(IStorageDev& device, uint64_t sector, FileSystemProbe& out) {
  std::array<uint8_t, kSector> boot{};
  if (!device.ReadSectors(boot.data(), sector, 1) || !IsNTFSBootSector(boot)) return false;
  const CNTFSBootSector bs(boot);
  out = FileSystemProbe{};
  out.fileSystemType = FS_NTFS;
  out.sizeSectors = bs.TotalSectors();
  out.sectorsPerCluster = bs.SectorsPerCluster();
  std::u16string label;
  if (ReadVolumeLabel(device, sector, bs, label)) out.label = label;
  return true;
}

void RegisterNtfsFileSystem() {
  RegisterFileSystemProbe(10, &ProbeNtfs);
  SetScannerFactory(SCANNER_NTFS, [] { return std::make_unique<CNTFSSearchController>(); });
  InstallNtfsContentReader();
}

}  // namespace ntfs
