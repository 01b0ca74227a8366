#include "ntfs/ntfs_index_names.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "common/cluster_math.h"
#include "diag/log.h"
#include "model/callbacks.h"
#include "ntfs/ntfs_attribute.h"
#include "ntfs/ntfs_file_record.h"
#include "ntfs/ntfs_index_buffer.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/ntfs_properties.h"

namespace ntfs {

namespace {

// Names taken from folder indexes stop here, however many buffers a damaged
// volume makes look like indexes.
constexpr size_t kMaxIndexNames = size_t{1} << 20;

bool IsI30(const CNTFSAttribute& a) {
  static constexpr char16_t kName[] = u"$I30";
  if (a.NameLength() != 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if (bytes::Le16(a.Bytes(), a.NameOffset() + 2 * i) != kName[i]) return false;
  return true;
}

// Every entry the folder's index buffers hold, read in VCN order. The
// sectors read, over all folders, come out of `budget`: damaged runs cannot
// make the reader walk more than the volume.
void ReadIndexNames(const CNTFSVolumePlace& place, const CNTFSFolderIndex& folder, uint64_t& budget,
                    std::vector<CNTFSIndexName>& names) {
  const uint64_t spc = place.sectorsPerCluster;
  const uint64_t bufferSectors = folder.bufferSize / kSector;
  std::vector<uint8_t> buffer(folder.bufferSize);
  uint64_t fill = 0;  // sectors of the buffer filled
  bool whole = true;  // every sector of the buffer was read
  uint64_t nextVcn = 0;
  for (const CNTFSRun& run : folder.runs.Runs()) {
    if (run.length <= 0 || run.vcn < 0 || budget == 0 || names.size() >= kMaxIndexNames) break;
    uint64_t vcnSector, sectors;
    if (__builtin_mul_overflow(static_cast<uint64_t>(run.vcn), spc, &vcnSector) ||
        __builtin_mul_overflow(static_cast<uint64_t>(run.length), spc, &sectors))
      break;
    uint64_t off = 0;
    if (static_cast<uint64_t>(run.vcn) != nextVcn) {
      // A gap in the VCNs: the buffer being filled is lost, and the next
      // whole one starts at a multiple of the buffer size.
      fill = 0;
      whole = true;
      off = (bufferSectors - vcnSector % bufferSectors) % bufferSectors;
    }
    nextVcn = static_cast<uint64_t>(run.vcn + run.length);
    sectors = std::min(sectors, budget);
    budget -= sectors;
    uint64_t first = 0;
    const bool mapped = run.lcn >= 0 && ClusterToSector(place.start, static_cast<uint64_t>(run.lcn), spc, &first);
    while (off < sectors) {
      const uint64_t n = std::min(bufferSectors - fill, sectors - off);
      uint8_t* dst = buffer.data() + fill * kSector;
      const bool inside = mapped && first + off >= first && first + off <= place.lastSector &&
                          place.lastSector - (first + off) >= n - 1;
      if (!inside || !place.device->ReadSectors(dst, first + off, n)) whole = false;
      fill += n;
      off += n;
      if (fill == bufferSectors) {
        if (whole && FixUpIndexBuffer(buffer)) IndexBufferNames(buffer, static_cast<uint64_t>(folder.number), names);
        fill = 0;
        whole = true;
      }
    }
  }
}

}  // namespace

void CollectFolderIndex(CNTFSRecordSet& set, int64_t number, std::vector<CNTFSFolderIndex>& folders) {
  CNTFSFolderIndex folder;
  folder.number = number;
  folder.bufferSize = IndexBufferSize(set.Base());
  if (number < 0 || folder.bufferSize == 0) return;
  for (int i = 0; i < 1 << 12; ++i) {
    auto a = set.FindAttributeAnywhere(AT_INDEX_ALLOCATION, i);
    if (!a) break;
    if (a->IsResident() || !IsI30(*a)) continue;
    folder.runs.AddDecoded(a->MappingPairs(), static_cast<int64_t>(a->FirstVcn()));
  }
  if (folder.runs.Empty()) return;
  folder.runs.SortByVcn();
  folders.push_back(std::move(folder));
}

bool AddIndexOnlyNames(const CNTFSVolumePlace& place, CNTFSMftInstance& instance,
                       const std::vector<CNTFSFolderIndex>& folders, IDIRBuildCallback* callback) {
  auto& records = instance.records;
  std::vector<size_t> byNumber(records.size());
  for (size_t i = 0; i < records.size(); ++i) byNumber[i] = i;
  const auto nameOf = [&](size_t i) { return ::NameOf(*records[i].properties); };
  std::sort(byNumber.begin(), byNumber.end(),
            [&](size_t a, size_t b) { return records[a].recordNumber < records[b].recordNumber; });
  // Every placed name by folder, then by name: a folder of many thousand
  // files is asked about each name its index holds, so the answer is a
  // binary search. The names stay in their records until the end.
  std::vector<std::pair<int64_t, std::u16string_view>> placed;
  placed.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) placed.emplace_back(records[i].parent, nameOf(i));
  std::sort(placed.begin(), placed.end());

