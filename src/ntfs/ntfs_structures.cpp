/*
 * Reads and checks the NTFS structures the scanner examines: boot sectors, FILE records with their
 * attribute chains, folder INDX buffers and transaction-log pages. Everything is parsed straight
 * from byte spans with little-endian reads through the bytes helpers. FILE and INDX buffers carry
 * fixups, so checks either test raw bytes (CheckFixupsAt and the RSTR and RCRD tests) or apply the
 * fixups, inspect, then undo them, leaving the caller's buffer as it came in. CNTFSFileRecord
 * keeps fixups applied for its lifetime and undoes them in its destructor. Metafile tests combine
 * a validated record, the hidden and system DOS bits and an exact first file name.
 */
#include "ntfs/ntfs_structures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/text.h"
#include "ntfs/ntfs_mapping_pairs.h"

namespace ntfs {

namespace {

// Only the first four bytes are compared; the fifth array element is the literal's terminator, so
// `magic` must be a four-character string literal.
bool MagicIs(std::span<const uint8_t> b, const char (&magic)[5]) {
  return b.size() >= 4 && std::memcmp(b.data(), magic, 4) == 0;
}

// Header fields shared by FILE and INDX buffers: the offset and the entry count of the update
// sequence array.
uint16_t UsaOffset(std::span<const uint8_t> r) { return bytes::Le16(r, 0x04); }
uint16_t UsaCount(std::span<const uint8_t> r) { return bytes::Le16(r, 0x06); }

// Fixups of a FILE or INDX buffer: the number of protected sectors is the
// count less one; each sector's last two bytes hold the update sequence
// number on disk, the array after it holds the real bytes.
bool CheckFixupsAt(std::span<const uint8_t> b) {
  const size_t usa = UsaOffset(b);
  const size_t count = UsaCount(b);
  // A count of zero means there is no array, so the buffer passes unchanged.
  if (count == 0) return true;
  // The array holds `count` 16-bit entries: the sequence number first, then one saved pair per
  // protected sector.
  if (!bytes::InRange(b.size(), usa, 2 * count)) return false;
  const uint16_t usn = bytes::Le16(b, usa);
  // The loop runs count - 1 times. For example, count 3 checks the tails at kSector - 2 and 2 *
  // kSector - 2, and both must equal the sequence number.
  for (size_t i = 0; i + 1 < count; ++i) {
    const size_t tail = i * kSector + kSector - 2;
    // A protected sector past the end of the buffer fails the check rather than being skipped.
    if (!bytes::InRange(b.size(), tail, 2)) return false;
    if (bytes::Le16(b, tail) != usn) return false;
  }
  return true;
}

// Puts the saved bytes back into each protected sector's tail. A missing array leaves the buffer
// untouched, and a short buffer stops after the sectors it holds. The sequence number is not
// verified here; each caller in this file checks with CheckFixupsAt first.
void ApplyFixupsAt(std::span<uint8_t> b) {
  const size_t usa = UsaOffset(b);
  const size_t count = UsaCount(b);
  if (count == 0 || !bytes::InRange(b.size(), usa, 2 * count)) return;
  for (size_t i = 0; i + 1 < count; ++i) {
    const size_t tail = i * kSector + kSector - 2;
    if (!bytes::InRange(b.size(), tail, 2)) return;
    // Saved pair i sits right after the sequence number: usa + 2 for i = 0, usa + 4 for i = 1.
    const size_t saved = usa + 2 + 2 * i;
    b[tail] = b[saved];
    b[tail + 1] = b[saved + 1];
  }
}

// Inverse of ApplyFixupsAt: copies each tail back into its array slot, then writes the sequence
// number over the tail. A buffer that had fixups applied thus returns byte for byte to its on-disk
// form.
void UndoFixupsAt(std::span<uint8_t> b) {
  const size_t usa = UsaOffset(b);
  const size_t count = UsaCount(b);
  if (count == 0 || !bytes::InRange(b.size(), usa, 2 * count)) return;
  // The sequence number is taken once as two raw bytes, so its byte order is kept exactly as
  // stored.
  const uint8_t usn0 = b[usa], usn1 = b[usa + 1];
  for (size_t i = 0; i + 1 < count; ++i) {
    const size_t tail = i * kSector + kSector - 2;
    if (!bytes::InRange(b.size(), tail, 2)) return;
    const size_t saved = usa + 2 + 2 * i;
    b[saved] = b[tail];
    b[saved + 1] = b[tail + 1];
    b[tail] = usn0;
    b[tail + 1] = usn1;
  }
}

// Every attribute of the walk must be sound, and every file name too.
bool ValidateAttributeChain(std::span<const uint8_t> record) {
  bool ok = true;
  // The callback returns false at the first bad attribute so the walk can stop there. An empty
  // walk leaves ok true.
  ForEachAttribute(record, [&](const CNTFSAttribute& a) {
    // Validation gets the bytes from the attribute to the record's end, not the span clipped to
    // its own length, so ValidateAttribute can test the declared length against what is left.
    std::span<const uint8_t> rest = a.Remaining();
    if (!ValidateAttribute(rest) || (a.Type() == AT_FILE_NAME && !ValidateFileNameAttribute(rest))) {
      ok = false;
      return false;
    }
    return true;
  });
  return ok;
}

// The code points this validator rejects in a $FILE_NAME; every other value passes, control values
// included.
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

// Known metafile names with their record numbers, matched by a linear exact comparison. $UsnJrnl
// carries -2, distinct from the -1 that MetafileNumberOfValid returns for no match.
constexpr MetafileEntry kMetafiles[] = {
    {u"$MFT", 0},    {u"$MFTMirr", 1}, {u"$LogFile", 2},  {u"$Volume", 3},   {u"$AttrDef", 4}, {u".", 5},
    {u"$Bitmap", 6}, {u"$Boot", 7},    {u"$BadClus", 8},  {u"$Secure", 9},   {u"$UpCase", 10}, {u"$Extend", 11},
    {u"$Quota", 32}, {u"$ObjId", 33},  {u"$Reparse", 34}, {u"$UsnJrnl", -2},
};

// The name of the record's first $FILE_NAME compared with `name` exactly.
bool FirstNameEquals(std::span<const uint8_t> record, std::u16string_view name) {
  // Only the first $FILE_NAME is compared; later names of the same record are ignored.
  auto fn = FindAttribute(record, AT_FILE_NAME, 0);
  if (!fn) return false;
  // The declared length is compared before the name is decoded, which rejects most mismatches
  // cheaply.
  if (fn->FnNameLength() != name.size()) return false;
  return fn->FnName() == name;
}

// Both DOS bits must be set. A record without $STANDARD_INFORMATION is never treated as hidden and
// system.
bool HiddenAndSystem(std::span<const uint8_t> record) {
  auto si = FindAttribute(record, AT_STANDARD_INFORMATION, 0);
  if (!si) return false;
  const uint32_t need = DOS_HIDDEN | DOS_SYSTEM;
  // The DOS attributes lie at value +0x20; they must be inside the attribute.
  if (si->Bytes().size() < 0x18 + 0x24) return false;
  return (si->SiDosAttributes() & need) == need;
}

int MetafileNumberOfValid(std::span<const uint8_t> record) {
  // Extension records never get a metafile number; only base records are looked up.
  if (RecordIsExtension(record)) return -1;
  auto fn = FindAttribute(record, AT_FILE_NAME, 0);
  if (!fn) return -1;
  const std::u16string name = fn->FnName();
  // When the decoded name's size differs from the declared length, the record is rejected instead
  // of being matched on a partial name.
  if (name.size() != fn->FnNameLength()) return -1;
  for (const auto& e : kMetafiles)
    if (name == e.name) return e.number;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Boot sector

CNTFSBootSector::CNTFSBootSector(std::span<const uint8_t> sector) {
  // Copies at most the fixed buffer's size; a shorter span fills only its own length.
  std::memcpy(bytes_.data(), sector.data(), std::min(sector.size(), bytes_.size()));
}

uint16_t CNTFSBootSector::BytesPerSector() const { return bytes::Le16(bytes_, 0x0B); }
uint64_t CNTFSBootSector::TotalSectors() const { return bytes::Le64(bytes_, 0x28); }
uint64_t CNTFSBootSector::MftCluster() const { return bytes::Le64(bytes_, 0x30); }
uint64_t CNTFSBootSector::MirrorCluster() const { return bytes::Le64(bytes_, 0x38); }
uint64_t CNTFSBootSector::SerialNumber() const { return bytes::Le64(bytes_, 0x48); }

// The byte is signed. Zero gives 1024, and a negative v gives 2^-v bytes, so -10 gives 1024. A
// positive v counts clusters, so 1 with 512-byte sectors and 8 sectors per cluster gives 4096.
// Shifts above 31 and sizes above 0x10000000 return 0.
uint32_t CNTFSBootSector::RecordSize() const {
  const int8_t v = static_cast<int8_t>(bytes_[0x40]);
  if (v == 0) return 1024;
  if (v < 0) {
    const int shift = -static_cast<int>(v);
    return shift <= 31 ? (1u << shift) : 0;
  }
  const uint64_t size = static_cast<uint64_t>(v) * BytesPerSector() * SectorsPerCluster();
  return size <= 0x10000000 ? static_cast<uint32_t>(size) : 0;
}

// Eight raw bytes with no trimming, so any padding spaces stay in the string.
std::string CNTFSBootSector::OemId() const { return std::string(reinterpret_cast<const char*>(&bytes_[3]), 8); }

// Upper-cases ASCII letters before comparing, so the match ignores case; the trailing spaces must
// match exactly.
bool HasNTFSOemId(std::span<const uint8_t> sector) {
  if (sector.size() < kSector) return false;
  static const char kOem[] = "NTFS    ";
  for (size_t i = 0; i < 8; ++i) {
    char c = static_cast<char>(sector[3 + i]);
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kOem[i]) return false;
  }
  return true;
}

// Tests only raw bytes. It requires 512 bytes per sector, zero at 0x0E, a power of two from 1 to
// 128 at 0x0D, zero bytes at 0x10 to 0x17 except 0x15 and at 0x20 to 0x23, and the 0x55 0xAA end
// marker.
bool IsNTFSBootSector(std::span<const uint8_t> sector) {
  if (sector.size() < kSector) return false;
  if (!HasNTFSOemId(sector)) return false;
  if (bytes::Le16(sector, 0x0B) != 512) return false;
  if (bytes::Le16(sector, 0x0E) != 0) return false;
  switch (sector[0x0D]) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 32:
    case 64:
    case 128:
      break;
    default:
      return false;
  }
  for (size_t i = 0x10; i <= 0x17; ++i)
    if (i != 0x15 && sector[i] != 0) return false;
  for (size_t i = 0x20; i <= 0x23; ++i)
    if (sector[i] != 0) return false;
  return sector[0x1FE] == 0x55 && sector[0x1FF] == 0xAA;
}

bool VolumeLabelFromRecord(std::span<uint8_t> record, std::u16string& label) {
  if (record.size() < kRecordSize) return false;
  // The true flag parses a copy of the first kRecordSize bytes, so the caller's buffer keeps its
  // on-disk fixups.
  CNTFSFileRecord rec(record.first(kRecordSize), true);
  if (!rec.IsValid() || !IsMetafile(rec.Bytes(), u"$Volume")) return false;
  auto name = FindAttribute(rec.View(), AT_VOLUME_NAME, 0);
  if (!name || !name->IsResident()) return false;
  // The value end is checked against the record, and a Value() shorter than the declared length
  // also fails. A length reaching past the record therefore never yields a label.
  const size_t end = name->Offset() + name->ValueOffset() + static_cast<size_t>(name->ValueLength());
  if (end > kRecordSize) return false;
  std::span<const uint8_t> value = name->Value();
  if (value.size() != name->ValueLength()) return false;
  // A label is at most 128 characters; the attribute definition allows 256 bytes.
  label = text::Utf16FromLE(value, std::min<size_t>(value.size() / 2, 128));
  return true;
}

// Finds record 3, which kMetafiles lists as $Volume: the MFT cluster converted to sectors, plus
// three record sizes, relative to the partition start.
bool ReadVolumeLabel(IStorageDev& device, uint64_t partitionStart, const CNTFSBootSector& boot, std::u16string& label) {
  const uint32_t recordSize = boot.RecordSize();
  const uint64_t recordSectors = recordSize / kSector;
  // Keeps the read buffer at 16 sectors or less and large enough for VolumeLabelFromRecord's
  // kRecordSize check.
  if (recordSectors == 0 || recordSectors > 16 || recordSize < kRecordSize) return false;
  const uint64_t spc = boot.SectorsPerCluster();
  const uint64_t mft = boot.MftCluster();
  const uint64_t total = device.GetSectorCount();
  // `mft > total / spc` rejects an MFT cluster whose sector would lie past the device before the
  // multiplication can overflow.
  if (spc == 0 || mft > total / spc) return false;
  // For example, start 2048, MFT cluster 786432, 8 sectors per cluster and 2-sector records give
  // 2048 + 6291456 + 6 = 6293510.
  const uint64_t sector = partitionStart + mft * spc + 3 * recordSectors;
  // `sector < partitionStart` catches a wrapped sum; the last test keeps every sector of the
  // record on the device.
  if (sector < partitionStart || sector >= total || total - sector < recordSectors) return false;
  std::vector<uint8_t> buf(recordSectors * kSector);
  if (!device.ReadSectors(buf.data(), sector, recordSectors)) return false;
  return VolumeLabelFromRecord(buf, label);
}

// ---------------------------------------------------------------------------
// Attributes

CNTFSAttribute::CNTFSAttribute(std::span<const uint8_t> record, size_t offset) : offset_(offset) {
  // An offset at or past the record's end leaves both spans empty.
  if (offset >= record.size()) return;
  remaining_ = record.subspan(offset);
  // bytes_ is clipped to the declared length or to what is left, whichever is smaller; remaining_
  // keeps the whole tail for validation.
  const uint32_t length = bytes::Le32(remaining_, 4);
  bytes_ = remaining_.first(std::min<size_t>(length, remaining_.size()));
}

uint32_t CNTFSAttribute::Type() const { return U32(0x00); }
// Reads from remaining_, so it reports the declared length even when bytes_ was clipped.
uint32_t CNTFSAttribute::Length() const { return bytes::Le32(remaining_, 0x04); }
bool CNTFSAttribute::IsResident() const { return U8(0x08) == 0; }
bool CNTFSAttribute::IsNamed() const { return U8(0x09) != 0; }
uint8_t CNTFSAttribute::NameLength() const { return U8(0x09); }
uint16_t CNTFSAttribute::NameOffset() const { return U16(0x0A); }
uint16_t CNTFSAttribute::Flags() const { return U16(0x0C); }
uint32_t CNTFSAttribute::ValueLength() const { return U32(0x10); }
uint16_t CNTFSAttribute::ValueOffset() const { return U16(0x14); }

// Empty when offset plus length falls outside the clipped attribute, which lets callers compare
// its size with ValueLength.
std::span<const uint8_t> CNTFSAttribute::Value() const {
  const size_t off = ValueOffset();
  const size_t len = ValueLength();
  if (!bytes::InRange(bytes_.size(), off, len)) return {};
  return bytes_.subspan(off, len);
}

// Non-resident header fields. Offset 0x10 overlaps ValueLength of the resident layout, so these
// only make sense when IsResident is false.
uint64_t CNTFSAttribute::FirstVcn() const { return U64(0x10); }
uint64_t CNTFSAttribute::LastVcn() const { return U64(0x18); }
uint16_t CNTFSAttribute::MappingPairsOffset() const { return U16(0x20); }
uint16_t CNTFSAttribute::CompressionUnit() const { return U16(0x22); }
uint64_t CNTFSAttribute::AllocatedSize() const { return U64(0x28); }
uint64_t CNTFSAttribute::RealSize() const { return U64(0x30); }
uint64_t CNTFSAttribute::InitializedSize() const { return U64(0x38); }

// Runs from the pairs offset to the attribute's end; an offset at or past the end gives an empty
// span.
std::span<const uint8_t> CNTFSAttribute::MappingPairs() const {
  const size_t off = MappingPairsOffset();
  if (off >= bytes_.size()) return {};
  return bytes_.subspan(off);
}

// $FILE_NAME fields, read at fixed offsets from a value taken to start at 0x18.
uint64_t CNTFSAttribute::FnParentReference() const { return U64(0x18 + 0x00); }
uint64_t CNTFSAttribute::FnCreationTime() const { return U64(0x18 + 0x08); }
uint64_t CNTFSAttribute::FnRealSize() const { return U64(0x18 + 0x30); }
uint32_t CNTFSAttribute::FnFlags() const { return U32(0x18 + 0x38); }
uint8_t CNTFSAttribute::FnNameLength() const { return U8(0x18 + 0x40); }
// Namespace values above 4 are clamped to 4.
uint8_t CNTFSAttribute::FnNamespace() const { return std::min<uint8_t>(U8(0x18 + 0x41), 4); }

// The name starts at offset 0x42 of the value and is decoded for FnNameLength 16-bit units.
std::u16string CNTFSAttribute::FnName() const {
  const size_t start = 0x18 + 0x42;
  if (start >= bytes_.size()) return {};
  return text::Utf16FromLE(bytes_.subspan(start), FnNameLength());
}

// The value must reach 40 bytes past its offset, which covers the DOS attributes at value +0x20.
bool CNTFSAttribute::SiUsable() const { return Length() >= static_cast<uint32_t>(ValueOffset()) + 40; }
uint64_t CNTFSAttribute::SiCreationTime() const { return U64(0x18 + 0x00); }
uint64_t CNTFSAttribute::SiModificationTime() const { return U64(0x18 + 0x08); }
uint64_t CNTFSAttribute::SiAccessTime() const { return U64(0x18 + 0x18); }
uint32_t CNTFSAttribute::SiDosAttributes() const { return U32(0x18 + 0x20); }

// Checks a header against the bytes left in the record. The declared length must fit, and a
// resident value must end inside that length. A non-resident attribute needs its 0x40-byte header
// and a pairs offset within the length. Only $DATA run lists are also decoded, by
// ValidateMappingPairs.
bool ValidateAttribute(std::span<const uint8_t> remaining) {
  if (remaining.size() <= 15) return false;
  bytes::LeReader r(remaining);
  const uint32_t type = r.U32(0x00);
  const uint32_t length = r.U32(0x04);
  if (length > remaining.size()) return false;
  if (r.U8(0x08) == 0) {
    // The resident header is 0x18 bytes; its fields must lie inside the attribute.
    if (length < 0x18) return false;
    // For example, value offset 0x18 and value length 0x48 need 0x60 bytes. The sum is 64-bit, so
    // a huge length cannot wrap.
    const uint64_t need = static_cast<uint64_t>(r.U16(0x14)) + r.U32(0x10);
    return length >= need;
  }
  // The non-resident header is 0x40 bytes.
  if (length < 0x40) return false;
  const uint16_t pairsOffset = r.U16(0x20);
  if (length < pairsOffset) return false;
  if (type == AT_DATA) return ValidateMappingPairs(remaining.subspan(pairsOffset, length - pairsOffset));
  return true;
}

// A name is refused when any character before the first zero unit is one that IsForbiddenNameChar
// lists.
bool ValidateFileNameAttribute(std::span<const uint8_t> remaining) {
  if (!ValidateAttribute(remaining)) return false;
  if (bytes::Le32(remaining, 0) != AT_FILE_NAME) return false;
  CNTFSAttribute a(remaining, 0);
  const std::span<const uint8_t> attr = a.Bytes();
  const size_t count = a.FnNameLength();
  for (size_t i = 0; i < count; ++i) {
    const char16_t c = static_cast<char16_t>(bytes::Le16(attr, 0x18 + 0x42 + 2 * i));
    if (c == 0) break;
    if (IsForbiddenNameChar(c)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// FILE records

bool IsFileRecordHeader(std::span<const uint8_t> record) {
  // A cheap header test with no fixup check. It allows at most 16 array entries, no more protected
  // sectors than the span holds, and an array offset from 42 to 256; a 1024-byte span allows a
  // count of up to 3.
  if (record.size() < kSector) return false;
  if (!MagicIs(record, "FILE")) return false;
  const int count = UsaCount(record);
  if (count > 16) return false;
  if (count - 1 > static_cast<int>(record.size() / kSector)) return false;
  const uint16_t usa = UsaOffset(record);
  return usa >= 42 && usa <= 256;
}

bool CheckFixups(std::span<const uint8_t> record) { return CheckFixupsAt(record); }
void ApplyFixups(std::span<uint8_t> record) { ApplyFixupsAt(record); }
void UndoFixups(std::span<uint8_t> record) { UndoFixupsAt(record); }

// Works in place: fixups are applied only if they check out, the chain is validated, then they are
// undone, so the buffer ends as it began. A record whose fixups fail is still validated on its raw
// bytes.
bool ValidateFileRecord(std::span<uint8_t> record) {
  if (!IsFileRecordHeader(record)) return false;
  const bool applied = CheckFixupsAt(record);
  if (applied) ApplyFixupsAt(record);
  const bool ok = ValidateAttributeChain(record);
  if (applied) UndoFixupsAt(record);
  return ok;
}

// Validates a copy so a read-only span can be checked; input longer than kMaxRecordWindow is
// judged by its first part only.
bool ValidateFileRecordCopy(std::span<const uint8_t> record) {
  if (!IsFileRecordHeader(record)) return false;
  std::array<uint8_t, kMaxRecordWindow> copy;
  const size_t n = std::min(record.size(), copy.size());
  std::memcpy(copy.data(), record.data(), n);
  return ValidateFileRecord(std::span<uint8_t>(copy.data(), n));
}

// `instance` counts only attributes of the requested type, so instance 1 is the second one of that
// type whatever lies between. The result is empty when fewer exist.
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

bool RecordInUse(std::span<const uint8_t> r) { return (bytes::Le16(r, 0x16) & RECORD_IN_USE) != 0; }
bool RecordIsDirectory(std::span<const uint8_t> r) { return (bytes::Le16(r, 0x16) & RECORD_DIRECTORY) != 0; }
// Masked with kRecordNumberMask; a nonzero result marks an extension record.
uint64_t RecordBaseReference(std::span<const uint8_t> r) { return bytes::Le64(r, 0x20) & kRecordNumberMask; }
bool RecordIsExtension(std::span<const uint8_t> r) { return RecordBaseReference(r) != 0; }
uint16_t RecordFirstAttributeOffset(std::span<const uint8_t> r) { return bytes::Le16(r, 0x14); }
uint32_t RecordBytesInUse(std::span<const uint8_t> r) { return bytes::Le32(r, 0x18); }
uint32_t RecordBytesAllocated(std::span<const uint8_t> r) { return bytes::Le32(r, 0x1C); }
uint64_t RecordLogSequenceNumber(std::span<const uint8_t> r) { return bytes::Le64(r, 0x08); }

// Returns the 32 bits at 0x2C only when the array offset is at least 48 and the 16 bits at 0x2A
// are zero; -1 otherwise.
int64_t RecordOwnNumber(std::span<const uint8_t> r) {
  if (UsaOffset(r) >= 48 && bytes::Le16(r, 0x2A) == 0 && r.size() >= 0x30) return bytes::Le32(r, 0x2C);
  return -1;
}

// Validates in place before reading attributes. The OfValidRecord variants below skip this and
// rely on the caller having validated the record.
bool IsMetafile(std::span<uint8_t> record, std::u16string_view name) {
  if (!ValidateFileRecord(record)) return false;
  return HiddenAndSystem(record) && FirstNameEquals(record, name);
}

int MetafileNumber(std::span<uint8_t> record) {
  if (!ValidateFileRecord(record)) return -1;
  return MetafileNumberOfValid(record);
}

// Needs both a name found in kMetafiles and the hidden and system bits.
bool IsSystemMetafile(std::span<uint8_t> record) {
  if (MetafileNumber(record) == -1) return false;
  return HiddenAndSystem(record);
}

int MetafileNumberOfValidRecord(std::span<const uint8_t> record) { return MetafileNumberOfValid(record); }

bool IsSystemMetafileOfValidRecord(std::span<const uint8_t> record) {
  return MetafileNumberOfValid(record) != -1 && HiddenAndSystem(record);
}

bool IsMetafileOfValidRecord(std::span<const uint8_t> record, std::u16string_view name) {
  return HiddenAndSystem(record) && FirstNameEquals(record, name);
}

std::span<const MetafileEntry> MetafileTable() { return kMetafiles; }

// An invalid buffer leaves record_ empty. With `copy` set, fixups are applied to copy_ and the
// caller's bytes stay untouched; otherwise they are applied to the caller's buffer until
// destruction.
CNTFSFileRecord::CNTFSFileRecord(std::span<uint8_t> buffer, bool copy) {
  if (!ValidateFileRecord(buffer)) return;
  if (copy) {
    copy_.assign(buffer.begin(), buffer.end());
    record_ = copy_;
  } else {
    record_ = buffer;
  }
  if (CheckFixupsAt(record_)) {
    ApplyFixupsAt(record_);
    applied_ = true;
  }
}

CNTFSFileRecord::~CNTFSFileRecord() {
  // Undoes only what the constructor applied, restoring the on-disk form of the borrowed or copied
  // buffer.
  if (applied_) UndoFixupsAt(record_);
}

// ---------------------------------------------------------------------------
// Folders

int64_t IndexRootSelfReference(std::span<const uint8_t> record) {
  // Returns the parent reference, masked to the record number, that all resident $INDEX_ROOT
  // entries share. It gives -1 for a missing, non-resident or empty root, for entries that
  // disagree, or when only the end entry is present. A zero length, an end flag, or a bad name or
  // size stops the walk with the value found so far.
  auto root = FindAttribute(record, AT_INDEX_ROOT, 0);
  if (!root || !root->IsResident()) return -1;
  std::span<const uint8_t> value = root->Value();
  if (value.empty()) return -1;
  // The index node header follows the 16-byte root header.
  const uint64_t firstEntry = bytes::Le32(value, 0x10);
  const uint64_t totalSize = bytes::Le32(value, 0x14);
  // The value must hold the 16-byte root header plus the node's total size.
  if (value.size() < totalSize + 16 || totalSize < 16) return -1;
  std::span<const uint8_t> node = value.subspan(0x10);
  int64_t first = -1;
  uint64_t pos = firstEntry;
  // Every entry is at least 16 bytes, so the walk is bounded by the value size.
  while (pos < totalSize - 16) {
    const uint16_t length = bytes::Le16(node, pos + 0x08);
    const uint16_t flags = bytes::Le16(node, pos + 0x0C);
    if (length == 0 || flags == 0x0002) break;
    if (flags != 0x0001) {
      const uint8_t nameLength = bytes::Le16(node, pos + 0x50) & 0xFF;
      const uint64_t allocated = bytes::Le64(node, pos + 0x38);
      const uint64_t real = bytes::Le64(node, pos + 0x40);
      if (nameLength == 0 || real > allocated) break;
    }
    // Offset 0x10 of each entry is taken as the parent reference; the first entry sets the value
    // that the others must repeat.
    const int64_t parent = static_cast<int64_t>(bytes::Le64(node, pos + 0x10) & kRecordNumberMask);
    if (first == -1) {
      first = parent;
    } else if (parent != first) {
      return -1;
    }
    pos += length;
  }
  return first;
}

// Checks sizes, array count and offset, and the fixups. It then applies the fixups to walk the
// entries and undoes them, so the buffer leaves as it came in. The walk stops at an end flag or a
// zero length, and fails on an entry whose real size exceeds its allocated size or whose parent
// differs from the first entry's.
bool IsIndexRecord(std::span<uint8_t> b) {
  if (b.size() < 0x28 || !MagicIs(b, "INDX")) return false;
  const uint32_t firstEntry = bytes::Le32(b, 0x18);
  const uint32_t totalSize = bytes::Le32(b, 0x1C);
  const uint32_t allocated = bytes::Le32(b, 0x20);
  if (b.size() < allocated || allocated < totalSize) return false;
  const int count = UsaCount(b);
  if (count > 16) return false;
  if (count - 1 > static_cast<int>(b.size() / kSector)) return false;
  // For example, allocated 0xFE8 with first entry 0x40 gives 0x1028 >> 9 = 8, so the count must be
  // 9.
  const uint16_t expected = static_cast<uint16_t>((static_cast<uint64_t>(allocated) + firstEntry) >> 9);
  if (count != expected + 1) return false;
  const uint16_t usa = UsaOffset(b);
  if (usa < 40 || usa > 256) return false;
  if (!CheckFixupsAt(b)) return false;
  ApplyFixupsAt(b);

  bool ok = true;
  const uint64_t start = 0x18 + static_cast<uint64_t>(firstEntry);
  const uint64_t end = start + totalSize;
  // Compared as the full 64 bits, unlike the masked comparison in IndexRootSelfReference.
  const uint64_t parent = bytes::Le64(b, start + 0x10);
  uint64_t pos = start;
  while (pos < end && pos < b.size()) {
    const uint16_t length = bytes::Le16(b, pos + 0x08);
    const uint16_t flags = bytes::Le16(b, pos + 0x0C);
    if ((flags & 0x0002) != 0 || length == 0) break;
    if (flags != 0x0001) {
      const uint64_t allocatedSize = bytes::Le64(b, pos + 0x38);
      const uint64_t realSize = bytes::Le64(b, pos + 0x40);
      if (realSize > allocatedSize || bytes::Le64(b, pos + 0x10) != parent) {
        ok = false;
        break;
      }
    }
    pos += length;
  }
  UndoFixupsAt(b);
  return ok;
}

uint64_t IndexRecordVcn(std::span<const uint8_t> b) { return bytes::Le64(b, 0x10); }
uint64_t IndexRecordLogSequenceNumber(std::span<const uint8_t> b) { return bytes::Le64(b, 0x08); }
uint64_t IndexRecordParentReference(std::span<const uint8_t> b) {
  // The same field IsIndexRecord compares: the first entry's offset counted from 0x18, plus 0x10.
  return bytes::Le64(b, 0x18 + static_cast<uint64_t>(bytes::Le32(b, 0x18)) + 0x10);
}

// ---------------------------------------------------------------------------
// Transaction log

bool IsLogRestartPage(std::span<const uint8_t> b, size_t available) {
  // Needs kLogPageSize bytes both in the span and as `available`, the UTF-16 "NTFS" at 0x90, and
  // the first eight sector tails equal to the number at 0x1E. The array offset is never read.
  if (available < kLogPageSize || b.size() < kLogPageSize) return false;
  if (!MagicIs(b, "RSTR")) return false;
  static const uint8_t kNtfs[8] = {'N', 0, 'T', 0, 'F', 0, 'S', 0};
  if (std::memcmp(b.data() + 0x90, kNtfs, 8) != 0) return false;
  const uint16_t usn = bytes::Le16(b, 0x1E);
  for (size_t i = 0; i < 8; ++i)
    if (bytes::Le16(b, i * kSector + kSector - 2) != usn) return false;
  return true;
}

bool IsLogRecordPage(std::span<const uint8_t> b) {
  if (b.size() < kLogPageSize || !MagicIs(b, "RCRD")) return false;
  // Exactly 9 array entries at offset 40 means eight protected sectors, and every one of their
  // tails must equal the number stored at 40.
  if (UsaCount(b) != 9 || UsaOffset(b) != 40) return false;
  const uint16_t usn = bytes::Le16(b, 40);
  for (size_t i = 0; i < 8; ++i)
    if (bytes::Le16(b, i * kSector + kSector - 2) != usn) return false;
  return true;
}

// Rounds size / clusters / 512 up to the next power of two, up to 128. It returns 0 when clusters
// is zero or the result falls outside 1 to 128. For example, 104857600 bytes over 25600 clusters
// is exactly 8, giving 8, while 24000 clusters gives 8.53, rounded to 9 and then to 16.
uint8_t SectorsPerClusterFromSizes(uint64_t size, uint64_t clusters) {
  if (clusters == 0) return 0;
  const long double exact = static_cast<long double>(size) / static_cast<long double>(clusters) / 512.0L;
  const long double n = std::ceil(exact);
  if (n <= 0 || n > 128) return 0;
  const int v = static_cast<int>(n);
  if (v == 1) return 1;
  if (v == 2) return 2;
  if (v <= 4) return 4;
  if (v <= 8) return 8;
  if (v <= 16) return 16;
  if (v <= 32) return 32;
  if (v <= 64) return 64;
  return 128;
}

}  // namespace ntfs
