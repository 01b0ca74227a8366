/*
 * Reads NTFS attribute headers out of a FILE record buffer as bounds-limited views, and decides
 * whether raw bytes can hold a sound attribute. CNTFSAttribute keeps two spans: remaining_ runs
 * from its offset to the buffer's end, and bytes_ is that span cut to the attribute's stated
 * length. Most accessors read bytes_ through the U8/U16/U32/U64 helpers. ValidateAttribute checks
 * header size, value bounds and, for non-resident $DATA, the mapping pairs.
 * ValidateFileNameAttribute adds the type test and a scan of the name. The $FILE_NAME and
 * $STANDARD_INFORMATION readers take the value at the fixed offset 0x18, not at ValueOffset.
 */
#include "ntfs/ntfs_attribute.h"

#include <algorithm>

#include "common/text.h"
#include "ntfs/ntfs_mapping_pairs.h"

namespace ntfs {

namespace {

// Fewer bytes than the common header up to its flags cannot be an attribute.
constexpr size_t kMinAttributeBytes = 16;
// Names with a namespace value above this are read as this (DOS and Win32).
constexpr uint8_t kMaxNamespace = 4;

}  // namespace

// Only the nine listed code units return true; every other value, 0 and any non-ASCII unit
// included, returns false.
bool IsForbiddenNameChar(char16_t c) {
  switch (c) {
    case 34:
    case 42:
    case 47:
    case 58:
    case 60:
    case 62:
    case 63:
    case 92:
    case 124:
      return true;
    default:
      return false;
  }
}

// An offset at or past the buffer's end leaves both spans empty, so IsValid is false. A stated
// length of 0 also leaves bytes_ empty. A length larger than the buffer is cut: a length of 0x200
// with 0x150 bytes left gives a view of 0x150 bytes.
CNTFSAttribute::CNTFSAttribute(std::span<const uint8_t> record, size_t offset) : offset_(offset) {
  if (offset >= record.size()) return;
  remaining_ = record.subspan(offset);
  const uint32_t length = bytes::Le32(remaining_, kOffAttrLength);
  bytes_ = remaining_.first(std::min<size_t>(length, remaining_.size()));
}

uint32_t CNTFSAttribute::Type() const { return U32(kOffAttrType); }
// Read from remaining_, not bytes_, so this is the stated length even when the buffer holds fewer
// bytes.
uint32_t CNTFSAttribute::Length() const { return bytes::Le32(remaining_, kOffAttrLength); }
bool CNTFSAttribute::IsResident() const { return U8(kOffAttrNonResident) == 0; }
bool CNTFSAttribute::IsNamed() const { return U8(kOffAttrNameLength) != 0; }
uint8_t CNTFSAttribute::NameLength() const { return U8(kOffAttrNameLength); }
uint16_t CNTFSAttribute::NameOffset() const { return U16(kOffAttrNameOffset); }
uint16_t CNTFSAttribute::Flags() const { return U16(kOffAttrFlags); }
uint32_t CNTFSAttribute::ValueLength() const { return U32(kOffAttrValueLength); }
uint16_t CNTFSAttribute::ValueOffset() const { return U16(kOffAttrValueOffset); }

std::span<const uint8_t> CNTFSAttribute::Value() const {
  const size_t off = ValueOffset();
  const size_t len = ValueLength();
  // ValueOffset 0x18 with ValueLength 0x48 needs at least 0x60 bytes in the cut view, or the
  // result is empty.
  if (!bytes::InRange(bytes_.size(), off, len)) return {};
  return bytes_.subspan(off, len);
}

uint64_t CNTFSAttribute::FirstVcn() const { return U64(kOffAttrFirstVcn); }
uint64_t CNTFSAttribute::LastVcn() const { return U64(kOffAttrLastVcn); }
uint16_t CNTFSAttribute::MappingPairsOffset() const { return U16(kOffAttrMappingPairsOffset); }
uint16_t CNTFSAttribute::CompressionUnit() const { return U16(kOffAttrCompressionUnit); }
uint64_t CNTFSAttribute::AllocatedSize() const { return U64(kOffAttrAllocatedSize); }
uint64_t CNTFSAttribute::RealSize() const { return U64(kOffAttrRealSize); }
uint64_t CNTFSAttribute::InitializedSize() const { return U64(kOffAttrInitializedSize); }

std::span<const uint8_t> CNTFSAttribute::MappingPairs() const {
  const size_t off = MappingPairsOffset();
  // The span runs to the end of the attribute's bytes, so any bytes that follow the pairs are
  // included.
  if (off >= bytes_.size()) return {};
  return bytes_.subspan(off);
}

uint64_t CNTFSAttribute::FnParentReference() const { return U64(kFixedValueOffset + kOffFnParentReference); }
uint64_t CNTFSAttribute::FnCreationTime() const { return U64(kFixedValueOffset + kOffFnCreationTime); }
uint64_t CNTFSAttribute::FnRealSize() const { return U64(kFixedValueOffset + kOffFnRealSize); }
uint32_t CNTFSAttribute::FnFlags() const { return U32(kFixedValueOffset + kOffFnFlags); }
uint8_t CNTFSAttribute::FnNameLength() const { return U8(kFixedValueOffset + kOffFnNameLength); }
uint8_t CNTFSAttribute::FnNamespace() const {
  // A stored value of 7 reads as 4.
  return std::min<uint8_t>(U8(kFixedValueOffset + kOffFnNamespace), kMaxNamespace);
}

std::u16string CNTFSAttribute::FnName() const {
  const size_t start = kFixedValueOffset + kOffFnName;
  // When the name's start lies past the cut view the result is an empty string, whatever
  // FnNameLength says.
  if (start >= bytes_.size()) return {};
  return text::Utf16FromLE(bytes_.subspan(start), FnNameLength());
}

// Compares the stated length, not the cut view, with ValueOffset + 40: a value offset of 0x18
// needs a length of at least 64.
bool CNTFSAttribute::SiUsable() const { return Length() >= static_cast<uint32_t>(ValueOffset()) + kSiUsableValueBytes; }
uint64_t CNTFSAttribute::SiCreationTime() const { return U64(kFixedValueOffset + kOffSiCreationTime); }
uint64_t CNTFSAttribute::SiModificationTime() const { return U64(kFixedValueOffset + kOffSiModificationTime); }
uint64_t CNTFSAttribute::SiAccessTime() const { return U64(kFixedValueOffset + kOffSiAccessTime); }
uint32_t CNTFSAttribute::SiDosAttributes() const { return U32(kFixedValueOffset + kOffSiDosAttributes); }

bool ValidateAttribute(std::span<const uint8_t> remaining) {
  // Checks run in order and the first failure rejects: the minimum size, then the stated length
  // against the buffer, then the form-specific header size.
  if (remaining.size() < kMinAttributeBytes) return false;
  bytes::LeReader r(remaining);
  const uint32_t type = r.U32(kOffAttrType);
  const uint32_t length = r.U32(kOffAttrLength);
  if (length > remaining.size()) return false;
  if (r.U8(kOffAttrNonResident) == 0) {
    // The resident header is 0x18 bytes; its fields must lie inside the attribute.
    if (length < kResidentHeaderBytes) return false;
    // The sum is taken in 64 bits so that a value length near 2^32 cannot wrap around to a small
    // total.
    const uint64_t need = static_cast<uint64_t>(r.U16(kOffAttrValueOffset)) + r.U32(kOffAttrValueLength);
    return length >= need;
  }
  // The non-resident header is 0x40 bytes.
  if (length < kNonResidentHeaderBytes) return false;
  const uint16_t pairsOffset = r.U16(kOffAttrMappingPairsOffset);
  if (length < pairsOffset) return false;
  // Only $DATA has its pairs decoded. The subspan stays in range because length is at most
  // remaining.size() and pairsOffset is at most length.
  if (type == AT_DATA) return ValidateMappingPairs(remaining.subspan(pairsOffset, length - pairsOffset));
  return true;
}

bool ValidateFileNameAttribute(std::span<const uint8_t> remaining) {
  if (!ValidateAttribute(remaining)) return false;
  if (bytes::Le32(remaining, kOffAttrType) != AT_FILE_NAME) return false;
  CNTFSAttribute a(remaining, 0);
  const std::span<const uint8_t> attr = a.Bytes();
  const size_t count = a.FnNameLength();
  // Each UTF-16 unit is read at 0x18 + 0x42 + 2i in the cut attribute. A 0 ends the scan, so any
  // units after it are not checked.
  for (size_t i = 0; i < count; ++i) {
    const char16_t c = static_cast<char16_t>(bytes::Le16(attr, kFixedValueOffset + kOffFnName + 2 * i));
    if (c == 0) break;
    if (IsForbiddenNameChar(c)) return false;
  }
  return true;
}

}  // namespace ntfs
