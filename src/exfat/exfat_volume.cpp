#include "exfat/exfat_volume.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#include "common/bytes.h"
#include "common/text.h"
#include "diag/log.h"

namespace exfat {

namespace {

// A folder cluster is read in pieces of at most this many bytes, so a volume
// with 32 MiB clusters does not need a 32 MiB buffer.
constexpr size_t kChunkBytes = 64 * 1024;

// The free-cluster sweep reads this much at a time (at least one cluster),
// and keeps no more than this much of the clusters that hold entry sets.
constexpr uint64_t kSweepReadBytes = 1 << 20;
constexpr uint64_t kMaxSweepKeptBytes = 64ull << 20;

// The number of entries of the checked entry set that starts at `p`, or 0.
// `available` is the number of bytes from `p` on. The checksum was taken
// while the set was in use, so the in-use bits are set again before it is
// compared: sets of deleted files and live-typed sets of a deleted folder
// check alike.
size_t CheckedSetEntries(const uint8_t* p, size_t available, std::vector<uint8_t>& scratch) {
  if (available < 3 * kEntrySize || InUseForm(p[0]) != kTypeFile) return 0;
  const size_t entries = static_cast<size_t>(p[kOffFileSecondaryCount]) + 1;
  if (entries < 3 || entries * kEntrySize > available) return 0;
  if (InUseForm(p[kEntrySize]) != kTypeStream) return 0;
  for (size_t k = 2; k < entries; ++k)
    if (!IsSecondary(InUseForm(p[k * kEntrySize]))) return 0;
  // A name of n characters needs its name entries.
  const size_t name_length = p[kEntrySize + kOffStreamNameLength];
  if (name_length == 0 || entries < 2 + (name_length + kNameCharsPerEntry - 1) / kNameCharsPerEntry) return 0;
  scratch.assign(p, p + entries * kEntrySize);
  for (size_t k = 0; k < entries; ++k) scratch[k * kEntrySize] = InUseForm(scratch[k * kEntrySize]);
  return EntrySetChecksum(scratch) == bytes::LeReader(p, available).U16(kOffFileSetChecksum) ? entries : 0;
}

bool EndsChain(uint32_t next) { return next == kClusterEnd || next == kClusterBad; }

// A stamp is a 16-bit time, then a 16-bit date; the accessed stamp has no
// 10 ms part (`ten_ms_offset` 0).
Timestamp ReadStamp(bytes::LeReader& r, size_t time_offset, size_t ten_ms_offset, size_t utc_offset) {
  Timestamp t;
  t.time = r.U16(time_offset);
  t.date = r.U16(time_offset + 2);
  t.tenMs = ten_ms_offset != 0 ? r.U8(ten_ms_offset) : 0;
  t.utcOffset = r.U8(utc_offset);
  return t;
}

}  // namespace

// ---------------------------------------------------------------------------
// SectorByteReader

bool SectorByteReader::ReadDirect(uint64_t sector, uint8_t* destination, uint64_t count) {
  if (device_.ReadSectors(destination, sector, count)) return true;
  // Whatever a failed read left behind is not the disk's content.
  std::memset(destination, 0, count * kSectorSize);
  return false;
}

bool SectorByteReader::ReadThroughAhead(uint64_t position, uint8_t* destination, size_t length) {
  const uint64_t sector = position / kSectorSize;
  const size_t offset = position % kSectorSize;
  if (aheadCount_ == 0 || sector < aheadFirst_ || sector - aheadFirst_ >= aheadCount_) {
    const uint64_t total = DeviceSectors();
    if (sector >= total) {
      std::memset(destination, 0, length);
      return false;
    }
    const uint64_t count = std::min(kAheadSectors, total - sector);
    aheadFirst_ = sector;
    if (device_.ReadSectors(ahead_.data(), sector, count)) {
      aheadCount_ = count;
    } else {
      // One bad sector among the eight must not hide its neighbours: hold
      // just the wanted sector, or zeros when it is the bad one.
      aheadCount_ = 1;
      if (!ReadDirect(sector, ahead_.data(), 1)) {
        aheadCount_ = 0;
        std::memset(destination, 0, length);
        return false;
      }
    }
  }
  std::memcpy(destination, ahead_.data() + (sector - aheadFirst_) * kSectorSize + offset, length);
  return true;
}

bool SectorByteReader::Read(uint64_t position, void* destination, size_t length) {
  auto* out = static_cast<uint8_t*>(destination);
  bool ok = true;
  while (length > 0) {
    const size_t offset = position % kSectorSize;
    size_t piece;
    if (offset == 0 && length >= kSectorSize) {
      const uint64_t sectors = length / kSectorSize;
      piece = static_cast<size_t>(sectors * kSectorSize);
      ok = ReadDirect(position / kSectorSize, out, sectors) && ok;
    } else {
      piece = std::min(length, kSectorSize - offset);
      ok = ReadThroughAhead(position, out, piece) && ok;
    }
    if (position > UINT64_MAX - piece) {
      std::memset(out + piece, 0, length - piece);
      return false;
    }
    position += piece;
    out += piece;
    length -= piece;
  }
  return ok;
}

// ---------------------------------------------------------------------------
// CExfatVolume

struct CExfatVolume::EntrySet {
  std::unique_ptr<Node> node;  // the set being assembled; null when none is open
  int remaining = 0;           // secondary entries it still expects
  int skip = 0;                // secondary entries of a live file still to pass over

