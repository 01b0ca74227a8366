#include "ntfs/ntfs_log_pages.h"

#include "common/bytes.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/ntfs_update_sequence.h"

namespace ntfs {

namespace {

// A restart page's update sequence number (its array starts at 0x1E), and
// the name of the first log client, "NTFS" in UTF-16.
constexpr size_t kOffRestartUsn = 0x1E;
constexpr size_t kOffRestartClientName = 0x90;
constexpr uint8_t kClientName[8] = {'N', 0, 'T', 0, 'F', 0, 'S', 0};

// A record page's update sequence array right after its 40-byte header,
// with one entry per sector of the page and the number itself.
constexpr uint16_t kRecordPageUsaOffset = 40;
constexpr uint16_t kRecordPageUsaCount = 9;

constexpr size_t kSectorsPerPage = kLogPageSize / kSector;

// True when the last two bytes of every sector of the page equal usn.
bool EverySectorTailIs(std::span<const uint8_t> b, uint16_t usn) {
  for (size_t i = 0; i < kSectorsPerPage; ++i)
    if (bytes::Le16(b, i * kSector + kSector - 2) != usn) return false;
  return true;
}

}  // namespace

bool IsLogRestartPage(std::span<const uint8_t> b, size_t available) {
  if (available < kLogPageSize || b.size() < kLogPageSize) return false;
  if (!MagicIs(b, "RSTR")) return false;
  if (!bytes::LeReader(b).Equals(kOffRestartClientName, kClientName, sizeof kClientName)) return false;
  return EverySectorTailIs(b, bytes::Le16(b, kOffRestartUsn));
}

bool IsLogRecordPage(std::span<const uint8_t> b) {
  if (b.size() < kLogPageSize || !MagicIs(b, "RCRD")) return false;
  if (UsaCount(b) != kRecordPageUsaCount || UsaOffset(b) != kRecordPageUsaOffset) return false;
  return EverySectorTailIs(b, bytes::Le16(b, kRecordPageUsaOffset));
}

}  // namespace ntfs
