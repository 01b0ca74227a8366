// NTFS FILE records: the header test, the update-sequence handling of a
// whole record, the walk over its attributes, and the header fields.
//
// Nothing here trusts a record to lead to the next one. Every test answers
// "is this a record" and leaves the bytes as they were read; every field is
// read through the bounds-checked readers, so a damaged record can at worst
// be "not a record".
//
// The scanner works with 1024-byte FILE records throughout; the boot
// sector's record-size field is only used where a mounted volume's own
// geometry matters (the volume label).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/bytes.h"
#include "ntfs/ntfs_attribute.h"
#include "ntfs/ntfs_layout.h"

namespace ntfs {

inline constexpr size_t kRecordSize = 1024;
inline constexpr uint64_t kRecordSectors = 2;
// Attributes are visited while their offset lies below this (1024 - 8).
inline constexpr size_t kAttributeWalkLimit = kRecordSize - 8;
// The largest buffer a record test ever looks at (16 sectors).
inline constexpr size_t kMaxRecordWindow = 16 * kSector;

// FILE record header flags.
inline constexpr uint16_t RECORD_IN_USE = 0x0001;
inline constexpr uint16_t RECORD_DIRECTORY = 0x0002;

// Header test: magic "FILE", update-sequence count <= 16 and covered by the
// buffer, update-sequence offset 42..256.
bool IsFileRecordHeader(std::span<const uint8_t> record);
// Header, fixups (applied for the test when they match), attribute chain.
// The buffer is as it was afterwards, whatever the outcome.
bool ValidateFileRecord(std::span<uint8_t> record);
// The same test on a read-only buffer (it works on a private copy).
bool ValidateFileRecordCopy(std::span<const uint8_t> record);

// The instance-th (from 0) attribute of `type` in the record itself.
std::optional<CNTFSAttribute> FindAttribute(std::span<const uint8_t> record, uint32_t type, int instance = 0);
int CountAttributes(std::span<const uint8_t> record, uint32_t type);
// Calls fn(attribute) for every attribute of the walk, in order; fn returns
// false to stop.
template <typename Fn>
void ForEachAttribute(std::span<const uint8_t> record, Fn&& fn);

// Header accessors (valid only after the header test).
bool RecordInUse(std::span<const uint8_t> record);
bool RecordIsDirectory(std::span<const uint8_t> record);
bool RecordIsExtension(std::span<const uint8_t> record);
uint64_t RecordBaseReference(std::span<const uint8_t> record);
uint16_t RecordFirstAttributeOffset(std::span<const uint8_t> record);
uint32_t RecordBytesInUse(std::span<const uint8_t> record);
uint32_t RecordBytesAllocated(std::span<const uint8_t> record);
uint64_t RecordLogSequenceNumber(std::span<const uint8_t> record);
// The record's own number when the header carries a trustworthy one, else -1.
int64_t RecordOwnNumber(std::span<const uint8_t> record);

// A FILE record buffer held with its fixups applied while the object lives.
// Built from (buffer, copy?): the record is validated first; on failure the
// object is not valid. Without a copy the caller's buffer is fixed up in
// place and restored on destruction, so a scan buffer is left byte for byte
// as read.
class CNTFSFileRecord {
 public:
  CNTFSFileRecord(std::span<uint8_t> buffer, bool copy);
  ~CNTFSFileRecord();
  CNTFSFileRecord(const CNTFSFileRecord&) = delete;
  CNTFSFileRecord& operator=(const CNTFSFileRecord&) = delete;

  bool IsValid() const { return !record_.empty(); }
  bool FixupsApplied() const { return applied_; }
  std::span<uint8_t> Bytes() const { return record_; }
  std::span<const uint8_t> View() const { return record_; }

  bool InUse() const { return RecordInUse(record_); }
  bool IsDirectory() const { return RecordIsDirectory(record_); }
  bool IsExtension() const { return RecordIsExtension(record_); }
  int64_t OwnNumber() const { return RecordOwnNumber(record_); }
  uint64_t LogSequenceNumber() const { return RecordLogSequenceNumber(record_); }

 private:
  std::span<uint8_t> record_;
  std::vector<uint8_t> copy_;
  bool applied_ = false;
};

// ---------------------------------------------------------------------------

template <typename Fn>
void ForEachAttribute(std::span<const uint8_t> record, Fn&& fn) {
  size_t offset = RecordFirstAttributeOffset(record);
  // Each step advances by a non-zero length and the offset must stay below
  // the limit, so the walk ends after at most ~1000 steps.
  while (offset < kAttributeWalkLimit && offset + 8 <= record.size()) {
    uint32_t type = bytes::Le32(record, offset + kOffAttrType);
    uint32_t length = bytes::Le32(record, offset + kOffAttrLength);
    if (type == AT_END || length == 0) break;
    if (!fn(CNTFSAttribute(record, offset))) break;
    offset += length;
  }
}

}  // namespace ntfs
