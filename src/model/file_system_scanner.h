// The scanner contract: what the NTFS, FAT and signature scanners of a deep
// scan implement, and what the driver calls.
#pragma once

#include <cstdint>
#include <vector>

#include "common/file_system_type.h"
#include "model/file_node.h"
#include "model/partition_info.h"
#include "model/scan_options.h"
#include "model/scan_progress.h"
#include "storage/storage_dev.h"

class IDIRBuildCallback;
class ISignatureResults;

// GetScannerKind codes.
inline constexpr int SCANNER_NTFS = 0;
inline constexpr int SCANNER_FAT = 1;
inline constexpr int SCANNER_SIGNATURE = 2;

// What every scanner (NTFS, FAT, signature) implements. The driver calls
// SetDevice, SetReadSize, BeginSearch, SearchSectors (or SearchBlock) for
// every block in ascending order, EndSearch (also after a cancel); then the caller collects
// the results and builds trees for the candidates the user picks. A scanner
// is called from one thread at a time and takes no locks.
class IFileSystemSearchController {
 public:
  virtual ~IFileSystemSearchController() = default;
  // The device to read (during a pass, the driver's read-ahead cache); not owned.
  virtual void SetDevice(IStorageDev* device) = 0;
  // Sectors per block; a scanner may size its buffers from it.
  virtual void SetReadSize(uint64_t sectors) = 0;
  // The pass's options; the scanner keeps what it needs of them for the pass
  // and for the trees built after it.
  virtual void BeginSearch(const ScanOptions& options) = 0;
  virtual void EndSearch() {}
  // Examines one block; the scanner reads it from its device itself (the
  // cache answers from memory) and adds to the counters.
  virtual int SearchSectors(uint64_t start, uint64_t count, ScanProgress* progress) = 0;
  // The same for a block the driver already holds in memory: `bytes` are its
  // `count` sectors, read-only and valid for this call only. Saves each
  // scanner a copy of the block; the results are those of SearchSectors.
  virtual int SearchBlock(uint64_t start, uint64_t count, const uint8_t* /*bytes*/, ScanProgress* progress) {
    return SearchSectors(start, count, progress);
  }
  // Appends the candidates found; the list takes them over.
  virtual void CollectResults(PartitionInfoList& list) = 0;
  // The signature results of this pass (null when no signature scanner
  // runs); not owned.
  virtual void SetResultSet(ISignatureResults* set) = 0;
  virtual int GetScannerKind() const = 0;
  // Builds the folder tree of one candidate, synchronously on the calling
  // thread (BuildPartitionTree takes care of running it beside the front
  // end). `index`, the candidate's place in its pass from 0, names the top
  // folder ("index + 1" and the type). The type lists narrow the signature
  // branch; null means no narrowing. Null
  // when nothing could be built; the caller owns the tree.
  virtual CFileNode* BuildTree(CSearchedPartitionInfo* info, IStorageDev* device, int index,
                               const std::vector<int>* includeTypes, const std::vector<int>* excludeTypes,
                               IDIRBuildCallback* callback) = 0;
  // True when BuildTree handles that file-system type.
  virtual bool AcceptsFileSystem(FileSystemType /*type*/) const { return false; }
};

class IContainerofFileSystemSearchController {
 public:
  virtual ~IContainerofFileSystemSearchController() = default;
  // Appends; the container does not own the scanner.
  virtual void AddController(IFileSystemSearchController* scanner) = 0;
};
