// The NTFS scanner of a deep scan over the whole input, then the tree of
// the first few candidates it found.
#include "fuzz_support.h"
#include "ntfs/ntfs_register.h"
#include "ntfs/ntfs_search.h"
#include "storage/memory_dev.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  RegisterFileSystem(&ntfs::kNtfsFileSystem);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMemoryDev disk(fuzz::WholeSectors(data, size));
  ntfs::CNTFSSearchController scanner;
  fuzz::ScanAndBuildTrees(scanner, disk);
  return 0;
}
