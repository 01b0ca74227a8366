#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "diag/log.h"
#include "platform/system.h"
#include "storage/memory_dev.h"
#include "storage/storage_cache.h"
#include "support/test_support.h"

namespace {

// Every sector starts with its own number, so misplaced copies show.
std::unique_ptr<CMemoryDev> NumberedDevice(uint64_t sectors) {
  auto dev = std::make_unique<CMemoryDev>(sectors);
  for (uint64_t s = 0; s < sectors; ++s) std::memcpy(dev->SectorData(s), &s, sizeof s);
  return dev;
}

uint64_t SectorNumber(const std::vector<uint8_t>& buf, uint64_t index) {
  uint64_t v;
  std::memcpy(&v, buf.data() + index * 512, sizeof v);
  return v;
}

// A log that keeps what it is given.
using testsupport::MemoryLog;

}  // namespace

TEST(Cache, SevenThousandSectorsGiveTwoBlocks) {
  auto dev = NumberedDevice(7000);
  StorageDevCache cache(dev.get());
  EXPECT_EQ(cache.GetDeviceType(), DEVICE_CACHE);
  EXPECT_EQ(cache.GetSectorCount(), 7000u);
  // Two blocks, read in pieces of 1024: six for the first, one of 856.
  for (int block = 0; block < 2; ++block) {
    ASSERT_TRUE(cache.WaitForBlock(5000));
    cache.ConsumeBlock();
  }
  EXPECT_FALSE(cache.WaitForBlock(200));
  EXPECT_EQ(dev->ReadCalls(), 7u);
  EXPECT_EQ(dev->SectorsRead(), 7000u);

  // The last block is answered from memory.
  dev->ResetCounters();
  std::vector<uint8_t> buf(856 * 512);
  ASSERT_TRUE(cache.ReadSectors(buf.data(), 6144, 856));
  EXPECT_EQ(SectorNumber(buf, 0), 6144u);
  EXPECT_EQ(SectorNumber(buf, 855), 6999u);
  EXPECT_EQ(dev->ReadCalls(), 0u);
}

