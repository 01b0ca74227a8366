// The deleted-file reader of exFAT: boot region and its checksum, the FAT,
// the allocation bitmap, every folder's entry sets from the root.
#include "exfat/exfat_probe.h"
#include "exfat/exfat_reader.h"
#include "fuzz_support.h"
#include "storage/memory_dev.h"

using namespace exfat;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  RegisterFileSystem(&exfat::kExfatFileSystem);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMemoryDev volume(fuzz::WholeSectors(data, size), DEVICE_VOLUME);
  FileTreePtr<CFileNode> tree(BuildExfatTree(&volume, nullptr));
  FileSystemProbe probe;
  ProbeExfat(volume, 0, probe);
  return 0;
}
