#include "storage/dynamic_volumes.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "common/bytes.h"
#include "common/text.h"
#include "diag/log.h"
#include "platform/system.h"
#include "storage/devices.h"
#include "storage/fs_probe.h"

const char* DynamicVolumeKindName(int kind) {
  switch (kind) {
    case kDynamicSimple:
      return "SIMPLE";
    case kDynamicMirror:
      return "MIRROR";
    case kDynamicSpanned:
      return "SPANNED";
    case kDynamicStriped:
      return "STRIPPED";
    case kDynamicRaid5:
      return "RAID5";
    default:
      return "UNKNOWN";
  }
}

std::string DynamicVolumeKindOf(const DriveItem& item) {
  if (item.kind != DriveItemKind::kDynamicVolume || !item.device ||
      item.device->GetDeviceType() != DEVICE_DYNAMIC_VOLUME)
    return {};
  return DynamicVolumeKindName(static_cast<const IDynamicDevice*>(item.device.get())->GetVolumeKind());
}

// --- CDynamicVolumeDevice ---

CDynamicVolumeDevice::CDynamicVolumeDevice(int kind, std::vector<MemberExtent> extents, DynamicVolumeNaming naming,
                                           uint64_t sectors, FileSystemType hint)
    : extents_(std::move(extents)), kind_(kind), naming_(std::move(naming)), sectors_(sectors), hint_(hint) {}

bool CDynamicVolumeDevice::ReadSectors(void* buffer, uint64_t start, uint64_t count) {
  if (count == 0) return true;
  if (start >= sectors_ || count > sectors_) return false;
  const std::lock_guard<std::mutex> hold(readLock_);
  auto* out = static_cast<uint8_t*>(buffer);
  std::memset(out, 0, static_cast<size_t>(count) * kSectorSize);
  return ReadMapped(out, start, std::min(count, sectors_ - start));
}

bool CDynamicVolumeDevice::IsSameVolume(IDynamicDevice& other) {
  if (other.GetVolumeKind() != GetVolumeKind()) return false;
  std::vector<MemberExtent> mine, theirs;
  GetMembers(mine);
  other.GetMembers(theirs);
  return std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end(),
                    [](const MemberExtent& a, const MemberExtent& b) { return a.SamePlace(b); });
}

void CDynamicVolumeDevice::GetMembers(std::vector<MemberExtent>& out) const {
  out.insert(out.end(), extents_.begin(), extents_.end());
}

bool CDynamicVolumeDevice::ReadExtent(const MemberExtent& extent, uint64_t offset, uint64_t count, uint8_t* buffer) {
  if (extent.disk == nullptr || offset >= extent.length || count > extent.length - offset) return false;
  if (extent.diskStart > UINT64_MAX - offset) return false;
  if (extent.disk->ReadSectors(buffer, extent.diskStart + offset, count)) return true;
  // A failed read may have left part of the buffer written.
  std::memset(buffer, 0, static_cast<size_t>(count) * kSectorSize);
  return false;
}

// --- simple ---

bool CSimpleVolumeDevice::ReadMapped(uint8_t* buffer, uint64_t start, uint64_t count) {
  return !extents_.empty() && ReadExtent(extents_.front(), start, count, buffer);
}

// --- spanned ---

bool CSpannedVolumeDevice::ReadMapped(uint8_t* buffer, uint64_t start, uint64_t count) {
  uint64_t sector = start;
  const uint64_t end = start + count;
  bool complete = true;
  // Each step reads up to the end of an extent, so the walk takes at most
  // one step per extent (and one more to find a gap).
  while (sector < end) {
    const MemberExtent* found = nullptr;
    for (const auto& e : extents_) {
      if (sector >= e.volumeOffset && sector - e.volumeOffset < e.length) {
        found = &e;
        break;
      }
    }
    if (found == nullptr) return false;  // a hole no extent covers
    const uint64_t within = sector - found->volumeOffset;
    const uint64_t n = std::min(end - sector, found->length - within);
    if (!ReadExtent(*found, within, n, buffer + (sector - start) * kSectorSize)) complete = false;
    sector += n;
  }
  return complete || !strict_;
}

