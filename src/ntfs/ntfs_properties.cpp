/*
 * Builds the tree properties of NTFS entries from their MFT record sets and reads content kept
 * inside those records. MakeProperties gathers name, parent, times, DOS bits and the unnamed $DATA
 * (resident value, or runs from every extent) into an NTFSFileDescription, which Create turns into
 * a CNTFSFileProperties that may also own an extension-reference list. The content readers reopen
 * a node's record set from its stored record sector through OpenRecordSet and are offered through
 * one shared IFileContentReader. BuildClusterUseMap walks a finished tree and marks in a
 * caller-owned bit vector each cluster its files, records and extra extents occupy.
 */
#include "ntfs/ntfs_properties.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "common/cluster_math.h"
#include "common/format.h"
#include "common/text.h"
#include "common/texts.h"
#include "diag/log.h"
#include "model/callbacks.h"
#include "model/file_content_reader.h"
#include "ntfs/ntfs_attribute.h"
#include "ntfs/ntfs_file_record.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/ntfs_mapping_pairs.h"

namespace ntfs {

namespace {

constexpr int kLostFilesText = 1705;

// Synthetic folder with no record behind it: only name, directory attribute and state are set;
// record sector, size and times keep their defaults.
std::unique_ptr<CNTFSFileProperties> MadeUpFolder(std::u16string name, uint8_t state) {
  NTFSFileDescription d;
  d.name = std::move(name);
  d.attributes = ATTR_DIRECTORY;
  d.state = state;
  return CNTFSFileProperties::Create(std::move(d));
}

// Null for a null node and, through dynamic_cast, for properties of any other file system.
CNTFSFileProperties* NtfsPropertiesOf(CFileNode* node) {
  if (node == nullptr) return nullptr;
  return dynamic_cast<CNTFSFileProperties*>(node->GetProperties());
}

// Forwards each call to the free functions below; it holds no state.
class NtfsContentReader final : public IFileContentReader {
 public:
  bool ReadResidentData(CFileNode* node, IStorageDev* device, uint8_t* buffer, size_t size,
                        size_t* bytes) const override {
    return ntfs::ReadResidentData(node, device, buffer, size, bytes);
  }
  bool ReadEfsStream(CFileNode* node, IStorageDev* device, uint8_t* buffer, size_t size,
                     size_t* bytes) const override {
    return ntfs::ReadEfsStream(node, device, buffer, size, bytes);
  }
  uint64_t InitializedSize(CFileNode* node, IStorageDev* device, uint64_t size) const override {
    return ntfs::InitializedSize(node, device, size);
  }
};

}  // namespace

// ---------------------------------------------------------------------------

std::unique_ptr<CNTFSFileProperties> CNTFSFileProperties::Create(NTFSFileDescription&& d) {
  // With references, room for one raw pointer is reserved in the extra bytes after the name.
  const bool withRefs = d.extensionRefs != nullptr;
  auto p = NewWithName<CNTFSFileProperties>(ClampedName(d.name), withRefs ? sizeof(ExtensionRefList*) : 0);
  p->SetSize(d.size);
  p->SetAttributes(d.attributes);
  p->SetCreationTime(d.creationTime);
  p->SetModificationTime(d.modificationTime);
  p->SetAccessTime(d.accessTime);
  p->SetState(d.state);
  p->recordSector_ = d.recordSector;
  if (d.runList) {
    CNTFSRecordRunList& runs = p->runs_;
    // The run list is copied run by run, together with residency and resident offset.
    runs.kind_ = d.runList->IsResident() ? CNTFSRecordRunList::Kind::kResident : CNTFSRecordRunList::Kind::kNonResident;
    runs.offset_ = d.runList->GetResidentOffset();
    for (const DataRun& r : d.runList->Runs()) runs.AddRun(r);
  }
  if (withRefs) {
    // Ownership leaves the unique_ptr here: the raw pointer is stored bytewise in the extra bytes,
    // flagged by extensionRefsFollowName_, and deleted by the destructor.
    const ExtensionRefList* refs = d.extensionRefs.release();
    std::memcpy(p->ExtraBytes(), &refs, sizeof refs);
    p->runs_.extensionRefsFollowName_ = true;
  }
  return p;
}

// GetExtensionRefs answers null when no list was stored, so the delete then does nothing.
CNTFSFileProperties::~CNTFSFileProperties() { delete GetExtensionRefs(); }

const ExtensionRefList* CNTFSFileProperties::GetExtensionRefs() const {
  if (!runs_.extensionRefsFollowName_) return nullptr;
  const ExtensionRefList* refs = nullptr;
  std::memcpy(&refs, ExtraBytes(), sizeof refs);
  return refs;
}

// ---------------------------------------------------------------------------

std::unique_ptr<CNTFSFileProperties> MakeProperties(CNTFSRecordSet& set, uint64_t recordSector, int64_t* parent,
                                                    std::unique_ptr<ExtensionRefList> extensionRefs) {
  // Set before any early return, so a caller always sees -1 when no properties are built.
  if (parent) *parent = -1;
  if (!set.IsValid()) return nullptr;

  // Names: the long (Win32) name when it comes second, else the first name.
  auto n0 = set.FindAttributeAnywhere(AT_FILE_NAME, 0);
  if (!n0) return nullptr;
  auto n1 = set.FindAttributeAnywhere(AT_FILE_NAME, 1);
  // The second $FILE_NAME wins only when its namespace byte is 1; otherwise the first is used,
  // whatever its namespace.
  const CNTFSAttribute& chosen = (n1 && n1->FnNamespace() == 1) ? *n1 : *n0;
  NTFSFileDescription d;
  d.name = chosen.FnName();
  if (chosen.FnNameLength() == 0 || d.name.empty()) return nullptr;

  // Parent choice when two names exist: a second-name parent of 5 or above wins; one below 5 gives
  // way to a first-name parent above 4. Example: p0 = 40, p1 = 3 gives 40; p1 = 7 gives 7; p0 = 2,
  // p1 = 3 keeps the chosen name's parent.
  if (parent) {
    int64_t p = static_cast<int64_t>(chosen.FnParentRecord());
    if (n1) {
      const uint64_t p0 = n0->FnParentRecord(), p1 = n1->FnParentRecord();
      if (p1 < 5 && p0 > 4) p = static_cast<int64_t>(p0);
      if (p1 >= 5) p = static_cast<int64_t>(p1);
    }
    *parent = p;
  }

  if (chosen.FnFlags() & FN_DIRECTORY) d.attributes |= ATTR_DIRECTORY;
  d.size = static_cast<int64_t>(chosen.FnRealSize());
  // Fallback times: the $FILE_NAME creation time fills all three until a usable
  // $STANDARD_INFORMATION overrides them.
  d.creationTime = d.modificationTime = d.accessTime = chosen.FnCreationTime();

  if (auto si = set.FindAttributeAnywhere(AT_STANDARD_INFORMATION, 0); si && si->SiUsable()) {
    d.creationTime = si->SiCreationTime();
    d.modificationTime = si->SiModificationTime();
    d.accessTime = si->SiAccessTime();
    // Only the read-only, hidden, system and archive DOS bits are carried over.
    d.attributes |=
        static_cast<uint16_t>(si->SiDosAttributes() & (DOS_READONLY | DOS_HIDDEN | DOS_SYSTEM | DOS_ARCHIVE));
  }

  d.recordSector = recordSector;
  if (!set.InUse()) d.state |= ENTRY_DELETED;
  // An empty list is not passed on, so Create reserves no pointer space for it.
  if (extensionRefs && !extensionRefs->empty()) d.extensionRefs = std::move(extensionRefs);

  // Content: the unnamed $DATA instances, wherever they lie.
  CNTFSRunList runs;
  bool resident = false;
  bool vcn0Seen = false;
  // The first unnamed resident $DATA ends the walk and replaces any runs gathered so far. Pairs
  // that fail validation in AddDecoded add nothing and are passed over silently.
  for (int i = 0; i < 1 << 16; ++i) {
    size_t offset = 0;
    uint64_t sector = 0;
    auto a = set.FindAttributeAnywhere(AT_DATA, i, &offset, &sector);
    if (!a) break;
    if (a->IsNamed()) continue;
    if (a->Flags() & ATTR_FLAG_COMPRESSED) d.attributes |= ATTR_COMPRESSED;
    if (a->Flags() & ATTR_FLAG_ENCRYPTED) d.attributes |= ATTR_ENCRYPTED;
    if (a->IsResident()) {
      uint32_t length = 0;
      d.runList = MakeResidentList(*a, sector, offset, &length);
      d.size = length;
      resident = true;
      break;
    }
    runs.AddDecoded(a->MappingPairs(), static_cast<int64_t>(a->FirstVcn()));
    // The first extent's real size is the content's size; the size in the
    // $FILE_NAME is only refreshed now and then and may be stale either way.
    if (a->FirstVcn() == 0 && !vcn0Seen) {
      d.size = static_cast<int64_t>(a->RealSize());
      vcn0Seen = true;
    }
  }
  if (!resident) {
    // Extents may be found in any record order; sorting by VCN puts the runs in file order before
    // the list is built.
    runs.SortByVcn();
    d.runList = MakeNonResidentList(runs);
  }
  // Encrypted wins when both flags were seen.
  if ((d.attributes & ATTR_COMPRESSED) && (d.attributes & ATTR_ENCRYPTED)) d.attributes &= ~ATTR_COMPRESSED;
  return CNTFSFileProperties::Create(std::move(d));
}

std::unique_ptr<CNTFSFileProperties> MakeRootProperties(int index) {
  // Index 0 gives "1 NTFS".
  return MadeUpFolder(text::ToUtf16(StrPrintf("%d NTFS", index + 1)), 0);
}

std::unique_ptr<CNTFSFileProperties> MakeLostFilesProperties(IDIRBuildCallback* callback) {
  std::string name = callback ? callback->LoadText(kLostFilesText) : LoadText(kLostFilesText);
  // An empty loaded text falls back to a fixed English name.
  if (name.empty()) name = "LostFiles";
  return MadeUpFolder(text::ToUtf16(name), ENTRY_PLACEHOLDER);
}

std::unique_ptr<CNTFSFileProperties> MakeDirGroupProperties(int n) {
  // n = 3 gives "#Dir3"; the folder is marked as an orphan.
  return MadeUpFolder(text::ToUtf16(StrPrintf("#Dir%d", n)), ENTRY_ORPHAN);
}

// ---------------------------------------------------------------------------

std::unique_ptr<CNTFSRecordSet> OpenRecordSet(CFileNode* node, IStorageDev* device) {
  CNTFSFileProperties* p = NtfsPropertiesOf(node);
  // Folders are refused, so the content readers below answer false or the given size for them.
  if (p == nullptr || device == nullptr || IsFolder(*p)) return nullptr;
  // The record is two sectors; reading only those keeps a record in the
  // device's last sectors readable.
  std::vector<uint8_t> record(kRecordSize);
  if (!device->ReadSectors(record.data(), p->GetRecordSector(), kRecordSectors)) {
    LogTextA2("NTFS: cannot read the FILE record at sector %llu",
              static_cast<unsigned long long>(p->GetRecordSector()));
    return nullptr;
  }
  // The set gets the stored extension references so that attributes moved to extension records can
  // be found.
  auto set = std::make_unique<CNTFSRecordSet>(record, p->GetRecordSector(), device, p->GetExtensionRefs());
  if (!set->IsValid()) return nullptr;
  return set;
}

// Only the first unnamed $DATA counts: non-resident, a value whose bytes differ from its length
// field, a value larger than size, or a null buffer gives false.
bool ReadResidentData(CFileNode* node, IStorageDev* device, uint8_t* buffer, size_t size, size_t* bytes) {
  auto set = OpenRecordSet(node, device);
  if (!set) return false;
  for (int i = 0; i < 1 << 16; ++i) {
    auto a = set->FindAttributeAnywhere(AT_DATA, i);
    if (!a) return false;
    if (a->IsNamed()) continue;
    if (!a->IsResident()) return false;
    std::span<const uint8_t> value = a->Value();
    if (value.size() != a->ValueLength() || value.size() > size || buffer == nullptr) return false;
    std::memcpy(buffer, value.data(), value.size());
    if (bytes) *bytes = value.size();
    return true;
  }
  return false;
}

// Resident streams are copied directly; non-resident ones are read run by run into the buffer in
// whole clusters, holes zero-filled.
bool ReadEfsStream(CFileNode* node, IStorageDev* device, uint8_t* buffer, size_t size, size_t* bytes) {
  auto set = OpenRecordSet(node, device);
  if (!set || buffer == nullptr) return false;
  auto a = set->FindAttributeAnywhere(AT_LOGGED_UTILITY_STREAM, 0);
  if (!a) return false;
  uint64_t wanted = 0;
  size_t got = 0;
  if (a->IsResident()) {
    std::span<const uint8_t> value = a->Value();
    if (value.size() != a->ValueLength() || value.size() > size) return false;
    std::memcpy(buffer, value.data(), value.size());
    got = value.size();
    wanted = value.size();
  } else {
    uint64_t base = 0;
    int spc = 0;
    // Cluster size comes from the node's location; the runs are decoded without the syntax check.
    if (!node->GetLocation(&base, &spc) || spc <= 0) return false;
    CNoneResidentNTFSDataRunList runs;
    DecodeMappingPairs(a->MappingPairs(), runs);
    const uint64_t clusterBytes = static_cast<uint64_t>(spc) * kSector;
    for (const DataRun& r : runs.Runs()) {
      if (r.length == 0) continue;
      // A run that no longer fits the rest of the buffer ends the read; the length checks below
      // then decide whether enough was read.
      if (r.length > (size - got) / clusterBytes) break;
      const uint64_t n = r.length * clusterBytes;
      if (r.IsHole()) {
        std::memset(buffer + got, 0, n);
      } else {
        uint64_t sector = 0;
        if (!ClusterToSector(base, static_cast<uint64_t>(r.start), static_cast<uint64_t>(spc), &sector) ||
            !device->ReadSectors(buffer + got, sector, r.length * static_cast<uint64_t>(spc)))
          return false;
      }
      got += n;
    }
    wanted = a->RealSize();
  }
  // The stream starts with its own length; anything else is not the stream.
  if (got < 8 || got < wanted || bytes::Le64(std::span<const uint8_t>(buffer, got), 0) != wanted) return false;
  // Clusters end past the stream; only the stream itself is handed on.
  if (bytes) *bytes = static_cast<size_t>(wanted);
  return true;
}

// Returns size unchanged when the record set cannot be opened, the data is resident, or no VCN-0
// extent exists; otherwise the smaller of the initialized size and size.
uint64_t InitializedSize(CFileNode* node, IStorageDev* device, uint64_t size) {
  auto set = OpenRecordSet(node, device);
  if (!set) return size;
  // The first extent of the unnamed $DATA carries the sizes; later extents
  // (in extension records) repeat nothing of them.
  for (int i = 0; i < 1 << 16; ++i) {
    auto a = set->FindAttributeAnywhere(AT_DATA, i);
    if (!a) break;
    if (a->IsNamed()) continue;
    if (a->IsResident()) return size;
    if (a->FirstVcn() != 0) continue;
    return std::min(a->InitializedSize(), size);
  }
  return size;
}

// Built once on first call; every caller gets the same stateless reader.
const IFileContentReader* NtfsContentReaderInstance() {
  static const NtfsContentReader reader;
  return &reader;
}

// ---------------------------------------------------------------------------

CClusterUseBitMap::CClusterUseBitMap(std::vector<bool>* bits, uint64_t firstSector, uint32_t sectorsPerCluster,
                                     uint64_t clusterCount)
    : bits_(bits), firstSector_(firstSector), sectorsPerCluster_(sectorsPerCluster), clusterCount_(clusterCount) {}

// Sectors before the first sector, a zero cluster size or clusters past the count are reported as
// used; clusters inside the count but beyond the vector are reported free.
bool CClusterUseBitMap::IsClusterUsed(uint64_t sector) {
  if (sector < firstSector_ || sectorsPerCluster_ == 0) return true;
  const uint64_t cluster = (sector - firstSector_) / sectorsPerCluster_;
  if (cluster >= clusterCount_) return true;
  return bits_ != nullptr && cluster < bits_->size() && (*bits_)[cluster];
}

// Indices beyond the vector are ignored; the vector is not owned.
void CClusterUseBitMap::MarkCluster(uint64_t cluster) {
  if (bits_ != nullptr && cluster < bits_->size()) (*bits_)[cluster] = true;
}

// Resident attributes add nothing; the unnamed $DATA is skipped unless withUnnamedData. Pairs that
// fail validation are skipped, and only runs with a cluster and a positive length are collected.
void CollectAttributeExtents(CNTFSRecordSet& set, bool withUnnamedData, std::vector<CClusterExtent>& out) {
  // The types that may be non-resident; the others always live in the record.
  static constexpr uint32_t kTypes[] = {AT_ATTRIBUTE_LIST, AT_SECURITY_DESCRIPTOR, AT_DATA,
                                        AT_INDEX_ALLOCATION, AT_BITMAP,       AT_REPARSE_POINT,
                                        AT_EA,             AT_LOGGED_UTILITY_STREAM};
  for (uint32_t type : kTypes) {
    // A record set holds at most a few hundred attributes: the bound only
    // stops a walk that the set would never end.
    for (int i = 0; i < 1 << 12; ++i) {
      auto a = set.FindAttributeAnywhere(type, i);
      if (!a) break;
      if (a->IsResident() || (type == AT_DATA && !a->IsNamed() && !withUnnamedData)) continue;
      CNTFSRunList runs;
      if (!runs.AddDecoded(a->MappingPairs(), static_cast<int64_t>(a->FirstVcn()))) continue;
      for (const CNTFSRun& r : runs.Runs())
        if (r.lcn >= 0 && r.length > 0)
          out.push_back(CClusterExtent{static_cast<uint64_t>(r.lcn), static_cast<uint64_t>(r.length)});
    }
  }
}

// Breadth-first from the root's children; the root node itself is not visited. Resident data marks
// the cluster of the sector its first run names; non-resident data marks clusters until the
// counted bytes reach the file size.
std::unique_ptr<CClusterUseBitMap> BuildClusterUseMap(CFileNode* root, std::vector<bool>* bits, uint64_t clusterCount,
                                                      std::vector<CClusterExtent> extra) {
  if (root == nullptr || bits == nullptr) return nullptr;
  uint64_t first = 0;
  int spc = 0;
  if (!root->GetLocation(&first, &spc) || spc <= 0 || static_cast<uint32_t>(spc) > kMaxSectorsPerCluster)
    return nullptr;
  auto map = std::make_unique<CClusterUseBitMap>(bits, first, static_cast<uint32_t>(spc), clusterCount);
  const uint64_t clusterBytes = static_cast<uint64_t>(spc) * kSector;

  // Sectors before the volume's first sector are ignored.
  auto markSector = [&](uint64_t sector) {
    if (sector < first) return;
    const uint64_t c = (sector - first) / static_cast<uint64_t>(spc);
    map->MarkCluster(c);
    // A FILE record spans two sectors: with one sector per cluster, two clusters.
    if (spc == 1) map->MarkCluster(c + 1);
  };

  std::deque<CFileNode*> queue;
  for (CFileNode* c = root->FirstChild(); c; c = c->NextSibling()) queue.push_back(c);
  while (!queue.empty()) {
    CFileNode* node = queue.front();
    queue.pop_front();
    for (CFileNode* c = node->FirstChild(); c; c = c->NextSibling()) queue.push_back(c);
    IFileProperties* p = node->GetProperties();
    if (p == nullptr) continue;
    if (IDataRunList* runs = p->GetDataRunList()) {
      if (runs->IsResident()) {
        if (!runs->Runs().empty() && runs->Runs()[0].start >= 0)
          markSector(static_cast<uint64_t>(runs->Runs()[0].start));
      } else {
        const uint64_t size = p->GetSize();
        uint64_t total = 0;
        bool done = size == 0;
        for (const DataRun& r : runs->Runs()) {
          if (done) break;
          if (r.IsHole()) {
            // A hole takes no clusters but counts towards the size.
            total += std::min<uint64_t>(r.length, (size - total) / clusterBytes + 1) * clusterBytes;
            done = total >= size;
            continue;
          }
          // Clusters past the map cannot be marked; a damaged run must not
          // make the loop walk them one by one.
          const uint64_t start = static_cast<uint64_t>(r.start);
          const uint64_t inside = start < clusterCount ? std::min(r.length, clusterCount - start) : 0;
          for (uint64_t i = 0; i < inside && !done; ++i) {
            map->MarkCluster(start + i);
            total += clusterBytes;
            done = total >= size;
          }
          // The part past the map is counted in one step, saturating at UINT64_MAX instead of
          // wrapping.
          if (inside < r.length) {
            const uint64_t rest = r.length - inside;
            total = rest > (UINT64_MAX - total) / clusterBytes ? UINT64_MAX : total + rest * clusterBytes;
            done = total >= size;
          }
        }
      }
    }
    // A record sector of 0 is taken as "no record", as for the made-up folders.
    if (auto* np = dynamic_cast<CNTFSFileProperties*>(p); np && np->GetRecordSector() != 0)
      markSector(np->GetRecordSector());
  }

  // The extents are merged first: each cluster is then marked once, however
  // many records (copies of one record, damaged runs over the whole volume)
  // name it.
  std::sort(extra.begin(), extra.end(), [](const CClusterExtent& a, const CClusterExtent& b) {
    // Ties put the longer extent first, so the shorter ones after it fall entirely below markedTo.
    return a.first < b.first || (a.first == b.first && a.count > b.count);
  });
  uint64_t markedTo = 0;  // clusters below this are marked
  for (const CClusterExtent& e : extra) {
    if (e.first >= clusterCount) break;
    // The end is clamped to clusterCount without computing e.first + e.count when that could pass
    // it.
    const uint64_t end = std::min(clusterCount, e.count > clusterCount - e.first ? clusterCount : e.first + e.count);
    // Example: extents {10, 5} then {12, 10}: the first marks 10 to 14, the second starts at 15
    // and marks 15 to 21.
    for (uint64_t c = std::max(e.first, markedTo); c < end; ++c) map->MarkCluster(c);
    markedTo = std::max(markedTo, end);
  }
  return map;
}

}  // namespace ntfs
