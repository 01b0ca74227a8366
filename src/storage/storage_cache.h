// Read-ahead ring for a scan pass.
//
// A reader thread fills up to 20 buffers of 3 MiB in order while the scan
// works on the block before; reads that the ring covers are answered from
// memory, everything else goes to the device under the device lock.
//
// The reader refills a recently freed buffer rather than the one freed
// longest ago: when the scan keeps up with the device, only a few buffers
// circulate and stay in the processor's cache, which roughly halves the cost
// per byte. The buffer freed last is spared, so the block just scanned can
// still be read back from memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/large_buffer.h"
#include "storage/storage_dev.h"

// A buffer holds one scan block (kScanBlockSectors, 3 MiB).
inline constexpr int RING_BUFFERS = 20;
inline constexpr uint64_t BATCH_SECTORS = 1024;  // one device read, 512 KiB

// An event that wakes one waiter and resets itself.
class AutoResetEvent {
 public:
  void Set();
  // False on time-out.
  bool Wait(int timeout_ms);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

class StorageDevieBufferAsyn {
 public:
  struct Buffer {
    uint8_t* data = nullptr;  // one block's room inside the ring's memory
    uint64_t first = 0;
    uint64_t valid = 0;  // 0 while being filled or when the block was unreadable
    int pins = 0;        // copies in progress out of this slot
  };

  explicit StorageDevieBufferAsyn(IStorageDev* device);
  virtual ~StorageDevieBufferAsyn();

  // Reader side.
  void ReaderLoop();
  bool ReadBlock(uint8_t* out, uint64_t start, uint64_t count, uint64_t* read);
  // Consumer side.
  bool ReadSectors(void* buffer, uint64_t start, uint64_t count);
  // The bytes of the oldest block not yet consumed when it is exactly
  // [start, start + count) and was read whole; null otherwise. They stay put
  // until that block is consumed: the reader only refills freed slots.
  const uint8_t* HeldBlock(uint64_t start, uint64_t count);
  void ConsumeBlock();
  int ReadyCount() const { return ready_.load(); }
  // Waits until a block is ready; false on time-out or when the reader ended
  // without one.
  bool WaitForBlock(int timeout_ms);
  void Stop();

 private:
  uint64_t CopyFromBuffer(const Buffer& slot, uint8_t* out, uint64_t start, uint64_t count) const;

  AutoResetEvent blockReady_;
  AutoResetEvent spaceFree_;
  // Guards the slots' first/valid/pins fields. A copy pins its slot and runs
  // outside the lock; the reader waits for the pins to go before refilling,
  // so a slot is never copied from while it is being overwritten.
  std::mutex slotLock_;
  std::condition_variable unpinned_;
  // Serialises every read of the wrapped device.
  std::mutex deviceLock_;
  // One allocation for all slots, in large pages where the system has them;
  // plain memory otherwise.
  platform::LargeBuffer memory_;
  std::unique_ptr<uint8_t[]> plainMemory_;
  Buffer buffers_[RING_BUFFERS];
  std::atomic<int> stop_{0};
  std::atomic<int> ready_{0};
  std::atomic<bool> readerDone_{false};
  uint64_t sectorCount_;
  IStorageDev* device_;
  // Slots holding blocks not yet consumed, oldest first; and slots free for
  // the reader, in the order they were freed. Guarded by slotLock_.
  std::deque<int> filled_;
  std::deque<int> free_;
};

class StorageDevCache : public IStorageDev {
 public:
  // Starts reading ahead from sector 0 at once. The device is not owned.
  explicit StorageDevCache(IStorageDev* device);
  ~StorageDevCache() override;

  bool ReadSectors(void* buffer, uint64_t start, uint64_t count) override;
  uint64_t GetSectorCount() override;
  int GetDeviceType() override { return DEVICE_CACHE; }

  void ConsumeBlock() { ring_.ConsumeBlock(); }
  // The block the scan waited for, read-only and without a copy (see
  // StorageDevieBufferAsyn::HeldBlock); null when it is not held whole.
  const uint8_t* HeldBlock(uint64_t start, uint64_t count) { return ring_.HeldBlock(start, count); }
  int ReadyCount() const { return ring_.ReadyCount(); }
  bool WaitForBlock(int timeout_ms) { return ring_.WaitForBlock(timeout_ms); }

 private:
  StorageDevieBufferAsyn ring_;
  IStorageDev* device_;
  std::thread reader_;
};
