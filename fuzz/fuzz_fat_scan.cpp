// The FAT scanner of a deep scan over the whole input (boot sectors, FAT
// starts, folder sectors), then the tree of the first few candidates.
#include "fat/fat_register.h"
#include "fat/fat_search.h"
#include "fuzz_support.h"
#include "storage/memory_dev.h"

using namespace fat;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  RegisterFileSystem(&fat::kFatFileSystem);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMemoryDev disk(fuzz::WholeSectors(data, size));
  CFATSearchController scanner;
  fuzz::ScanAndBuildTrees(scanner, disk);
  return 0;
}
