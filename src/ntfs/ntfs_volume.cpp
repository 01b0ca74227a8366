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
#include "ntfs/ntfs_index_names.h"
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

struct ReaderContext {
  IStorageDev* device = nullptr;
  uint64_t start = 0;
  uint64_t lastSector = 0;
  uint32_t sectorsPerCluster = 0;
  uint64_t recordSectors = kRecordSectors;
  IDIRBuildCallback* callback = nullptr;
  const CNTFSClusterBitmap* bitmap = nullptr;  // the live $Bitmap (may be unloaded)
  std::vector<CNTFSFolderIndex>* folders = nullptr;  // filled with every folder's index buffers
};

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

  std::vector<CNTFSFolderIndex> folders;
  ctx.folders = &folders;
  MftRecordReader reader(ctx, instance);
  if (!reader.Run()) return nullptr;
  const CNTFSVolumePlace place{device, ctx.start, ctx.lastSector, ctx.sectorsPerCluster, ctx.recordSectors};
  if (!AddIndexOnlyNames(place, instance, folders, callback)) return nullptr;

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
