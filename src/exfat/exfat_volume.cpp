#include "exfat/exfat_volume.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/bytes.h"
#include "common/text.h"
#include "diag/log.h"

namespace exfat {

namespace {

// A folder cluster is read in pieces of at most this many bytes, so a volume
// with 32 MiB clusters does not need a 32 MiB buffer.
constexpr size_t kChunkBytes = 64 * 1024;

bool EndsChain(uint32_t next) { return next == kClusterEnd || next == kClusterBad; }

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
  std::unordered_set<uint32_t>().swap(visited_);
}

bool CExfatVolume::LoadBoot(bool verify_checksum) {
  uint8_t sector[kBootSectorBytes];
  reader_.Read(0, sector, sizeof sector);
  auto boot = ParseBootSector(sector);
  if (!boot) return false;
  if (verify_checksum) {
    std::vector<uint8_t> region(static_cast<size_t>(boot->SectorBytes()) * kBootRegionSectors);
    reader_.Read(0, region.data(), region.size());
    if (!VerifyBootChecksum(region, boot->SectorBytes())) {
      LogTextA(2, "exFAT: boot region checksum does not match");
      return false;
    }
  }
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
    if (track_visited && !visited_.insert(cluster).second) return;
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
    const size_t length = entry[1];
    if (length <= kMaxLabelEntryLength) {
      *label = text::Utf16FromLE(std::span<const uint8_t>(entry + 2, kEntrySize - 2), length);
      found = true;
    }
    return false;
  });
  return found;
}

int CExfatVolume::TakeBitmap(const uint8_t* entry) {
  bytes::LeReader r(entry, kEntrySize);
  const uint32_t first = r.U32(20);
  const uint64_t size = r.U64(24);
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
  const uint32_t first = r.U32(20);
  const uint64_t size = r.U64(24);
  if (size == 0 || size > kMaxUpcaseBytes || size % 2 != 0) return kErrStructure;
  // A table whose runs do not add up leaves names compared as stored.
  if (auto table = UpcaseTable::Parse(ReadChain(first, size))) upcase_ = std::move(*table);
  return kOk;
}

int CExfatVolume::TakeLabel(const uint8_t* entry) {
  const size_t length = entry[1];
  if (length > kMaxLabelEntryLength) return kErrStructure;
  label_ = text::Utf16FromLE(std::span<const uint8_t>(entry + 2, kEntrySize - 2), length);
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
    const uint8_t secondaries = r.U8(1);
    const uint16_t attributes = r.U16(4);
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
    node->created = ReadStamp(r, 8, 20, 22);
    node->modified = ReadStamp(r, 12, 21, 23);
    node->accessed = ReadStamp(r, 16, 0, 24);
    set.node = std::move(node);
    set.remaining = secondaries;
    return kOk;
  }

  if (IsSecondary(type)) {
    // Outside an entry set a secondary entry belongs to nothing we keep.
    if (!set.node) return kOk;
    Node& node = *set.node;
    if (kind == kTypeStream) {
      node.flags = (r.U8(1) & kStreamNoFatChain) ? (node.flags | kNodeContiguous) : (node.flags & ~kNodeContiguous);
      node.nameLength = r.U8(3);
      node.validDataLength = r.U64(8);
      node.firstCluster = r.U32(20);
      node.size = r.U64(24);
      // A folder's data is whole clusters; anything else is not a folder we
      // can walk.
      if (node.IsFolder() && (node.size & (boot_.ClusterBytes() - 1)) != 0) {
        set.Abandon();
        return kOk;
      }
    } else if (kind == kTypeName) {
      for (size_t i = 0; i < kNameCharsPerEntry && node.name.size() < kMaxNameLength; ++i)
        node.name.push_back(static_cast<char16_t>(r.U16(2 + 2 * i)));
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
    WalkFolder(folder.firstCluster, folder.size, folder.IsContiguous(), stop_at_used, true,
               [&](uint32_t cluster, uint32_t offset, const uint8_t* entry) {
                 rc = ProcessEntry(folder, is_root, cluster, offset, entry, set, found, count);
                 return rc == kOk;
               });
  } catch (const std::bad_alloc&) {
    rc = kErrNoMemory;
  }
  if (rc != kOk) {
    LogTextA(2, "exFAT: folder at cluster %u could not be read (%d)", folder.firstCluster, rc);
    return rc;
  }
  folder.children = std::move(found);
  if (subfolders != nullptr) *subfolders = count;
  return kOk;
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
