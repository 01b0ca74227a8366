// The counters every scanner of one pass adds to, and the block size of a
// pass.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "storage/storage_dev.h"  // kScanBlockSectors, the block of a pass

// Sixteen counters shared by all scanners of one pass (a 128-byte record).
struct ScanProgress {
  // Counter indices.
  static constexpr int SPARE_0 = 0;  // written by no scanner
  static constexpr int FAT_BOOT_SECTORS = 1;
  static constexpr int FAT_FOLDER_START_SECTORS = 2;  // "." and ".." entries
  static constexpr int FAT_OTHER_DIR_SECTORS = 3;
  static constexpr int NTFS_BOOT_SECTORS = 4;
  static constexpr int NTFS_FILE_RECORDS = 5;
  static constexpr int SIGNATURE_HITS = 6;
  static constexpr int ENTRIES_FOUND = 7;  // everyone adds here
  // Per-block counters that no scanner writes: cleared with every block like
  // NTFS_BLOCK_RECORDS, free for a scanner that needs a value per block.
  static constexpr int BLOCK_SPARE_8 = 8;
  static constexpr int BLOCK_SPARE_9 = 9;
  static constexpr int SPARE_10 = 10;  // written by no scanner
  static constexpr int BLOCK_SPARE_11 = 11;
  static constexpr int NTFS_BOOT_COPIES = 12;
  static constexpr int NTFS_LAST_BLOCK_RECORDS = 13;  // set, not added
  static constexpr int BLOCK_SPARE_14 = 14;
  static constexpr int NTFS_BLOCK_RECORDS = 15;  // per block
  // Cleared by the driver before every block.
  static constexpr std::array<int, 5> kPerBlock = {BLOCK_SPARE_8, BLOCK_SPARE_9, BLOCK_SPARE_11, BLOCK_SPARE_14,
                                                   NTFS_BLOCK_RECORDS};

  std::array<uint64_t, 16> counters{};

  uint64_t& operator[](size_t i) { return counters[i]; }
  uint64_t operator[](size_t i) const { return counters[i]; }
  void ClearBlockCounters() {
    for (int i : kPerBlock) counters[static_cast<size_t>(i)] = 0;
  }
};
static_assert(sizeof(ScanProgress) == 128);