// --- reads by column ---

namespace {

// Striped and RAID-5 requests are read a window of rows at a time, so that
// one column's stretch stays within a bounded scratch buffer (4 MiB).
constexpr uint64_t kWindowRows = 64;

// Eight bytes a step: the rebuild of a missing column runs over every third
// chunk of a degraded volume.
void XorInto(uint8_t* out, const uint8_t* in, size_t bytes) {
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, out + i, 8);
    std::memcpy(&b, in + i, 8);
    a ^= b;
    std::memcpy(out + i, &a, 8);
  }
  for (; i < bytes; ++i) out[i] ^= in[i];
}

}  // namespace

void CDynamicVolumeDevice::ReadPiecesByColumn(std::vector<Piece>& pieces, uint8_t* buffer) {
  for (size_t column = 0; column < extents_.size(); ++column) {
    // Pieces come in logical order, so a column's pieces rise on its disk.
    uint64_t first = UINT64_MAX, end = 0;
    size_t count = 0;
    for (const auto& p : pieces) {
      if (p.column != column) continue;
      first = std::min(first, p.at);
      end = std::max(end, p.at + p.count);
      ++count;
    }
    // A single piece gains nothing from the scratch buffer.
    if (count < 2) continue;
    scratch_.resize(static_cast<size_t>(end - first) * kSectorSize);
    if (!ReadExtent(extents_[column], first, end - first, scratch_.data())) continue;
    for (auto& p : pieces) {
      if (p.column != column) continue;
      std::memcpy(buffer + p.target * kSectorSize, scratch_.data() + (p.at - first) * kSectorSize,
                  static_cast<size_t>(p.count) * kSectorSize);
      p.done = true;
    }
  }
}

// --- striped ---

bool CStripedVolumeDevice::ReadMapped(uint8_t* buffer, uint64_t start, uint64_t count) {
  const uint64_t columns = extents_.size();
  if (columns == 0) return false;
  bool complete = true;
  std::vector<Piece> pieces;
  uint64_t done = 0;
  while (done < count) {
    // One window of rows: its pieces, read a column at a time.
    pieces.clear();
    const uint64_t windowEnd = (start + done) / (STRIPE_SECTORS * columns) * (STRIPE_SECTORS * columns) +
                               kWindowRows * STRIPE_SECTORS * columns;
    while (done < count && start + done < windowEnd) {
      const uint64_t sector = start + done;
      const uint64_t row = sector / (STRIPE_SECTORS * columns);
      const uint64_t column = (sector / STRIPE_SECTORS) % columns;
      const uint64_t offset = sector % STRIPE_SECTORS;
      const uint64_t n = std::min(STRIPE_SECTORS - offset, count - done);
      pieces.push_back({static_cast<size_t>(column), row * STRIPE_SECTORS + offset, n, done, false});
      done += n;
    }
    ReadPiecesByColumn(pieces, buffer);
    for (const auto& p : pieces)
      if (!p.done && !ReadExtent(extents_[p.column], p.at, p.count, buffer + p.target * kSectorSize)) complete = false;
  }
  return complete || !strict_;
}

// --- RAID-5 ---

bool CRaid5VolumeDevice::ReadMapped(uint8_t* buffer, uint64_t start, uint64_t count) {
  const uint64_t columns = extents_.size();
  if (columns < 2) return false;
  const uint64_t dataColumns = columns - 1;
  const uint64_t rowSectors = dataColumns * STRIPE_SECTORS;
  std::vector<Piece> pieces;
  uint64_t done = 0;
  while (done < count) {
    pieces.clear();
    const uint64_t windowEnd = (start + done) / rowSectors * rowSectors + kWindowRows * rowSectors;
    while (done < count && start + done < windowEnd) {
      const uint64_t sector = start + done;
      const uint64_t row = sector / rowSectors;
      const uint64_t parity = columns - 1 - (row % columns);
      const uint64_t column = (parity + 1 + (sector / STRIPE_SECTORS) % dataColumns) % columns;
      const uint64_t offset = sector % STRIPE_SECTORS;
      const uint64_t n = std::min(STRIPE_SECTORS - offset, count - done);
      pieces.push_back({static_cast<size_t>(column), row * STRIPE_SECTORS + offset, n, done, false});
      done += n;
    }
    // A column's stretch also holds its parity chunks, read and passed over:
    // cheaper than a request per chunk.
    ReadPiecesByColumn(pieces, buffer);
    std::vector<Piece*> lost;
    for (auto& p : pieces) {
      if (p.done || ReadExtent(extents_[p.column], p.at, p.count, buffer + p.target * kSectorSize)) continue;
      lost.push_back(&p);
    }
    if (!lost.empty() && !Rebuild(lost, buffer)) return false;
  }
  return true;
}

