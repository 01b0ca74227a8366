// One FILE record as the scanner and the volume reader take it apart: the
// header and fixup tests, the attribute walk with every accessor, the run
// lists, and the found-file record made from it. The input is the record
// (at sector 0) followed by further records, so that an $ATTRIBUTE_LIST
// can name extension records that are then read from the same device.
#include <vector>

#include "fuzz_support.h"
#include "ntfs/ntfs_attribute.h"
#include "ntfs/ntfs_file_record.h"
#include "ntfs/ntfs_index_buffer.h"
#include "ntfs/ntfs_mapping_pairs.h"
#include "ntfs/ntfs_metafiles.h"
#include "ntfs/ntfs_properties.h"
#include "ntfs/ntfs_runs.h"
#include "ntfs/ntfs_tree.h"
#include "ntfs/ntfs_update_sequence.h"
#include "storage/memory_dev.h"

using namespace ntfs;

namespace {

// Where the answers go, so that every accessor is really asked.
volatile uint64_t g_sink;

// Every accessor of one attribute, as the readers ask them.
void TouchAttribute(const CNTFSAttribute& a, uint64_t& sink) {
  sink += a.Type() + a.Length() + a.NameLength() + a.NameOffset() + a.Flags() + a.IsResident() + a.IsNamed();
  if (a.IsResident()) {
    sink += a.ValueLength() + a.ValueOffset() + a.Value().size();
  } else {
    sink += a.FirstVcn() + a.LastVcn() + a.MappingPairsOffset() + a.CompressionUnit() + a.AllocatedSize() +
            a.RealSize() + a.InitializedSize();
    std::span<const uint8_t> pairs = a.MappingPairs();
    sink += ValidateMappingPairs(pairs);
    sink += static_cast<uint64_t>(MappingPairsClusterTotal(pairs));
    CNTFSRunList runs;
    DecodeMappingPairs(pairs, runs);
    sink += static_cast<uint64_t>(runs.TotalClusters()) + static_cast<uint64_t>(runs.LcnOfVcn(1)) +
            static_cast<uint64_t>(runs.LastLcn());
  }
  if (a.Type() == AT_FILE_NAME) {
    sink += a.FnParentRecord() + a.FnCreationTime() + a.FnRealSize() + a.FnFlags() + a.FnNameLength() +
            a.FnNamespace() + a.FnName().size();
  }
  if (a.Type() == AT_STANDARD_INFORMATION && a.SiUsable())
    sink += a.SiCreationTime() + a.SiModificationTime() + a.SiAccessTime() + a.SiDosAttributes();
  sink += ValidateAttribute(a.Remaining()) + ValidateFileNameAttribute(a.Remaining());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image = fuzz::WholeSectors(data, size);
  if (image.size() < kRecordSize) image.resize(kRecordSize);
  std::span<uint8_t> record(image.data(), kRecordSize);
  uint64_t sink = IsFileRecordHeader(record) + CheckFixups(record);

  // The on-disk form (fixups not applied) is what the scanner meets first.
  sink += static_cast<uint64_t>(MetafileNumber(record) + IsSystemMetafile(record));
  std::vector<uint8_t> onDisk(record.begin(), record.end());
  CMemoryDev device(image);
  {
    CNTFSFileRecord fixed(record, true);
    if (!fixed.IsValid()) {
      g_sink = sink;
      return 0;
    }
    std::span<const uint8_t> view = fixed.View();
    sink += fixed.InUse() + fixed.IsDirectory() + fixed.IsExtension() + static_cast<uint64_t>(fixed.OwnNumber()) +
            fixed.LogSequenceNumber() + RecordBaseReference(view) + RecordBytesInUse(view) +
            RecordBytesAllocated(view);
    ForEachAttribute(view, [&](const CNTFSAttribute& a) {
      TouchAttribute(a, sink);
      return true;
    });
    for (uint32_t type : {AT_STANDARD_INFORMATION, AT_FILE_NAME, AT_DATA, AT_INDEX_ROOT, AT_VOLUME_NAME})
      sink += static_cast<uint64_t>(CountAttributes(view, type)) + FindAttribute(view, type, 1).has_value();
    sink += static_cast<uint64_t>(ParentFromNames(view)) + static_cast<uint64_t>(IndexRootSelfReference(view)) +
            static_cast<uint64_t>(MetafileNumberOfValidRecord(view)) + IsSystemMetafileOfValidRecord(view);
    sink += ClusterSizeOfData(view);
    CNTFSRunList runs;
    int64_t dataSize = 0;
    sink += CollectDataRuns(view, runs, true, &dataSize);
    std::u16string label;
    sink += VolumeLabelFromRecord(fixed.Bytes(), label);
  }

  // The found-file record, with extension records looked up through a
  // master file table that starts at sector 0 of the input, one sector per
  // cluster.
  CNTFSRunList mftRuns;
  mftRuns.Append(CNTFSRun{0, 0, static_cast<int64_t>(device.GetSectorCount())});
  ExtensionRefList refs = ReadAttributeList(onDisk, 0, 0, 1, &device, &mftRuns);
  CNTFSRecordSet set(onDisk, 0, &device, &refs);
  int64_t parent = -1;
  if (auto props = MakeProperties(set, 0, &parent)) sink += props->GetSize();
  CNTFSRunList setRuns;
  int64_t setSize = 0;
  sink += CollectDataRuns(set, setRuns, false, &setSize);
  sink += static_cast<uint64_t>(RecordNumberFromSector(2, 0, 1, mftRuns)) +
          static_cast<uint64_t>(RecordSectorOf(1, 0, 1, mftRuns));
  g_sink = sink;
  return 0;
}
