#include "ntfs/ntfs_file_record.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ntfs/ntfs_update_sequence.h"

namespace ntfs {

namespace {

// FILE record header byte offsets (after the multi-sector header).
constexpr size_t kOffRecordLogSequenceNumber = 0x08;
constexpr size_t kOffRecordFirstAttribute = 0x14;
constexpr size_t kOffRecordFlags = 0x16;
constexpr size_t kOffRecordBytesInUse = 0x18;
constexpr size_t kOffRecordBytesAllocated = 0x1C;
constexpr size_t kOffRecordBaseReference = 0x20;
// The newer header keeps its own record number after two reserved bytes.
constexpr size_t kOffRecordReserved = 0x2A;
constexpr size_t kOffRecordOwnNumber = 0x2C;
constexpr size_t kNewerHeaderBytes = 0x30;

// The update sequence array follows the header: at 42 in the older, shorter
// header, at 48 once the header holds the record's own number.
constexpr uint16_t kMinUsaOffset = 42;
constexpr uint16_t kMaxUsaOffset = 256;

// Every attribute of the walk must be sound, and every file name too.
bool ValidateAttributeChain(std::span<const uint8_t> record) {
  bool ok = true;
  ForEachAttribute(record, [&](const CNTFSAttribute& a) {
    std::span<const uint8_t> rest = a.Remaining();
    if (!ValidateAttribute(rest) || (a.Type() == AT_FILE_NAME && !ValidateFileNameAttribute(rest))) {
      ok = false;
      return false;
    }
    return true;
  });
  return ok;
}

}  // namespace

bool IsFileRecordHeader(std::span<const uint8_t> record) {
  if (record.size() < kSector) return false;
  if (!MagicIs(record, "FILE")) return false;
  const int count = UsaCount(record);
  if (count > kMaxUsaCount) return false;
  if (count - 1 > static_cast<int>(record.size() / kSector)) return false;
  const uint16_t usa = UsaOffset(record);
  return usa >= kMinUsaOffset && usa <= kMaxUsaOffset;
}

bool ValidateFileRecord(std::span<uint8_t> record) {
  if (!IsFileRecordHeader(record)) return false;
  const bool applied = CheckFixups(record);
  if (applied) ApplyFixups(record);
  const bool ok = ValidateAttributeChain(record);
  if (applied) UndoFixups(record);
  return ok;
}

bool ValidateFileRecordCopy(std::span<const uint8_t> record) {
  if (!IsFileRecordHeader(record)) return false;
  std::array<uint8_t, kMaxRecordWindow> copy;
  const size_t n = std::min(record.size(), copy.size());
  std::memcpy(copy.data(), record.data(), n);
  return ValidateFileRecord(std::span<uint8_t>(copy.data(), n));
}

std::optional<CNTFSAttribute> FindAttribute(std::span<const uint8_t> record, uint32_t type, int instance) {
  std::optional<CNTFSAttribute> found;
  int seen = 0;
  ForEachAttribute(record, [&](const CNTFSAttribute& a) {
    if (a.Type() == type) {
      if (seen == instance) {
        found = a;
        return false;
      }
      ++seen;
    }
    return true;
  });
  return found;
}

int CountAttributes(std::span<const uint8_t> record, uint32_t type) {
  int n = 0;
  ForEachAttribute(record, [&](const CNTFSAttribute& a) {
    if (a.Type() == type) ++n;
    return true;
  });
  return n;
}

bool RecordInUse(std::span<const uint8_t> r) { return (bytes::Le16(r, kOffRecordFlags) & RECORD_IN_USE) != 0; }
bool RecordIsDirectory(std::span<const uint8_t> r) { return (bytes::Le16(r, kOffRecordFlags) & RECORD_DIRECTORY) != 0; }
uint64_t RecordBaseReference(std::span<const uint8_t> r) {
  return bytes::Le64(r, kOffRecordBaseReference) & kRecordNumberMask;
}
// The whole reference: an extension record of $MFT (record 0) names its base
// as record 0 with a sequence number, and a base record leaves all of it 0.
bool RecordIsExtension(std::span<const uint8_t> r) { return bytes::Le64(r, kOffRecordBaseReference) != 0; }
uint16_t RecordFirstAttributeOffset(std::span<const uint8_t> r) { return bytes::Le16(r, kOffRecordFirstAttribute); }
uint32_t RecordBytesInUse(std::span<const uint8_t> r) { return bytes::Le32(r, kOffRecordBytesInUse); }
uint32_t RecordBytesAllocated(std::span<const uint8_t> r) { return bytes::Le32(r, kOffRecordBytesAllocated); }
uint64_t RecordLogSequenceNumber(std::span<const uint8_t> r) { return bytes::Le64(r, kOffRecordLogSequenceNumber); }

int64_t RecordOwnNumber(std::span<const uint8_t> r) {
  if (UsaOffset(r) >= kNewerHeaderBytes && bytes::Le16(r, kOffRecordReserved) == 0 && r.size() >= kNewerHeaderBytes)
    return bytes::Le32(r, kOffRecordOwnNumber);
  return -1;
}

CNTFSFileRecord::CNTFSFileRecord(std::span<uint8_t> buffer, bool copy) {
  if (!ValidateFileRecord(buffer)) return;
  if (copy) {
    copy_.assign(buffer.begin(), buffer.end());
    record_ = copy_;
  } else {
    record_ = buffer;
  }
  if (CheckFixups(record_)) {
    ApplyFixups(record_);
    applied_ = true;
  }
}

CNTFSFileRecord::~CNTFSFileRecord() {
  if (applied_) UndoFixups(record_);
}

}  // namespace ntfs