  // True when the record numbered `number` holds `name` among its names.
  std::vector<uint8_t> record(place.recordSectors * kSector);
  const auto recordHolds = [&](uint64_t number, const std::u16string& name) {
    auto it = std::lower_bound(byNumber.begin(), byNumber.end(), static_cast<int64_t>(number),
                               [&](size_t e, int64_t key) { return records[e].recordNumber < key; });
    if (it == byNumber.end() || records[*it].recordNumber != static_cast<int64_t>(number)) return false;
    if (nameOf(*it) == name) return true;
    // A file with several names shows one of them: the others are read from
    // its record.
    const int64_t sector =
        RecordSectorOf(number, place.start, place.sectorsPerCluster, instance.info->runs, place.recordSectors);
    if (sector < 0 || !place.device->ReadSectors(record.data(), static_cast<uint64_t>(sector), place.recordSectors))
      return false;
    const uint64_t at = static_cast<uint64_t>(sector);
    CNTFSRecordSet base(record, at, nullptr, nullptr);
    if (!base.IsValid()) return false;
    // Many names outgrow the record: the rest are in its extension records.
    ExtensionRefList refs;
    if (FindAttribute(base.Base(), AT_ATTRIBUTE_LIST, 0))
      refs = ReadAttributeList(record, at, place.start, place.sectorsPerCluster, place.device, &instance.info->runs,
                               place.recordSectors);
    CNTFSRecordSet set(record, at, place.device, refs.empty() ? nullptr : &refs);
    if (!set.IsValid()) return false;
    for (int i = 0; i < 1 << 12; ++i) {
      auto n = set.FindAttributeAnywhere(AT_FILE_NAME, i);
      if (!n) break;
      if (n->FnName() == name) return true;
    }
    return false;
  };
  // True when a record placed in the folder has that name.
  const auto folderHolds = [&](int64_t folder, const std::u16string& name) {
    return std::binary_search(placed.begin(), placed.end(), std::make_pair(folder, std::u16string_view(name)));
  };

  uint64_t budget = place.lastSector + 1;
  size_t taken = 0;
  std::vector<CCommonFileRecordInfo> found;
  std::unordered_set<int64_t> done;  // folders read, by number: a folder whose record was met twice is read once
  for (const CNTFSFolderIndex& folder : folders) {
    if (callback->Poll() == -1) return false;
    if (!done.insert(folder.number).second) continue;
    std::vector<CNTFSIndexName> names;
    ReadIndexNames(place, folder, budget, names);
    // One file a name: the same entry is often left several times over as
    // entries shift; the latest of them is kept.
    std::stable_sort(names.begin(), names.end(), [](const CNTFSIndexName& a, const CNTFSIndexName& b) {
      return a.name < b.name || (a.name == b.name && a.modificationTime > b.modificationTime);
    });
    for (size_t i = 0, next = 0; i < names.size() && taken < kMaxIndexNames; i = next) {
      const CNTFSIndexName& n = names[i];
      // Any copy whose reference still leads to a record of the name makes
      // the name that record's.
      bool held = (n.flags & FN_DIRECTORY) != 0 || folderHolds(folder.number, n.name);
      for (next = i; next < names.size() && names[next].name == n.name; ++next)
        if (!held && names[next].referenceKnown) held = recordHolds(names[next].reference & kRecordNumberMask, n.name);
      if (held) continue;
      NTFSFileDescription d;
      d.name = n.name;
      d.size = static_cast<int64_t>(std::min<uint64_t>(n.size, INT64_MAX));
      d.attributes = static_cast<uint16_t>(n.flags & (DOS_READONLY | DOS_HIDDEN | DOS_SYSTEM | DOS_ARCHIVE));
      d.creationTime = n.creationTime;
      d.modificationTime = n.modificationTime;
      d.accessTime = n.accessTime;
      d.state = ENTRY_DELETED | ENTRY_NO_RECORD;
      auto props = CNTFSFileProperties::Create(std::move(d));
      props->SetCondition(FileCondition::kNoData);
      CCommonFileRecordInfo info;
      info.parent = folder.number;
      info.properties = std::move(props);
      found.push_back(std::move(info));
      ++taken;
    }
  }
  if (!found.empty()) LogTextA2("NTFS: %zu names found only in folder indexes", found.size());
  for (auto& f : found) records.push_back(std::move(f));
  return true;
}

}  // namespace ntfs
