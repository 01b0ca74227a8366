// NTFS attribute headers inside a FILE record: the common header, the
// resident and non-resident forms, and the fixed-layout values the scanner
// reads directly ($FILE_NAME and $STANDARD_INFORMATION).
//
// An attribute is a view into the caller's record buffer; reads never go
// past the attribute's own length nor past the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/bytes.h"
#include "ntfs/ntfs_layout.h"

namespace ntfs {

// Attribute type codes.
inline constexpr uint32_t AT_STANDARD_INFORMATION = 0x10;
inline constexpr uint32_t AT_ATTRIBUTE_LIST = 0x20;
inline constexpr uint32_t AT_FILE_NAME = 0x30;
inline constexpr uint32_t AT_SECURITY_DESCRIPTOR = 0x50;
inline constexpr uint32_t AT_VOLUME_NAME = 0x60;
inline constexpr uint32_t AT_DATA = 0x80;
inline constexpr uint32_t AT_INDEX_ROOT = 0x90;
inline constexpr uint32_t AT_INDEX_ALLOCATION = 0xA0;
inline constexpr uint32_t AT_BITMAP = 0xB0;
inline constexpr uint32_t AT_REPARSE_POINT = 0xC0;
inline constexpr uint32_t AT_EA = 0xE0;
inline constexpr uint32_t AT_LOGGED_UTILITY_STREAM = 0x100;
inline constexpr uint32_t AT_END = 0xFFFFFFFF;

// Attribute header flags.
inline constexpr uint16_t ATTR_FLAG_COMPRESSED = 0x0001;
inline constexpr uint16_t ATTR_FLAG_ENCRYPTED = 0x4000;

// $FILE_NAME flags.
inline constexpr uint32_t FN_DIRECTORY = 0x10000000;

// DOS attribute bits of $STANDARD_INFORMATION that the scanner keeps.
inline constexpr uint32_t DOS_READONLY = 0x01;
inline constexpr uint32_t DOS_HIDDEN = 0x02;
inline constexpr uint32_t DOS_SYSTEM = 0x04;
inline constexpr uint32_t DOS_ARCHIVE = 0x20;

// Attribute header byte offsets, common to both forms.
inline constexpr size_t kOffAttrType = 0x00;
inline constexpr size_t kOffAttrLength = 0x04;
inline constexpr size_t kOffAttrNonResident = 0x08;
inline constexpr size_t kOffAttrNameLength = 0x09;
inline constexpr size_t kOffAttrNameOffset = 0x0A;
inline constexpr size_t kOffAttrFlags = 0x0C;
// Resident form.
inline constexpr size_t kOffAttrValueLength = 0x10;
inline constexpr size_t kOffAttrValueOffset = 0x14;
inline constexpr size_t kResidentHeaderBytes = 0x18;
// Non-resident form.
inline constexpr size_t kOffAttrFirstVcn = 0x10;
inline constexpr size_t kOffAttrLastVcn = 0x18;
inline constexpr size_t kOffAttrMappingPairsOffset = 0x20;
inline constexpr size_t kOffAttrCompressionUnit = 0x22;
inline constexpr size_t kOffAttrAllocatedSize = 0x28;
inline constexpr size_t kOffAttrRealSize = 0x30;
inline constexpr size_t kOffAttrInitializedSize = 0x38;
inline constexpr size_t kNonResidentHeaderBytes = 0x40;

// The scanner reads $FILE_NAME and $STANDARD_INFORMATION values where an
// unnamed resident attribute keeps them: right after the resident header.
inline constexpr size_t kFixedValueOffset = kResidentHeaderBytes;

// $FILE_NAME value byte offsets (the same value is the key of a folder
// index entry).
inline constexpr size_t kOffFnParentReference = 0x00;
inline constexpr size_t kOffFnCreationTime = 0x08;
inline constexpr size_t kOffFnAllocatedSize = 0x28;
inline constexpr size_t kOffFnRealSize = 0x30;
inline constexpr size_t kOffFnFlags = 0x38;
inline constexpr size_t kOffFnNameLength = 0x40;
inline constexpr size_t kOffFnNamespace = 0x41;
inline constexpr size_t kOffFnName = 0x42;

// $STANDARD_INFORMATION value byte offsets.
inline constexpr size_t kOffSiCreationTime = 0x00;
inline constexpr size_t kOffSiModificationTime = 0x08;
inline constexpr size_t kOffSiAccessTime = 0x18;
inline constexpr size_t kOffSiDosAttributes = 0x20;
// The part of the value the scanner uses: the four times and the DOS bits.
inline constexpr size_t kSiUsableValueBytes = 40;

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
// A character no file name holds: " * / : < > ? \ |
bool IsForbiddenNameChar(char16_t c);
// ValidateAttribute, type $FILE_NAME, and no character of the name that a
// file name cannot hold (" * / : < > ? \ |).
bool ValidateFileNameAttribute(std::span<const uint8_t> remaining);

}  // namespace ntfs
