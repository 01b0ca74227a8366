// Where a record's bytes lie: runs of clusters of the owning file system.
//
// The sector of cluster c is the file-system node's base sector
// + c * sectors per cluster (CFileNode::GetLocation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr int64_t kHoleStart = -1;  // a run with no clusters on disk (reads as zeros)

struct DataRun {
  int64_t start = 0;    // first cluster; kHoleStart for a hole
  uint64_t length = 0;  // in clusters
  bool IsHole() const { return start < 0; }
};

// The run list with its shared behaviour and one built-in cursor. Scanners
// derive their own kinds (resident NTFS data overrides the two queries).
class IDataRunList {
 public:
  virtual ~IDataRunList() = default;
  IDataRunList(const IDataRunList&) = delete;
  IDataRunList& operator=(const IDataRunList&) = delete;

  // Non-zero when the data lies inside the file-system record itself.
  virtual int IsResident() const { return 0; }
  // For resident data: the byte offset of the data inside the record's sectors.
  virtual int GetResidentOffset() const { return 0; }

  void AddRun(const DataRun& run) { runs_.push_back(run); }
  // Lengthens the last run when the new one continues it on disk (the last
  // is not a hole and ends where the new one starts); appends otherwise.
  // Holes are never merged.
  void AddRunMerged(const DataRun& run);

  // Cursor. Pointers stay valid until the next AddRun/AddRunMerged.
  // FirstRun rewinds; null for an empty list.
  const DataRun* FirstRun();
  // Advances; null once past the last run.
  const DataRun* NextRun();
  bool AtEnd() const { return cursor_ >= runs_.size(); }

  // Read-only view of every run, independent of the cursor.
  const std::vector<DataRun>& Runs() const { return runs_; }
  size_t GetRunCount() const { return runs_.size(); }
  // Sum of all run lengths (holes included), saturating at UINT64_MAX.
  uint64_t GetClusterCount() const;

 protected:
  IDataRunList() = default;

 private:
  std::vector<DataRun> runs_;
  size_t cursor_ = 0;
};

// A plain run list with nothing of its own: made-up records and tests.
class CDataRunList final : public IDataRunList {
 public:
  CDataRunList() = default;
};

// The run list of a FAT or exFAT file. Each run is (cluster - 2, length) in
// clusters, i.e. counted from the first cluster of the data area, so that
// the file-system node's base sector (the data start) and sectors per
// cluster turn it into sectors. It adds nothing to the shared list.
class CFATDataRunList final : public IDataRunList {
 public:
  CFATDataRunList() = default;

  // Appends cluster `cluster` (>= 2) as one cluster, merging with the last
  // run when adjacent.
  void AddCluster(uint32_t cluster) { AddRunMerged({static_cast<int64_t>(cluster) - 2, 1}); }
};