  void Abandon() {
    node.reset();
    remaining = 0;
  }
};

CExfatVolume::CExfatVolume(IStorageDev& device) : reader_(device) {}

CExfatVolume::~CExfatVolume() { Unmount(); }

void CExfatVolume::Unmount() {
  root_.reset();
  bitmap_ = AllocationBitmap();
  upcase_ = UpcaseTable();
  label_.clear();
  std::vector<uint8_t>().swap(chunk_);
  std::unordered_map<uint32_t, Node*>().swap(visited_);
  reading_ = nullptr;
}

namespace {

// The boot sector of the region that starts at byte `at`, when it passes the
// reader's test, its sector size is `want_shift` (any when 0) and the
// region's checksum sector holds.
std::optional<BootSector> CheckedRegion(SectorByteReader& reader, uint64_t at, unsigned want_shift) {
  uint8_t sector[kBootSectorBytes];
  if (!reader.Read(at, sector, sizeof sector)) return std::nullopt;
  auto boot = ParseBootSector(sector);
  if (!boot || (want_shift != 0 && boot->bytesPerSectorShift != want_shift)) return std::nullopt;
  std::vector<uint8_t> region(static_cast<size_t>(boot->SectorBytes()) * kBootRegionSectors);
  if (!reader.Read(at, region.data(), region.size())) return std::nullopt;
  if (!VerifyBootChecksum(region, boot->SectorBytes())) return std::nullopt;
  return boot;
}

}  // namespace

std::optional<BootSector> ChooseBootRegion(SectorByteReader& reader, bool need_checksum, bool* from_backup) {
  if (from_backup != nullptr) *from_backup = false;
  if (auto main = CheckedRegion(reader, 0, 0)) return main;
  // The backup region follows the main one, 12 of the volume's sectors in.
  // With the main region damaged its sector size is not to be trusted (a
  // zeroed sector has none), so every size there is is tried, and the backup
  // must state the size it was found at.
  for (unsigned shift = kMinSectorShift; shift <= kMaxSectorShift; ++shift) {
    if (auto backup = CheckedRegion(reader, static_cast<uint64_t>(kBootRegionSectors) << shift, shift)) {
      LogTextA(LOG_INFO, "exFAT: the main boot region is damaged; the backup region is used");
      if (from_backup != nullptr) *from_backup = true;
      return backup;
    }
  }
  if (need_checksum) {
    LogTextA(LOG_INFO, "exFAT: neither boot region passes its checks");
    return std::nullopt;
  }
  uint8_t sector[kBootSectorBytes];
  reader.Read(0, sector, sizeof sector);
  return ParseBootSector(sector);
}

bool CExfatVolume::LoadBoot(bool verify_checksum) {
  auto boot = ChooseBootRegion(reader_, verify_checksum);
  if (!boot) return false;
  boot_ = *boot;
  return true;
}

uint32_t CExfatVolume::GetFatEntry(uint32_t cluster) {
  if (!boot_.IsHeapCluster(cluster)) return kClusterEnd;
  const uint64_t fat_bytes = static_cast<uint64_t>(boot_.fatLength) << boot_.bytesPerSectorShift;
  if (4ull * cluster + 4 > fat_bytes) return kClusterEnd;
  uint8_t raw[4];
  reader_.Read(boot_.FatEntryByteOffset(cluster), raw, sizeof raw);
  return bytes::Le32(raw, 0);
}

uint64_t CExfatVolume::ChainClusters(uint32_t first) {
  // Only the root's chain is counted, and no folder is read past the
  // directory limit: counting further would let a looping chain on a volume
  // claiming four billion clusters run for minutes.
  const uint64_t limit =
      std::min<uint64_t>(boot_.clusterCount, std::max<uint64_t>(1, kMaxDirectoryBytes >> boot_.ClusterShift()));
  uint64_t count = 0;
  uint32_t cluster = first;
  while (boot_.IsHeapCluster(cluster) && count < limit) {
    ++count;
    const uint32_t next = GetFatEntry(cluster);
    if (EndsChain(next)) break;
    cluster = next;
  }
  return count;
}

std::vector<uint8_t> CExfatVolume::ReadChain(uint32_t first, uint64_t length) {
  std::vector<uint8_t> out(static_cast<size_t>(length));
  const uint64_t cluster_bytes = boot_.ClusterBytes();
  uint64_t position = 0;
  uint32_t cluster = first;
  for (uint64_t steps = 0; position < length && steps < boot_.clusterCount; ++steps) {
    if (!boot_.IsHeapCluster(cluster)) break;
    const uint64_t n = std::min(cluster_bytes, length - position);
    reader_.Read(boot_.ClusterByteOffset(cluster), out.data() + position, static_cast<size_t>(n));
    position += n;
    const uint32_t next = GetFatEntry(cluster);
    if (EndsChain(next)) break;
    cluster = next;
  }
  return out;
}

template <class Visit>
void CExfatVolume::WalkFolder(uint32_t first, uint64_t size, bool contiguous, bool stop_at_used, bool track_visited,
                              Visit&& visit) {
  const uint64_t cluster_bytes = boot_.ClusterBytes();
  const uint64_t limit = std::min(size, kMaxDirectoryBytes);
  const size_t chunk_bytes = static_cast<size_t>(std::min<uint64_t>(cluster_bytes, kChunkBytes));
  if (chunk_.size() < chunk_bytes) chunk_.resize(chunk_bytes);
  uint32_t cluster = first;
  uint64_t done = 0;
  for (uint64_t steps = 0; done < limit && steps < boot_.clusterCount; ++steps) {
    if (!boot_.IsHeapCluster(cluster)) return;
    // A deleted folder's cluster that is in use again belongs to someone
    // else now: what it holds are not this folder's entries.
    if (stop_at_used && bitmap_.IsClusterUsed(cluster)) return;
    if (track_visited &&
        !visited_.emplace(cluster, reading_ != nullptr && reading_->IsDeleted() ? reading_ : nullptr).second)
      return;
    const uint64_t in_cluster = std::min(cluster_bytes, limit - done);
    const uint64_t base = boot_.ClusterByteOffset(cluster);
    for (uint64_t off = 0; off < in_cluster; off += chunk_bytes) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk_bytes, in_cluster - off));
      reader_.Read(base + off, chunk_.data(), n);
      for (size_t e = 0; e + kEntrySize <= n; e += kEntrySize)
        if (!visit(cluster, static_cast<uint32_t>(off + e), chunk_.data() + e)) return;
    }
    done += cluster_bytes;
    if (done >= limit) return;
    const uint32_t next = contiguous ? cluster + 1 : GetFatEntry(cluster);
    if (EndsChain(next)) return;
    cluster = next;
  }
}