bool CRaid5VolumeDevice::Rebuild(const std::vector<Piece*>& lost, uint8_t* buffer) {
  const size_t columns = extents_.size();
  for (size_t column = 0; column < columns; ++column) {
    uint64_t first = UINT64_MAX, end = 0;
    for (const Piece* p : lost) {
      if (p->column != column) continue;
      first = std::min(first, p->at);
      end = std::max(end, p->at + p->count);
    }
    if (end == 0) continue;
    // A lost chunk is the exclusive or of the same chunk of every other
    // column, parity included: one stretch of each other column covers all
    // the lost chunks of this one.
    bool rebuilt = true;
    for (size_t other = 0; other < columns && rebuilt; ++other) {
      if (other == column) continue;
      parity_.resize(static_cast<size_t>(end - first) * kSectorSize);
      if (!ReadExtent(extents_[other], first, end - first, parity_.data())) {
        rebuilt = false;
        break;
      }
      for (const Piece* p : lost)
        if (p->column == column)
          XorInto(buffer + p->target * kSectorSize, parity_.data() + (p->at - first) * kSectorSize,
                  static_cast<size_t>(p->count) * kSectorSize);
    }
    if (rebuilt) continue;
    // Chunk by chunk: a bad sector elsewhere costs only the chunks it lies in.
    for (const Piece* p : lost) {
      if (p->column != column) continue;
      uint8_t* out = buffer + p->target * kSectorSize;
      const size_t bytes = static_cast<size_t>(p->count) * kSectorSize;
      std::memset(out, 0, bytes);
      for (size_t other = 0; other < columns; ++other) {
        if (other == column) continue;
        parity_.resize(bytes);
        if (!ReadExtent(extents_[other], p->at, p->count, parity_.data())) return false;
        XorInto(out, parity_.data(), bytes);
      }
    }
  }
  return true;
}

// --- mirror ---

CMirrorVolumeDevice::CMirrorVolumeDevice(std::unique_ptr<CDynamicVolumeDevice> first,
                                         std::unique_ptr<CDynamicVolumeDevice> second, DynamicVolumeNaming naming,
                                         uint64_t sectors, FileSystemType hint)
    : CDynamicVolumeDevice(kDynamicMirror, {}, std::move(naming), sectors, hint) {
  halves_[0] = std::move(first);
  halves_[1] = std::move(second);
  for (auto& h : halves_)
    if (h) h->SetStrict(true);
}

void CMirrorVolumeDevice::GetMembers(std::vector<MemberExtent>& out) const {
  for (const auto& h : halves_)
    if (h) h->GetMembers(out);
}

bool CMirrorVolumeDevice::ReadHalf(size_t half, uint8_t* buffer, uint64_t start, uint64_t count) {
  auto& h = halves_[half];
  if (!h || start >= h->GetSectorCount() || count > h->GetSectorCount() - start) return false;
  return h->ReadSectors(buffer, start, count);
}

bool CMirrorVolumeDevice::ReadMapped(uint8_t* buffer, uint64_t start, uint64_t count) {
  uint64_t done = 0;
  while (done < count) {
    const uint64_t n = std::min(MIRROR_CHUNK_SECTORS, count - done);
    uint8_t* out = buffer + done * kSectorSize;
    if (!ReadHalf(0, out, start + done, n) && !ReadHalf(1, out, start + done, n)) {
      for (uint64_t s = 0; s < n; ++s) {
        uint8_t* one = out + s * kSectorSize;
        if (!ReadHalf(0, one, start + done + s, 1) && !ReadHalf(1, one, start + done + s, 1))
          std::memset(one, 0, kSectorSize);
      }
    }
    done += n;
  }
  return true;
}

