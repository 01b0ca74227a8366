// The FAT scanner of the whole-disk pass: boot sectors, FAT starts and
// folder sectors become partition candidates.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fat/fat_partition_info.h"
#include "fat/fat_tree.h"
#include "model/callbacks.h"
#include "model/file_system_scanner.h"
#include "model/scan_progress.h"

namespace fat {

// A file entry seen on the disk whose type the catalogue knows.
struct FileEntryRecord {
  int fileType = 0;
  uint64_t firstClusterIndex = 0;  // first cluster - 2
  uint64_t sector = 0;             // of the folder entry
};

struct LabelRecord {
  uint64_t sector = 0;
  std::u16string label;
};

class CFATSearchController final : public IFileSystemSearchController {
 public:
  CFATSearchController() = default;
  ~CFATSearchController() override = default;
  CFATSearchController(const CFATSearchController&) = delete;
  CFATSearchController& operator=(const CFATSearchController&) = delete;

  void SetDevice(IStorageDev* device) override { device_ = device; }
  void SetReadSize(uint64_t sectors) override { readSize_ = sectors; }
  void BeginSearch(const ScanOptions& options) override { options_ = options; }
  // Gives the candidates their volume labels.
  void EndSearch() override;
  int SearchSectors(uint64_t start, uint64_t count, ScanProgress* progress) override;
  int SearchBlock(uint64_t start, uint64_t count, const uint8_t* bytes, ScanProgress* progress) override;
  // Drops candidates without support, scores the rest and hands them over.
  void CollectResults(PartitionInfoList& list) override;
  void SetResultSet(ISignatureResults* set) override { results_ = set; }
  int GetScannerKind() const override { return SCANNER_FAT; }
  // The candidate's tree (BuildCandidateTree) and, on FAT32, the second
  // places of files whose entries kept half their first cluster
  // (AddFat32Alternatives).
  CFileNode* BuildTree(CSearchedPartitionInfo* info, IStorageDev* device, int index,
                       const std::vector<int>* includeTypes, const std::vector<int>* excludeTypes,
                       IDIRBuildCallback* callback) override;
  bool AcceptsFileSystem(FileSystemType type) const override { return IsFatType(type); }

  // Evidence of one sector (exposed for tests).
  void ExamineSector(uint64_t sector, const uint8_t* bytes, ScanProgress* progress);
  const DirSectorMap& DirSectors() const { return dirSectors_; }
  size_t CandidateCount() const { return candidates_.size(); }

 private:
  bool TakeBootSectorEvidence(uint64_t sector, const uint8_t* bytes);
  void TakeFatPositionEvidence(uint64_t sector);
  void TakeFolderStartEvidence(uint64_t sector, uint32_t dot_cluster);
  std::unique_ptr<CFATSearchedPartitionInfo> MakeCandidateFromBootSector(uint64_t first, const uint8_t* bytes,
                                                                         bool backup);
  std::unique_ptr<CFATSearchedPartitionInfo> MakeCandidateFromDirectory(uint64_t sector, uint32_t cluster,
                                                                        uint32_t spc);
  CFATSearchedPartitionInfo* Insert(std::unique_ptr<CFATSearchedPartitionInfo> candidate);
  void RegisterFatPositions(CFATSearchedPartitionInfo* candidate);
  CFATSearchedPartitionInfo* FindCandidate(uint64_t key, uint32_t spc);

  uint64_t readSize_ = 0;
  ScanOptions options_;                   // of the pass
  IStorageDev* device_ = nullptr;         // not owned
  ISignatureResults* results_ = nullptr;  // not owned
  std::multimap<int64_t, std::unique_ptr<CFATSearchedPartitionInfo>> candidates_;
  std::multimap<uint64_t, CFATSearchedPartitionInfo*> fatPositions_;
  DirSectorMap dirSectors_;
  std::vector<FileEntryRecord> fileEntries_;
  std::multimap<uint64_t, LabelRecord> labels_;
  std::vector<uint8_t> block_;
};

}  // namespace fat
