/*
 * An in-memory sector device that serves reads from a byte image cut to whole sectors, fails any
 * read covering a sector marked as failing, and counts reads and sectors read.
 */
#include "storage/memory_dev.h"

#include <cstring>

CMemoryDev::CMemoryDev(std::vector<uint8_t> image, int device_type)
    : data_(std::move(image)), type_(device_type) {
  // A trailing partial sector is dropped.
  data_.resize(data_.size() / kSectorSize * kSectorSize);
}

CMemoryDev::CMemoryDev(uint64_t sectors, int device_type)
    : data_(static_cast<size_t>(sectors * kSectorSize)), type_(device_type) {}

void CMemoryDev::FailSector(uint64_t sector) {
  std::lock_guard<std::mutex> g(lock_);
  failing_.insert(sector);
}

void CMemoryDev::FailRange(uint64_t first, uint64_t count) {
  std::lock_guard<std::mutex> g(lock_);
  for (uint64_t s = first; s < first + count; ++s) failing_.insert(s);
}

bool CMemoryDev::ReadSectors(void* buffer, uint64_t start, uint64_t count) {
  ++reads_;
  const uint64_t total = GetSectorCount();
  // Comparing against total - start keeps start + count from overflowing; any read reaching past
  // the end fails.
  if (start >= total || count > total - start) return false;
  {
    std::lock_guard<std::mutex> g(lock_);
    // The read fails if the first failing sector at or after start lies inside the range.
    auto it = failing_.lower_bound(start);
    if (it != failing_.end() && *it < start + count) return false;
  }
  std::memcpy(buffer, data_.data() + start * kSectorSize, static_cast<size_t>(count * kSectorSize));
  sectorsRead_ += count;
  return true;
}
