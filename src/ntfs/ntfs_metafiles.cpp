/*
 * Recognises the MFT records of the NTFS metafiles and reads the volume label. A record counts as
 * a metafile when its first $FILE_NAME equals a name in kMetafiles; the system tests also need
 * both the hidden and system DOS bits in $STANDARD_INFORMATION. The set variants take the name
 * from anywhere in a base-plus-extension record set, for bases whose own name has moved out.
 * ReadVolumeLabel finds record 3 from the boot sector's geometry, reads it and passes the bytes to
 * VolumeLabelFromRecord, which runs the $Volume metafile test before reading $VOLUME_NAME.
 */
#include "ntfs/ntfs_metafiles.h"

#include <algorithm>
#include <vector>

#include "common/text.h"
#include "ntfs/ntfs_attribute.h"
#include "ntfs/ntfs_file_record.h"
#include "ntfs/ntfs_layout.h"

namespace ntfs {

namespace {

// Record number of $Volume; ReadVolumeLabel multiplies it by the record's sector count to get the
// record's sector offset from the MFT's first cluster.
constexpr uint64_t kVolumeRecord = 3;
// Record sizes the label reader accepts: 1024 bytes up to 16 sectors.
constexpr uint64_t kMaxRecordSectors = 16;
// A label is at most 128 characters; the attribute definition allows 256 bytes.
constexpr size_t kMaxLabelChars = 128;

// Searched linearly by NumberOfName. Only -1 means "not a metafile", so the negative number of the
// last entry still counts as a match in MetafileNumber and IsSystemMetafile.
constexpr MetafileEntry kMetafiles[] = {
    {u"$MFT", 0},    {u"$MFTMirr", 1}, {u"$LogFile", 2},  {u"$Volume", 3},   {u"$AttrDef", 4}, {u".", 5},
    {u"$Bitmap", 6}, {u"$Boot", 7},    {u"$BadClus", 8},  {u"$Secure", 9},   {u"$UpCase", 10}, {u"$Extend", 11},
    {u"$Quota", 32}, {u"$ObjId", 33},  {u"$Reparse", 34}, {u"$UsnJrnl", -2},
};

// Exact comparison; the first matching entry's number, else -1.
int NumberOfName(const std::u16string& name) {
  for (const auto& e : kMetafiles)
    if (name == e.name) return e.number;
  return -1;
}

// The name of the record's first $FILE_NAME compared with `name` exactly.
bool FirstNameEquals(std::span<const uint8_t> record, std::u16string_view name) {
  auto fn = FindAttribute(record, AT_FILE_NAME, 0);
  if (!fn) return false;
  if (fn->FnNameLength() != name.size()) return false;
  return fn->FnName() == name;
}

// Both bits must be set; a record without $STANDARD_INFORMATION, or one whose attribute is too
// short to hold the DOS attribute field, answers false.
bool HiddenAndSystem(std::span<const uint8_t> record) {
  auto si = FindAttribute(record, AT_STANDARD_INFORMATION, 0);
  if (!si) return false;
  const uint32_t need = DOS_HIDDEN | DOS_SYSTEM;
  // The DOS attributes lie at value +0x20; they must be inside the attribute.
  if (si->Bytes().size() < kFixedValueOffset + kOffSiDosAttributes + 4) return false;
  return (si->SiDosAttributes() & need) == need;
}

// Extension records never count, and a first $FILE_NAME whose decoded length differs from its
// length field gives -1, so a cut name cannot match a shorter table name.
int MetafileNumberOfValid(std::span<const uint8_t> record) {
  if (RecordIsExtension(record)) return -1;
  auto fn = FindAttribute(record, AT_FILE_NAME, 0);
  if (!fn) return -1;
  const std::u16string name = fn->FnName();
  if (name.size() != fn->FnNameLength()) return -1;
  return NumberOfName(name);
}

// The first $FILE_NAME of the set, base record first; empty when there is
// none or its length field disagrees with what the attribute holds.
std::u16string FirstNameOfSet(CNTFSRecordSet& set) {
  auto fn = set.FindAttributeAnywhere(AT_FILE_NAME, 0);
  if (!fn) return {};
  std::u16string name = fn->FnName();
  if (name.size() != fn->FnNameLength()) return {};
  return name;
}

}  // namespace

// Only the base record is examined; a base with any $FILE_NAME of its own answers false, even when
// further names sit in extension records.
bool NameMayBeInExtension(std::span<const uint8_t> record) {
  return !RecordIsExtension(record) && HiddenAndSystem(record) && !FindAttribute(record, AT_FILE_NAME, 0) &&
         FindAttribute(record, AT_ATTRIBUTE_LIST, 0).has_value();
}

// Empty from FirstNameOfSet (no name, or a length mismatch) gives -1, as does a base record
// flagged as an extension.
int MetafileNumberOfSet(CNTFSRecordSet& set) {
  if (!set.IsValid() || RecordIsExtension(set.Base())) return -1;
  const std::u16string name = FirstNameOfSet(set);
  return name.empty() ? -1 : NumberOfName(name);
}

// Unlike MetafileNumberOfSet, the extension flag is not checked, and the hidden and system bits
// are read from the base record only.
bool IsMetafileOfSet(CNTFSRecordSet& set, std::u16string_view name) {
  return set.IsValid() && HiddenAndSystem(set.Base()) && FirstNameOfSet(set) == name;
}

bool IsMetafile(std::span<uint8_t> record, std::u16string_view name) {
  if (!ValidateFileRecord(record)) return false;
  return HiddenAndSystem(record) && FirstNameEquals(record, name);
}

int MetafileNumber(std::span<uint8_t> record) {
  if (!ValidateFileRecord(record)) return -1;
  return MetafileNumberOfValid(record);
}

// MetafileNumber does the validation; the DOS bits are then tested on the same record.
bool IsSystemMetafile(std::span<uint8_t> record) {
  if (MetafileNumber(record) == -1) return false;
  return HiddenAndSystem(record);
}

// Skips ValidateFileRecord; the caller vouches for the record.
int MetafileNumberOfValidRecord(std::span<const uint8_t> record) { return MetafileNumberOfValid(record); }

bool IsSystemMetafileOfValidRecord(std::span<const uint8_t> record) {
  return MetafileNumberOfValid(record) != -1 && HiddenAndSystem(record);
}

bool IsMetafileOfValidRecord(std::span<const uint8_t> record, std::u16string_view name) {
  return HiddenAndSystem(record) && FirstNameEquals(record, name);
}

std::span<const MetafileEntry> MetafileTable() { return kMetafiles; }

// Only the first kRecordSize bytes are examined even when the record is larger. The $VOLUME_NAME
// value must end inside them and be wholly present; at most kMaxLabelChars UTF-16 units are kept,
// and an odd trailing byte is dropped.
bool VolumeLabelFromRecord(std::span<uint8_t> record, std::u16string& label) {
  if (record.size() < kRecordSize) return false;
  CNTFSFileRecord rec(record.first(kRecordSize), true);
  if (!rec.IsValid() || !IsMetafile(rec.Bytes(), u"$Volume")) return false;
  auto name = FindAttribute(rec.View(), AT_VOLUME_NAME, 0);
  if (!name || !name->IsResident()) return false;
  const size_t end = name->Offset() + name->ValueOffset() + static_cast<size_t>(name->ValueLength());
  if (end > kRecordSize) return false;
  std::span<const uint8_t> value = name->Value();
  if (value.size() != name->ValueLength()) return false;
  label = text::Utf16FromLE(value, std::min<size_t>(value.size() / 2, kMaxLabelChars));
  return true;
}

bool ReadVolumeLabel(IStorageDev& device, uint64_t partitionStart, const CNTFSBootSector& boot, std::u16string& label) {
  const uint32_t recordSize = boot.RecordSize();
  const uint64_t recordSectors = recordSize / kSector;
  // Record sizes under kRecordSize or over kMaxRecordSectors sectors are refused before any
  // arithmetic uses them.
  if (recordSectors == 0 || recordSectors > kMaxRecordSectors || recordSize < kRecordSize) return false;
  const uint64_t spc = boot.SectorsPerCluster();
  const uint64_t mft = boot.MftCluster();
  const uint64_t total = device.GetSectorCount();
  // Bounding mft by total/spc keeps mft*spc from overflowing.
  if (spc == 0 || mft > total / spc) return false;
  // Example: 8 sectors per cluster, MFT at cluster 4, two-sector records: partitionStart + 32 + 6.
  const uint64_t sector = partitionStart + mft * spc + kVolumeRecord * recordSectors;
  // Catches a sum that wrapped below partitionStart and a record that would run past the device's
  // last sector.
  if (sector < partitionStart || sector >= total || total - sector < recordSectors) return false;
  std::vector<uint8_t> buf(recordSectors * kSector);
  if (!device.ReadSectors(buf.data(), sector, recordSectors)) return false;
  return VolumeLabelFromRecord(buf, label);
}

}  // namespace ntfs
