/*
 * Tests the raw block reader, the end-marker search and the range reader over in-memory devices.
 * Each device byte holds a value computed from its own offset, so every check compares what a
 * reader returns with Expected of the absolute device offset: the reader's start sector times 512
 * plus the offset it was asked for. ForgetRawWindow is called before each RawBlockReader is built.
 * The reader cases cover reads across a window boundary, a short last window, two readers on one
 * device, a failing sector and how many device reads a forward walk costs; FindEndMarker and
 * RawRangeReader follow.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "signature/raw_file_info.h"
#include "signature/raw_reader.h"
#include "storage/memory_dev.h"

using namespace signature;

namespace {

// Byte i of the device holds a value derived from i, so any misplaced read
// shows.
std::unique_ptr<CMemoryDev> PatternDevice(uint64_t sectors) {
  auto dev = std::make_unique<CMemoryDev>(sectors);
  // The sector index i >> 9 is added because i * 7 alone repeats every 256 bytes: byte 512 gives
  // 3584 + 1, truncated to 1, where byte 0 gives 0, but without the added term both would be 0.
  for (size_t i = 0; i < dev->Data().size(); ++i) dev->Data()[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  return dev;
}

// Must stay the same formula as PatternDevice's fill; it takes an absolute device offset, never
// one relative to a reader.
uint8_t Expected(uint64_t deviceOffset) { return static_cast<uint8_t>(deviceOffset * 7 + (deviceOffset >> 9)); }

// A size limit none of these devices reaches.
constexpr uint64_t kNoLimit = UINT64_MAX;

}  // namespace

TEST(RawBlockReader, ReadsAcrossTheWindowBoundaryFromTheExtraSector) {
  auto dev_owner = PatternDevice(3000);
  CMemoryDev& dev = *dev_owner;
  ForgetRawWindow();
  RawBlockReader reader(&dev, 10, kNoLimit);
  // Starts on the last byte of the first window and runs seven bytes past it, so one pointer has
  // to cover bytes from both windows.
  const uint8_t* p = reader.Get(kWindowBytes - 1, 8);
  ASSERT_NE(p, nullptr);
  for (uint64_t i = 0; i < 8; ++i) EXPECT_EQ(p[i], Expected(10 * 512 + kWindowBytes - 1 + i));
  // The next window starts one window further on.
  p = reader.Get(kWindowBytes + 3, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, Expected(10 * 512 + kWindowBytes + 3));
}

TEST(RawBlockReader, ShortLastWindowServesWhatTheDeviceHolds) {
  // The device ends 100 sectors into the second window.
  auto dev_owner = PatternDevice(1 + kWindowSectors + 100);
  CMemoryDev& dev = *dev_owner;
  ForgetRawWindow();
  RawBlockReader reader(&dev, 1, kNoLimit);
  // The reader starts at sector 1, so the device holds kWindowBytes + 100 * 512 bytes after that
  // start, and this offset names its last four.
  const uint64_t last = kWindowBytes + 100 * 512 - 4;
  const uint8_t* p = reader.Get(last, 4);
  ASSERT_NE(p, nullptr);
  // p[3] is device offset 512 + last + 3, the device's final byte.
  EXPECT_EQ(p[3], Expected(512 + last + 3));
  // One more byte would run past the device's end, and Get gives null rather than a shorter
  // pointer.
  EXPECT_EQ(reader.Get(last, 5), nullptr);
  EXPECT_EQ(reader.Get(kWindowBytes * 3, 1), nullptr);
  // View over the same in-range bytes still reports all four.
  EXPECT_EQ(reader.View(last, 4).size(), 4u);
}

TEST(RawBlockReader, TwoReadersNeverSeeEachOthersWindow) {
  auto dev_owner = PatternDevice(4000);
  CMemoryDev& dev = *dev_owner;
  ForgetRawWindow();
  // Both readers share one device; the gets are interleaved, so a window shared between them would
  // give b the bytes at sector 0.
  RawBlockReader a(&dev, 0, kNoLimit), b(&dev, 2000, kNoLimit);
  ASSERT_NE(a.Get(100, 1), nullptr);
  ASSERT_NE(b.Get(100, 1), nullptr);
  EXPECT_EQ(*a.Get(100, 1), Expected(100));
  EXPECT_EQ(*b.Get(100, 1), Expected(2000 * 512 + 100));
}

TEST(RawBlockReader, FailedReadGivesNothingButABadSectorFurtherOnHidesNothing) {
  auto dev_owner = PatternDevice(3000);
  CMemoryDev& dev = *dev_owner;
  // The reader starts at sector 490, so reader offset 10 * 512 falls on this failing sector 500.
  dev.FailSector(500);
  ForgetRawWindow();
  RawBlockReader reader(&dev, 490, kNoLimit);
  EXPECT_EQ(reader.Get(10 * 512, 1), nullptr);
  // Four bytes from 9 * 512 + 508 end on the last byte of sector 499 and are served; eight would
  // reach sector 500, and that read gives null.
  ASSERT_NE(reader.Get(9 * 512 + 508, 4), nullptr);
  EXPECT_EQ(*reader.Get(9 * 512 + 508, 4), Expected(499 * 512 + 508));
  EXPECT_EQ(reader.Get(9 * 512 + 508, 8), nullptr);
  // Sector 501 lies after the failing one and is still read.
  ASSERT_NE(reader.Get(11 * 512, 1), nullptr);
  EXPECT_EQ(*reader.Get(11 * 512, 1), Expected(501 * 512));
}

TEST(RawBlockReader, WindowsGrowWhileAReaderWalksOn) {
  auto dev_owner = PatternDevice(8000);
  CMemoryDev& dev = *dev_owner;
  ForgetRawWindow();
  RawBlockReader reader(&dev, 0, kNoLimit);
  // Counters are reset after construction, so only the gets below are counted.
  dev.ResetCounters();
  for (uint64_t offset = 0; offset < 3 * kWindowBytes; offset += 4096) ASSERT_NE(reader.Get(offset, 4), nullptr);
  // 64 + 128 + 256 + 512 + 1025 + ... sectors: a handful of reads, not one per get.
  EXPECT_LE(dev.ReadCalls(), 8u);
  // Allows the three windows walked plus at most two reads of kWindowReadSectors beyond them.
  EXPECT_LE(dev.SectorsRead(), 3 * kWindowSectors + 2 * kWindowReadSectors);
}

TEST(FindEndMarker, FindsTheFirstMarkerOrCutsAtTheLimit) {
  struct Case {
    const char* name;
    std::vector<size_t> markerAt;  // device offsets where "END!" is written
    uint64_t limit;                // the marker's; 0: the reader's
    int result;
    uint64_t size;
    uint64_t readerLimit = kNoLimit;
  };
  // Size counts bytes from the reader's start through the marker's end, or up to the nearer limit.
  // "first of two": the lower marker, at 3000, gives 3000 + 4 = 3004. "starting just below the
  // limit": a marker starting at 4095 counts whole, giving 4099. A cut at a limit still returns 1;
  // finding nothing returns 0 with size 0.
  const Case cases[] = {
      {"at the start", {0}, 0, 1, 4},
      {"across a window boundary", {kWindowBytes - 2}, 0, 1, kWindowBytes + 2},
      {"first of two", {5000, 3000}, 0, 1, 3004},
      {"beyond the limit", {5000}, 4096, 1, 4096},
      {"starting just below the limit", {4095}, 4096, 1, 4099},
      {"beyond the reader's limit", {5000}, 0, 1, 4096, 4096},
      {"the marker's limit before the reader's", {5000}, 4096, 1, 4096, 8192},
      {"none before the device's end", {}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMemoryDev dev(2 * kWindowSectors + 10);
    for (size_t at : c.markerAt) std::memcpy(dev.Data().data() + at, "END!", 4);
    // A fresh device each case; ForgetRawWindow runs before each new reader.
    ForgetRawWindow();
    RawBlockReader reader(&dev, 0, c.readerLimit);
    EndMarker marker;
    std::memcpy(marker.pattern, "END!", 4);
    marker.length = 4;
    marker.limit = c.limit;
    CRawFileInfo info;
    EXPECT_EQ(FindEndMarker(reader, info, marker), c.result);
    EXPECT_EQ(info.size, c.size);
  }
}

TEST(RawRangeReader, CopiesOnlyWhatTheDeviceHolds) {
  auto dev_owner = PatternDevice(20);
  CMemoryDev& dev = *dev_owner;
  // Read returns how many bytes it copied; the reader starts at sector 4 of 20.
  RawRangeReader reader(&dev, 4);
  std::vector<uint8_t> out(3000, 0xEE);
  EXPECT_EQ(reader.Read(out.data(), 700, 1000), 1000u);
  EXPECT_EQ(out[0], Expected(4 * 512 + 700));
  EXPECT_EQ(out[999], Expected(4 * 512 + 1699));
  // 16 sectors from the start to the device's end.
  EXPECT_EQ(reader.Read(out.data(), 16 * 512 - 10, 3000), 10u);
  EXPECT_EQ(reader.Read(out.data(), 16 * 512, 10), 0u);
  // A reader starting beyond the device's 20 sectors copies nothing.
  RawRangeReader past(&dev, 25);
  EXPECT_EQ(past.Read(out.data(), 0, 10), 0u);
}
