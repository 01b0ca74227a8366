// The FAT scanner of a deep scan over the whole input (boot sectors, FAT
// starts, folder sectors), then the tree of the first few candidates.
#include <algorithm>

#include "fat/fat_register.h"
#include "fat/fat_search.h"
#include "fuzz_support.h"
#include "storage/memory_dev.h"

using namespace fat;

namespace {
// Smaller blocks than a real pass reads (and so more block boundaries):
// the scanner must find the same evidence whatever the block size.
constexpr uint64_t kBlockSectors = 256;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  RegisterFileSystem(&fat::kFatFileSystem);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMemoryDev disk(fuzz::WholeSectors(data, size));
  CFATSearchController scanner;
  scanner.SetDevice(&disk);
  scanner.SetReadSize(kBlockSectors);
  scanner.BeginSearch();
  ScanProgress progress;
  for (uint64_t start = 0; start < disk.GetSectorCount(); start += kBlockSectors) {
    progress.ClearBlockCounters();
    scanner.SearchSectors(start, std::min(kBlockSectors, disk.GetSectorCount() - start), &progress);
  }
  scanner.EndSearch();
  PartitionInfoList candidates;
  scanner.CollectResults(candidates);
  for (size_t i = 0; i < candidates.size() && i < 3; ++i)
    FileTreePtr<CFileNode>(scanner.BuildTree(candidates[i].get(), &disk, static_cast<int>(i), nullptr, nullptr, nullptr));
  return 0;
}
