// NTFS on-disk structures as the scanner reads them from raw sectors: the
// boot sector, FILE records and their update-sequence protection, attribute
// headers, INDX buffers of folder indexes and the pages of the transaction
// log.
//
// Nothing here trusts a structure to lead to the next one. Every test answers
// "is this that structure" and leaves the bytes as they were read; every field
// is read through the bounds-checked readers, so a damaged record can at worst
// be "not a record".
//
// The scanner works with 512-byte sectors and 1024-byte FILE records
// throughout; the boot sector's record-size field is decoded but only used
// where a mounted volume's own geometry matters (the volume label).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "storage/storage_dev.h"

namespace ntfs {

inline constexpr size_t kSector = 512;
inline constexpr size_t kRecordSize = 1024;
inline constexpr uint64_t kRecordSectors = 2;
// Attributes are visited while their offset lies below this (1024 - 8).
inline constexpr size_t kAttributeWalkLimit = kRecordSize - 8;
// The largest buffer a record test ever looks at (16 sectors).
inline constexpr size_t kMaxRecordWindow = 16 * kSector;
inline constexpr size_t kIndexRecordSize = 4096;
inline constexpr size_t kLogPageSize = 4096;

// Attribute type codes.
inline constexpr uint32_t AT_STANDARD_INFORMATION = 0x10;
inline constexpr uint32_t AT_ATTRIBUTE_LIST = 0x20;
inline constexpr uint32_t AT_FILE_NAME = 0x30;
inline constexpr uint32_t AT_VOLUME_NAME = 0x60;
inline constexpr uint32_t AT_DATA = 0x80;
inline constexpr uint32_t AT_INDEX_ROOT = 0x90;
inline constexpr uint32_t AT_INDEX_ALLOCATION = 0xA0;
inline constexpr uint32_t AT_LOGGED_UTILITY_STREAM = 0x100;
inline constexpr uint32_t AT_END = 0xFFFFFFFF;

// Attribute header flags.
inline constexpr uint16_t ATTR_FLAG_COMPRESSED = 0x0001;
inline constexpr uint16_t ATTR_FLAG_ENCRYPTED = 0x4000;

// FILE record header flags.
inline constexpr uint16_t RECORD_IN_USE = 0x0001;
inline constexpr uint16_t RECORD_DIRECTORY = 0x0002;

// $FILE_NAME flags.
inline constexpr uint32_t FN_DIRECTORY = 0x10000000;

// DOS attribute bits of $STANDARD_INFORMATION that the scanner keeps.
inline constexpr uint32_t DOS_READONLY = 0x01;
inline constexpr uint32_t DOS_HIDDEN = 0x02;
inline constexpr uint32_t DOS_SYSTEM = 0x04;
inline constexpr uint32_t DOS_ARCHIVE = 0x20;

inline constexpr uint64_t kRecordNumberMask = 0x0000FFFFFFFFFFFFULL;
inline constexpr uint64_t kRootFolderRecord = 5;

// ---------------------------------------------------------------------------
// Boot sector

// A copy of one 512-byte sector read as an NTFS boot sector. The accessors
// read the copy; they mean something only once IsNTFSBootSector holds.
class CNTFSBootSector {
 public:
  CNTFSBootSector() = default;
  // Copies up to 512 bytes (missing bytes read as zero).
  explicit CNTFSBootSector(std::span<const uint8_t> sector);

  const uint8_t* Data() const { return bytes_.data(); }
  uint8_t SectorsPerCluster() const { return bytes_[0x0D]; }
  uint16_t BytesPerSector() const;
  // The whole 64-bit count: volumes past 2 TiB need its upper half.
  uint64_t TotalSectors() const;
  // The low 32 bits only, as older readers keep it.
  uint32_t TotalSectors32() const { return static_cast<uint32_t>(TotalSectors()); }
  uint64_t MftCluster() const;
  uint64_t MirrorCluster() const;
  // Bytes per FILE record by the rule of the byte at 0x40: negative v gives
  // 2^-v, positive v gives v clusters, 0 gives 1024. 0 when the value cannot
  // be a record size (too large a shift, or an absurd product).
  uint32_t RecordSize() const;
  uint64_t SerialNumber() const;
  std::string OemId() const;

