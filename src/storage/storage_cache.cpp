/*
 * Runs a read-ahead ring for a scan. StorageDevCache starts a reader thread that fills fixed slots
 * block by block in device order, moving each slot from free_ to filled_. The scan waits with
 * WaitForBlock, takes the oldest block through HeldBlock or ReadSectors, and hands it back with
 * ConsumeBlock, which wakes the reader through spaceFree_. ReadSectors copies from any overlapping
 * slot while it is pinned, and otherwise reads the device under deviceLock_. The cache's
 * destructor calls Stop and then joins the reader.
 */
#include "storage/storage_cache.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "diag/log.h"

void AutoResetEvent::Set() {
  {
    std::lock_guard<std::mutex> g(m_);
    signalled_ = true;
  }
  cv_.notify_one();
}

// A Set that comes before Wait is not lost, because signalled_ stays true until a wait succeeds.
// Clearing it only on success means one Set releases one waiter.
bool AutoResetEvent::Wait(int timeout_ms) {
  std::unique_lock<std::mutex> g(m_);
  if (!cv_.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return signalled_; })) return false;
  signalled_ = false;
  return true;
}

StorageDevieBufferAsyn::StorageDevieBufferAsyn(IStorageDev* device)
    : sectorCount_(device->GetSectorCount()), device_(device) {
  constexpr size_t kSlotBytes = kScanBlockSectors * kSectorSize;
  // All slots are cut from this one allocation. When the large allocation gives null, plain memory
  // of the same size is used instead.
  memory_ = platform::AllocateLargeBuffer(kSlotBytes * RING_BUFFERS);
  uint8_t* base = memory_.get();
  if (base == nullptr) {
    plainMemory_.reset(new uint8_t[kSlotBytes * RING_BUFFERS]);
    base = plainMemory_.get();
  }
  for (int i = 0; i < RING_BUFFERS; ++i) {
    buffers_[i].data = base + static_cast<size_t>(i) * kSlotBytes;
    free_.push_back(i);
  }
}

StorageDevieBufferAsyn::~StorageDevieBufferAsyn() = default;

void StorageDevieBufferAsyn::Stop() {
  stop_ = 1;
  // The reader may be waiting for space; the flag alone would not wake it.
  spaceFree_.Set();
}

bool StorageDevieBufferAsyn::ReadBlock(uint8_t* out, uint64_t start, uint64_t count, uint64_t* read) {
  if (start >= sectorCount_) return false;
  // The request is clipped to the device's end, so *read can be smaller than asked. With 100
  // sectors left, a full-block request reports 100.
  count = std::min(count, sectorCount_ - start);
  for (uint64_t done = 0; done < count;) {
    // Each piece takes the device lock on its own, so consumer reads that fall back to the device
    // can run between pieces.
    uint64_t piece = std::min(BATCH_SECTORS, count - done);
    bool ok;
    {
      std::lock_guard<std::mutex> g(deviceLock_);
      ok = device_->ReadSectors(out + done * kSectorSize, start + done, piece);
    }
    if (!ok) {
      LogTextA(LOG_INFO, "batch_read_sector start %llu, count: %llu",
               static_cast<unsigned long long>(start + done), static_cast<unsigned long long>(piece));
      return false;
    }
    done += piece;
  }
  *read = count;
  return true;
}

void StorageDevieBufferAsyn::ReaderLoop() {
  if (sectorCount_ > 0) {
    for (uint64_t s = 0; !stop_;) {
      while (ready_.load() >= RING_BUFFERS && !stop_) spaceFree_.Wait(100);
      if (stop_) break;
      int index;
      {
        // Refill a slot freed recently, so the memory is still in the cache,
        // but not the one freed last: it holds the block just scanned, which
        // the scanners may still look back into.
        std::unique_lock<std::mutex> g(slotLock_);
        // The back of free_ is the slot freed last. With free_ holding 3, 7 and 9, slot 7 is
        // taken.
        auto pick = free_.size() >= 2 ? free_.end() - 2 : free_.end() - 1;
        index = *pick;
        free_.erase(pick);
        Buffer& slot = buffers_[index];
        // Claim the slot: from here until it is filled, no read copies from it.
        unpinned_.wait(g, [&] { return slot.pins == 0; });
        slot.valid = 0;
        slot.first = s;
      }
      Buffer& slot = buffers_[index];
      uint64_t read = 0;
      // A failed block is zeroed and keeps valid 0. ReadSectors then skips it and HeldBlock
      // returns null, but it is still queued in order for the consumer.
      if (!ReadBlock(slot.data, s, kScanBlockSectors, &read)) {
        std::memset(slot.data, 0, kScanBlockSectors * kSectorSize);
        read = 0;
      }
      {
        std::lock_guard<std::mutex> g(slotLock_);
        slot.valid = read;
        filled_.push_back(index);
      }
      ++ready_;
      blockReady_.Set();
      s += kScanBlockSectors;
      // The last block may be partial, and the loop ends after it.
      if (s >= sectorCount_) break;
    }
  }
  readerDone_ = true;
  // This wakes a WaitForBlock caller so it can see readerDone_.
  blockReady_.Set();
}

