#include "exfat/exfat_probe.h"

#include <cstring>
#include <limits>

#include "common/format.h"
#include "exfat/exfat_layout.h"
#include "exfat/exfat_reader.h"
#include "exfat/exfat_volume.h"
#include "storage/devices.h"

namespace exfat {

namespace {

constexpr int kExfatProbeOrder = 30;

// The volume length counts volume sectors; the listing counts 512-byte ones.
uint64_t LengthIn512(const exfat::BootSector& boot) {
  const unsigned shift = boot.bytesPerSectorShift;
  if (shift < 9) return boot.volumeLength >> (9 - shift);
  const unsigned up = shift - 9;
  if (up >= 64 || boot.volumeLength > (std::numeric_limits<uint64_t>::max() >> up))
    return std::numeric_limits<uint64_t>::max();
  return boot.volumeLength << up;
}

}  // namespace

ProbeResult ProbeExfat(IStorageDev& device, uint64_t sector, FileSystemProbe& out) {
  CVolumeDev window(&device, sector);
  uint8_t boot_sector[kSectorSize];
  // An unreadable main boot sector leaves the backup region to decide.
  const bool main_read = window.ReadSectors(boot_sector, 0, 1);
  if (!main_read) std::memset(boot_sector, 0, sizeof boot_sector);
  exfat::BootSector boot;
  const bool main_looks = exfat::LooksLikeExfat(boot_sector, &boot);
  // The region the reader will go by, so the listing gives the size the
  // scan uses; a main boot sector that only looks right (two FATs, a
  // checksum that does not match and no good backup) still lists exFAT.
  exfat::SectorByteReader reader(window);
  bool from_backup = false;
  if (auto chosen = exfat::ChooseBootRegion(reader, true, &from_backup)) {
    boot = *chosen;
  } else if (!main_looks) {
    return main_read ? ProbeResult::kNotThis : ProbeResult::kCannotRead;
  }
  out = FileSystemProbe{};
  out.fileSystemType = FS_EXFAT;
  out.sizeSectors = LengthIn512(boot);
  out.backupBootRegion = from_backup;
  std::u16string label;
  if (exfat::ReadExfatVolumeLabel(window, &label)) out.label = label;
  return ProbeResult::kFound;
}

namespace {

CFileSystemNode* ReadExfatVolume(IStorageDev* volume, FileSystemType, IDIRBuildCallback* callback) {
  return BuildExfatTree(volume, callback);
}

}  // namespace

const FileSystemDescriptor kExfatFileSystem = {
    .name = "exFAT",
    .types = {FS_EXFAT},
    .probeOrder = kExfatProbeOrder,
    .probe = &ProbeExfat,
    .scannerKind = -1,
    .makeScanner = nullptr,
    .readExistingVolume = &ReadExfatVolume,
    .contentReader = nullptr,
};

}  // namespace exfat