 private:
  std::array<uint8_t, kSector> bytes_{};
};

// Every rule of the boot-sector table, in order; the first failing rule
// rejects. Fewer than 512 bytes is not a boot sector.
bool IsNTFSBootSector(std::span<const uint8_t> sector);
// Only the OEM identifier ("NTFS    ", any case): the lighter test of the
// volume listing.
bool HasNTFSOemId(std::span<const uint8_t> sector);

// Reads the label from the $Volume record (record 3) of the volume whose boot
// sector lies at `partitionStart`. False when the record cannot be read, is
// not $Volume, has no $VOLUME_NAME or the name does not end inside the first
// 1024 bytes of the record.
bool ReadVolumeLabel(IStorageDev& device, uint64_t partitionStart, const CNTFSBootSector& boot, std::u16string& label);

// The label from a $Volume record already in memory (same rules).
bool VolumeLabelFromRecord(std::span<uint8_t> record, std::u16string& label);

// ---------------------------------------------------------------------------
// Attributes

// A view of one attribute header inside a record buffer. Reads never go past
// the attribute's own length nor past the buffer.
class CNTFSAttribute {
 public:
  CNTFSAttribute() = default;
  CNTFSAttribute(std::span<const uint8_t> record, size_t offset);

  bool IsValid() const { return !bytes_.empty(); }
  size_t Offset() const { return offset_; }
  // The attribute's own bytes (its length, cut at the buffer's end).
  std::span<const uint8_t> Bytes() const { return bytes_; }
  // From the attribute's offset to the end of the buffer.
  std::span<const uint8_t> Remaining() const { return remaining_; }

  uint32_t Type() const;
  uint32_t Length() const;
  bool IsResident() const;
  bool IsNamed() const;
  uint8_t NameLength() const;
  uint16_t NameOffset() const;
  uint16_t Flags() const;
  bool IsCompressed() const { return (Flags() & ATTR_FLAG_COMPRESSED) != 0; }
  bool IsEncrypted() const { return (Flags() & ATTR_FLAG_ENCRYPTED) != 0; }

  // Resident attributes.
  uint32_t ValueLength() const;
  uint16_t ValueOffset() const;
  // The value bytes; empty when they do not lie inside the attribute.
  std::span<const uint8_t> Value() const;

  // Non-resident attributes.
  uint64_t FirstVcn() const;
  uint64_t LastVcn() const;
  uint16_t MappingPairsOffset() const;
  uint16_t CompressionUnit() const;
  uint64_t AllocatedSize() const;
  uint64_t RealSize() const;
  uint64_t InitializedSize() const;
  // From the mapping-pairs offset to the attribute's end; empty when the
  // offset lies outside it.
  std::span<const uint8_t> MappingPairs() const;

  // $FILE_NAME (value at the fixed offset 0x18).
  uint64_t FnParentReference() const;
  uint64_t FnParentRecord() const { return FnParentReference() & kRecordNumberMask; }
  uint64_t FnCreationTime() const;
  uint64_t FnRealSize() const;
  uint32_t FnFlags() const;
  uint8_t FnNameLength() const;
  uint8_t FnNamespace() const;  // values above 4 read as 4
  // The name as far as it lies inside the attribute.
  std::u16string FnName() const;

  // $STANDARD_INFORMATION (value at the fixed offset 0x18). Usable only when
  // the attribute holds its value offset + 40 bytes.
  bool SiUsable() const;
  uint64_t SiCreationTime() const;
  uint64_t SiModificationTime() const;
  uint64_t SiAccessTime() const;
  uint32_t SiDosAttributes() const;

 private:
  uint64_t U64(size_t off) const { return bytes::Le64(bytes_, off); }
  uint32_t U32(size_t off) const { return bytes::Le32(bytes_, off); }
  uint16_t U16(size_t off) const { return bytes::Le16(bytes_, off); }
  uint8_t U8(size_t off) const { return off < bytes_.size() ? bytes_[off] : 0; }

