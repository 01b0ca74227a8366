// The partition tables of a disk (MBR with its EBR chains, GPT, a file
// system on the whole disk) and the file-system probes run on every
// partition they name, as the volume list reads them.
#include "exfat/exfat_probe.h"
#include "fat/fat_register.h"
#include "fuzz_support.h"
#include "ntfs/ntfs_register.h"
#include "storage/memory_dev.h"
#include "storage/partition_table.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  RegisterFileSystem(&ntfs::kNtfsFileSystem);
  RegisterFileSystem(&fat::kFatFileSystem);
  RegisterFileSystem(&exfat::kExfatFileSystem);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMemoryDev disk(fuzz::WholeSectors(data, size));
  std::vector<PartitionRecord> records;
  ListDiskVolumes(disk, records);
  return 0;
}