// --- building volumes from the database ---

namespace {

// No real extent comes near this many sectors (2^40 sectors is 512 TiB);
// beyond it a length or offset is damage, and the sum of a volume's extents
// stays far from overflowing in sectors or in bytes.
constexpr uint64_t kMaxExtentSectors = 1ull << 40;

FileSystemType HintOfPartitionType(uint8_t type) {
  switch (type) {
    case 0x01:
    case 0x11:
      return FS_FAT12;
    case 0x04:
    case 0x06:
    case 0x0E:
    case 0x14:
    case 0x16:
    case 0x1E:
      return FS_FAT16;
    case 0x0B:
    case 0x0C:
    case 0x1B:
      return FS_FAT32;
    case 0x07:
    case 0x17:
      return FS_NTFS;
    default:
      return FS_UNKNOWN;
  }
}

bool SameIdText(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The extents of one component, ordered as the volume lays them out.
std::vector<MemberExtent> ExtentsOf(const ldm::Database& db, const ldm::ComponentRecord& component,
                                    const std::vector<LdmDisk>& members) {
  std::vector<MemberExtent> out;
  const uint64_t wanted = std::min(component.children, ldm::kMaxChildren);
  for (const auto& p : db.partitions) {
    if (out.size() >= wanted) break;
    if (p.parentId != component.id) continue;
    MemberExtent e;
    e.column = p.column;
    e.volumeOffset = p.volumeOffset;
    e.length = p.size;
    e.diskStart = p.start;
    const auto disk = std::find_if(db.disks.begin(), db.disks.end(), [&](const auto& d) { return d.id == p.diskId; });
    if (disk != db.disks.end()) {
      e.diskId = disk->diskId;
      for (const auto& m : members) {
        if (!SameIdText(m.header.diskId, disk->diskId)) continue;
        // A start that runs past 64 bits is damage; the extent is kept but
        // without its disk, like one whose disk is not here.
        if (p.start <= UINT64_MAX - m.header.logicalDiskStart) {
          e.diskStart = p.start + m.header.logicalDiskStart;
          e.disk = m.device;
        }
        break;
      }
    }
    if (e.length == 0 || e.length > kMaxExtentSectors || e.volumeOffset > kMaxExtentSectors) e.disk = nullptr;
    out.push_back(std::move(e));
  }
  return out;
}

// Orders striped and RAID-5 columns by their index where the indexes are
// each column once; otherwise the records' order stands.
void OrderColumns(std::vector<MemberExtent>& extents) {
  std::set<uint32_t> seen;
  for (const auto& e : extents)
    if (e.column >= extents.size() || !seen.insert(e.column).second) return;
  std::sort(extents.begin(), extents.end(),
            [](const MemberExtent& a, const MemberExtent& b) { return a.column < b.column; });
}

size_t FoundDisks(const std::vector<MemberExtent>& extents) {
  return static_cast<size_t>(
      std::count_if(extents.begin(), extents.end(), [](const MemberExtent& e) { return e.disk != nullptr; }));
}

// The volume's size from the boot sector at the start of its first extent,
// for when its extents cannot be trusted to give it. 0 when unknown.
uint64_t SizeFromBootSector(const MemberExtent& first, FileSystemType hint) {
  if (first.disk == nullptr || first.length == 0) return 0;
  std::vector<uint8_t> sector(kSectorSize);
  if (!first.disk->ReadSectors(sector.data(), first.diskStart, 1)) return 0;
  bytes::LeReader r(sector);
  if (IsFatType(hint)) {
    const uint16_t small = r.U16(0x13);
    return small != 0 ? small : r.U32(0x20);
  }
  if (!r.Equals(3, "NTFS    ", 8)) return 0;
  const uint64_t total = r.U64(0x28);
  return total < kMaxExtentSectors ? total + 1 : 0;
}

// The file system of the volume's first sector, where it is one the hint
// can name; else the hint.
FileSystemType HintFromFirstExtent(const MemberExtent& first, FileSystemType hint) {
  if (first.disk == nullptr || first.length == 0) return hint;
  CPartitionDevice window(first.disk, first.diskStart, first.length);
  FileSystemProbe probe;
  if (ProbeFileSystem(window, 0, probe) == ProbeResult::kFound &&
      (IsFatType(probe.fileSystemType) || probe.fileSystemType == FS_NTFS))
    return probe.fileSystemType;
  return hint;
}

// Size of a volume of `kind` over `extents`: their sum (RAID-5 loses one
// column to parity). The database describes every extent, also those on
// disks that are not here, so a missing disk does not change the size; but
// when a disk that is here is too small for its extent, the database claims
// more than the disks hold, and the file system's own size is taken (never
// more than the extents make).
uint64_t VolumeSize(int kind, const std::vector<MemberExtent>& extents, FileSystemType hint) {
  uint64_t sum = 0;
  bool fits = true;
  for (const auto& e : extents) {
    if (e.length > kMaxExtentSectors) return 0;
    sum += e.length;
    if (e.disk != nullptr &&
        (e.diskStart > e.disk->GetSectorCount() || e.length > e.disk->GetSectorCount() - e.diskStart))
      fits = false;
  }
  if (kind == kDynamicRaid5) sum = extents.size() < 2 ? 0 : sum / extents.size() * (extents.size() - 1);
  if (fits) return sum;
  const uint64_t fromBoot = extents.empty() ? 0 : SizeFromBootSector(extents.front(), hint);
  return std::min(fromBoot, sum);
}

// A simple, spanned or striped device over one component; null when the
// component's extents do not make one.
std::unique_ptr<CDynamicVolumeDevice> BuildPlain(const ldm::Database& db, const ldm::ComponentRecord& component,
                                                 const std::vector<LdmDisk>& members, FileSystemType partitionHint,
                                                 const DynamicVolumeNaming& naming) {
  std::vector<MemberExtent> extents = ExtentsOf(db, component, members);
  if (extents.empty() || FoundDisks(extents) == 0) return nullptr;
  int kind;
  if (component.componentType == ldm::kComponentStriped) {
    kind = kDynamicStriped;
    OrderColumns(extents);
  } else if (component.componentType == ldm::kComponentConcatenated) {
    kind = extents.size() == 1 ? kDynamicSimple : kDynamicSpanned;
    std::stable_sort(extents.begin(), extents.end(),
                     [](const MemberExtent& a, const MemberExtent& b) { return a.volumeOffset < b.volumeOffset; });
  } else {
    return nullptr;
  }
  const FileSystemType hint = HintFromFirstExtent(extents.front(), partitionHint);
  const uint64_t size = VolumeSize(kind, extents, hint);
  if (size == 0) return nullptr;
  switch (kind) {
    case kDynamicStriped:
      return std::make_unique<CStripedVolumeDevice>(std::move(extents), naming, size, hint);
    case kDynamicSimple:
      return std::make_unique<CSimpleVolumeDevice>(std::move(extents), naming, size, hint);
    default:
      return std::make_unique<CSpannedVolumeDevice>(std::move(extents), naming, size, hint);
  }
}

std::unique_ptr<CDynamicVolumeDevice> BuildRaid5(const ldm::Database& db, const ldm::ComponentRecord& component,
                                                 const std::vector<LdmDisk>& members, FileSystemType partitionHint,
                                                 const DynamicVolumeNaming& naming) {
  std::vector<MemberExtent> extents = ExtentsOf(db, component, members);
  // One column can be rebuilt from the others; two cannot.
  if (extents.size() < 2 || FoundDisks(extents) + 1 < extents.size()) return nullptr;
  OrderColumns(extents);
  // With every column of the first row here the first data chunk is column
  // 0's; the hint is only a hint, so a missing column 0 just keeps the
  // partition type's.
  const FileSystemType hint = HintFromFirstExtent(extents.front(), partitionHint);
  const uint64_t size = VolumeSize(kDynamicRaid5, extents, hint);
  if (size == 0) return nullptr;
  return std::make_unique<CRaid5VolumeDevice>(std::move(extents), naming, size, hint);
}

}  // namespace

std::unique_ptr<CDynamicVolumeDevice> BuildDynamicVolume(const ldm::Database& db, const ldm::VolumeRecord& volume,
                                                         const std::vector<LdmDisk>& members,
                                                         const std::string& diskGroupName) {
  std::vector<const ldm::ComponentRecord*> components;
  const uint64_t wanted = std::min(volume.children, ldm::kMaxChildren);
  for (const auto& c : db.components) {
    if (components.size() >= wanted) break;
    if (c.parentId == volume.id) components.push_back(&c);
  }
  if (components.empty()) return nullptr;
  const DynamicVolumeNaming naming{diskGroupName, volume.name, volume.guid};
  const FileSystemType partitionHint = HintOfPartitionType(volume.partitionType);

  if (volume.volumeType == ldm::kVolumeRaid5)
    return BuildRaid5(db, *components.front(), members, partitionHint, naming);
  if (volume.volumeType != ldm::kVolumeGeneric) return nullptr;
  if (volume.children > 1) {
    auto first = BuildPlain(db, *components[0], members, partitionHint, naming);
    auto second = components.size() > 1 ? BuildPlain(db, *components[1], members, partitionHint, naming) : nullptr;
    if (!first && !second) return nullptr;
    // A half whose disks are all here gives the size; a half rebuilt from
    // its boot sector is never trusted to be larger than the other.
    uint64_t size = 0;
    for (CDynamicVolumeDevice* half : {first.get(), second.get()})
      if (half) size = size == 0 ? half->GetSectorCount() : std::min(size, half->GetSectorCount());
    const FileSystemType hint = first ? first->GetFileSystemHint() : second->GetFileSystemHint();
    return std::make_unique<CMirrorVolumeDevice>(std::move(first), std::move(second), naming, size, hint);
  }
  const ldm::ComponentRecord& only = *components.front();
  if (only.componentType == ldm::kComponentRaid5) return BuildRaid5(db, only, members, partitionHint, naming);
  return BuildPlain(db, only, members, partitionHint, naming);
}

void ListDynamicVolumes(const std::vector<IStorageDev*>& disks, std::vector<DynamicVolumeRecord>& out) {
  // Disks by disk group, groups in the order their first disk is listed.
  std::vector<std::string> groupOrder;
  std::map<std::string, std::vector<LdmDisk>> groups;
  for (IStorageDev* disk : disks) {
    if (disk == nullptr) continue;
    auto header = ldm::FindPrivateHeader(*disk);
    if (!header) continue;
    auto& members = groups[header->diskGroupId];
    if (members.empty()) groupOrder.push_back(header->diskGroupId);
    // The same disk listed twice (a disk and an image of it) would make
    // two members with one identifier; the first one is used.
    if (std::any_of(members.begin(), members.end(),
                    [&](const LdmDisk& m) { return SameIdText(m.header.diskId, header->diskId); }))
      continue;
    members.push_back({disk, *header});
  }
  for (const auto& groupId : groupOrder) {
    std::vector<LdmDisk> members = groups[groupId];
    // Every member carries the group's whole database; the one written last
    // is the one to believe, and the next is tried when it cannot be read.
    std::vector<const LdmDisk*> byAge;
    for (const auto& m : members) byAge.push_back(&m);
    std::stable_sort(byAge.begin(), byAge.end(), [](const LdmDisk* a, const LdmDisk* b) {
      return a->header.updateSequence > b->header.updateSequence;
    });
    ldm::Database db;
    const LdmDisk* source = nullptr;
    for (const LdmDisk* m : byAge) {
      ldm::Database candidate;
      if (ldm::ReadDatabase(*m->device, m->header, candidate) && !candidate.volumes.empty()) {
        db = std::move(candidate);
        source = m;
        break;
      }
    }
    if (source == nullptr) {
      LogTextA2("LDM: no readable database in disk group %s", groupId.c_str());
      continue;
    }
    for (const auto& volume : db.volumes) {
      std::shared_ptr<IDynamicDevice> device = BuildDynamicVolume(db, volume, members, source->header.diskGroupName);
      if (!device) continue;
      DynamicVolumeRecord rec;
      rec.device = device;
      rec.sizeSectors = device->GetSectorCount();
      rec.kindName = text::ToUtf16(DynamicVolumeKindName(device->GetVolumeKind()));
      rec.fileSystemType = device->GetFileSystemHint();
      rec.driveLetter = device->GetDriveLetter();
      FileSystemProbe probe;
      const ProbeResult answer = ProbeFileSystem(*device, 0, probe);
      if (answer == ProbeResult::kFound) {
        rec.fileSystemType = probe.fileSystemType;
        rec.label = probe.label;
      }
      rec.unreadable = answer == ProbeResult::kCannotRead;
      out.push_back(std::move(rec));
    }
  }
}

namespace {

// "vendor  product" (the product alone without a vendor), the bus name on
// SCSI; a disk that is not here says so.
std::string MemberDescription(const CDiskDev* disk) {
  if (disk == nullptr) return "missing disk";
  const DiskIdentity& id = disk->GetIdentity();
  std::string s = id.vendor.empty() ? id.product : id.vendor + "  " + id.product;
  if (id.busType == 1 && !id.busName.empty()) s += " " + id.busName;
  // An image has no identity: its file name tells the disks apart.
  if (s.empty()) {
    const std::string path = disk->GetPath();
    const size_t slash = path.rfind('/');
    s = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  return s;
}

// What the volume list keeps of a description.
constexpr size_t kMaxDynamicDescription = 1023;

}  // namespace

void AppendDynamicVolumeItems(DiskList& disks, DriveList& items) {
  std::vector<IStorageDev*> devices;
  for (auto& d : disks) devices.push_back(d.get());

  // On a GPT dynamic disk the partition walk lists the partitions that hold
  // the database and the volumes' data; they are the dynamic volumes' ground,
  // not volumes of their own.
  for (auto& disk : disks) {
    auto header = ldm::FindPrivateHeader(*disk);
    if (!header) continue;
    std::erase_if(items, [&](const DriveItem& item) {
      if (item.kind != DriveItemKind::kPartition || item.extents.size() != 1 || item.extents.front().disk != disk.get())
        return false;
      const uint64_t start = item.extents.front().startSector;
      return (header->gptDataStart && start == *header->gptDataStart) ||
             (header->gptMetadataStart && start == *header->gptMetadataStart);
    });
  }

  std::vector<DynamicVolumeRecord> volumes;
  ListDynamicVolumes(devices, volumes);
  const auto mounts = volumes.empty() ? std::vector<platform::MountEntry>{} : platform::ListMounts();
  for (auto& v : volumes) {
    DriveItem item;
    item.kind = DriveItemKind::kDynamicVolume;
    item.fileSystemType = v.fileSystemType;
    item.unreadable = v.unreadable;
    item.driveLetter = v.driveLetter;
    item.label = v.label;
    std::vector<MemberExtent> members;
    v.device->GetMembers(members);
    std::string description;
    for (const auto& m : members) {
      CDiskDev* disk = nullptr;
      for (auto& d : disks)
        if (d.get() == m.disk) disk = d.get();
      // The extent list ends at the first extent without a disk, so only
      // the extents on disks that are here are listed.
      if (disk != nullptr && item.extents.size() < kMaxExtents) item.extents.push_back({m.diskStart, m.length, disk});
      if (!description.empty()) description += ";";
      description += MemberDescription(disk);
    }
    if (description.size() > kMaxDynamicDescription) description.resize(kMaxDynamicDescription);
    item.description = std::move(description);
    for (const auto& e : item.extents)
      if (e.disk && e.disk->GetIdentity().busType == 7) item.usb = 1;
    const DynamicVolumeNaming& naming = v.device->GetNaming();
    item.volumePath = platform::DynamicVolumeMountPoint(
        {naming.diskGroupName, naming.volumeName, ldm::VolumeGuidPath(naming.volumeGuid)}, mounts);
    item.device = std::move(v.device);
    items.push_back(std::move(item));
  }
}