  std::span<const uint8_t> bytes_;
  std::span<const uint8_t> remaining_;
  size_t offset_ = 0;
};

// The attribute tests, given the bytes remaining from the attribute's offset
// to the end of the buffer.
bool ValidateAttribute(std::span<const uint8_t> remaining);
// ValidateAttribute, type $FILE_NAME, and no character of the name that a
// file name cannot hold (" * / : < > ? \ |).
bool ValidateFileNameAttribute(std::span<const uint8_t> remaining);

// ---------------------------------------------------------------------------
// FILE records

// Header test: magic "FILE", update-sequence count <= 16 and covered by the
// buffer, update-sequence offset 42..256.
bool IsFileRecordHeader(std::span<const uint8_t> record);
// True when every protected sector tail equals the update sequence number.
bool CheckFixups(std::span<const uint8_t> record);
// Puts the saved tails back (after a successful check).
void ApplyFixups(std::span<uint8_t> record);
// Saves the tails and writes the update sequence number over them again:
// the on-disk form, byte for byte.
void UndoFixups(std::span<uint8_t> record);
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

// Metafile tests. The record must validate; `name` is one of the metafile
// table's names.
bool IsMetafile(std::span<uint8_t> record, std::u16string_view name);
// The metafile-table number whose name equals the first $FILE_NAME's, or -1
// (also for an invalid or extension record).
int MetafileNumber(std::span<uint8_t> record);
// A metafile by name with the hidden and system DOS bits: never shown.
bool IsSystemMetafile(std::span<uint8_t> record);
// The same tests on a record already known to be valid (fixed up or not):
// the record walks of a tree build ask them of every record.
int MetafileNumberOfValidRecord(std::span<const uint8_t> record);
bool IsSystemMetafileOfValidRecord(std::span<const uint8_t> record);
bool IsMetafileOfValidRecord(std::span<const uint8_t> record, std::u16string_view name);

// The metafile table.
struct MetafileEntry {
  const char16_t* name;
  int number;
};
std::span<const MetafileEntry> MetafileTable();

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
// Folders

// The folder's own record number from the entries of its resident
// $INDEX_ROOT (all entries name the same parent), or -1.
int64_t IndexRootSelfReference(std::span<const uint8_t> record);

// INDX buffers. The buffer is left as it was.
bool IsIndexRecord(std::span<uint8_t> buffer);
uint64_t IndexRecordVcn(std::span<const uint8_t> buffer);
uint64_t IndexRecordLogSequenceNumber(std::span<const uint8_t> buffer);
// The parent reference of the first entry (64 bits, sequence included).
uint64_t IndexRecordParentReference(std::span<const uint8_t> buffer);

// ---------------------------------------------------------------------------
// Transaction log

bool IsLogRestartPage(std::span<const uint8_t> buffer, size_t available);
bool IsLogRecordPage(std::span<const uint8_t> buffer);

// ---------------------------------------------------------------------------
// Cluster size from a byte size and a cluster count: size / clusters / 512
// rounded up and mapped to a power of two from 1 to 128, else 0.
uint8_t SectorsPerClusterFromSizes(uint64_t size, uint64_t clusters);

// ---------------------------------------------------------------------------

template <typename Fn>
void ForEachAttribute(std::span<const uint8_t> record, Fn&& fn) {
  size_t offset = RecordFirstAttributeOffset(record);
  // Each step advances by a non-zero length and the offset must stay below
  // the limit, so the walk ends after at most ~1000 steps.
  while (offset < kAttributeWalkLimit && offset + 8 <= record.size()) {
    uint32_t type = bytes::Le32(record, offset);
    uint32_t length = bytes::Le32(record, offset + 4);
    if (type == AT_END || length == 0) break;
    if (!fn(CNTFSAttribute(record, offset))) break;
    offset += length;
  }
}

}  // namespace ntfs
