// A device held in memory, for tests and fuzzing: any byte image can be
// scanned without files, and chosen sectors can be made to fail.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "storage/storage_dev.h"

class CMemoryDev : public IStorageDev {
 public:
  // The image is cut to whole sectors.
  explicit CMemoryDev(std::vector<uint8_t> image, int device_type = DEVICE_DISK);
  // A zero-filled device of `sectors` sectors.
  explicit CMemoryDev(uint64_t sectors, int device_type = DEVICE_DISK);

  // Reads of a request that touches a failing sector fail (nothing is
  // copied), as a disk with a bad sector does.
  bool ReadSectors(void* buffer, uint64_t start, uint64_t count) override;
  uint64_t GetSectorCount() override { return data_.size() / kSectorSize; }
  int GetDeviceType() override { return type_; }

  void FailSector(uint64_t sector);
  void FailRange(uint64_t first, uint64_t count);
  std::vector<uint8_t>& Data() { return data_; }
  uint8_t* SectorData(uint64_t sector) { return data_.data() + sector * kSectorSize; }

  // Read statistics, for tests that check what went to the device.
  uint64_t ReadCalls() const { return reads_.load(); }
  uint64_t SectorsRead() const { return sectorsRead_.load(); }
  void ResetCounters() { reads_ = 0; sectorsRead_ = 0; }

 private:
  std::vector<uint8_t> data_;
  int type_;
  std::mutex lock_;
  std::set<uint64_t> failing_;
  std::atomic<uint64_t> reads_{0}, sectorsRead_{0};
};
