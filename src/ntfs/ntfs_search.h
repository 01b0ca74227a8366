// The NTFS scanner of a deep scan: every sector of a disk or volume streams
// through it once; boot sectors, FILE records, folder INDX buffers, pages of
// the transaction log and sectors of the standard $AttrDef and $UpCase
// files are evidence of where an NTFS volume starts and with which cluster
// size. After the pass the candidates are scored and thinned out; for the
// one the user picks the folder tree is rebuilt from the FILE records seen,
// without trusting the volume's own structures.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "model/callbacks.h"
#include "model/file_system_scanner.h"
#include "model/partition_info.h"
#include "model/scan_progress.h"
#include "ntfs/ntfs_boot_sector.h"
#include "ntfs/ntfs_index_names.h"
#include "ntfs/ntfs_mapping_pairs.h"
#include "ntfs/ntfs_tree.h"

namespace ntfs {

// Evidence flags of a candidate.
inline constexpr uint32_t NTFS_BOOT_PRIMARY = 0x01;
inline constexpr uint32_t NTFS_BOOT_BACKUP = 0x02;
inline constexpr uint32_t NTFS_MFT_CONFIRMED = 0x04;
inline constexpr uint32_t NTFS_MFT_ALONE = 0x08;
inline constexpr uint32_t NTFS_MFT_MIRROR = 0x10;
inline constexpr uint32_t NTFS_INDEX_MATCH = 0x20;
inline constexpr uint32_t NTFS_LOG_RESTART1 = 0x40;
inline constexpr uint32_t NTFS_LOG_RESTART2 = 0x80;

// Evidence lists stop growing here.
inline constexpr size_t kMaxEvidence = 500000;

// A partition candidate: dataStartSector is its first sector (and, once the
// scan has ended, partitionStartSector too).
class CSearchedNTFSPartitionInfo : public CSearchedPartitionInfo {
 public:
  CSearchedNTFSPartitionInfo() { fileSystemType = FS_NTFS; }
  int GetKind() const override { return PARTITION_KIND_NTFS; }
  uint64_t FirstSector() const { return dataStartSector; }

  uint64_t serialNumber = 0;
  uint32_t flags = 0;
  int groupByMft = 0;
  int knownMftOnly = 0;
  int64_t clusterCount = -1;
  int64_t logFileMatches = -1;
  int64_t attrDefMatches = -1;
  int64_t upCaseMatches = -1;
  int64_t mftRecordSector = -1;
  int64_t logFileRecordSector = -1;
  int64_t attrDefRecordSector = -1;
  int64_t upCaseRecordSector = -1;
  int64_t bitmapSectors = -1;
};

// Consecutive FILE records seen: first device sector and record count.
struct CNTFSRecordRun {
  uint64_t firstSector = 0;
  uint64_t count = 0;
};

struct CNTFSIndexRecordInfo {
  uint64_t sector = 0;
  uint64_t vcn = 0;
  uint64_t logSequenceNumber = 0;
  uint64_t parent = 0;
};

struct CNTFSFolderInfo {
  uint64_t sector = 0;
  CNTFSRunList runs;  // of its $INDEX_ALLOCATION
  uint64_t logSequenceNumber = 0;
  bool ownNumberKnown = false;
  int64_t ownNumber = -1;
  int64_t folderNumber = -1;
  uint32_t sectorsPerCluster = 0;
};

struct CNTFSFileHint {
  uint16_t type = 0;
  int64_t lcn = -1;
  uint64_t recordSector = 0;
};

struct CNTFSMetafileInfo {
  uint64_t sector = 0;
  CNTFSRunList runs;
  uint64_t logSequenceNumber = 0;
  uint32_t sectorsPerCluster = 0;
};

// Extents of sectors seen with a given content.
class CNTFSSectorSet {
 public:
  void Add(uint64_t sector);
  // Sectors of the set inside [first, first + count).
  uint64_t CountIn(uint64_t first, uint64_t count) const;
  size_t Extents() const { return extents_.size(); }

 private:
  std::vector<std::pair<uint64_t, uint64_t>> extents_;  // first, count
};

class CNTFSSearchController : public IFileSystemSearchController {
 public:
  CNTFSSearchController();
  ~CNTFSSearchController() override;

