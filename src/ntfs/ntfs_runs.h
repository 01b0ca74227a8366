// NTFS data runs (mapping pairs), the run lists built from them, a file's
// records with their extension records, and the two NTFS kinds of extent
// list that the saving code reads a file back through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "model/data_run_list.h"
#include "ntfs/ntfs_structures.h"
#include "storage/storage_dev.h"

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

// The sector of an extension record and its record number.
struct CNTFSExtensionRef {
  int64_t sector = -1;
  uint64_t recordNumber = 0;
  bool operator==(const CNTFSExtensionRef&) const = default;
};
using ExtensionRefList = std::vector<CNTFSExtensionRef>;

// A base FILE record with the extension records its $ATTRIBUTE_LIST names.
// The base record is copied, validated and fixed up at construction; each
// extension record is read from the device at most once, on first use.
class CNTFSRecordSet {
 public:
  CNTFSRecordSet(std::span<const uint8_t> baseRecord, uint64_t baseSector, IStorageDev* device,
                 const ExtensionRefList* extensions);
  CNTFSRecordSet(const CNTFSRecordSet&) = delete;
  CNTFSRecordSet& operator=(const CNTFSRecordSet&) = delete;

  bool IsValid() const { return valid_; }
  bool InUse() const;
  uint64_t BaseSector() const { return baseSector_; }
  std::span<const uint8_t> Base() const { return base_; }

  // The instance-th attribute of `type` over the base record, then the
  // extension records in list order. `recordOffset` gets the attribute's
  // offset within its record, `recordSector` that record's device sector.
  std::optional<CNTFSAttribute> FindAttributeAnywhere(uint32_t type, int instance, size_t* recordOffset = nullptr,
                                                      uint64_t* recordSector = nullptr);

 private:
  struct Extension {
    int64_t sector = -1;
    bool loaded = false;
    bool valid = false;
    std::vector<uint8_t> buffer;
  };
  Extension& Load(size_t index);

  std::vector<uint8_t> base_;
  uint64_t baseSector_ = 0;
  IStorageDev* device_ = nullptr;
  std::vector<Extension> extensions_;
  bool valid_ = false;
};

// Gathers the unnamed non-resident $DATA runs of a record (or a record set)
// into `runs`, sorted by VCN. False at a resident or zero-length instance,
// or, with the extent check, an uncompressed instance whose cluster total
// disagrees with its VCN range. `size` gets the VCN-0 extent's real size.
bool CollectDataRuns(std::span<const uint8_t> record, CNTFSRunList& runs, bool checkExtents, int64_t* size);
bool CollectDataRuns(CNTFSRecordSet& set, CNTFSRunList& runs, bool checkExtents, int64_t* size);
// Sectors per cluster inferred from the $DATA size and its clusters, or 0.
uint8_t ClusterSizeOfData(std::span<const uint8_t> record);

// The extension records named by the base record's first $ATTRIBUTE_LIST,
// with their sectors resolved through the MFT's runs. Entries that cannot be
// located, and the base record itself, are left out. Empty when there is no
// usable list. `baseRecord` must be the on-disk form (fixups not applied).
ExtensionRefList ReadAttributeList(std::span<const uint8_t> baseRecord, uint64_t baseSector, uint64_t partitionStart,
                                   uint32_t sectorsPerCluster, IStorageDev* device, const CNTFSRunList* mftRuns,
                                   uint64_t recordSectors = kRecordSectors);
// The record numbers the base record's first $ATTRIBUTE_LIST names, each
// once, in list order (the base record's own number included when listed).
std::vector<uint64_t> AttributeListRecordNumbers(std::span<const uint8_t> baseRecord, uint64_t partitionStart,
                                                 uint32_t sectorsPerCluster, IStorageDev* device);
// The sector of MFT record n through the MFT's runs, or -1.
int64_t RecordSectorOf(uint64_t recordNumber, uint64_t partitionStart, uint32_t sectorsPerCluster,
                       const CNTFSRunList& mftRuns, uint64_t recordSectors = kRecordSectors);

// Reads the clusters of the pairs, run by run, into `buffer` until a run
// would not fit. Sparse runs read as zeros. False when nothing was decoded
// or a read failed.
bool ReadNonResidentContent(std::span<const uint8_t> pairs, std::span<uint8_t> buffer, uint64_t partitionStart,
                            uint32_t sectorsPerCluster, IStorageDev* device);

// The extent list of resident data: one run {record sector, 1} and the byte
// offset of the value from the start of the record.
class CResidentNTFSDataRunList final : public IDataRunList {
 public:
  CResidentNTFSDataRunList(uint64_t recordSector, int valueOffset);
  int IsResident() const override { return 1; }
  int GetResidentOffset() const override { return offset_; }

 private:
  int offset_;
};

// The extent list of non-resident data: one run per NTFS run, in VCN order,
// sparse runs as holes.
class CNoneResidentNTFSDataRunList final : public IDataRunList {
 public:
  CNoneResidentNTFSDataRunList() = default;
};

std::unique_ptr<CResidentNTFSDataRunList> MakeResidentList(const CNTFSAttribute& attribute, uint64_t recordSector,
                                                           size_t attributeOffset, uint32_t* valueLength);
// Null for an empty run list.
std::unique_ptr<CNoneResidentNTFSDataRunList> MakeNonResidentList(const CNTFSRunList& runs);

}  // namespace ntfs