int CExfatVolume::Mount(int* root_subfolders) {
  if (root_subfolders != nullptr) *root_subfolders = 0;
  try {
    Unmount();
    if (!LoadBoot(true)) return kErrStructure;
    root_ = std::make_unique<Node>();
    root_->flags = kNodeFolder;
    root_->attributes = kAttrDirectory;
    root_->firstCluster = boot_.rootCluster;
    root_->size = ChainClusters(boot_.rootCluster) << boot_.ClusterShift();
    int subfolders = 0;
    const int rc = ReadFolder(*root_, &subfolders);
    if (rc != kOk) return rc;
    if (root_subfolders != nullptr) *root_subfolders = subfolders;
    return kOk;
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
}

bool CExfatVolume::FindLabel(std::u16string* label) {
  if (!LoadBoot(false)) return false;
  bool found = false;
  const uint64_t size = ChainClusters(boot_.rootCluster) << boot_.ClusterShift();
  WalkFolder(boot_.rootCluster, size, false, false, false, [&](uint32_t, uint32_t, const uint8_t* entry) {
    if (entry[0] != kTypeLabel) return true;
    const size_t length = entry[kOffLabelLength];
    if (length <= kMaxLabelEntryLength) {
      *label = text::Utf16FromLE(
          std::span<const uint8_t>(entry + kOffLabelCharacters, kEntrySize - kOffLabelCharacters), length);
      found = true;
    }
    return false;
  });
  return found;
}

int CExfatVolume::TakeBitmap(const uint8_t* entry) {
  bytes::LeReader r(entry, kEntrySize);
  const uint32_t first = r.U32(kOffTableFirstCluster);
  const uint64_t size = r.U64(kOffTableDataLength);
  if (size < boot_.BitmapBytes()) return kErrStructure;
  // Only clusters that lie on the device can hold anything we read, so the
  // bitmap is loaded no further than that: a damaged cluster count cannot
  // make us allocate more than the device could back.
  const uint64_t device_bytes = reader_.DeviceSectors() * kSectorSize;
  const uint64_t heap_start = boot_.HeapByteOffset();
  const uint64_t device_clusters = device_bytes > heap_start ? (device_bytes - heap_start) >> boot_.ClusterShift() : 0;
  const uint64_t wanted = std::min(boot_.BitmapBytes(), (device_clusters + 7) / 8);
  bitmap_ = AllocationBitmap(ReadChain(first, wanted));
  return kOk;
}

int CExfatVolume::TakeUpcase(const uint8_t* entry) {
  bytes::LeReader r(entry, kEntrySize);
  const uint32_t first = r.U32(kOffTableFirstCluster);
  const uint64_t size = r.U64(kOffTableDataLength);
  if (size == 0 || size > kMaxUpcaseBytes || size % 2 != 0) return kErrStructure;
  // A table whose runs do not add up leaves names compared as stored.
  if (auto table = UpcaseTable::Parse(ReadChain(first, size))) upcase_ = std::move(*table);
  return kOk;
}

int CExfatVolume::TakeLabel(const uint8_t* entry) {
  const size_t length = entry[kOffLabelLength];
  if (length > kMaxLabelEntryLength) return kErrStructure;
  label_ = text::Utf16FromLE(std::span<const uint8_t>(entry + kOffLabelCharacters, kEntrySize - kOffLabelCharacters),
                             length);
  return kOk;
}

int CExfatVolume::ProcessEntry(Node& folder, bool is_root, uint32_t cluster, uint32_t offset, const uint8_t* entry,
                               EntrySet& set, std::vector<std::unique_ptr<Node>>& found, int& subfolders) {
  uint8_t type = entry[0];
  // Everything inside a deleted folder is gone with it, whatever its own
  // entry still says.
  if (folder.IsDeleted()) type = static_cast<uint8_t>(type & ~kInUseBit);

  if (set.skip > 0) {
    if (type != kTypeEndOfDirectory && IsSecondary(type)) {
      --set.skip;
      return kOk;
    }
    set.skip = 0;
  }
  // The end marker does not end the walk: entry sets deleted after it was
  // written can still stand behind it.
  if (type == kTypeEndOfDirectory) {
    set.Abandon();
    return kOk;
  }

  bytes::LeReader r(entry, kEntrySize);
  const bool live = IsInUse(type);
  const uint8_t kind = InUseForm(type);

  if (kind == kTypeFile) {
    set.Abandon();
    const uint8_t secondaries = r.U8(kOffFileSecondaryCount);
    const uint16_t attributes = r.U16(kOffFileAttributes);
    if (secondaries < 2) return kOk;
    if (live && (attributes & kAttrDirectory) == 0) {
      set.skip = secondaries;  // live files are not kept
      return kOk;
    }
    auto node = std::make_unique<Node>();
    node->entryCluster = cluster;
    node->entryOffset = offset;
    node->attributes = attributes;
    if (attributes & kAttrDirectory) node->flags |= kNodeFolder;
    if (!live) node->flags |= kNodeDeleted;
    if (!IsInUse(entry[0])) node->flags |= kNodeOwnEntryDeleted;
    node->created = ReadStamp(r, kOffFileCreated, kOffFileCreated10ms, kOffFileCreatedUtcOffset);
    node->modified = ReadStamp(r, kOffFileModified, kOffFileModified10ms, kOffFileModifiedUtcOffset);
    node->accessed = ReadStamp(r, kOffFileAccessed, 0, kOffFileAccessedUtcOffset);
    set.node = std::move(node);
    set.remaining = secondaries;
    return kOk;
  }

  if (IsSecondary(type)) {
    // Outside an entry set a secondary entry belongs to nothing we keep.
    if (!set.node) return kOk;
    Node& node = *set.node;
    if (kind == kTypeStream) {
      node.flags = (r.U8(kOffStreamFlags) & kStreamNoFatChain) ? (node.flags | kNodeContiguous)
                                                               : (node.flags & ~kNodeContiguous);
      node.nameLength = r.U8(kOffStreamNameLength);
      node.validDataLength = r.U64(kOffStreamValidDataLength);
      node.firstCluster = r.U32(kOffStreamFirstCluster);
      node.size = r.U64(kOffStreamDataLength);
      // A folder's data is whole clusters; anything else is not a folder we
      // can walk.
      if (node.IsFolder() && (node.size & (boot_.ClusterBytes() - 1)) != 0) {
        set.Abandon();
        return kOk;
      }
    } else if (kind == kTypeName) {
      for (size_t i = 0; i < kNameCharsPerEntry && node.name.size() < kMaxNameLength; ++i)
        node.name.push_back(static_cast<char16_t>(r.U16(kOffNameCharacters + 2 * i)));
    }
    // Other secondary entries (vendor data) belong to the set but carry
    // nothing we use.
    if (--set.remaining > 0) return kOk;

    std::unique_ptr<Node> done = std::move(set.node);
    set.Abandon();
    // Name entries are padded with zeros; the stream extension says how many
    // characters are real.
    const size_t nul = done->name.find(u'\0');
    if (nul != std::u16string::npos) done->name.resize(nul);
    if (done->nameLength > 0 && done->nameLength < done->name.size()) done->name.resize(done->nameLength);
    done->parent = &folder;
    if (done->IsFolder()) ++subfolders;
    found.push_back(std::move(done));
    return kOk;
  }

  // Volume-wide entries stand in the root only.
  if (live && is_root && (kind == kTypeBitmap || kind == kTypeUpcase || kind == kTypeLabel)) {
    set.Abandon();
    if (kind == kTypeBitmap) return TakeBitmap(entry);
    if (kind == kTypeUpcase) return TakeUpcase(entry);
    return TakeLabel(entry);
  }
  // Other deleted entries are ignored; any other live entry ends the set.
  if (live) set.Abandon();
  return kOk;
}

int CExfatVolume::ReadFolder(Node& folder, int* subfolders) {
  if (subfolders != nullptr) *subfolders = 0;
  if (folder.flags & kNodeRead) return kOk;
  folder.flags |= kNodeRead;
  std::vector<std::unique_ptr<Node>> found;
  EntrySet set;
  int count = 0;
  int rc = kOk;
  try {
    const bool is_root = &folder == root_.get();
    const bool stop_at_used = (folder.flags & kNodeOwnEntryDeleted) != 0;
    reading_ = &folder;
    WalkFolder(folder.firstCluster, folder.size, folder.IsContiguous(), stop_at_used, true,
               [&](uint32_t cluster, uint32_t offset, const uint8_t* entry) {
                 rc = ProcessEntry(folder, is_root, cluster, offset, entry, set, found, count);
                 return rc == kOk;
               });
  } catch (const std::bad_alloc&) {
    rc = kErrNoMemory;
  }
  reading_ = nullptr;
  if (rc != kOk) {
    LogTextA(LOG_INFO, "exFAT: folder at cluster %u could not be read (%d)", folder.firstCluster, rc);
    return rc;
  }
  folder.children = std::move(found);
  if (subfolders != nullptr) *subfolders = count;
  return kOk;
}

// ---------------------------------------------------------------------------
// The free-cluster sweep

uint32_t CExfatVolume::SweepEnd() {
  const uint64_t device_bytes = reader_.DeviceSectors() * kSectorSize;
  const uint64_t heap_start = boot_.HeapByteOffset();
  const uint64_t on_device = device_bytes > heap_start ? (device_bytes - heap_start) >> boot_.ClusterShift() : 0;
  const uint64_t count =
      std::min<uint64_t>({boot_.clusterCount, on_device, static_cast<uint64_t>(bitmap_.Bytes()) * 8});
  return static_cast<uint32_t>(kFirstCluster + count);
}

bool CExfatVolume::IsSweepCandidate(uint32_t cluster) const {
  return !bitmap_.IsClusterUsed(cluster) && visited_.find(cluster) == visited_.end();
}

bool CExfatVolume::SweepWanted() const {
  return !bitmap_.Empty() &&
         std::any_of(visited_.begin(), visited_.end(), [](const auto& v) { return v.second != nullptr; });
}

bool CExfatVolume::NextSweepRun(uint32_t& c, uint32_t end, uint32_t& run_start) const {
  const uint64_t per_read = std::max<uint64_t>(1, kSweepReadBytes >> boot_.ClusterShift());
  while (c < end && !IsSweepCandidate(c)) ++c;
  if (c >= end) return false;
  run_start = c;
  while (c < end && c - run_start < per_read && IsSweepCandidate(c)) ++c;
  return true;
}

uint64_t CExfatVolume::SweepSteps() {
  if (!SweepWanted()) return 0;
  const uint32_t end = SweepEnd();
  uint64_t steps = 0;
  for (uint32_t c = kFirstCluster, run_start = 0; NextSweepRun(c, end, run_start);) ++steps;
  return steps;
}

struct CExfatVolume::SweepFolderSet {
  uint32_t at, first;  // the cluster of its entry set, its first cluster
  uint64_t size;
};

// Clusters read as one folder's data, and the entry sets found in them.
struct CExfatVolume::SweepGroup {
  Node* walked = nullptr;  // a deleted folder of the walk, or
  uint32_t key = 0;        // the first cluster of a folder found here
  uint32_t prefix = 0;     // the walked folder's last cluster before its first kept one
  uint64_t remaining = 0;  // clusters its size still leaves room for
  std::vector<uint32_t> clusters;
  std::vector<std::unique_ptr<Node>> nodes;
};

bool CExfatVolume::ReadFreeClusters(const std::function<bool()>& step, KeptClusters& kept,
                                    std::vector<SweepFolderSet>& folder_sets) {
  const uint64_t cluster_bytes = boot_.ClusterBytes();
  const uint32_t end = SweepEnd();
  std::vector<uint8_t> scratch;
  uint64_t kept_bytes = 0;
  bool kept_full = false;
  std::vector<uint8_t> buffer;
  for (uint32_t c = kFirstCluster, run_start = 0; NextSweepRun(c, end, run_start);) {
    const size_t length = static_cast<size_t>((c - run_start) * cluster_bytes);
    buffer.resize(length);
    reader_.Read(boot_.ClusterByteOffset(run_start), buffer.data(), length);
    if (!step()) return false;
    std::vector<bool> holds(c - run_start, false);
    for (size_t pos = 0; pos + kEntrySize <= length;) {
      const size_t entries = CheckedSetEntries(buffer.data() + pos, length - pos, scratch);
      if (entries == 0) {
        pos += kEntrySize;
        continue;
      }
      const size_t index = static_cast<size_t>(pos / cluster_bytes);
      holds[index] = true;
      bytes::LeReader r(buffer.data() + pos, length - pos);
      if (r.U16(kOffFileAttributes) & kAttrDirectory)
        folder_sets.push_back({run_start + static_cast<uint32_t>(index), r.U32(kEntrySize + kOffStreamFirstCluster),
                               r.U64(kEntrySize + kOffStreamDataLength)});
      pos += entries * kEntrySize;
    }
    for (size_t i = 0; i < holds.size(); ++i) {
      if (!holds[i]) continue;
      if (kept_bytes + cluster_bytes > kMaxSweepKeptBytes) {
        if (!kept_full) LogTextA(LOG_INFO, "exFAT: too many free clusters hold entries; the rest are passed over");
        kept_full = true;
        break;
      }
      kept_bytes += cluster_bytes;
      const auto* from = buffer.data() + i * cluster_bytes;
      kept.emplace(run_start + static_cast<uint32_t>(i), std::vector<uint8_t>(from, from + cluster_bytes));
    }
  }
  return true;
}

void CExfatVolume::GroupKeptClusters(const KeptClusters& kept, const std::map<uint32_t, uint64_t>& starts,
                                     std::vector<SweepGroup>& groups, SweepGroup& lost) {
  std::map<uint32_t, Node*> walked;
  std::map<Node*, size_t> group_of;
  for (const auto& [cluster, folder] : visited_) {
    if (folder == nullptr) continue;
    walked.emplace(cluster, folder);
  }
  std::vector<size_t> stack;  // indexes into groups; the top takes the next cluster
  auto push = [&](size_t index) {
    std::erase(stack, index);
    stack.push_back(index);
  };
  auto walked_it = walked.begin();
  for (const auto& kept_cluster : kept) {
    const uint32_t cluster = kept_cluster.first;
    for (; walked_it != walked.end() && walked_it->first < cluster; ++walked_it) {
      Node* folder = walked_it->second;
      auto [it, added] = group_of.emplace(folder, groups.size());
      if (added) {
        SweepGroup g;
        g.walked = folder;
        // Deleting a folder may cut its recorded size to one cluster, so
        // a folder of the walk takes every kept cluster up to the next.
        g.remaining = UINT64_MAX;
        groups.push_back(std::move(g));
      }
      SweepGroup& g = groups[it->second];
      if (g.clusters.empty()) g.prefix = walked_it->first;
      if (g.remaining > 0) push(it->second);
    }
    if (auto start = starts.find(cluster); start != starts.end()) {
      SweepGroup g;
      g.key = cluster;
      g.remaining = std::max<uint64_t>(1, start->second);
      groups.push_back(std::move(g));
      push(groups.size() - 1);
    }
    while (!stack.empty() && groups[stack.back()].remaining == 0) stack.pop_back();
    if (stack.empty()) {
      lost.clusters.push_back(cluster);
      continue;
    }
    SweepGroup& g = groups[stack.back()];
    g.clusters.push_back(cluster);
    --g.remaining;
  }
}

void CExfatVolume::ParseSweepGroup(SweepGroup& group, const KeptClusters& kept) {
  if (group.clusters.empty()) return;
  const uint64_t cluster_bytes = boot_.ClusterBytes();
  std::vector<uint8_t> scratch;
  std::vector<uint8_t> data;
  std::vector<uint32_t> at_cluster;
  if (group.walked != nullptr) {
    data.resize(static_cast<size_t>(cluster_bytes));
    reader_.Read(boot_.ClusterByteOffset(group.prefix), data.data(), data.size());
    at_cluster.push_back(group.prefix);
  }
  for (uint32_t c : group.clusters) {
    const auto& b = kept.at(c);
    data.insert(data.end(), b.begin(), b.end());
    at_cluster.push_back(c);
  }
  Node scratch_folder;
  scratch_folder.flags = kNodeFolder | kNodeDeleted;
  const size_t prefix_bytes = group.walked != nullptr ? static_cast<size_t>(cluster_bytes) : 0;
  for (size_t pos = 0; pos + kEntrySize <= data.size();) {
    const size_t entries = CheckedSetEntries(data.data() + pos, data.size() - pos, scratch);
    if (entries == 0) {
      pos += kEntrySize;
      continue;
    }
    // Sets wholly in the walked cluster were taken by the walk.
    if (pos + entries * kEntrySize > prefix_bytes) {
      EntrySet set;
      std::vector<std::unique_ptr<Node>> found;
      int subfolders = 0;
      for (size_t k = 0; k < entries; ++k) {
        const size_t p = pos + k * kEntrySize;
        ProcessEntry(scratch_folder, false, at_cluster[p / cluster_bytes], static_cast<uint32_t>(p % cluster_bytes),
                     data.data() + p, set, found, subfolders);
      }
      for (auto& n : found) {
        n->flags |= kNodeRead;  // whatever it holds comes from this sweep
        group.nodes.push_back(std::move(n));
      }
    }
    pos += entries * kEntrySize;
  }
}

void CExfatVolume::AdoptSweptSets(std::vector<SweepGroup>& groups, SweepGroup& lost,
                                  const std::map<uint32_t, uint64_t>& starts, const std::u16string& lost_name) {
  // The folders found here, by first cluster, for the groups they start.
  std::map<uint32_t, Node*> found_folders;
  for (SweepGroup& g : groups)
    for (auto& n : g.nodes)
      if (n->IsFolder() && n->firstCluster > n->entryCluster && starts.count(n->firstCluster))
        found_folders.emplace(n->firstCluster, n.get());
  for (auto& n : lost.nodes)
    if (n->IsFolder() && n->firstCluster > n->entryCluster && starts.count(n->firstCluster))
      found_folders.emplace(n->firstCluster, n.get());

  auto lost_folder = std::make_unique<Node>();
  lost_folder->flags = kNodeFolder | kNodeDeleted | kNodeRead;
  lost_folder->attributes = kAttrDirectory;
  lost_folder->firstCluster = kNoFolderCluster;
  lost_folder->name = lost_name;
  lost_folder->parent = root_.get();
  auto adopt = [](Node* parent, std::vector<std::unique_ptr<Node>>& nodes) {
    for (auto& n : nodes) {
      n->parent = parent;
      parent->children.push_back(std::move(n));
    }
    nodes.clear();
  };
  for (SweepGroup& g : groups) {
    Node* parent = g.walked;
    if (g.nodes.empty()) continue;
    if (parent == nullptr) {
      auto it = found_folders.find(g.key);
      parent = it != found_folders.end() ? it->second : lost_folder.get();
    }
    adopt(parent, g.nodes);
  }
  adopt(lost_folder.get(), lost.nodes);
  if (!lost_folder->children.empty()) root_->children.push_back(std::move(lost_folder));
}

bool CExfatVolume::SweepFreeClusters(const std::u16string& lost_name, const std::function<bool()>& step) {
  if (!SweepWanted()) return true;
  // Pass one: every free cluster read once; those in which a checked set
  // starts are kept, with the folders such sets describe.
  KeptClusters kept;
  std::vector<SweepFolderSet> folder_sets;
  if (!ReadFreeClusters(step, kept, folder_sets)) return false;
  if (kept.empty()) return true;

  // A folder found in a free cluster starts a group of its own when its
  // first cluster lies after its entry (so no folder ends up inside itself)
  // and holds entries. The value is the clusters its size gives it.
  std::map<uint32_t, uint64_t> starts;
  for (const auto& [at, first, size] : folder_sets)
    if (first > at && kept.count(first)) starts.emplace(first, size >> boot_.ClusterShift());

  // Pass two, over what was kept and the deleted folders' known clusters in
  // cluster order. A kept cluster joins the folder passed last; a folder
  // found here takes no more clusters than its recorded size (at least
  // one), and then the one passed before it goes on: a subfolder made while
  // its parent grew lies between the parent's clusters.
  std::vector<SweepGroup> groups;
  SweepGroup lost;
  GroupKeptClusters(kept, starts, groups, lost);

  // Each group's clusters are read as one folder's data: a set may go on
  // from one of its clusters into the next.
  for (SweepGroup& g : groups) ParseSweepGroup(g, kept);
  ParseSweepGroup(lost, kept);

  AdoptSweptSets(groups, lost, starts, lost_name);
  return true;
}

bool ReadExfatVolumeLabel(IStorageDev& device, std::u16string* label) {
  try {
    CExfatVolume volume(device);
    return volume.FindLabel(label);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace exfat
