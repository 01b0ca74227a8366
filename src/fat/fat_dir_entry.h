// FAT directory entries: validity, names, and what they say about a sector.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "fat/fat_properties.h"
#include "model/scan_options.h"
#include "storage/storage_dev.h"

namespace fat {

inline constexpr size_t kDirEntrySize = 32;
inline constexpr uint8_t FAT_ATTR_LONG_NAME = 0x0F;
inline constexpr uint8_t FAT_ATTR_VOLUME_LABEL = 0x08;
inline constexpr uint8_t FAT_ATTR_DIRECTORY = 0x10;
inline constexpr uint8_t FAT_ATTR_RESERVED = 0x40;
inline constexpr uint8_t kDeletedMark = 0xE5;

// A reader of one 32-byte entry inside the caller's buffer. A view of fewer
// than 32 bytes reads as zeros (an end-of-directory entry).
class CFATDirEntry {
 public:
  explicit CFATDirEntry(std::span<const uint8_t> bytes);

  uint8_t FirstByte() const { return raw_[0]; }
  uint8_t Attributes() const { return raw_[11]; }
  bool IsLongName() const { return raw_[11] == FAT_ATTR_LONG_NAME; }
  bool IsVolumeLabel() const { return raw_[11] == FAT_ATTR_VOLUME_LABEL; }
  bool IsDirectory() const { return (raw_[11] & FAT_ATTR_DIRECTORY) != 0; }
  bool IsDeleted() const { return raw_[0] == kDeletedMark; }
  bool IsEnd() const { return raw_[0] == 0; }
  bool IsDotEntry() const;
  bool IsDotDotEntry() const;
  bool IsAllZero() const;

  uint32_t GetFirstCluster() const;
  uint32_t GetSize() const;
  uint16_t CreationTime() const;
  uint16_t CreationDate() const;
  uint16_t AccessDate() const;
  uint16_t WriteTime() const;
  uint16_t WriteDate() const;

  // The 13 characters of a long-name entry, up to a zero character; the
  // first form fills `out` and answers how many it holds.
  static constexpr size_t kLongNamePieceChars = 13;
  size_t LongNamePiece(std::span<char16_t, kLongNamePieceChars> out) const;
  std::u16string LongNamePiece() const;
  // The 8.3 name: "NAME.EXT" (file style, the base name and the extension
  // in lower case where byte 12 says so) or the 11 characters run together
  // (label style); a deleted entry's first character shows as '#'.
  std::u16string FormatShortName(bool label_style) const;
  // Strict mode adds the size/cluster agreement test; date and time tests
  // follow `options` (a scan's own; the defaults elsewhere).
  bool IsEntryValid(bool strict, const ScanOptions& options = {}) const;

 private:
  uint8_t raw_[kDirEntrySize] = {};
};

// Builds the record of an entry run: zero or more long-name entries and the
// short entry that ends the run. Null when the run has no short entry. The
// first and parent clusters are left for the caller.
std::unique_ptr<CFATFileProperties> MakeEntryProperties(std::span<const uint8_t> run);

// Which of two records for the same folder cluster is kept: negative when the
// new one should replace the kept one.
int CompareEntries(const CFATFileProperties& kept, const CFATFileProperties& candidate);

enum class DirSectorKind : uint8_t {
  kNone,         // no directory data
  kDirectory,    // directory entries
  kFolderStart,  // a folder's first sector: its "." and ".." entries
};

struct DirSectorInfo {
  DirSectorKind kind = DirSectorKind::kNone;
  uint32_t entries = 0;
  uint32_t dotCluster = 0;     // kFolderStart only
  uint32_t dotDotCluster = 0;  // kFolderStart only
};

// Does a raw sector hold directory entries? True when the kind is not kNone.
// Its entries are checked as IsEntryValid does with `options`.
bool ClassifyDirSector(std::span<const uint8_t> sector, DirSectorInfo* out, const ScanOptions& options = {});

// The volume label from the root directory of the FAT volume at sector 0 of
// `device`. False when the sector cannot be read, is no FAT boot sector, or
// no label entry is found.
bool ReadFatVolumeLabel(IStorageDev& device, std::u16string* label);

}  // namespace fat
