/*
 * Reads a file's FILE records as one set and turns their attributes into extent lists.
 * CNTFSRecordSet keeps a fixed-up copy of the base record and reads each extension record lazily,
 * so FindAttributeAnywhere can count instances of a type across the whole set. CollectDataRuns
 * gathers unnamed non-resident $DATA extents through either a single record or a set.
 * ReadAttributeList turns $ATTRIBUTE_LIST entries into sectors through RecordSectorOf and the
 * MFT's runs, reading a non-resident list with ReadNonResidentContent. MakeResidentList and
 * MakeNonResidentList convert the result into the saving code's run lists.
 */
#include "ntfs/ntfs_runs.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "common/cluster_math.h"
#include "ntfs/ntfs_boot_sector.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/ntfs_update_sequence.h"

namespace ntfs {

namespace {

// The attribute-list and EFS-stream contents are read whole into memory;
// nothing larger is believed.
constexpr uint64_t kMaxAttributeListBytes = 1 << 20;
// Caps both the extension records a set keeps and the record numbers taken from one attribute
// list, so a damaged list of many entries stays bounded.
constexpr size_t kMaxExtensionRecords = 4096;

}  // namespace

// ---------------------------------------------------------------------------

CNTFSRecordSet::CNTFSRecordSet(std::span<const uint8_t> baseRecord, uint64_t baseSector, IStorageDev* device,
                               const ExtensionRefList* extensions)
    : base_(baseRecord.begin(), baseRecord.begin() + std::min(baseRecord.size(), kMaxRecordWindow)),
      baseSector_(baseSector),
      device_(device) {
  // When the base record fails validation, valid_ stays false, every lookup returns nothing and
  // the extension references are not kept.
  if (!ValidateFileRecord(base_)) return;
  // Fixups are applied only when the update sequence checks out; a record whose check fails is
  // still used, as it was read.
  if (CheckFixups(base_)) ApplyFixups(base_);
  valid_ = true;
  if (extensions != nullptr) {
    const size_t n = std::min(extensions->size(), kMaxExtensionRecords);
    extensions_.resize(n);
    // Only the sector is copied here; each record is read later by Load on first use.
    for (size_t i = 0; i < n; ++i) extensions_[i].sector = (*extensions)[i].sector;
  }
}

bool CNTFSRecordSet::InUse() const { return valid_ && RecordInUse(base_); }

CNTFSRecordSet::Extension& CNTFSRecordSet::Load(size_t index) {
  Extension& e = extensions_[index];
  // loaded is set before any read, so a record that could not be read or validated is never tried
  // again and keeps valid false.
  if (e.loaded) return e;
  e.loaded = true;
  // A negative sector marks an extension that could not be placed; without a device, as in a set
  // made only to validate a lone record, nothing is read.
  if (device_ == nullptr || e.sector < 0) return e;
  e.buffer.assign(kRecordSize, 0);
  if (!device_->ReadSectors(e.buffer.data(), static_cast<uint64_t>(e.sector), kRecordSectors)) return e;
  if (!ValidateFileRecord(e.buffer)) return e;
  if (CheckFixups(e.buffer)) ApplyFixups(e.buffer);
  e.valid = true;
  return e;
}

std::optional<CNTFSAttribute> CNTFSRecordSet::FindAttributeAnywhere(uint32_t type, int instance, size_t* recordOffset,
                                                                    uint64_t* recordSector) {
  if (!valid_ || instance < 0) return std::nullopt;
  if (auto a = FindAttribute(base_, type, instance)) {
    if (recordOffset) *recordOffset = a->Offset();
    if (recordSector) *recordSector = baseSector_;
    return a;
  }
  // Instances are numbered over the whole set. k counts those of the type in the base and the
  // earlier extensions: with 2 in the base and 2 in the first extension, instance 3 is found as
  // instance 1 of that extension.
  int k = CountAttributes(base_, type);
  for (size_t i = 0; i < extensions_.size(); ++i) {
    Extension& e = Load(i);
    if (!e.valid) continue;
    const int here = CountAttributes(e.buffer, type);
    if (k + here > instance) {
      auto a = FindAttribute(e.buffer, type, instance - k);
      // The count said the attribute is in this record; when it still cannot be found, the search
      // ends instead of moving on.
      if (!a) return std::nullopt;
      if (recordOffset) *recordOffset = a->Offset();
      if (recordSector) *recordSector = static_cast<uint64_t>(e.sector);
      return a;
    }
    k += here;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------

namespace {

// Asks the finder for instances 0, 1, 2 … until it returns nothing. Named instances are skipped. A
// zero-length or resident one stops the walk with false, but runs collected before it stay in
// `runs` and are still sorted.
template <typename Finder>
bool CollectDataRunsWith(Finder&& find, CNTFSRunList& runs, bool checkExtents, int64_t* size) {
  bool ok = true;
  // Each instance is a distinct attribute of a bounded set of records, so
  // the walk ends; the bound only guards against a finder that never does.
  for (int i = 0; i < 1 << 20; ++i) {
    std::optional<CNTFSAttribute> a = find(i);
    if (!a) break;
    const int32_t length = static_cast<int32_t>(a->Length());
    if (length <= 0) {
      ok = false;
      break;
    }
    if (a->IsNamed()) continue;
    if (a->IsResident()) {
      ok = false;
      break;
    }
    if (checkExtents && !a->IsCompressed()) {
      // Worked example: FirstVcn 0 and LastVcn 99 give a span of 100, so the mapping pairs must
      // total 100 clusters. Compressed instances are exempt.
      const uint64_t span = a->LastVcn() - a->FirstVcn() + 1;
      if (static_cast<uint64_t>(MappingPairsClusterTotal(a->MappingPairs())) != span) {
        ok = false;
        break;
      }
    }
    // An instance that fails ValidateAttribute adds no runs but does not make the result false.
    if (ValidateAttribute(a->Remaining())) runs.AddDecoded(a->MappingPairs(), static_cast<int64_t>(a->FirstVcn()));
    // Only the VCN-0 extent carries the stream's real size; later extents leave `size` alone.
    if (a->FirstVcn() == 0 && size != nullptr) *size = static_cast<int64_t>(a->RealSize());
  }
  runs.SortByVcn();
  return ok;
}

}  // namespace

bool CollectDataRuns(std::span<const uint8_t> record, CNTFSRunList& runs, bool checkExtents, int64_t* size) {
  return CollectDataRunsWith([&](int i) { return FindAttribute(record, AT_DATA, i); }, runs, checkExtents, size);
}

bool CollectDataRuns(CNTFSRecordSet& set, CNTFSRunList& runs, bool checkExtents, int64_t* size) {
  return CollectDataRunsWith([&](int i) { return set.FindAttributeAnywhere(AT_DATA, i); }, runs, checkExtents, size);
}

// False from the run collection or a negative size gives 0, which callers treat as no usable
// cluster size.
uint32_t ClusterSizeOfData(std::span<const uint8_t> record) {
  CNTFSRunList runs;
  int64_t size = 0;
  if (!CollectDataRuns(record, runs, true, &size)) return 0;
  if (size < 0) return 0;
  return SectorsPerClusterFromSizes(static_cast<uint64_t>(size), static_cast<uint64_t>(runs.TotalClusters()));
}

int64_t RecordSectorOf(uint64_t recordNumber, uint64_t partitionStart, uint32_t sectorsPerCluster,
                       const CNTFSRunList& mftRuns, uint64_t recordSectors) {
  // A zero cluster size would divide by zero below; a number beyond the record-number mask cannot
  // be a record.
  if (sectorsPerCluster == 0 || recordNumber > kRecordNumberMask) return -1;
  // Worked example: record 5 with 2 sectors per record and 8 sectors per cluster gives position
  // 10, VCN 1 and 2 sectors into that cluster; the sector is the start of VCN 1's cluster plus 2.
  const uint64_t position = recordNumber * recordSectors;
  const uint64_t vcn = position / sectorsPerCluster;
  const uint64_t rest = position % sectorsPerCluster;
  const int64_t lcn = mftRuns.LcnOfVcn(static_cast<int64_t>(vcn));
  // A VCN that no MFT run covers, or a hole, gives -1.
  if (lcn < 0) return -1;
  uint64_t sector = 0;
  if (!ClusterToSector(partitionStart, static_cast<uint64_t>(lcn), sectorsPerCluster, &sector) ||
      sector > static_cast<uint64_t>(INT64_MAX) - rest)
    return -1;
  return static_cast<int64_t>(sector + rest);
}

std::vector<uint64_t> AttributeListRecordNumbers(std::span<const uint8_t> baseRecord, uint64_t partitionStart,
                                                 uint32_t sectorsPerCluster, IStorageDev* device) {
  std::vector<uint64_t> numbers;
  // A set without a device or extensions, used only to validate and fix up a copy of the base
  // record; the caller's bytes are not changed.
  CNTFSRecordSet base(baseRecord, 0, nullptr, nullptr);
  if (!base.IsValid()) return numbers;
  auto list = FindAttribute(base.Base(), AT_ATTRIBUTE_LIST, 0);
  if (!list) return numbers;

  std::vector<uint8_t> content;
  std::span<const uint8_t> entries;
  if (list->IsResident()) {
    entries = list->Value();
  } else {
    const uint64_t initialized = list->InitializedSize();
    const uint64_t allocated = list->AllocatedSize();
    // The list is read whole: its allocated size must be non-zero, at least the initialized size
    // and at most 1 MiB. Only the first `initialized` bytes are walked.
    if (allocated < initialized || initialized == 0 || allocated > kMaxAttributeListBytes) return numbers;
    if (device == nullptr) return numbers;
    content.assign(allocated, 0);
    // Parts that cannot be read stay zero, and the walk below stops at the first entry whose type
    // or length is zero.
    ReadNonResidentContent(list->MappingPairs(), content, partitionStart, sectorsPerCluster, device);
    entries = std::span<const uint8_t>(content).first(initialized);
  }

  size_t pos = 0;
  // Every entry advances by a non-zero length, so the walk ends; the count
  // bound keeps a list of many tiny entries cheap.
  while (pos < entries.size() && numbers.size() < kMaxExtensionRecords) {
    // Each entry holds its type at offset 0, its length at 4 and the record reference at 0x10; the
    // mask keeps only the record number.
    const uint32_t type = bytes::Le32(entries, pos);
    const uint16_t length = bytes::Le16(entries, pos + 4);
    if (type == 0 || length == 0) break;
    const uint64_t number = bytes::Le64(entries, pos + 0x10) & kRecordNumberMask;
    // Numbers are kept in first-seen order; the linear check is bounded by the 4096-entry cap.
    if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) numbers.push_back(number);
    pos += length;
  }
  return numbers;
}

ExtensionRefList ReadAttributeList(std::span<const uint8_t> baseRecord, uint64_t baseSector, uint64_t partitionStart,
                                   uint32_t sectorsPerCluster, IStorageDev* device, const CNTFSRunList* mftRuns,
                                   uint64_t recordSectors) {
  ExtensionRefList refs;
  if (mftRuns == nullptr) return refs;
  for (uint64_t n : AttributeListRecordNumbers(baseRecord, partitionStart, sectorsPerCluster, device)) {
    const int64_t sector = RecordSectorOf(n, partitionStart, sectorsPerCluster, *mftRuns, recordSectors);
    // Entries naming the base record itself, and numbers that cannot be placed through the MFT
    // runs, are dropped.
    if (sector < 0 || static_cast<uint64_t>(sector) == baseSector) continue;
    refs.push_back(CNTFSExtensionRef{sector, n});
  }
  return refs;
}

bool ReadNonResidentContent(std::span<const uint8_t> pairs, std::span<uint8_t> buffer, uint64_t partitionStart,
                            uint32_t sectorsPerCluster, IStorageDev* device) {
  if (device == nullptr || sectorsPerCluster == 0) return false;
  CNTFSRunList runs;
  DecodeMappingPairs(pairs, runs);
  if (runs.Empty()) return false;
  bool ok = true;
  uint64_t offset = 0;
  // Worked example: 8 sectors per cluster make each cluster 8 × kSector bytes.
  const uint64_t clusterBytes = static_cast<uint64_t>(sectorsPerCluster) * kSector;
  for (const auto& run : runs.Runs()) {
    // Zero or negative lengths add nothing and do not move the offset.
    if (run.length <= 0) continue;
    const uint64_t length = static_cast<uint64_t>(run.length);
    // Written as a division so a huge run length cannot overflow the multiplication. With a buffer
    // of two clusters and a run of three, the walk stops; this is not a failure, and the result
    // stays true when no read failed.
    if (length > (buffer.size() - offset) / clusterBytes) break;
    const uint64_t bytesOfRun = length * clusterBytes;
    // A negative LCN marks a sparse run, read as zeros.
    if (run.lcn < 0) {
      std::memset(buffer.data() + offset, 0, bytesOfRun);
    } else {
      uint64_t sector = 0;
      if (!ClusterToSector(partitionStart, static_cast<uint64_t>(run.lcn), sectorsPerCluster, &sector) ||
          !device->ReadSectors(buffer.data() + offset, sector, length * sectorsPerCluster)) {
        // A failed read makes the result false but the walk goes on, and the offset still
        // advances, so later runs land at their right place.
        ok = false;
      }
    }
    // The offset advances by whole clusters, so each run's bytes follow the last one's without
    // gaps.
    offset += bytesOfRun;
  }
  return ok;
}

// ---------------------------------------------------------------------------

CResidentNTFSDataRunList::CResidentNTFSDataRunList(uint64_t recordSector, int valueOffset) : offset_(valueOffset) {
  // Resident data has a single run: the record's own sector with length 1; the value's place
  // inside the record comes from offset_.
  AddRun(DataRun{static_cast<int64_t>(recordSector), 1});
}

std::unique_ptr<CResidentNTFSDataRunList> MakeResidentList(const CNTFSAttribute& attribute, uint64_t recordSector,
                                                           size_t attributeOffset, uint32_t* valueLength) {
  if (valueLength) *valueLength = attribute.ValueLength();
  // The value's offset from the start of the record is the attribute's offset in the record plus
  // the value's offset in the attribute.
  const int offset = static_cast<int>(attributeOffset + attribute.ValueOffset());
  return std::make_unique<CResidentNTFSDataRunList>(recordSector, offset);
}

std::unique_ptr<CNoneResidentNTFSDataRunList> MakeNonResidentList(const CNTFSRunList& runs) {
  if (runs.Empty()) return nullptr;
  auto list = std::make_unique<CNoneResidentNTFSDataRunList>();
  for (const auto& r : runs.Runs())
    list->AddRun(DataRun{r.lcn < 0 ? kHoleStart : r.lcn, static_cast<uint64_t>(std::max<int64_t>(r.length, 0))});
  return list;
}

}  // namespace ntfs
