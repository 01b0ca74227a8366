// The metafiles at the head of the MFT ($MFT, $MFTMirr, $LogFile, $Volume,
// ..., the root folder "."): their names and numbers, the tests that tell a
// metafile's record from a user file's, and the label $Volume keeps.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ntfs/ntfs_boot_sector.h"
#include "ntfs/ntfs_runs.h"
#include "storage/storage_dev.h"

namespace ntfs {

inline constexpr uint64_t kRootFolderRecord = 5;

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

// A fragmented $MFT can outgrow its record: the record then gets an
// $ATTRIBUTE_LIST and its $FILE_NAME may move into an extension record, so
// the name tests above fail on the base record alone. True for a valid base
// record with the hidden and system bits, an $ATTRIBUTE_LIST and no
// $FILE_NAME of its own: the name is then to be looked for in its record set.
bool NameMayBeInExtension(std::span<const uint8_t> record);
// The tests above over a record set (base and extension records), for the
// records NameMayBeInExtension holds for.
int MetafileNumberOfSet(CNTFSRecordSet& set);
bool IsMetafileOfSet(CNTFSRecordSet& set, std::u16string_view name);

// The metafile table.
struct MetafileEntry {
  const char16_t* name;
  int number;
};
std::span<const MetafileEntry> MetafileTable();

// Reads the label from the $Volume record (record 3) of the volume whose boot
// sector lies at `partitionStart`. False when the record cannot be read, is
// not $Volume, has no $VOLUME_NAME or the name does not end inside the first
// 1024 bytes of the record.
bool ReadVolumeLabel(IStorageDev& device, uint64_t partitionStart, const CNTFSBootSector& boot, std::u16string& label);

// The label from a $Volume record already in memory (same rules).
bool VolumeLabelFromRecord(std::span<uint8_t> record, std::u16string& label);

}  // namespace ntfs
