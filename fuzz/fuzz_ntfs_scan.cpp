// The NTFS scanner of a deep scan over the whole input, then the tree of
// the first few candidates it found.
#include "fuzz_support.h"
#include "ntfs/ntfs_register.h"
#include "ntfs/ntfs_search.h"
#include "storage/memory_dev.h"

namespace {
// Smaller blocks than a real pass reads (and so more block boundaries):
// the scanner must find the same evidence whatever the block size.
constexpr uint64_t kBlockSectors = 256;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  RegisterFileSystem(&ntfs::kNtfsFileSystem);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMemoryDev disk(fuzz::WholeSectors(data, size));
  ntfs::CNTFSSearchController scanner;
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