bool StorageDevieBufferAsyn::WaitForBlock(int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (ready_.load() < 1) {
    // ready_ is checked again because a block may have been queued just before the reader ended.
    if (readerDone_.load() && ready_.load() < 1) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    blockReady_.Wait(static_cast<int>(std::min<int64_t>(left.count(), 100)));
  }
  return true;
}

const uint8_t* StorageDevieBufferAsyn::HeldBlock(uint64_t start, uint64_t count) {
  std::lock_guard<std::mutex> g(slotLock_);
  if (filled_.empty() || count == 0) return nullptr;
  const Buffer& slot = buffers_[filled_.front()];
  // A partial last block matches only when count equals its valid sectors.
  if (slot.first != start || slot.valid != count) return nullptr;
  return slot.data;
}

void StorageDevieBufferAsyn::ConsumeBlock() {
  {
    std::lock_guard<std::mutex> g(slotLock_);
    if (filled_.empty()) return;
    // The freed slot goes to the back, so the reader spares it as the one freed last.
    free_.push_back(filled_.front());
    filled_.pop_front();
  }
  --ready_;
  spaceFree_.Set();
}

uint64_t StorageDevieBufferAsyn::CopyFromBuffer(const Buffer& slot, uint8_t* out, uint64_t start,
                                                uint64_t count) const {
  // With a slot at first 100 holding 50 valid sectors, a request of start 120 and count 100 gives
  // lo 120 and hi 150. That copies 30 sectors to offset 0 of out.
  uint64_t lo = std::max(start, slot.first);
  uint64_t hi = std::min(start + count, slot.first + slot.valid);
  if (lo >= hi) return 0;
  std::memcpy(out + (lo - start) * kSectorSize, slot.data + (lo - slot.first) * kSectorSize,
              (hi - lo) * kSectorSize);
  return hi - lo;
}

bool StorageDevieBufferAsyn::ReadSectors(void* buffer, uint64_t start, uint64_t count) {
  if (count == 0) return true;
  // This keeps start + count in the overlap test from wrapping.
  if (start > UINT64_MAX - count) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  // Pin every slot that overlaps the request, copy without holding the lock
  // (the reader keeps filling other slots meanwhile), then unpin.
  Buffer* pinned[RING_BUFFERS];
  int npinned = 0;
  {
    std::lock_guard<std::mutex> g(slotLock_);
    for (Buffer& slot : buffers_) {
      if (slot.valid && slot.first < start + count && start < slot.first + slot.valid) {
        ++slot.pins;
        pinned[npinned++] = &slot;
      }
    }
  }
  // Blocks never overlap, so the copied counts add up to the request exactly
  // when the ring covers all of it.
  uint64_t copied = 0;
  for (int i = 0; i < npinned; ++i) copied += CopyFromBuffer(*pinned[i], out, start, count);
  if (npinned) {
    {
      std::lock_guard<std::mutex> g(slotLock_);
      for (int i = 0; i < npinned; ++i) --pinned[i]->pins;
    }
    unpinned_.notify_all();
  }
  // Partial coverage discards the copies and reads the whole request from the device.
  if (copied >= count) return true;
  std::lock_guard<std::mutex> g(deviceLock_);
  return device_->ReadSectors(buffer, start, count);
}

StorageDevCache::StorageDevCache(IStorageDev* device) : ring_(device), device_(device) {
  reader_ = std::thread([this] { ring_.ReaderLoop(); });
}

StorageDevCache::~StorageDevCache() {
  ring_.Stop();
  // Stop must come first, so a reader waiting for free space wakes up and sees the flag.
  if (reader_.joinable()) reader_.join();
}

bool StorageDevCache::ReadSectors(void* buffer, uint64_t start, uint64_t count) {
  return ring_.ReadSectors(buffer, start, count);
}

uint64_t StorageDevCache::GetSectorCount() { return device_->GetSectorCount(); }
