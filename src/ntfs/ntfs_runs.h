// A file's records with their extension records (through $ATTRIBUTE_LIST),
// the data runs gathered over them, and the two NTFS kinds of extent list
// that the saving code reads a file back through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "model/data_run_list.h"
#include "ntfs/ntfs_attribute.h"
#include "ntfs/ntfs_file_record.h"
#include "ntfs/ntfs_mapping_pairs.h"
#include "storage/storage_dev.h"

namespace ntfs {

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
uint32_t ClusterSizeOfData(std::span<const uint8_t> record);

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
