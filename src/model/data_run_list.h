// Where a record's bytes lie: runs of clusters of the owning file system.
//
// The sector of cluster c is the file-system node's base sector
// + c * sectors per cluster (CFileNode::GetLocation).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

inline constexpr int64_t kHoleStart = -1;  // a run with no clusters on disk (reads as zeros)

struct DataRun {
  int64_t start = 0;    // first cluster; kHoleStart for a hole
  uint64_t length = 0;  // in clusters
  bool IsHole() const { return start < 0; }
};

// The run list with its shared behaviour and one built-in cursor. Scanners
// derive their own kinds (resident NTFS data overrides the two queries).
//
// Most files have one run, and a volume holds millions of them: that run is
// kept inside the list, and only a second one moves the runs to the heap.
class IDataRunList {
 public:
  virtual ~IDataRunList();
  IDataRunList(const IDataRunList&) = delete;
  IDataRunList& operator=(const IDataRunList&) = delete;

  // Non-zero when the data lies inside the file-system record itself.
  virtual int IsResident() const { return 0; }
  // For resident data: the byte offset of the data inside the record's sectors.
  virtual int GetResidentOffset() const { return 0; }

  // Throws std::bad_alloc when no more runs can be held.
  void AddRun(const DataRun& run);
  // Lengthens the last run when the new one continues it on disk (the last
  // is not a hole and ends where the new one starts); appends otherwise.
  // Holes are never merged.
  void AddRunMerged(const DataRun& run);

  // Cursor. Pointers stay valid until the next AddRun/AddRunMerged.
  // FirstRun rewinds; null for an empty list.
  const DataRun* FirstRun();
  // Advances; null once past the last run.
  const DataRun* NextRun();
  bool AtEnd() const { return cursor_ >= count_; }

  // Read-only view of every run, independent of the cursor; valid until the
  // next AddRun/AddRunMerged.
  std::span<const DataRun> Runs() const { return {Data(), count_}; }
  size_t GetRunCount() const { return count_; }
  // Sum of all run lengths (holes included), saturating at UINT64_MAX.
  uint64_t GetClusterCount() const;

 protected:
  IDataRunList() = default;
  // Exchanges the runs (and cursors) of two lists of the same kind.
  void SwapRuns(IDataRunList& other) noexcept {
    std::swap(storage_, other.storage_);
    std::swap(count_, other.count_);
    std::swap(cursor_, other.cursor_);
  }

 private:
  struct HeapRuns {
    DataRun* data;
    uint32_t capacity;
  };
  // The one run while count_ <= 1, the heap block from the second run on
  // (runs are never taken away, so the count tells which is in use).
  union Storage {
    Storage() : one() {}
    DataRun one;
    HeapRuns heap;
  };

  bool OnHeap() const { return count_ > 1; }
  DataRun* Data() { return OnHeap() ? storage_.heap.data : &storage_.one; }
  const DataRun* Data() const { return OnHeap() ? storage_.heap.data : &storage_.one; }

  Storage storage_;
  uint32_t count_ = 0;
  uint32_t cursor_ = 0;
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
  void Swap(CFATDataRunList& other) noexcept { SwapRuns(other); }
};
