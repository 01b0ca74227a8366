#include "platform/sector_reads.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// The whole-sector buffer is filled at most this much at a time.
constexpr size_t kPieceBytes = 1u << 20;

}  // namespace

bool ReadThroughWholeSectors(uint64_t offset, void* buffer, size_t length, size_t* transferred, uint32_t sector_size,
                             const WholeSectorReader& read) {
  if (sector_size <= 512 || (offset % sector_size == 0 && length % sector_size == 0))
    return read(offset, buffer, length, transferred);
  size_t done = 0;
  if (transferred) *transferred = 0;
  if (length == 0) return true;
  if (offset > UINT64_MAX - length) return false;
  const uint64_t end = offset + length;
  const uint64_t first = offset - offset % sector_size;
  const uint64_t last = end % sector_size == 0 ? end : end + (sector_size - end % sector_size);
  if (last < end) return false;  // past the last position there is
  const size_t piece = std::max<size_t>(kPieceBytes - kPieceBytes % sector_size, sector_size);
  std::vector<uint8_t> sectors(static_cast<size_t>(std::min<uint64_t>(last - first, piece)));
  auto* out = static_cast<uint8_t*>(buffer);
  for (uint64_t at = first; at < last;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(last - at, sectors.size()));
    size_t got = 0;
    const bool ok = read(at, sectors.data(), want, &got);
    got = std::min(got, want);
    // What of [at, at + got) lies inside the request.
    const uint64_t from = std::max(at, offset), to = std::min(at + got, end);
    if (to > from) {
      std::memcpy(out + (from - offset), sectors.data() + (from - at), static_cast<size_t>(to - from));
      done = static_cast<size_t>(to - offset);
    }
    if (transferred) *transferred = done;
    if (!ok) return false;
    if (got < want) break;  // the end of the device
    at += want;
  }
  return true;
}

}  // namespace platform
