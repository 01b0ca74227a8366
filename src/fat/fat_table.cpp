#include "fat/fat_table.h"

#include <new>

#include "common/bytes.h"
#include "fat/fat_boot.h"

namespace fat {

namespace {

// Lengths in 512-byte sectors. A FAT12 of 4084 entries needs 12, rounded
// up to 16 on a volume of 4096-byte sectors. A FAT32 is as long as its
// volume's clusters need: a small volume formatted FAT32 has a FAT of a
// single sector.
constexpr uint32_t kFat12MinSectors = 1, kFat12MaxSectors = 16;
constexpr uint32_t kFat16MinSectors = 12, kFat16MaxSectors = 256;
constexpr uint32_t kFat32MinSectors = 1, kFat32MaxSectors = 128000;

bool InRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }

}  // namespace

CFATTable::CFATTable(IStorageDev* device, uint64_t first_sector, uint32_t length_sectors, bool length_in_range,
                     uint32_t entries)
    : device_(device), firstSector_(first_sector), lengthSectors_(length_sectors), entries_(entries) {
  if (length_in_range) buffer_.assign(static_cast<size_t>(length_sectors) * kSectorSize, 0);
}

void CFATTable::Load() {
  if (buffer_.empty() || device_ == nullptr) return;
  // The result is deliberately not used: an unreadable copy stays zeroed and
  // fails IsValid, so the other copy (or none) is used.
  (void)device_->ReadSectors(buffer_.data(), firstSector_, lengthSectors_);
}

