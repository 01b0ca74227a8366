#include "signature/raw_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "signature/raw_file_info.h"
#include "storage/storage_dev.h"

namespace signature {
namespace {

// The window buffer of one thread, tagged with what it holds so that two
// readers never mistake each other's bytes for their own.
struct Window {
  std::unique_ptr<uint8_t[]> data;
  IStorageDev* device = nullptr;
  uint64_t firstSector = 0;
  uint64_t validBytes = 0;  // 0: holds nothing
};

Window& ThreadWindow() {
  thread_local Window window;
  return window;
}

}  // namespace

void ForgetRawWindow() {
  Window& w = ThreadWindow();
  w.device = nullptr;
  w.validBytes = 0;
}

uint64_t BytesToDeviceEnd(IStorageDev* device, uint64_t startSector) {
  if (device == nullptr) return 0;
  const uint64_t sectors = device->GetSectorCount();
  if (startSector >= sectors) return 0;
  const uint64_t left = sectors - startSector;
  return left > UINT64_MAX / 512 ? UINT64_MAX : left * 512;
}

std::span<const uint8_t> RawBlockReader::View(uint64_t offset, size_t needed) {
  if (device_ == nullptr || needed == 0 || needed > kWindowBytes) return {};
  uint64_t sector = 0;
  if (__builtin_add_overflow(start_, offset / 512, &sector)) return {};
  const uint64_t within = offset % 512;

  Window& w = ThreadWindow();
  if (w.device == device_ && w.validBytes != 0 && sector >= w.firstSector &&
      sector - w.firstSector < w.validBytes / 512) {
    const uint64_t at = (sector - w.firstSector) * 512 + within;
    if (w.validBytes - at >= needed) return {w.data.get() + at, static_cast<size_t>(w.validBytes - at)};
  }

  // A new window from this offset's sector on. Most hits are measured from a
  // few header bytes, or are small files: a reader starts with a small
  // window and doubles it up to 512 KiB (plus one sector) while it walks on.
  w.device = nullptr;
  w.validBytes = 0;
  const uint64_t sectors = device_->GetSectorCount();
  if (sector >= sectors) return {};
  if (!w.data) w.data = std::make_unique<uint8_t[]>(kWindowReadSectors * 512);
  const uint64_t least = (within + needed + 511) / 512;
  const uint64_t want = std::max(least, nextSectors_);
  nextSectors_ = std::min(kWindowReadSectors, nextSectors_ * 2);
  uint64_t n = std::min(want, sectors - sector);
  if (n < least) return {};
  // A bad sector further on must not hide the bytes asked for.
  if (!device_->ReadSectors(w.data.get(), sector, n)) {
    if (n == least || !device_->ReadSectors(w.data.get(), sector, least)) return {};
    n = least;
  }
  w.device = device_;
  w.firstSector = sector;
  w.validBytes = n * 512;
  return {w.data.get() + within, static_cast<size_t>(w.validBytes - within)};
}

const uint8_t* RawBlockReader::Get(uint64_t offset, size_t needed) {
  auto view = View(offset, needed == 0 ? 1 : needed);
  return view.empty() ? nullptr : view.data();
}

int FindEndMarker(RawBlockReader& reader, CRawFileInfo& info, const EndMarker& marker) {
  const uint64_t limit = marker.limit != 0 ? marker.limit : reader.Limit();
  const size_t length = static_cast<size_t>(std::clamp(marker.length, 1, 64));
  uint64_t offset = 0;
  while (offset < limit) {
    auto view = reader.View(offset, length);
    if (view.empty()) return 0;
    // Positions whose whole pattern lies in this view, and below the limit.
    const uint64_t positions = std::min<uint64_t>(view.size() - length + 1, limit - offset);
    const uint8_t* base = view.data();
    const uint8_t* p = base;
    const uint8_t* end = base + positions;
    while (p < end) {
      p = static_cast<const uint8_t*>(std::memchr(p, marker.pattern[0], static_cast<size_t>(end - p)));
      if (p == nullptr) break;
      if (std::memcmp(p, marker.pattern, length) == 0) {
        info.size = offset + static_cast<uint64_t>(p - base) + length;
        return 1;
      }
      ++p;
    }
    offset += positions;
  }
  info.size = limit;
  return 1;
}

size_t RawRangeReader::Read(void* out, uint64_t offset, size_t length) {
  constexpr size_t kMaxRequest = 16u << 20;
  if (device_ == nullptr || out == nullptr || length == 0 || length > kMaxRequest) return 0;
  const uint64_t available = BytesToDeviceEnd(device_, start_);
  if (offset >= available) return 0;
  const size_t take = static_cast<size_t>(std::min<uint64_t>(length, available - offset));
  const uint64_t firstSector = offset / 512;
  const uint64_t lastSector = (offset + take + 511) / 512;
  std::vector<uint8_t> buffer(static_cast<size_t>(lastSector - firstSector) * 512);
  if (!device_->ReadSectors(buffer.data(), start_ + firstSector, lastSector - firstSector)) return 0;
  std::memcpy(out, buffer.data() + offset % 512, take);
  return take;
}

}  // namespace signature
