// The file-system type of a listed volume, a found partition and a tree's
// file-system node. One code list for every module, from the partition
// listing up to the front ends; the numbers are the ones the volume list and
// the saved partition blocks use.
#pragma once

#include <cstdint>

enum FileSystemType : uint32_t {
  FS_FAT12 = 0,
  FS_FAT16 = 1,
  FS_FAT32 = 2,
  FS_NTFS = 3,
  FS_RAW = 6,  // the files found by signature
  FS_UNKNOWN = 7,
  FS_EXFAT = 8,
  FS_BITLOCKER = 9,
};

inline constexpr bool IsFatType(FileSystemType type) {
  return type == FS_FAT12 || type == FS_FAT16 || type == FS_FAT32;
}

// "FAT12", "FAT16", "FAT32", "NTFS", "RAW", "exFAT", "BITLOCKER"; "UNKNOWN" otherwise.
const char* FileSystemTypeName(FileSystemType type);
