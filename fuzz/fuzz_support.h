// What the fuzz targets share: the input as a device image, a log that
// keeps quiet, and a tree that is freed whatever happens.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "diag/log.h"
#include "model/file_node.h"
#include "model/file_system_scanner.h"
#include "model/scan_progress.h"
#include "storage/storage_dev.h"

namespace fuzz {

// The input padded with zeros to whole sectors, so that no byte of it is
// cut off by the device.
inline std::vector<uint8_t> WholeSectors(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(data, data + size);
  image.resize((size + kSectorSize - 1) / kSectorSize * kSectorSize);
  return image;
}

// Millions of runs must not write millions of log lines to a file; the
// lines are still formatted, so hostile names pass through the log code too.
class CQuietLog : public ILog {
 public:
  bool OpenFileW(const std::wstring&) override { return true; }
  bool OpenFileA(const std::string&) override { return true; }
  bool Write(const void*, size_t) override { return true; }
};

inline void QuietLog() {
  static CQuietLog log;
  SetLogger(&log, LOG_VERBOSE);
}

// A deep-scan scanner over the whole of `disk` in smaller blocks than a real
// pass reads (and so more block boundaries: the scanner must find the same
// evidence whatever the block size), then the trees of its first candidates.
inline void ScanAndBuildTrees(IFileSystemSearchController& scanner, IStorageDev& disk,
                              const ScanOptions& options = {}) {
  constexpr uint64_t kBlockSectors = 256;
  scanner.SetDevice(&disk);
  scanner.SetReadSize(kBlockSectors);
  scanner.BeginSearch(options);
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
}

}  // namespace fuzz