  void SetDevice(IStorageDev* device) override;
  void SetReadSize(uint64_t sectors) override { readSize_ = sectors; }
  void BeginSearch(const ScanOptions& options) override;
  void EndSearch() override;
  int SearchSectors(uint64_t start, uint64_t count, ScanProgress* progress) override;
  int SearchBlock(uint64_t start, uint64_t count, const uint8_t* bytes, ScanProgress* progress) override;
  void CollectResults(PartitionInfoList& list) override;
  void SetResultSet(ISignatureResults* set) override { resultSet_ = set; }
  int GetScannerKind() const override { return SCANNER_NTFS; }
  CFileNode* BuildTree(CSearchedPartitionInfo* info, IStorageDev* device, int index,
                       const std::vector<int>* includeTypes, const std::vector<int>* excludeTypes,
                       IDIRBuildCallback* callback) override;
  bool AcceptsFileSystem(FileSystemType type) const override { return type == FS_NTFS; }

  // Inspection for tests.
  size_t CandidateCount() const { return candidates_.size(); }
  const std::vector<CNTFSRecordRun>& RecordRuns() const { return recordRuns_; }

  struct Collectors;  // the evidence that lives only for the pass

 private:
  using Key = std::pair<uint64_t, uint32_t>;
  using CandidateMap = std::multimap<Key, std::unique_ptr<CSearchedNTFSPartitionInfo>>;
  friend struct Collectors;

  // Candidates.
  std::unique_ptr<CSearchedNTFSPartitionInfo> CandidateFromBootSector(const class CNTFSBootSector& boot, int64_t start,
                                                                      uint32_t flag) const;
  std::unique_ptr<CSearchedNTFSPartitionInfo> CandidateFromCluster(int64_t sector, int64_t lcn, uint32_t spc,
                                                                   uint32_t flag) const;
  // Adds/removes flags on the held candidates equal to `c`; those left with
  // no flag are deleted. True when an equal one existed.
  bool MergeCandidate(const CSearchedNTFSPartitionInfo& c, uint32_t add, uint32_t remove);
  void Insert(std::unique_ptr<CSearchedNTFSPartitionInfo> c);
  void MergeOrInsert(std::unique_ptr<CSearchedNTFSPartitionInfo> c, uint32_t flag);

  // Evidence.
  void BootEvidence(uint64_t s, std::span<const uint8_t> sector);
  // The body of a pass over one block: `block` read-only, the prefix of
  // buffer_ joined with the block's first sectors.
  void ExamineBlock(uint64_t start, uint64_t count, const uint8_t* block, ScanProgress* progress);
  void IndexEvidence(uint64_t s, std::span<uint8_t> window);
  bool FileRecordEvidence(uint64_t s, std::span<uint8_t> window);
  void FolderEvidence(uint64_t s, std::span<const uint8_t> record);
  void MatchIndexToFolder(const CNTFSIndexRecordInfo& indx, const CNTFSFolderInfo& folder);
  void AddRecordPosition(uint64_t s);
  void EndEvidence();

  // Tree building.
  void CollectPartitionRecords(CSearchedNTFSPartitionInfo& info, IStorageDev* device,
                               std::vector<std::unique_ptr<CNTFSMftInstance>>& instances,
                               std::vector<CCommonFileRecordInfo>& loose, std::vector<CClusterExtent>& extents,
                               std::vector<std::vector<CNTFSFolderIndex>>& folders, IDIRBuildCallback* callback);

  uint64_t readSize_ = kScanBlockSectors;
  ScanOptions options_;  // of the pass
  IStorageDev* device_ = nullptr;
  uint64_t deviceSectors_ = 0;
  ISignatureResults* resultSet_ = nullptr;
  std::vector<uint8_t> buffer_;   // the previous block's last sectors, then this block's (first) ones
  std::vector<uint8_t> scratch_;  // a record being examined, fixups applied
  CandidateMap candidates_;
  std::vector<std::unique_ptr<CNTFSMftInfo>> mftInfos_;
  std::vector<CNTFSRecordRun> recordRuns_;
  std::unique_ptr<Collectors> collectors_;
};

}  // namespace ntfs
