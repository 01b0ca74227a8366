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

class IStorageDev {
 public:
  // Reads `count` sectors at `start` into `buffer`, which holds count * 512
  // bytes. False when any part of the request could not be read.
  virtual bool ReadSectors(void* buffer, uint64_t start, uint64_t count) = 0;
  virtual uint64_t GetSectorCount() = 0;
  virtual int GetDeviceType() = 0;
  virtual ~IStorageDev() = default;
};