TEST(Cache, ReadStraddlingTwoBlocksComesFromBoth) {
  auto dev = NumberedDevice(3 * 6144);
  StorageDevCache cache(dev.get());
  ASSERT_TRUE(cache.WaitForBlock(5000));
  // Wait until the reader has also filled the second block.
  for (int i = 0; i < 5000 && cache.ReadyCount() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(cache.ReadyCount(), 3);
  dev->ResetCounters();
  std::vector<uint8_t> buf(20 * 512);
  ASSERT_TRUE(cache.ReadSectors(buf.data(), 6134, 20));
  for (uint64_t i = 0; i < 20; ++i) EXPECT_EQ(SectorNumber(buf, i), 6134 + i);
  EXPECT_EQ(dev->ReadCalls(), 0u);
}

TEST(Cache, ReadAheadOfTheProducerGoesToTheDevice) {
  // 30 blocks: more than the ring holds, so the end is not read ahead yet.
  auto dev = NumberedDevice(30 * 6144);
  StorageDevCache cache(dev.get());
  ASSERT_TRUE(cache.WaitForBlock(5000));
  for (int i = 0; i < 5000 && cache.ReadyCount() < RING_BUFFERS; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(cache.ReadyCount(), RING_BUFFERS);
  dev->ResetCounters();
  std::vector<uint8_t> buf(4 * 512);
  ASSERT_TRUE(cache.ReadSectors(buf.data(), 29 * 6144 + 10, 4));
  EXPECT_EQ(SectorNumber(buf, 3), 29u * 6144 + 13);
  EXPECT_EQ(dev->ReadCalls(), 1u);
  dev->FailSector(29 * 6144 + 12);
  EXPECT_FALSE(cache.ReadSectors(buf.data(), 29 * 6144 + 10, 4));
  EXPECT_FALSE(cache.ReadSectors(buf.data(), 30 * 6144, 1));  // past the end
}

TEST(Cache, FailingBlockIsLoggedAndReadDirectly) {
  MemoryLog log;
  SetLogger(&log, LOG_VERBOSE);
  struct Restore {
    ~Restore() { ResetLog(); }
  } restore;
  auto dev = NumberedDevice(5 * 6144);
  const uint64_t bad = 3 * 6144 + 2100;  // inside block 3, in its third piece (from 20480)
  dev->FailSector(bad);
  {
    StorageDevCache cache(dev.get());
    for (int b = 0; b < 5; ++b) {
      ASSERT_TRUE(cache.WaitForBlock(5000));
      cache.ConsumeBlock();
    }
    dev->ResetCounters();
    std::vector<uint8_t> buf(512);
    // Block 3 holds nothing valid: every read of it goes to the device,
    // and fails only where the device fails.
    ASSERT_TRUE(cache.ReadSectors(buf.data(), 3 * 6144, 1));
    EXPECT_EQ(SectorNumber(buf, 0), 3u * 6144);
    EXPECT_EQ(dev->ReadCalls(), 1u);
    EXPECT_FALSE(cache.ReadSectors(buf.data(), bad, 1));
    ASSERT_TRUE(cache.ReadSectors(buf.data(), bad + 1, 1));
    EXPECT_EQ(dev->ReadCalls(), 3u);
    // Block 4 is still served from memory.
    ASSERT_TRUE(cache.ReadSectors(buf.data(), 4 * 6144, 1));
    EXPECT_EQ(SectorNumber(buf, 0), 4u * 6144);
    EXPECT_EQ(dev->ReadCalls(), 3u);
  }
  EXPECT_NE(log.Text().find("batch_read_sector start 20480, count: 1024\r\n"), std::string::npos) << log.Text();
  EXPECT_EQ(log.Text().find("batch_read_sector", log.Text().find("batch_read_sector") + 1), std::string::npos);
}

// The scan reads the block it waited for in place: exactly that block,
// whole, and only while it is held; an unreadable block is never lent out.
TEST(Cache, HeldBlockIsTheOldestUnconsumedOneReadWhole) {
  auto dev = NumberedDevice(2 * 6144 + 100);
  dev->FailSector(6144 + 5);
  StorageDevCache cache(dev.get());
  ASSERT_TRUE(cache.WaitForBlock(5000));
  const uint8_t* held = cache.HeldBlock(0, 6144);
  ASSERT_NE(held, nullptr);
  uint64_t v;
  std::memcpy(&v, held + 6143 * 512, sizeof v);
  EXPECT_EQ(v, 6143u);
  EXPECT_EQ(cache.HeldBlock(0, 6000), nullptr);     // not the whole block
  EXPECT_EQ(cache.HeldBlock(6144, 6144), nullptr);  // not the oldest one
  cache.ConsumeBlock();
  ASSERT_TRUE(cache.WaitForBlock(5000));
  EXPECT_EQ(cache.HeldBlock(6144, 6144), nullptr);  // its read failed
  cache.ConsumeBlock();
  ASSERT_TRUE(cache.WaitForBlock(5000));
  held = cache.HeldBlock(2 * 6144, 100);  // the short last block
  ASSERT_NE(held, nullptr);
  std::memcpy(&v, held + 99 * 512, sizeof v);
  EXPECT_EQ(v, 2u * 6144 + 99);
  cache.ConsumeBlock();
  EXPECT_EQ(cache.HeldBlock(2 * 6144, 100), nullptr);
}

TEST(Cache, EmptyDeviceAndEarlyDestruction) {
  CMemoryDev empty(uint64_t{0});
  {
    StorageDevCache cache(&empty);
    EXPECT_FALSE(cache.WaitForBlock(100));
  }
  // Destroyed while the reader waits for space in a full ring.
  auto dev = NumberedDevice(25 * 6144);
  auto start = std::chrono::steady_clock::now();
  {
    StorageDevCache cache(dev.get());
    for (int i = 0; i < 500 && cache.ReadyCount() < RING_BUFFERS; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}
