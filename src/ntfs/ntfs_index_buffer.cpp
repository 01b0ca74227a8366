#include "ntfs/ntfs_index_buffer.h"

#include "common/bytes.h"
#include "ntfs/ntfs_attribute.h"
#include "ntfs/ntfs_file_record.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/ntfs_update_sequence.h"

namespace ntfs {

namespace {

// INDX buffer header byte offsets (after the multi-sector header); the index
// node header follows at 0x18, and its entry offsets count from there.
constexpr size_t kOffIndxLogSequenceNumber = 0x08;
constexpr size_t kOffIndxVcn = 0x10;
constexpr size_t kOffIndxNode = 0x18;
constexpr size_t kIndxHeaderBytes = 0x28;
// The update sequence array follows the INDX header.
constexpr uint16_t kMinIndxUsaOffset = 40;
constexpr uint16_t kMaxIndxUsaOffset = 256;

// $INDEX_ROOT: a 16-byte root header, then the index node header.
constexpr size_t kIndexRootHeaderBytes = 0x10;

// Index node header byte offsets.
constexpr size_t kOffNodeFirstEntry = 0x00;
constexpr size_t kOffNodeTotalSize = 0x04;
constexpr size_t kOffNodeAllocatedSize = 0x08;

// Index entry byte offsets; the key of a folder index is a $FILE_NAME value.
constexpr size_t kOffEntryLength = 0x08;
constexpr size_t kOffEntryFlags = 0x0C;
constexpr size_t kOffEntryKey = 0x10;
constexpr size_t kMinEntryBytes = 16;
constexpr uint16_t kEntryHasSubnode = 0x0001;
constexpr uint16_t kEntryLast = 0x0002;

}  // namespace

int64_t IndexRootSelfReference(std::span<const uint8_t> record) {
  auto root = FindAttribute(record, AT_INDEX_ROOT, 0);
  if (!root || !root->IsResident()) return -1;
  std::span<const uint8_t> value = root->Value();
  if (value.empty()) return -1;
  // The index node header follows the 16-byte root header.
  const uint64_t firstEntry = bytes::Le32(value, kIndexRootHeaderBytes + kOffNodeFirstEntry);
  const uint64_t totalSize = bytes::Le32(value, kIndexRootHeaderBytes + kOffNodeTotalSize);
  if (value.size() < totalSize + kIndexRootHeaderBytes || totalSize < kMinEntryBytes) return -1;
  std::span<const uint8_t> node = value.subspan(kIndexRootHeaderBytes);
  int64_t first = -1;
  uint64_t pos = firstEntry;
  // Every entry is at least 16 bytes, so the walk is bounded by the value size.
  while (pos < totalSize - kMinEntryBytes) {
    const uint16_t length = bytes::Le16(node, pos + kOffEntryLength);
    const uint16_t flags = bytes::Le16(node, pos + kOffEntryFlags);
    if (length == 0 || flags == kEntryLast) break;
    if (flags != kEntryHasSubnode) {
      const uint8_t nameLength = bytes::Le16(node, pos + kOffEntryKey + kOffFnNameLength) & 0xFF;
      const uint64_t allocated = bytes::Le64(node, pos + kOffEntryKey + kOffFnAllocatedSize);
      const uint64_t real = bytes::Le64(node, pos + kOffEntryKey + kOffFnRealSize);
      if (nameLength == 0 || real > allocated) break;
    }
    const int64_t parent =
        static_cast<int64_t>(bytes::Le64(node, pos + kOffEntryKey + kOffFnParentReference) & kRecordNumberMask);
    if (first == -1) {
      first = parent;
    } else if (parent != first) {
      return -1;
    }
    pos += length;
  }
  return first;
}

bool IsIndexRecord(std::span<uint8_t> b) {
  if (b.size() < kIndxHeaderBytes || !MagicIs(b, "INDX")) return false;
  const uint32_t firstEntry = bytes::Le32(b, kOffIndxNode + kOffNodeFirstEntry);
  const uint32_t totalSize = bytes::Le32(b, kOffIndxNode + kOffNodeTotalSize);
  const uint32_t allocated = bytes::Le32(b, kOffIndxNode + kOffNodeAllocatedSize);
  if (b.size() < allocated || allocated < totalSize) return false;
  const int count = UsaCount(b);
  if (count > kMaxUsaCount) return false;
  if (count - 1 > static_cast<int>(b.size() / kSector)) return false;
  // One array entry per sector the node reaches, plus the sequence number.
  const uint16_t expected = static_cast<uint16_t>((static_cast<uint64_t>(allocated) + firstEntry) / kSector);
  if (count != expected + 1) return false;
  const uint16_t usa = UsaOffset(b);
  if (usa < kMinIndxUsaOffset || usa > kMaxIndxUsaOffset) return false;
  if (!CheckFixups(b)) return false;
  ApplyFixups(b);

  bool ok = true;
  const uint64_t start = kOffIndxNode + static_cast<uint64_t>(firstEntry);
  const uint64_t end = start + totalSize;
  const uint64_t parent = bytes::Le64(b, start + kOffEntryKey + kOffFnParentReference);
  uint64_t pos = start;
  while (pos < end && pos < b.size()) {
    const uint16_t length = bytes::Le16(b, pos + kOffEntryLength);
    const uint16_t flags = bytes::Le16(b, pos + kOffEntryFlags);
    if ((flags & kEntryLast) != 0 || length == 0) break;
    if (flags != kEntryHasSubnode) {
      const uint64_t allocatedSize = bytes::Le64(b, pos + kOffEntryKey + kOffFnAllocatedSize);
      const uint64_t realSize = bytes::Le64(b, pos + kOffEntryKey + kOffFnRealSize);
      if (realSize > allocatedSize || bytes::Le64(b, pos + kOffEntryKey + kOffFnParentReference) != parent) {
        ok = false;
        break;
      }
    }
    pos += length;
  }
  UndoFixups(b);
  return ok;
}

uint64_t IndexRecordVcn(std::span<const uint8_t> b) { return bytes::Le64(b, kOffIndxVcn); }
uint64_t IndexRecordLogSequenceNumber(std::span<const uint8_t> b) { return bytes::Le64(b, kOffIndxLogSequenceNumber); }
uint64_t IndexRecordParentReference(std::span<const uint8_t> b) {
  return bytes::Le64(b, kOffIndxNode + static_cast<uint64_t>(bytes::Le32(b, kOffIndxNode + kOffNodeFirstEntry)) +
                            kOffEntryKey + kOffFnParentReference);
}

}  // namespace ntfs
