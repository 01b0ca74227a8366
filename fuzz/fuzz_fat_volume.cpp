// The existing-volume reader of FAT12/16/32: the boot sector (or the FAT32
// backup), the FAT copies, every folder breadth first. Live files are kept
// too, so that every entry of every folder goes through the tree builder.
#include <span>

#include "fat/fat_boot.h"
#include "fat/fat_partition_info.h"
#include "fat/fat_register.h"
#include "fat/fat_tree.h"
#include "fuzz_support.h"
#include "storage/memory_dev.h"

using namespace fat;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  RegisterFileSystem(&fat::kFatFileSystem);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMemoryDev volume(fuzz::WholeSectors(data, size), DEVICE_VOLUME);
  if (volume.GetSectorCount() == 0) return 0;
  // The type the volume list would give; an unrecognised sector 0 is read
  // as FAT32, whose backup boot sector may still stand.
  FileSystemType type = CFATBootSector::Recognise(std::span<const uint8_t>(volume.SectorData(0), kSectorSize));
  if (type == FS_UNKNOWN) type = FS_FAT32;
  const CFATSearchedPartitionInfo info = MakeExistingVolumeInfo(type, ScanOptions{});
  FileTreePtr<CFileNode> tree(ScanExistingPartition(nullptr, info, &volume, true));
  return 0;
}
