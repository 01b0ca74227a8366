/*
 * Makes NTFS known to the file-system registry. ProbeNtfs tests one boot sector and fills the
 * probe from it. kNtfsFileSystem ties that probe to the deep-scan scanner factory, the
 * existing-volume reader and the content reader, and carries order 10 among the probes.
 */
#include "ntfs/ntfs_register.h"

#include <array>

#include "common/format.h"
#include "model/callbacks.h"
#include "model/file_system_scanner.h"
#include "ntfs/ntfs_boot_sector.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/ntfs_metafiles.h"
#include "ntfs/ntfs_properties.h"
#include "ntfs/ntfs_search.h"
#include "ntfs/ntfs_volume.h"

namespace ntfs {

ProbeResult ProbeNtfs(IStorageDev& device, uint64_t sector, FileSystemProbe& out) {
  std::array<uint8_t, kSector> boot{};
  if (!device.ReadSectors(boot.data(), sector, 1)) return ProbeResult::kCannotRead;
  if (!IsNTFSBootSector(boot)) return ProbeResult::kNotThis;
  const CNTFSBootSector bs(boot);
  // The probe is reset before it is filled, so no field from an earlier probe survives; a label
  // that cannot be read leaves out.label empty and the volume is still reported as found.
  out = FileSystemProbe{};
  out.fileSystemType = FS_NTFS;
  out.sizeSectors = bs.TotalSectors();
  out.sectorsPerCluster = bs.SectorsPerCluster();
  std::u16string label;
  if (ReadVolumeLabel(device, sector, bs, label)) out.label = label;
  return ProbeResult::kFound;
}

namespace {

// Each call gives a fresh scanner with no evidence of its own.
std::unique_ptr<IFileSystemSearchController> MakeNtfsScanner() { return std::make_unique<CNTFSSearchController>(); }

CFileSystemNode* ReadNtfsVolume(IStorageDev* volume, FileSystemType, IDIRBuildCallback* callback) {
  // The file-system type argument is not used: this reader handles only NTFS.
  return ReadExistingVolume(volume, callback);
}

}  // namespace

const FileSystemDescriptor kNtfsFileSystem = {
    .name = "NTFS",
    .types = {FS_NTFS},
    .probeOrder = 10,
    .probe = &ProbeNtfs,
    .scannerKind = SCANNER_NTFS,
    .makeScanner = &MakeNtfsScanner,
    .readExistingVolume = &ReadNtfsVolume,
    .contentReader = NtfsContentReaderInstance(),
};

}  // namespace ntfs
