#include "ntfs/ntfs_volume.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "common/cluster_math.h"
#include "common/text.h"
#include "diag/log.h"
#include "model/callbacks.h"
#include "model/silent_callbacks.h"
#include "ntfs/ntfs_attribute.h"
#include "ntfs/ntfs_cluster_bitmap.h"
#include "ntfs/ntfs_file_record.h"
#include "ntfs/ntfs_index_buffer.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/ntfs_mapping_pairs.h"
#include "ntfs/ntfs_metafiles.h"
#include "ntfs/ntfs_runs.h"

namespace ntfs {

namespace {

constexpr uint64_t kPieceSectors = 128;
constexpr int kTextReadingMeta = 1703;
constexpr int kTextBuildingTree = 1702;
constexpr size_t kMaxLabel = 64;
// Names taken from folder indexes stop here, however many buffers a damaged
// volume makes look like indexes.
constexpr size_t kMaxIndexNames = size_t{1} << 20;

// A folder's index buffers: where they lie and how large each is.
struct FolderIndex {
  int64_t number = -1;
  uint32_t bufferSize = 0;
  CNTFSRunList runs;  // of its $I30 $INDEX_ALLOCATION, by VCN
};

struct ReaderContext {
  IStorageDev* device = nullptr;
  uint64_t start = 0;
  uint64_t lastSector = 0;
  uint32_t sectorsPerCluster = 0;
  uint64_t recordSectors = kRecordSectors;
  IDIRBuildCallback* callback = nullptr;
  const CNTFSClusterBitmap* bitmap = nullptr;  // the live $Bitmap (may be unloaded)
  std::vector<FolderIndex>* folders = nullptr;  // filled with every folder's index buffers
};

bool IsI30(const CNTFSAttribute& a) {
  static constexpr char16_t kName[] = u"$I30";
  if (a.NameLength() != 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if (bytes::Le16(a.Bytes(), a.NameOffset() + 2 * i) != kName[i]) return false;
  return true;
}

// The folder's $I30 buffers, when it has any outside its record.
void CollectFolderIndex(CNTFSRecordSet& set, int64_t number, std::vector<FolderIndex>& folders) {
  FolderIndex folder;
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

// The $MFT record read through one cluster number: its record sector and
// its $DATA runs, following its attribute list when it has one.
bool LoadMftAt(IStorageDev* device, uint64_t start, uint64_t cluster, uint32_t spc, uint64_t recordSectors,
               CNTFSMftInfo& mft) {
  uint64_t sector;
  const uint64_t total = device->GetSectorCount();
  if (!ClusterToSector(start, cluster, spc, &sector) || sector >= total || total - sector < recordSectors) {
    return false;
  }
  std::vector<uint8_t> buf(recordSectors * kSector);
  if (!device->ReadSectors(buf.data(), sector, recordSectors)) {
    LogTextA2("NTFS: cannot read the $MFT record at sector %llu", static_cast<unsigned long long>(sector));
    return false;
  }
  CNTFSRecordSet base(buf, sector, nullptr, nullptr);
  if (!base.IsValid()) return false;
  // A much-fragmented $MFT keeps its name in an extension record: it is
  // checked once the extension records are located.
  const bool named = IsMetafileOfValidRecord(base.Base(), u"$MFT");
  if (!named && !NameMayBeInExtension(base.Base())) return false;

  CNTFSRunList runs;
  if (FindAttribute(base.Base(), AT_ATTRIBUTE_LIST, 0)) {
    // The extension records are located through the runs known so far: the
    // base record's own extent first, then whatever each located extension
    // adds, until nothing more can be located.
    std::vector<uint64_t> pending = AttributeListRecordNumbers(buf, start, spc, device);
    std::erase(pending, 0);
    ExtensionRefList refs;
    CollectDataRuns(base.Base(), runs, false, nullptr);
    bool progress = true;
    while (progress && !pending.empty()) {
      progress = false;
      for (auto it = pending.begin(); it != pending.end();) {
        const int64_t s = RecordSectorOf(*it, start, spc, runs, recordSectors);
        if (s >= 0 && static_cast<uint64_t>(s) != sector) {
          refs.push_back(CNTFSExtensionRef{s, *it});
          it = pending.erase(it);
          progress = true;
        } else {
          ++it;
        }
      }
      if (progress) {
        CNTFSRecordSet set(buf, sector, device, &refs);
        runs.Clear();
        if (!CollectDataRuns(set, runs, true, nullptr)) return false;
      }
    }
    if (!named) {
      CNTFSRecordSet set(buf, sector, device, &refs);
      if (!IsMetafileOfSet(set, u"$MFT")) return false;
    }
  } else if (!CollectDataRuns(base.Base(), runs, true, nullptr)) {
    return false;
  }
  if (runs.Empty() || runs.FirstLcn() < 0) return false;
  mft.sector = sector;
  mft.runs = std::move(runs);
  mft.recordSectors = recordSectors;
  mft.sectorsPerCluster = spc;
  return true;
}

// Reads every record of the MFT's runs and appends the usable ones to the
// instance. False when the callback cancelled.
class MftRecordReader {
 public:
  MftRecordReader(ReaderContext& ctx, CNTFSMftInstance& instance) : ctx_(ctx), instance_(instance) {}

  bool Run() {
    const CNTFSRunList& runs = instance_.info->runs;
    const uint64_t spc = ctx_.sectorsPerCluster;
    const uint64_t clusters = static_cast<uint64_t>(std::max<int64_t>(runs.TotalClusters(), 0));
    const uint64_t pieces = clusters > UINT64_MAX / spc ? UINT64_MAX / kPieceSectors : clusters * spc / kPieceSectors;
    if (ctx_.callback->BeginStep(ctx_.callback->LoadText(kTextReadingMeta), static_cast<int64_t>(pieces)) == -1)
      return false;

    // An MFT is never larger than its volume: a damaged run list cannot make
    // the reader walk more sectors than the device has.
    uint64_t budget = ctx_.lastSector + 1;
    for (const CNTFSRun& run : runs.Runs()) {
      if (run.length <= 0) continue;
      uint64_t runVcnSector;
      if (__builtin_mul_overflow(static_cast<uint64_t>(run.vcn), spc, &runVcnSector)) break;
      if (runVcnSector > mftSector_ + fill_) {
        // A gap in the VCNs: what was read so far is handled, and numbering
        // goes on at the run's own position.
        if (!Flush(false)) return false;
        mftSector_ = runVcnSector;
      }
      uint64_t sectors;
      if (__builtin_mul_overflow(static_cast<uint64_t>(run.length), spc, &sectors)) sectors = UINT64_MAX;
      sectors = std::min(sectors, budget);
      budget -= sectors;
      uint64_t first = 0;
      const bool mapped =
          run.lcn >= 0 && ClusterToSector(ctx_.start, static_cast<uint64_t>(run.lcn), ctx_.sectorsPerCluster, &first);
      for (uint64_t off = 0; off < sectors;) {
        const uint64_t n = std::min(kPieceSectors - fill_, sectors - off);
        uint8_t* dst = buffer_.data() + fill_ * kSector;
        const bool inside = mapped && first + off >= first && first + off <= ctx_.lastSector &&
                            ctx_.lastSector - (first + off) >= n - 1;
        if (!inside || !ctx_.device->ReadSectors(dst, first + off, n)) {
          // Unreadable sectors read as zeros: never as the previous piece's
          // records, which would come back under wrong numbers.
          std::memset(dst, 0, n * kSector);
          for (uint64_t i = 0; i < n; ++i) sectorOf_[fill_ + i] = -1;
        } else {
          for (uint64_t i = 0; i < n; ++i) sectorOf_[fill_ + i] = static_cast<int64_t>(first + off + i);
        }
        fill_ += n;
        off += n;
        if (fill_ == kPieceSectors && !Flush(true)) return false;
      }
      if (budget == 0) break;
    }
    return Flush(false);
  }

 private:
  // Handles the buffer; a full piece reports progress.
  bool Flush(bool fullPiece) {
    if (fill_ > 0) Process(fill_);
    mftSector_ += fill_;
    fill_ = 0;
    if (!fullPiece) return true;
    ++pieces_;
    return ctx_.callback->SetPosition(static_cast<int64_t>(pieces_)) != -1 && ctx_.callback->Poll() != -1;
  }

  void Process(uint64_t n) {
    const uint64_t r = ctx_.recordSectors;
    for (uint64_t p = 0; p < n; p += r) {
      if (sectorOf_[p] < 0) continue;
      const uint64_t visible = std::min(r, n - p);
      std::span<const uint8_t> bytes(buffer_.data() + p * kSector, visible * kSector);
      if (std::memcmp(bytes.data(), "FILE", 4) != 0) continue;
      const uint64_t sector = static_cast<uint64_t>(sectorOf_[p]);
      auto set = std::make_unique<CNTFSRecordSet>(bytes, sector, ctx_.device, nullptr);
      if (!set->IsValid()) continue;
      std::span<const uint8_t> base = set->Base();
      if (visible * kSector >= kRecordSize && IsSystemMetafileOfValidRecord(base)) continue;
      if (RecordIsExtension(base)) continue;

      CCommonFileRecordInfo info;
      info.isDirectory = RecordIsDirectory(base);
      info.parent = ParentFromNames(base);
      info.recordNumber = static_cast<int64_t>((mftSector_ + p) / r);
      info.sector = sector;

      std::unique_ptr<ExtensionRefList> refs;
      if (FindAttribute(base, AT_ATTRIBUTE_LIST, 0)) {
        refs = std::make_unique<ExtensionRefList>(ReadAttributeList(bytes, sector, ctx_.start, ctx_.sectorsPerCluster,
                                                                    ctx_.device, &instance_.info->runs, r));
        if (!refs->empty()) set = std::make_unique<CNTFSRecordSet>(bytes, sector, ctx_.device, refs.get());
        // A metafile whose name moved into an extension record is no more
        // shown than the others.
        if (NameMayBeInExtension(set->Base()) && MetafileNumberOfSet(*set) != -1) continue;
      }
      int64_t nameParent = -1;
      auto props = MakeProperties(*set, sector, &nameParent, std::move(refs));
      if (!props) continue;
      if (props->GetSignedSize() < 0) {
        IDataRunList* list = props->GetDataRunList();
        if (list && !list->IsResident() && list->GetRunCount() > 0)
          props->SetSize(static_cast<int64_t>(list->GetClusterCount() * ctx_.sectorsPerCluster * kSector));
      }
      if ((props->GetState() & ENTRY_DELETED) != 0 && !info.isDirectory && ctx_.bitmap != nullptr)
        props->SetCondition(ConditionOf(props->GetDataRunList(), props->GetSize(),
                                        uint64_t{ctx_.sectorsPerCluster} * kSector, *ctx_.bitmap));
      if (info.parent < 0) info.parent = nameParent;
      if (info.isDirectory && ctx_.folders != nullptr) CollectFolderIndex(*set, info.recordNumber, *ctx_.folders);
      info.properties = std::move(props);
      instance_.records.push_back(std::move(info));
    }
  }

  ReaderContext& ctx_;
  CNTFSMftInstance& instance_;
  std::array<uint8_t, kPieceSectors * kSector> buffer_{};
  std::array<int64_t, kPieceSectors> sectorOf_{};
  uint64_t fill_ = 0;
  uint64_t mftSector_ = 0;  // MFT sectors before the buffer
  uint64_t pieces_ = 0;
};

}  // namespace

namespace {

// The collected records are the reader's largest block besides the tree:
// sized once from the MFT's length, the vector is never copied while it
// doubles (a copy would briefly hold one and a half times its size). A
// damaged run list cannot make it larger than the device's record count,
// nor than a hard cap; beyond the guess the vector simply grows.
void ReserveRecords(CNTFSMftInstance& instance, const CNTFSMftInfo& mft, uint64_t deviceSectors) {
  constexpr uint64_t kMaxReserved = uint64_t{1} << 24;
  const uint64_t clusters = static_cast<uint64_t>(std::max<int64_t>(mft.runs.TotalClusters(), 0));
  uint64_t sectors = 0;
  if (__builtin_mul_overflow(clusters, uint64_t{mft.sectorsPerCluster}, &sectors)) sectors = UINT64_MAX;
  const uint64_t recordSectors = std::max<uint64_t>(mft.recordSectors, 1);
  const uint64_t wanted = std::min({sectors / recordSectors, deviceSectors / recordSectors, kMaxReserved});
  try {
    instance.records.reserve(static_cast<size_t>(wanted));
  } catch (const std::bad_alloc&) {
    // Only a guess: the vector grows as it would have.
  }
}

// Every entry the folder's index buffers hold, read in VCN order. The
// sectors read, over all folders, come out of `budget`: damaged runs cannot
// make the reader walk more than the volume. False when a read was refused
// by the budget.
void ReadIndexNames(ReaderContext& ctx, const FolderIndex& folder, uint64_t& budget,
                    std::vector<CNTFSIndexName>& names) {
  const uint64_t spc = ctx.sectorsPerCluster;
  const uint64_t bufferSectors = folder.bufferSize / kSector;
  std::vector<uint8_t> buffer(folder.bufferSize);
  uint64_t fill = 0;       // sectors of the buffer filled
  bool whole = true;       // every sector of the buffer was read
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
    const bool mapped = run.lcn >= 0 && ClusterToSector(ctx.start, static_cast<uint64_t>(run.lcn), spc, &first);
    while (off < sectors) {
      const uint64_t n = std::min(bufferSectors - fill, sectors - off);
      uint8_t* dst = buffer.data() + fill * kSector;
      const bool inside = mapped && first + off >= first && first + off <= ctx.lastSector &&
                          ctx.lastSector - (first + off) >= n - 1;
      if (!inside || !ctx.device->ReadSectors(dst, first + off, n)) whole = false;
      fill += n;
      off += n;
      if (fill == bufferSectors) {
        if (whole && FixUpIndexBuffer(buffer))
          IndexBufferNames(buffer, static_cast<uint64_t>(folder.number), names);
        fill = 0;
        whole = true;
      }
    }
  }
}

// The files a folder's index still names while no record holds the name any
// more: deleted entries whose records went to other files. Each becomes a
// deleted file with the name, times and size of its index entry, no data,
// and the mark that it has no record. Folders named so are left out: there
// is nothing left to lead to. False when the callback cancelled.
bool AddIndexOnlyNames(ReaderContext& ctx, CNTFSMftInstance& instance, const std::vector<FolderIndex>& folders) {
  auto& records = instance.records;
  std::vector<size_t> byNumber(records.size()), byParent(records.size());
  for (size_t i = 0; i < records.size(); ++i) byNumber[i] = byParent[i] = i;
  std::sort(byNumber.begin(), byNumber.end(),
            [&](size_t a, size_t b) { return records[a].recordNumber < records[b].recordNumber; });
  std::sort(byParent.begin(), byParent.end(), [&](size_t a, size_t b) { return records[a].parent < records[b].parent; });
  const auto nameOf = [&](size_t i) { return ::NameOf(*records[i].properties); };

  // True when the record numbered `number` holds `name` among its names.
  std::vector<uint8_t> record(ctx.recordSectors * kSector);
  const auto recordHolds = [&](uint64_t number, const std::u16string& name) {
    auto it = std::lower_bound(byNumber.begin(), byNumber.end(), static_cast<int64_t>(number),
                               [&](size_t e, int64_t key) { return records[e].recordNumber < key; });
    if (it == byNumber.end() || records[*it].recordNumber != static_cast<int64_t>(number)) return false;
    if (nameOf(*it) == name) return true;
    // A file with several names shows one of them: the others are read from
    // its record.
    const int64_t sector = RecordSectorOf(number, ctx.start, ctx.sectorsPerCluster, instance.info->runs,
                                          ctx.recordSectors);
    if (sector < 0 || !ctx.device->ReadSectors(record.data(), static_cast<uint64_t>(sector), ctx.recordSectors))
      return false;
    const uint64_t at = static_cast<uint64_t>(sector);
    CNTFSRecordSet base(record, at, nullptr, nullptr);
    if (!base.IsValid()) return false;
    // Many names outgrow the record: the rest are in its extension records.
    ExtensionRefList refs;
    if (FindAttribute(base.Base(), AT_ATTRIBUTE_LIST, 0))
      refs = ReadAttributeList(record, at, ctx.start, ctx.sectorsPerCluster, ctx.device, &instance.info->runs,
                               ctx.recordSectors);
    CNTFSRecordSet set(record, at, ctx.device, refs.empty() ? nullptr : &refs);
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
    auto it = std::lower_bound(byParent.begin(), byParent.end(), folder,
                               [&](size_t e, int64_t key) { return records[e].parent < key; });
    for (; it != byParent.end() && records[*it].parent == folder; ++it)
      if (nameOf(*it) == name) return true;
    return false;
  };

  uint64_t budget = ctx.lastSector + 1;
  size_t taken = 0;
  std::vector<CCommonFileRecordInfo> found;
  for (const FolderIndex& folder : folders) {
    if (ctx.callback->Poll() == -1) return false;
    std::vector<CNTFSIndexName> names;
    ReadIndexNames(ctx, folder, budget, names);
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
        if (!held && names[next].referenceKnown)
          held = recordHolds(names[next].reference & kRecordNumberMask, n.name);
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
  if (!found.empty())
    LogTextA2("NTFS: %zu names found only in folder indexes", found.size());
  for (auto& f : found) records.push_back(std::move(f));
  return true;
}

}  // namespace

bool LoadMft(IStorageDev* device, uint64_t partitionStart, const CNTFSBootSector& boot, CNTFSMftInfo& mft) {
  const uint32_t recordSize = boot.RecordSize();
  const uint64_t recordSectors = recordSize / kSector;
  if (recordSize % kSector != 0 || recordSectors < 2 || recordSectors > 16) return false;
  const uint32_t spc = boot.SectorsPerCluster();
  if (LoadMftAt(device, partitionStart, boot.MftCluster(), spc, recordSectors, mft)) return true;
  LogTextA2("NTFS: the $MFT record is unusable, trying its mirror");
  return LoadMftAt(device, partitionStart, boot.MirrorCluster(), spc, recordSectors, mft);
}

CFileSystemNode* ReadExistingVolume(IStorageDev* device, IDIRBuildCallback* callback) {
  CSilentBuildCallback silent;
  if (callback == nullptr) callback = &silent;
  if (device == nullptr) return nullptr;
  const uint64_t total = device->GetSectorCount();
  if (total == 0) return nullptr;

  std::array<uint8_t, kSector> sector0{};
  if (!device->ReadSectors(sector0.data(), 0, 1) || !IsNTFSBootSector(sector0)) return nullptr;
  const CNTFSBootSector boot(sector0);

  ReaderContext ctx;
  ctx.device = device;
  ctx.start = 0;
  ctx.lastSector = total - 1;
  ctx.sectorsPerCluster = boot.SectorsPerCluster();
  ctx.callback = callback;

  CNTFSMftInfo mft;
  if (!LoadMft(device, ctx.start, boot, mft)) {
    LogTextA2("NTFS: neither the $MFT nor its mirror is usable");
    return nullptr;
  }
  ctx.recordSectors = mft.recordSectors;
  // Deleted files are measured against the clusters in use now.
  CNTFSClusterBitmap bitmap;
  const uint64_t volumeSectors = std::min(boot.TotalSectors(), total);
  if (!bitmap.Load(device, ctx.start, ctx.sectorsPerCluster, mft, volumeSectors / ctx.sectorsPerCluster))
    LogTextA2("NTFS: $Bitmap unusable, deleted files keep an unknown condition");
  ctx.bitmap = &bitmap;
  CNTFSMftInstance instance(&mft);
  ReserveRecords(instance, mft, total);

  std::u16string label;
  if (mft.sector + 4 * mft.recordSectors <= total) {
    std::vector<uint8_t> rec(mft.recordSectors * kSector);
    if (device->ReadSectors(rec.data(), mft.sector + 3 * mft.recordSectors, mft.recordSectors))
      VolumeLabelFromRecord(rec, label);
  }

  std::vector<FolderIndex> folders;
  ctx.folders = &folders;
  MftRecordReader reader(ctx, instance);
  if (!reader.Run()) return nullptr;
  if (!AddIndexOnlyNames(ctx, instance, folders)) return nullptr;

  if (callback->BeginStep(callback->LoadText(kTextBuildingTree), static_cast<int64_t>(instance.records.size())) == -1)
    return nullptr;
  BuildInstanceTree(instance, ctx.start, ctx.sectorsPerCluster, callback);

  auto* root = new CFileSystemNode(MakeRootProperties(0).release(), nullptr);
  root->SetLocation(ctx.start, static_cast<int>(ctx.sectorsPerCluster));
  root->SetFileSystemType(FS_NTFS);
  if (!label.empty() && label.size() <= kMaxLabel) root->SetDisplayName(label);

  // Children keep their order: they are taken in reverse and put in front.
  std::vector<CFileNode*> top;
  for (CFileNode* c = instance.folder->FirstChild(); c; c = c->NextSibling()) top.push_back(c);
  for (auto it = top.rbegin(); it != top.rend(); ++it) {
    instance.folder->RemoveChild(*it);
    root->AddChild(*it);
  }
  instance.folder.reset();

  if (root->FirstChild() == nullptr || callback->Poll() == -1) {
    DeleteTree(root);
    return nullptr;
  }
  return root;
}

}  // namespace ntfs
