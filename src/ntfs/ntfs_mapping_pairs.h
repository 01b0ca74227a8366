// NTFS mapping pairs: the packed run list a non-resident attribute stores
// after its header, and the run lists decoded from it.
//
// Each pair is a header byte (low nibble: bytes of the run length, high
// nibble: bytes of the signed offset from the previous run's first cluster),
// then the two fields, little-endian; a zero header ends the list. A pair
// without an offset is a sparse run. The bytes come straight from a record
// and are read through the bounds-checked readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "model/data_run_list.h"

namespace ntfs {

// One run: first cluster on the volume (-1 for a sparse run), first cluster
// within the attribute, length in clusters.
struct CNTFSRun {
  int64_t lcn = -1;
  int64_t vcn = 0;
  int64_t length = 0;
  bool operator==(const CNTFSRun&) const = default;
};

// No list grows past this many runs, whatever the records claim.
inline constexpr size_t kMaxRuns = 1 << 20;

class CNTFSRunList {
 public:
  const std::vector<CNTFSRun>& Runs() const { return runs_; }
  bool Empty() const { return runs_.empty(); }
  size_t Size() const { return runs_.size(); }
  void Clear() { runs_.clear(); }
  // False (and nothing added) once the list is full.
  bool Append(const CNTFSRun& run);

  // Validates the pairs, decodes them and appends each run with the extent's
  // first VCN added to its VCN. False when the pairs do not validate.
  bool AddDecoded(std::span<const uint8_t> pairs, int64_t firstVcn);
  // Clears, validates and decodes.
  bool Replace(std::span<const uint8_t> pairs);

  int64_t TotalClusters() const;
  // LCN + (vcn - run VCN) of the run covering vcn, else -1.
  int64_t LcnOfVcn(int64_t vcn) const;
  bool ContainsLcn(int64_t lcn) const;
  // The VCN at which cluster lcn lies, else -1.
  int64_t VcnOfLcn(int64_t lcn) const;
  void SortByVcn();
  bool Equals(const CNTFSRunList& other) const;
  int64_t FirstLcn() const { return LcnOfVcn(0); }
  // The last cluster any non-sparse run covers, or -1 without such a run.
  int64_t LastLcn() const;

 private:
  std::vector<CNTFSRun> runs_;
};

// Syntax check: every header's size nibbles at most 4, and the terminating
// zero inside the area.
bool ValidateMappingPairs(std::span<const uint8_t> pairs);
// Appends the runs of the pairs, without the syntax check. Fields wider than
// 8 bytes, a pair cut by the area's end and a negative length end the decode.
void DecodeMappingPairs(std::span<const uint8_t> pairs, CNTFSRunList& runs);
// The same runs appended to an extent list (sparse runs as holes).
void DecodeMappingPairs(std::span<const uint8_t> pairs, IDataRunList& runs);
// The sum of all length fields (the syntax of the validated pairs assumed;
// walks as the syntax check does).
int64_t MappingPairsClusterTotal(std::span<const uint8_t> pairs);

}  // namespace ntfs
