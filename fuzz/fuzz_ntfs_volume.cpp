// The existing-volume reader of NTFS: boot sector, master file table, every
// record, the folder tree. The input is the volume (its first part is
// enough: the boot sector and the table lie near its start).
#include "fuzz_support.h"
#include "ntfs/ntfs_register.h"
#include "ntfs/ntfs_volume.h"
#include "storage/memory_dev.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  RegisterFileSystem(&ntfs::kNtfsFileSystem);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMemoryDev volume(fuzz::WholeSectors(data, size), DEVICE_VOLUME);
  FileTreePtr<CFileNode> tree(ntfs::ReadExistingVolume(&volume, nullptr));
  return 0;
}
