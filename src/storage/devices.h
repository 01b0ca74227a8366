// Volumes, windows onto a device, and partitions.
#pragma once

#include <memory>
#include <string>

#include "platform/raw_device.h"
#include "storage/storage_dev.h"

// A volume opened through the operating system: a floppy drive by letter, or
// any block device or image by path.
class CVolumeDevice : public IStorageDev {
 public:
  explicit CVolumeDevice(char letter);
  explicit CVolumeDevice(const std::string& path);
  ~CVolumeDevice() override;

  bool ReadSectors(void* buffer, uint64_t start, uint64_t count) override;
  uint64_t GetSectorCount() override;
  int GetDeviceType() override { return DEVICE_VOLUME; }
  virtual bool Open(const std::string& path);
  virtual bool Close();

  bool IsOpen() const { return raw_ != nullptr; }
  int GetMediaType();
  void SetSectorCount(uint64_t n) { fixedSectorCount_ = n; }
  char GetLetter() const { return letter_; }

 private:
  uint64_t fixedSectorCount_ = 0;
  std::unique_ptr<platform::RawDevice> raw_;
  char letter_ = 0;
};

// A window onto another device, starting at a fixed sector.
class CVolumeDev : public IStorageDev {
 public:
  CVolumeDev(IStorageDev* parent, uint64_t start_sector) : parent_(parent), start_(start_sector) {}
  bool ReadSectors(void* buffer, uint64_t start, uint64_t count) override;
  uint64_t GetSectorCount() override;
  int GetDeviceType() override { return DEVICE_VOLUME; }

 private:
  IStorageDev* parent_;  // not owned
  uint64_t start_;
};

// A partition of a disk; reads outside it are refused.
class CPartitionDevice : public IStorageDev {
 public:
  CPartitionDevice(IStorageDev* parent, uint64_t start_sector, uint64_t sector_count)
      : parent_(parent), start_(start_sector), count_(sector_count) {}
  ~CPartitionDevice() override;

  bool ReadSectors(void* buffer, uint64_t start, uint64_t count) override;
  uint64_t GetSectorCount() override;
  int GetDeviceType() override { return DEVICE_PARTITION; }

  uint64_t GetStartSector() const { return start_; }
  IStorageDev* GetParent() const { return parent_; }
  // From now on the partition reads through `device` (the decrypted view of
  // an unlocked encrypted volume). Takes ownership.
  void SetRedirect(std::unique_ptr<IStorageDev> device) { redirect_ = std::move(device); }
  IStorageDev* GetRedirect() const { return redirect_.get(); }

 private:
  IStorageDev* parent_;  // not owned
  uint64_t start_;
  uint64_t count_;
  std::unique_ptr<IStorageDev> redirect_;
};
