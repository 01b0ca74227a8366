// The one interface through which every byte of a scanned device is read.
#pragma once

#include <cstdint>

inline constexpr uint32_t kSectorSize = 512;
// Sectors per block of a scan pass (3 MiB): what a scanner is handed at a
// time and what one slot of the read-ahead cache holds, so that each block
// is answered from one slot.
inline constexpr uint64_t kScanBlockSectors = 6144;

// Kind codes answered by GetDeviceType.
enum DeviceKind : int {
  DEVICE_DISK = 0,
  DEVICE_PARTITION = 1,
  DEVICE_VOLUME = 3,
  DEVICE_CACHE = 4,
  DEVICE_DYNAMIC_VOLUME = 5,
};

// Threads. A device may be read from two threads at once, and every
// implementation allows it:
//   - during a pass, the read-ahead cache's reader thread and the pass's
//     worker (for what the cache does not hold) both read the device beneath
//     the cache; the cache takes them in turns, so that device sees one call
//     at a time, but the cache itself is read by the worker only;
//   - while the file browser is open, the thumbnail loader's own thread reads
//     the volume it shows, beside whatever the user starts there (a preview,
//     a save, a deep scan).
// So ReadSectors keeps no state between calls that a second caller could
// disturb: disks, partitions and volume windows read at a position
// (pread, or an OVERLAPPED offset on Windows) through the caller's buffer,
// dynamic volumes take turns on their scratch buffers, and the memory
// device locks. GetSectorCount and GetDeviceType may be asked from any of
// those threads; the size is settled when the device is listed (a redirect
// or a fixed count is set before anything reads it) and does not change
// while it is read.
class IStorageDev {
 public:
  // Reads `count` sectors at `start` into `buffer`, which holds count * 512
  // bytes. False when any part of the request could not be read.
  virtual bool ReadSectors(void* buffer, uint64_t start, uint64_t count) = 0;
  virtual uint64_t GetSectorCount() = 0;
  virtual int GetDeviceType() = 0;
  virtual ~IStorageDev() = default;
};
