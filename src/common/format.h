// Display helpers shared by the front ends and the log.
#pragma once

#include <cstdint>
#include <string>

// File-system type codes of listed volumes and found partitions.
enum FileSystemType : uint32_t {
  FS_FAT12 = 0,
  FS_FAT16 = 1,
  FS_FAT32 = 2,
  FS_NTFS = 3,
  FS_RAW = 6,
  FS_UNKNOWN = 7,
  FS_EXFAT = 8,
  FS_BITLOCKER = 9,
};

// "FAT12", "FAT16", "FAT32", "NTFS", "RAW", "exFAT", "BITLOCKER"; "UNKNOWN" otherwise.
const char* FileSystemTypeName(uint32_t code);

// A byte count as value and unit of 1024: 1536 -> "1.500 KB".
std::string FormatSizeText(uint64_t bytes);

// printf into a std::string (the result is never cut).
std::string StrPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
