// The read mappings of the five kinds of dynamic volume, over member disks
// held in memory whose every sector says which disk and sector it is.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/bytes.h"
#include "storage/dynamic_volumes.h"
#include "storage/memory_dev.h"

namespace {

// Every sector of a tagged disk starts with its disk number and sector.
std::unique_ptr<CMemoryDev> TaggedDisk(uint32_t disk, uint64_t sectors) {
  auto dev = std::make_unique<CMemoryDev>(sectors);
  for (uint64_t s = 0; s < sectors; ++s) {
    bytes::PutLe32(dev->SectorData(s), disk);
    bytes::PutLe64(dev->SectorData(s) + 4, s);
    std::memset(dev->SectorData(s) + 12, static_cast<int>(0xA0 + disk), kSectorSize - 12);
  }
  return dev;
}

struct Tag {
  uint32_t disk;
  uint64_t sector;
  bool operator==(const Tag&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Tag& t) { return os << "disk " << t.disk << " sector " << t.sector; }

Tag TagOf(const uint8_t* sector) { return {bytes::Le32({sector, 4}, 0), bytes::Le64({sector + 4, 8}, 0)}; }

MemberExtent Extent(IStorageDev* disk, uint32_t column, uint64_t start, uint64_t length, uint64_t volumeOffset = 0) {
  MemberExtent e;
  e.column = column;
  e.diskId = "disk" + std::to_string(column);
  e.diskStart = start;
  e.length = length;
  e.volumeOffset = volumeOffset;
  e.disk = disk;
  return e;
}

bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// A striped volume over 3 disks, each extent starting at sector 10.
struct StripeCase {
  const char* name;
  uint64_t logical;
  Tag expected;
};
std::ostream& operator<<(std::ostream& os, const StripeCase& c) { return os << c.name; }

class StripedMapping : public ::testing::TestWithParam<StripeCase> {};

TEST_P(StripedMapping, LogicalSectorComesFromItsColumn) {
  std::vector<std::unique_ptr<CMemoryDev>> disks;
  std::vector<MemberExtent> extents;
  for (uint32_t d = 0; d < 3; ++d) {
    disks.push_back(TaggedDisk(d, 1034));
    extents.push_back(Extent(disks.back().get(), d, 10, 1024));
  }
  CStripedVolumeDevice volume(extents, {}, 3 * 1024, FS_NTFS);
  std::vector<uint8_t> buf(kSectorSize);
  ASSERT_TRUE(volume.ReadSectors(buf.data(), GetParam().logical, 1));
  EXPECT_EQ(TagOf(buf.data()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StripedMapping,
    ::testing::Values(StripeCase{"First", 0, {0, 10}}, StripeCase{"EndOfFirstStripe", 127, {0, 137}},
                      StripeCase{"SecondColumn", 128, {1, 10}}, StripeCase{"ThirdColumnEnd", 383, {2, 137}},
                      StripeCase{"SecondRow", 384, {0, 138}},
                      // 0x200: column (0x200 / 128) mod 3 = 1, row 0x200 / 384 = 1, offset 0
                      StripeCase{"Sector0x200", 0x200, {1, 138}}, StripeCase{"Last", 3 * 1024 - 1, {2, 1033}}),
    [](const auto& c) { return std::string(c.param.name); });

// A stripe that cannot be read is zeros; the rest of its column, read in
// the same request, is not lost with it.
TEST(StripedVolume, AnUnreadableStripeIsZerosAndTheRestOfItsColumnReads) {
  std::vector<std::unique_ptr<CMemoryDev>> disks;
  std::vector<MemberExtent> extents;
  for (uint32_t d = 0; d < 3; ++d) {
    disks.push_back(TaggedDisk(d, 1034));
    extents.push_back(Extent(disks.back().get(), d, 10, 1024));
  }
  disks[1]->FailSector(10 + 5);
  CStripedVolumeDevice volume(extents, {}, 3 * 1024, FS_NTFS);
  std::vector<uint8_t> buf(3 * 1024 * kSectorSize);
  ASSERT_TRUE(volume.ReadSectors(buf.data(), 0, 3 * 1024));
  EXPECT_EQ(TagOf(buf.data() + 127 * kSectorSize), (Tag{0, 137}));
  EXPECT_TRUE(AllZero(buf.data() + 128 * kSectorSize, 128 * kSectorSize));
  EXPECT_EQ(TagOf(buf.data() + 512 * kSectorSize), (Tag{1, 138}));
  EXPECT_EQ(TagOf(buf.data() + (3 * 1024 - 1) * kSectorSize), (Tag{2, 1033}));
}

// RAID-5 over 3 disks of `rows` stripes, data written the way Windows lays
// it out: the parity of row r in column 2 - r mod 3, the data columns
// following it. Each logical sector carries its own number.
class Raid5 : public ::testing::Test {
 protected:
  static constexpr uint64_t kRows = 9;
  static constexpr uint64_t kStart = 4;

  void SetUp() override {
    const uint64_t length = kRows * STRIPE_SECTORS;
    for (uint32_t d = 0; d < 3; ++d) disks_.push_back(std::make_unique<CMemoryDev>(kStart + length));
    for (uint64_t row = 0; row < kRows; ++row) {
      const uint32_t parity = 2 - row % 3;
      for (uint64_t s = 0; s < STRIPE_SECTORS; ++s) {
        uint8_t* p = disks_[parity]->SectorData(kStart + row * STRIPE_SECTORS + s);
        for (uint32_t k = 0; k < 2; ++k) {
          const uint32_t column = (parity + 1 + k) % 3;
          const uint64_t logical = row * 2 * STRIPE_SECTORS + k * STRIPE_SECTORS + s;
          uint8_t* d = disks_[column]->SectorData(kStart + row * STRIPE_SECTORS + s);
          for (size_t i = 0; i < kSectorSize; i += 8) bytes::PutLe64(d + i, logical * 1000 + i);
          for (size_t i = 0; i < kSectorSize; ++i) p[i] ^= d[i];
        }
      }
    }
  }

  std::vector<MemberExtent> Extents(int missing = -1) {
    std::vector<MemberExtent> out;
    for (uint32_t d = 0; d < 3; ++d)
      out.push_back(
          Extent(static_cast<int>(d) == missing ? nullptr : disks_[d].get(), d, kStart, kRows * STRIPE_SECTORS));
    return out;
  }

  static bool HoldsLogical(const uint8_t* sector, uint64_t logical) {
    for (size_t i = 0; i < kSectorSize; i += 8)
      if (bytes::Le64({sector + i, 8}, 0) != logical * 1000 + i) return false;
    return true;
  }

  void ExpectWholeVolume(CRaid5VolumeDevice& volume) {
    const uint64_t sectors = volume.GetSectorCount();
    ASSERT_EQ(sectors, kRows * 2 * STRIPE_SECTORS);
    std::vector<uint8_t> buf(sectors * kSectorSize);
    ASSERT_TRUE(volume.ReadSectors(buf.data(), 0, sectors));
    for (uint64_t l = 0; l < sectors; ++l) ASSERT_TRUE(HoldsLogical(buf.data() + l * kSectorSize, l)) << l;
  }

  std::vector<std::unique_ptr<CMemoryDev>> disks_;
};

TEST_F(Raid5, ParityRotatesFromTheLastColumn) {
  // Rows 0, 1, 2 keep their parity in columns 2, 1, 0: the first data chunk
  // of each row is in the column after it.
  CRaid5VolumeDevice volume(Extents(), {}, kRows * 2 * STRIPE_SECTORS, FS_NTFS);
  struct {
    uint64_t logical;
    uint32_t column;
  } cases[] = {{0, 0}, {128, 1}, {256, 2}, {384, 0}, {512, 1}, {640, 2}, {768, 0}};
  std::vector<uint8_t> buf(kSectorSize);
  for (const auto& c : cases) {
    const uint64_t row = c.logical / 256;
    ASSERT_TRUE(volume.ReadSectors(buf.data(), c.logical, 1));
    EXPECT_EQ(std::memcmp(buf.data(), disks_[c.column]->SectorData(kStart + row * STRIPE_SECTORS), kSectorSize), 0)
        << "logical " << c.logical << " column " << c.column;
  }
}

TEST_F(Raid5, EveryMemberMissingInTurnStillReadsEverySector) {
  for (int missing = -1; missing < 3; ++missing) {
    SCOPED_TRACE("missing column " + std::to_string(missing));
    CRaid5VolumeDevice volume(Extents(missing), {}, kRows * 2 * STRIPE_SECTORS, FS_NTFS);
    ExpectWholeVolume(volume);
  }
}

TEST_F(Raid5, AFailingReadIsRebuiltUnlessASecondColumnFails) {
  disks_[0]->FailSector(kStart + 3);  // logical 3 lies there (row 0)
  CRaid5VolumeDevice volume(Extents(), {}, kRows * 2 * STRIPE_SECTORS, FS_NTFS);
  ExpectWholeVolume(volume);
  disks_[1]->FailSector(kStart + 3);  // the same chunk of another column
  std::vector<uint8_t> buf(kSectorSize);
  EXPECT_FALSE(volume.ReadSectors(buf.data(), 3, 1));
  EXPECT_TRUE(volume.ReadSectors(buf.data(), 300, 1));
}

// Two threads reading one volume at once (a thumbnail in the background
// while a preview or a save reads): a degraded volume rebuilds through its
// own buffers, and each reader still gets its own sectors.
TEST_F(Raid5, TwoThreadsReadingAtOnceEachGetTheirOwnSectors) {
  CRaid5VolumeDevice volume(Extents(1), {}, kRows * 2 * STRIPE_SECTORS, FS_NTFS);
  const uint64_t sectors = volume.GetSectorCount();
  std::atomic<int> wrong{0};
  auto reader = [&](uint64_t first, uint64_t step) {
    std::vector<uint8_t> buf(40 * kSectorSize);
    for (int round = 0; round < 200; ++round) {
      const uint64_t start = (first + static_cast<uint64_t>(round) * step) % (sectors - 40);
      if (!volume.ReadSectors(buf.data(), start, 40)) ++wrong;
      for (uint64_t l = 0; l < 40; ++l)
        if (!HoldsLogical(buf.data() + l * kSectorSize, start + l)) ++wrong;
    }
  };
  std::thread a(reader, 0, 97), b(reader, 500, 131);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(MirrorVolume, TakesTheOtherHalfAndZerosWhatNeitherHas) {
  auto a = TaggedDisk(0, 200), b = TaggedDisk(1, 200);
  auto half = [](IStorageDev* disk, uint32_t col) {
    return std::make_unique<CSimpleVolumeDevice>(std::vector<MemberExtent>{Extent(disk, col, 50, 150)},
                                                 DynamicVolumeNaming{}, 150, FS_NTFS);
  };
  a->FailSector(50 + 5);
  a->FailSector(50 + 7);
  b->FailSector(50 + 7);
  CMirrorVolumeDevice mirror(half(a.get(), 0), half(b.get(), 1), {}, 150, FS_NTFS);
  std::vector<uint8_t> buf(150 * kSectorSize);
  ASSERT_TRUE(mirror.ReadSectors(buf.data(), 0, 150));
  for (uint64_t s = 0; s < 150; ++s) {
    const uint8_t* p = buf.data() + s * kSectorSize;
    if (s == 7)
      EXPECT_TRUE(AllZero(p, kSectorSize));
    else if (s == 5)
      EXPECT_EQ(TagOf(p), (Tag{1, 55}));
    else
      EXPECT_EQ(TagOf(p), (Tag{0, 50 + s})) << s;
  }
  std::vector<MemberExtent> members;
  mirror.GetMembers(members);
  EXPECT_EQ(members.size(), 2u);

  // A half whose disk is not here: all from the other one.
  CMirrorVolumeDevice lone(half(nullptr, 0), half(b.get(), 1), {}, 150, FS_NTFS);
  ASSERT_TRUE(lone.ReadSectors(buf.data(), 0, 1));
  EXPECT_EQ(TagOf(buf.data()), (Tag{1, 50}));
}

TEST(SpannedVolume, ExtentsByVolumeOffsetAndZerosForAMissingDisk) {
  auto a = TaggedDisk(0, 100);
  // Listed second-extent first: placement goes by volume offset.
  CSpannedVolumeDevice volume({Extent(nullptr, 1, 0, 40, 60), Extent(a.get(), 0, 20, 60, 0)}, {}, 100, FS_NTFS);
  std::vector<uint8_t> buf(100 * kSectorSize, 0xFF);
  ASSERT_TRUE(volume.ReadSectors(buf.data(), 0, 100));
  for (uint64_t s = 0; s < 60; ++s) ASSERT_EQ(TagOf(buf.data() + s * kSectorSize), (Tag{0, 20 + s}));
  EXPECT_TRUE(AllZero(buf.data() + 60 * kSectorSize, 40 * kSectorSize));

  // A hole no extent covers fails the request.
  CSpannedVolumeDevice holed({Extent(a.get(), 0, 0, 10, 0), Extent(a.get(), 1, 50, 10, 20)}, {}, 30, FS_NTFS);
  EXPECT_FALSE(holed.ReadSectors(buf.data(), 5, 10));
  EXPECT_TRUE(holed.ReadSectors(buf.data(), 20, 10));
}

TEST(DynamicVolume, RequestsAreCheckedAndCutAtTheEnd) {
  auto a = TaggedDisk(0, 64);
  CSimpleVolumeDevice volume({Extent(a.get(), 0, 4, 32)}, {}, 32, FS_NTFS);
  std::vector<uint8_t> buf(32 * kSectorSize, 0xFF);
  EXPECT_FALSE(volume.ReadSectors(buf.data(), 32, 1));
  EXPECT_FALSE(volume.ReadSectors(buf.data(), 0, 33));
  EXPECT_FALSE(volume.ReadSectors(buf.data(), UINT64_MAX, 1));
  // Past the end: what lies inside is read, the rest of the buffer is zero.
  ASSERT_TRUE(volume.ReadSectors(buf.data(), 30, 4));
  EXPECT_EQ(TagOf(buf.data() + kSectorSize), (Tag{0, 35}));
  EXPECT_TRUE(AllZero(buf.data() + 2 * kSectorSize, 2 * kSectorSize));

  // A simple volume without its disk cannot be read; one whose extent
  // claims more than the disk holds fails beyond the disk's end.
  CSimpleVolumeDevice gone({Extent(nullptr, 0, 4, 32)}, {}, 32, FS_NTFS);
  EXPECT_FALSE(gone.ReadSectors(buf.data(), 0, 1));
  CSimpleVolumeDevice overlong({Extent(a.get(), 0, 40, 1000)}, {}, 1000, FS_NTFS);
  EXPECT_TRUE(overlong.ReadSectors(buf.data(), 23, 1));
  EXPECT_FALSE(overlong.ReadSectors(buf.data(), 24, 1));
}

TEST(DynamicVolume, SameVolumeIsSameKindAndExtents) {
  auto a = TaggedDisk(0, 64), b = TaggedDisk(1, 64);
  CStripedVolumeDevice one({Extent(a.get(), 0, 0, 32), Extent(b.get(), 1, 0, 32)}, {}, 64, FS_NTFS);
  CStripedVolumeDevice same({Extent(a.get(), 0, 0, 32), Extent(b.get(), 1, 0, 32)}, {}, 64, FS_NTFS);
  CSpannedVolumeDevice otherKind({Extent(a.get(), 0, 0, 32), Extent(b.get(), 1, 0, 32)}, {}, 64, FS_NTFS);
  CStripedVolumeDevice otherPlace({Extent(a.get(), 0, 1, 32), Extent(b.get(), 1, 0, 32)}, {}, 64, FS_NTFS);
  EXPECT_TRUE(one.IsSameVolume(same));
  EXPECT_FALSE(one.IsSameVolume(otherKind));
  EXPECT_FALSE(one.IsSameVolume(otherPlace));
  EXPECT_EQ(one.GetDeviceType(), DEVICE_DYNAMIC_VOLUME);
}

}  // namespace
