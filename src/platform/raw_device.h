// Read-only access to a disk, a partition or an image file.
//
// This is the only way the program touches a device it scans. Handles are
// opened read-only; there is deliberately no write operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Media type codes as the disk listing uses them.
inline constexpr int kMediaUnknown = 0;
inline constexpr int kMediaFloppy = 2;  // 3.5" 1.44 MB
inline constexpr int kMediaRemovable = 11;
inline constexpr int kMediaFixed = 12;

struct DiskGeometry {
  uint64_t cylinders = 0;
  int media_type = kMediaUnknown;
  uint32_t tracks_per_cylinder = 0;
  uint32_t sectors_per_track = 0;
  uint32_t bytes_per_sector = 0;
};

// What the system knows of a disk's hardware. Bus codes: 1 SCSI, 3 ATA,
// 7 USB, 0 anything else.
struct StorageDescriptor {
  uint32_t bus_type = 0;
  std::string vendor, product, revision, serial;
};

class RawDevice {
 public:
  virtual ~RawDevice() = default;

  // Reads up to `length` bytes at `offset`; `transferred` gets what was read.
  // False on an I/O error (transferred then tells how far it got).
  virtual bool ReadAt(uint64_t offset, void* buffer, size_t length, size_t* transferred) = 0;
  // Size in bytes; false when the device cannot tell.
  virtual bool GetLength(uint64_t* bytes) = 0;
  virtual bool GetGeometry(DiskGeometry* geometry) = 0;
  // SCSI READ CAPACITY (10) sent to the given target; gives the last logical
  // block address. False when the device does not answer (image files never do).
  virtual bool ReadCapacity10(int target, uint32_t* last_lba) = 0;
  // Vendor, product, revision, serial and bus; false when nothing is known.
  virtual bool QueryDescriptor(StorageDescriptor* out) = 0;
  // The path it was opened with.
  virtual const std::string& Path() const = 0;
};

// What OpenRawDevice gives in `error` for a path it refuses because it names
// neither a regular file nor a block device. These are negative, so that
// they never meet an error number of the system; ErrorText words them.
enum RawDeviceRefusal : int {
  kRefusedFolder = -1,
  kRefusedCharacterDevice = -2,  // /dev/zero, a terminal
  kRefusedPipe = -3,             // a FIFO or named pipe
  kRefusedOther = -4,            // a socket, or anything else that holds no sectors
};

// Words for a refusal; null for any other number.
inline const char* RefusalText(int error) {
  switch (error) {
    case kRefusedFolder:
      return "it is a folder; name a disk, a partition or an image file";
    case kRefusedCharacterDevice:
      return "it is a character device, not a disk, a partition or an image file";
    case kRefusedPipe:
      return "it is a pipe (FIFO), not a disk, a partition or an image file";
    case kRefusedOther:
      return "it is neither a disk, a partition nor an image file";
    default:
      return nullptr;
  }
}

// Opens a block device or a regular file read-only. Anything else is
// refused before it is opened, and the open itself never waits (a FIFO with
// no writer would hold it for ever). Null when it cannot be opened (missing,
// no permission, refused); `error` gets the platform's error number or a
// RawDeviceRefusal.
std::unique_ptr<RawDevice> OpenRawDevice(const std::string& path, int* error = nullptr);

// The platform's description of an error number, or of a RawDeviceRefusal.
std::string ErrorText(int error);

}  // namespace platform
