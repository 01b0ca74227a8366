/*
 * Maps each FileSystemType to its display name; FS_UNKNOWN and any value outside the enum fall
 * through to "UNKNOWN".
 */
#include "common/file_system_type.h"

const char* FileSystemTypeName(FileSystemType type) {
  switch (type) {
    case FS_FAT12: return "FAT12";
    case FS_FAT16: return "FAT16";
    case FS_FAT32: return "FAT32";
    case FS_NTFS: return "NTFS";
    case FS_RAW: return "RAW";
    case FS_EXFAT: return "exFAT";
    case FS_BITLOCKER: return "BITLOCKER";
    case FS_UNKNOWN: break;
  }
  return "UNKNOWN";
}