bool CFATTable::ChainsAreSound(uint32_t largest) const {
  const uint32_t n = entries_;
  if (n < 3) return true;
  for (uint32_t i = 2; i < n; ++i) {
    const uint32_t e = GetEntry(i);
    if ((e >= n && e <= largest) || e == 1 || e == i) return false;
  }
  // One predecessor per cluster: two clusters leading to the same one, or a
  // chain that comes back on itself, mark a copy that cannot be trusted.
  // `tail` remembers, for every cluster a finished walk passed, how many
  // steps remain from it (plus one; 0 = not known), so that a walk joining
  // an earlier chain stops there instead of walking it again. The result is
  // that of walking every chain to its end, in linear time.
  std::vector<uint32_t> pred, tail;
  std::vector<uint32_t> path;
  try {
    pred.assign(n, 0);
    tail.assign(n, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (uint32_t i = 2; i < n; ++i) {
    if (pred[i] != 0) continue;
    path.clear();
    uint32_t cur = i;
    uint64_t steps = 0;
    uint64_t joined_tail = 0;
    path.push_back(cur);
    while (steps < n) {
      const uint32_t next = GetEntry(cur);
      if (next < 2 || next > largest) break;
      // The range test above guarantees next < n.
      if (pred[next] == 0) {
        pred[next] = cur;
      } else if (pred[next] != cur) {
        return false;
      } else if (tail[next] != 0) {
        // This edge belongs to a chain walked before: the rest is known.
        ++steps;
        joined_tail = tail[next] - 1;
        break;
      } else {
        // Back on an edge of this very walk: the chain loops.
        return false;
      }
      ++steps;
      cur = next;
      path.push_back(cur);
    }
    const uint64_t total = steps + joined_tail;
    if (total + 2 >= n) return false;
    for (size_t j = 0; j < path.size() && j <= steps; ++j) {
      if (tail[path[j]] == 0) tail[path[j]] = static_cast<uint32_t>(total - j + 1);
    }
  }
  return true;
}

CFAT12Table::CFAT12Table(IStorageDev* device, uint64_t first_sector, uint32_t length_sectors)
    : CFATTable(device, first_sector, length_sectors, InRange(length_sectors, kFat12MinSectors, kFat12MaxSectors),
                static_cast<uint32_t>(uint64_t{length_sectors} * 512 * 2 / 3)) {}

uint32_t CFAT12Table::GetEntry(uint32_t c) const {
  const size_t offset = static_cast<size_t>(c) * 3 / 2;
  bytes::LeReader r(buffer_.data(), buffer_.size());
  if (!r.Has(offset, 2)) return 0;
  const uint32_t w = r.U16(offset);
  const uint32_t v = (c & 1) ? (w >> 4) : (w & 0xFFF);
  if (v == 0xFFF) return kFatAllOnes;
  if (v >= 0xFF8) return kFatEndMapped;
  return v;
}

bool CFAT12Table::IsValid() const {
  if (buffer_.empty()) return false;
  return (bytes::Le32(buffer_, 0) & 0xFFFFF0u) == 0xFFFFF0u;
}

CFAT16Table::CFAT16Table(IStorageDev* device, uint64_t first_sector, uint32_t length_sectors)
    : CFATTable(device, first_sector, length_sectors, InRange(length_sectors, kFat16MinSectors, kFat16MaxSectors),
                length_sectors * 256u) {}

uint32_t CFAT16Table::GetEntry(uint32_t c) const {
  if (buffer_.empty() || c / 256 >= lengthSectors_) return 0;
  const uint32_t v = bytes::Le16(buffer_, static_cast<size_t>(c) * 2);
  if (v == 0xFFFF) return kFatAllOnes;
  if (v >= 0xFFF8) return kFatEndMapped;
  return v;
}

bool CFAT16Table::IsValid() const {
  if (buffer_.empty()) return false;
  if (bytes::Le32(buffer_, 0) != 0xFFFFFFF8u) return false;
  return ChainsAreSound(0xFFF6);
}

CFAT32Table::CFAT32Table(IStorageDev* device, uint64_t first_sector, uint32_t length_sectors)
    : CFATTable(device, first_sector, length_sectors, InRange(length_sectors, kFat32MinSectors, kFat32MaxSectors),
                length_sectors * 128u) {}

uint32_t CFAT32Table::GetEntry(uint32_t c) const {
  if (buffer_.empty() || c / 128 >= lengthSectors_) return 0;
  return bytes::Le32(buffer_, static_cast<size_t>(c) * 4);
}

bool CFAT32Table::IsValid() const {
  if (buffer_.empty()) return false;
  const uint32_t e0 = bytes::Le32(buffer_, 0);
  const uint32_t e1 = bytes::Le32(buffer_, 4);
  // Media byte 0xF8 in entry 0; entry 1 an end mark.
  if (static_cast<uint32_t>(e0 << 4) != 0xFFFFFF80u) return false;
  if ((e1 & 0x0FFFFFF8u) != 0x0FFFFFF8u) return false;
  return ChainsAreSound(0x0FFFFFF6);
}

uint32_t CTwoFATTable::GetEntry(uint32_t cluster) const {
  if (first_) return first_->GetEntry(cluster);
  if (second_) return second_->GetEntry(cluster);
  return 0;
}

std::unique_ptr<CFATTable> MakeFatTable(IStorageDev* device, FileSystemType type, uint64_t first_sector, uint32_t length_sectors) {
  std::unique_ptr<CFATTable> t;
  switch (type) {
    case FS_FAT12:
      t = std::make_unique<CFAT12Table>(device, first_sector, length_sectors);
      break;
    case FS_FAT16:
      t = std::make_unique<CFAT16Table>(device, first_sector, length_sectors);
      break;
    case FS_FAT32:
      t = std::make_unique<CFAT32Table>(device, first_sector, length_sectors);
      break;
    default:
      return nullptr;
  }
  t->Load();
  if (!t->IsValid()) return nullptr;
  return t;
}

std::unique_ptr<CTwoFATTable> MakeFatTablePair(IStorageDev* device, uint64_t fat_start, FileSystemType type,
                                               uint32_t sectors_per_fat, bool use_first, bool use_second) {
  std::unique_ptr<CFATTable> first, second;
  if (use_first) first = MakeFatTable(device, type, fat_start, sectors_per_fat);
  if (use_second && !first) second = MakeFatTable(device, type, fat_start + sectors_per_fat, sectors_per_fat);
  return std::make_unique<CTwoFATTable>(std::move(first), std::move(second));
}

}  // namespace fat
