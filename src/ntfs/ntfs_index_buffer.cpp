#include "ntfs/ntfs_index_buffer.h"

#include "common/bytes.h"
#include "common/filetime.h"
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

// $INDEX_ROOT value: the size of the folder's INDX buffers.
constexpr size_t kOffRootBufferSize = 0x08;
constexpr uint32_t kMinIndexBufferSize = 512;
constexpr uint32_t kMaxIndexBufferSize = 65536;

// Index entry byte offsets; the key of a folder index is a $FILE_NAME value.
constexpr size_t kOffEntryReference = 0x00;
constexpr size_t kOffEntryLength = 0x08;
constexpr size_t kOffEntryKeyLength = 0x0A;
constexpr size_t kOffEntryFlags = 0x0C;
constexpr size_t kOffEntryKey = 0x10;
constexpr size_t kMinEntryBytes = 16;
constexpr uint16_t kEntryHasSubnode = 0x0001;
constexpr uint16_t kEntryLast = 0x0002;
// Past the key an entry holds its padding to 8 bytes and, in a node that has
// children, the child's VCN.
constexpr size_t kMaxEntryTail = 16;

// $FILE_NAME key offsets the stale-entry reading needs besides the shared ones.
constexpr size_t kOffFnModificationTime = 0x10;
constexpr size_t kOffFnAccessTime = 0x20;
constexpr uint8_t kNamespaceDos = 2;
constexpr uint8_t kMaxNamespaceValue = 3;

// Times a real entry carries: from 1980 to 2200. Chance bytes that pass the
// parent test almost never hold three times in this range.
constexpr uint64_t kEarliestTime = filetime::kUnixEpoch + 315532800ULL * 10000000ULL;
constexpr uint64_t kLatestTime = filetime::kUnixEpoch + 7258118400ULL * 10000000ULL;
constexpr bool PlausibleTime(uint64_t t) { return t >= kEarliestTime && t < kLatestTime; }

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

uint32_t IndexBufferSize(std::span<const uint8_t> record) {
  auto root = FindAttribute(record, AT_INDEX_ROOT, 0);
  if (!root || !root->IsResident()) return 0;
  const uint32_t size = bytes::Le32(root->Value(), kOffRootBufferSize);
  const bool powerOfTwo = size != 0 && (size & (size - 1)) == 0;
  return powerOfTwo && size >= kMinIndexBufferSize && size <= kMaxIndexBufferSize ? size : 0;
}

bool FixUpIndexBuffer(std::span<uint8_t> b) {
  if (b.size() < kIndxHeaderBytes || b.size() % kSector != 0 || !MagicIs(b, "INDX")) return false;
  const uint16_t usa = UsaOffset(b);
  if (usa < kMinIndxUsaOffset || usa > kMaxIndxUsaOffset) return false;
  // One array entry per sector, plus the sequence number.
  if (UsaCount(b) != b.size() / kSector + 1 || !CheckFixups(b)) return false;
  ApplyFixups(b);
  return true;
}

void IndexBufferNames(std::span<const uint8_t> b, uint64_t folder, std::vector<CNTFSIndexName>& out) {
  const uint64_t firstEntry = bytes::Le32(b, kOffIndxNode + kOffNodeFirstEntry);
  if (firstEntry >= b.size()) return;
  // Entries are 8-byte aligned from the buffer's start.
  const uint64_t start = (kOffIndxNode + firstEntry + 7) / 8 * 8;
  for (uint64_t pos = start; bytes::InRange(b.size(), pos, kOffEntryKey + kOffFnName); pos += 8) {
    const uint64_t key = pos + kOffEntryKey;
    if ((bytes::Le64(b, key + kOffFnParentReference) & kRecordNumberMask) != folder) continue;
    const uint8_t nameLength = b[key + kOffFnNameLength];
    const uint8_t nameSpace = b[key + kOffFnNamespace];
    if (nameLength == 0 || nameSpace > kMaxNamespaceValue || nameSpace == kNamespaceDos) continue;
    const uint64_t keyLength = kOffFnName + 2u * nameLength;
    if (!bytes::InRange(b.size(), key, keyLength)) continue;
    // The first stale entry behind the live ones usually lost its header to
    // the end entry moved over it; its key is whole all the same.
    const uint64_t entryLength = bytes::Le16(b, pos + kOffEntryLength);
    const bool headerWhole = bytes::Le16(b, pos + kOffEntryKeyLength) == keyLength && entryLength % 8 == 0 &&
                             entryLength >= kOffEntryKey + keyLength &&
                             entryLength <= kOffEntryKey + keyLength + kMaxEntryTail;
    const uint64_t allocated = bytes::Le64(b, key + kOffFnAllocatedSize);
    const uint64_t real = bytes::Le64(b, key + kOffFnRealSize);
    const uint64_t created = bytes::Le64(b, key + kOffFnCreationTime);
    const uint64_t modified = bytes::Le64(b, key + kOffFnModificationTime);
    const uint64_t accessed = bytes::Le64(b, key + kOffFnAccessTime);
    if (real > allocated || !PlausibleTime(created) || !PlausibleTime(modified) || !PlausibleTime(accessed)) continue;
    CNTFSIndexName entry;
    bool clean = true;
    for (size_t i = 0; i < nameLength && clean; ++i) {
      const auto c = static_cast<char16_t>(bytes::Le16(b, key + kOffFnName + 2 * i));
      clean = c >= 0x20 && !IsForbiddenNameChar(c);
      entry.name.push_back(c);
    }
    if (!clean) continue;
    entry.referenceKnown = headerWhole;
    if (headerWhole) entry.reference = bytes::Le64(b, pos + kOffEntryReference);
    entry.creationTime = created;
    entry.modificationTime = modified;
    entry.accessTime = accessed;
    entry.size = real;
    entry.flags = bytes::Le32(b, key + kOffFnFlags);
    out.push_back(std::move(entry));
  }
}

}  // namespace ntfs
