// Physical disks (and disk images standing in for them).
#pragma once

#include <memory>
#include <string>

#include "platform/raw_device.h"
#include "storage/storage_dev.h"

// What the system knows of a physical disk besides its size.
struct DiskIdentity {
  uint32_t busType = 0;
  std::string vendor, product, revision, serial, busName;
};

// Bus name of a storage bus code ("USB Device" for 7); empty for unknown codes.
const char* BusNameOf(uint32_t bus_type);

// Cleans an identity text: cut at the first run of two or more spaces, then
// drop leading spaces. "  WDC  WD10   " -> "WDC".
std::string CleanIdentityText(const std::string& raw);

class CDiskDev : public IStorageDev {
 public:
  // The disk with that number in the disk list (from 0); a number beyond
  // the list, or a disk that cannot be opened, gives a device that is not open.
  explicit CDiskDev(int drive_number);
  // A disk read through a given path (block device or image file).
  CDiskDev(const std::string& path, int drive_number);
  // A disk over an already opened platform device (tests inject fakes here).
  CDiskDev(std::unique_ptr<platform::RawDevice> raw, int drive_number);
  ~CDiskDev() override;

  bool ReadSectors(void* buffer, uint64_t start, uint64_t count) override;
  uint64_t GetSectorCount() override;
  int GetDeviceType() override { return DEVICE_DISK; }
  virtual uint32_t GetBusType() { return busType_; }

  bool IsOpen() const { return raw_ != nullptr; }
  bool GetGeometry(platform::DiskGeometry* geometry);
  // The logical sector size the device answers, which its partition table
  // is written in; 512 for an image file (it cannot tell) and when unknown.
  // Reads still address 512-byte sectors whatever this says.
  uint32_t GetLogicalSectorSize();
  int GetDiskIndex() const { return driveNumber_ >= 0 ? driveNumber_ : -1; }
  bool QueryIdentity(DiskIdentity* identity);
  // What the last successful QueryIdentity found (empty before).
  const DiskIdentity& GetIdentity() const { return identity_; }
  // The path it was opened from; empty when not open.
  std::string GetPath() const;
  // The platform's error number of a failed open (0 when it opened).
  int GetOpenError() const { return openError_; }

 private:
  std::unique_ptr<platform::RawDevice> raw_;
  uint32_t busType_ = 0;
  int driveNumber_;
  uint64_t sectorCount_ = 0;
  int openError_ = 0;
  DiskIdentity identity_;
};
