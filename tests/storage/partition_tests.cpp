/*
 * Tests partition table analysis and volume listing. The disks used are MBR with an extended
 * chain, GPT, a dynamic disk, truncated and looping tables, damaged sector 0, a file system with
 * no table, 4096-byte-sector tables and an encrypted volume. The suite fixture builds the disk
 * images once with a shell script into a temporary directory and registers a made-up file system
 * probe. Each test loads a fresh in-memory copy of an image, so sectors patched in one test never
 * reach another. The last test swaps the platform disk list for image files and resets it
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "common/bytes.h"
#include "platform/system.h"
#include "storage/drive_list.h"
#include "storage/fs_probe.h"
#include "storage/memory_dev.h"
#include "storage/partition_table.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

// Start and count in 512-byte sectors, compared by value so whole vectors of records can be
// checked in one expectation.
struct Extent {
  uint64_t start, count;
  bool operator==(const Extent&) const = default;
};

// Lets gtest print a failing Extent vector readably.
std::ostream& operator<<(std::ostream& os, const Extent& e) { return os << "{" << e.start << "," << e.count << "}"; }

// Keeps only start and count, in record order, so every comparison built on it checks the order of
// the partitions too.
std::vector<Extent> Extents(const std::vector<PartitionRecord>& recs) {
  std::vector<Extent> out;
  for (const auto& r : recs) out.push_back({r.startSector, r.sectorCount});
  return out;
}

// A made-up file system for exercising the probe paths: "TESTFS" at byte 3,
// its size in sectors at byte 16, a label at byte 32.
ProbeResult ProbeTestFs(IStorageDev& dev, uint64_t sector, FileSystemProbe& out) {
  uint8_t buf[512];
  // A failed read is reported apart from a mismatch, which is what lets a partition be marked
  // unreadable rather than unknown.
  if (!dev.ReadSectors(buf, sector, 1)) return ProbeResult::kCannotRead;
  if (std::memcmp(buf + 3, "TESTFS", 6) != 0) return ProbeResult::kNotThis;
  // Any type other than FS_UNKNOWN would do; FS_FAT16 only makes a probed partition visible in the
  // records.
  out.fileSystemType = FS_FAT16;
  // Read as little-endian 32-bit from byte 16, the same place PlantTestFs writes it.
  out.sizeSectors = bytes::Le32(buf, 16);
  out.label = u"TESTLABEL";
  return ProbeResult::kFound;
}

// Writes only the magic and the size into the sector in place and leaves every other byte as it
// was, since the probe reads nothing else.
void PlantTestFs(CMemoryDev& dev, uint64_t sector, uint32_t size) {
  uint8_t* p = dev.SectorData(sector);
  std::memcpy(p + 3, "TESTFS", 6);
  bytes::PutLe32(p + 16, size);
}

class PartitionTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    // Every image the tests load comes from this script, so if it fails the whole suite has
    // nothing to run on.
    ASSERT_EQ(RunCommand("bash " + ShellQuote(FixturesDir() + "/make-partition-images.sh") + " " + ShellQuote(dir_->path())),
              0)
        << "the fixture script needs sfdisk and sgdisk";
    // Registered after the images are built, so ProbeFileSystem and AnalysePartitionTable consult
    // it alongside their own probes.
    RegisterFileSystemProbe(15, &ProbeTestFs);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Reads the image file anew on each call, which gives each test, and each case within a test,
  // its own copy to patch.
  static std::unique_ptr<CMemoryDev> Load(const std::string& name) {
    return std::make_unique<CMemoryDev>(ReadFile(dir_->File(name)));
  }
  static TempDir* dir_;
};

TempDir* PartitionTables::dir_ = nullptr;

}  // namespace

TEST_F(PartitionTables, MbrWithExtendedChain) {
  auto disk = Load("mbr.img");
  std::vector<PartitionRecord> recs;
  // No file system is planted in the image, so all three records stay FS_UNKNOWN, and each
  // record's device starts where its record does.
  EXPECT_EQ(AnalysePartitionTable(*disk, recs), 3);
  EXPECT_EQ(Extents(recs), (std::vector<Extent>{{2048, 4096}, {10240, 4096}, {16384, 8192}}));
  for (const auto& r : recs) {
    EXPECT_EQ(r.fileSystemType, FS_UNKNOWN);
    ASSERT_TRUE(r.device);
    EXPECT_EQ(r.device->GetStartSector(), r.startSector);
  }
}

TEST_F(PartitionTables, GptListsEntryZeroAndSkipsUnknownTypes) {
  auto disk = Load("gpt.img");
  std::vector<PartitionRecord> recs;
  EXPECT_EQ(AnalysePartitionTable(*disk, recs), 2);
  EXPECT_EQ(Extents(recs), (std::vector<Extent>{{2048, 8192}, {10240, 10240}}));
}

TEST_F(PartitionTables, DynamicDiskYieldsNothing) {
  auto disk = Load("dynamic.img");
  std::vector<PartitionRecord> recs;
  EXPECT_EQ(AnalysePartitionTable(*disk, recs), 0);
  EXPECT_TRUE(recs.empty());
}

// The disk has 32768 sectors, so the second partition is cut to 32768 - 6144 = 26624 sectors and
// any partition starting past the end is left out.
TEST_F(PartitionTables, PartitionsPastTheEndAreCutOrDropped) {
  auto disk = Load("edge.img");
  ASSERT_EQ(disk->GetSectorCount(), 32768u);
  std::vector<PartitionRecord> recs;
  AnalysePartitionTable(*disk, recs);
  EXPECT_EQ(Extents(recs), (std::vector<Extent>{{2048, 4096}, {6144, 32768 - 6144}}));
}

TEST_F(PartitionTables, EbrPointingBackEndsTheWalk) {
  auto disk = Load("mbr.img");
  // The second EBR's link entry now leads back to the first EBR.
  uint8_t* ebr2 = disk->SectorData(14336);
  // Entry slot 1 of a table starts at byte 446 + 16, with the type at byte 4, the start at byte 8
  // and the count at byte 12, in the usual MBR layout.
  ebr2[446 + 16 + 4] = 0x05;
  bytes::PutLe32(ebr2 + 446 + 16 + 8, 0);
  bytes::PutLe32(ebr2 + 446 + 16 + 12, 100);
  std::vector<PartitionRecord> recs;
  AnalysePartitionTable(*disk, recs);
  // The walk stops at the revisited EBR, so the result is exactly that of the unmodified image and
  // nothing is listed twice.
  EXPECT_EQ(Extents(recs), (std::vector<Extent>{{2048, 4096}, {10240, 4096}, {16384, 8192}}));
}

TEST_F(PartitionTables, ExtendedEntryLinkingToItselfEnds) {
  CMemoryDev disk(4096);
  // Writes one table entry and the 0x55AA signature, so each sector written this way passes as a
  // table.
  auto entry = [&](uint64_t sector, int slot, uint8_t type, uint32_t start, uint32_t count) {
    uint8_t* p = disk.SectorData(sector) + 446 + 16 * slot;
    p[4] = type;
    bytes::PutLe32(p + 8, start);
    bytes::PutLe32(p + 12, count);
    disk.SectorData(sector)[510] = 0x55;
    disk.SectorData(sector)[511] = 0xAA;
  };
  // Primary entry of type 0x0F: an extended partition at sector 100.
  entry(0, 0, 0x0F, 100, 1000);
  entry(100, 0, 0x05, 0, 1000);  // links to itself, never adds a partition
  std::vector<PartitionRecord> recs;
  EXPECT_EQ(AnalysePartitionTable(disk, recs), 0);
}

// Case 0 clears the signature byte; case 1 sets a boot flag of 0x7F, which is neither 0x00 nor
// 0x80.
TEST_F(PartitionTables, BadSignatureOrBootFlagMeansNoTable) {
  for (int damage : {0, 1}) {
    auto disk = Load("mbr.img");
    if (damage == 0)
      disk->SectorData(0)[511] = 0;
    else
      disk->SectorData(0)[446] = 0x7F;
    std::vector<PartitionRecord> recs;
    EXPECT_EQ(AnalysePartitionTable(*disk, recs), 0) << "damage " << damage;
  }
}

TEST_F(PartitionTables, FileSystemSizeAndLabelComeFromTheBootSector) {
  auto disk = Load("mbr.img");
  // The file system size of 3000 replaces the table's 4096 as the record's count.
  PlantTestFs(*disk, 2048, 3000);   // smaller than the table's 4096
  PlantTestFs(*disk, 10240, 90000);  // larger than the disk: table size stays
  std::vector<PartitionRecord> recs;
  AnalysePartitionTable(*disk, recs);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].sectorCount, 3000u);
  EXPECT_EQ(recs[0].fileSystemType, FS_FAT16);
  EXPECT_EQ(recs[0].label, u"TESTLABEL");
  EXPECT_EQ(recs[1].sectorCount, 4096u);
  EXPECT_EQ(recs[1].fileSystemType, FS_FAT16);
  EXPECT_EQ(recs[2].fileSystemType, FS_UNKNOWN);
}

// A boot sector that cannot be read is told apart from one that holds no
// known file system: the partition is still listed over its table extent,
// of unknown file system, and marked unreadable so that the list says
// "cannot read" rather than "unknown".
TEST_F(PartitionTables, PartitionWhoseBootSectorFailsIsListedUnreadable) {
  auto disk = Load("mbr.img");
  PlantTestFs(*disk, 2048, 3000);
  PlantTestFs(*disk, 10240, 4096);
  disk->FailSector(10240);  // a file system is there, but cannot be seen
  FileSystemProbe probe;
  // The probe is checked directly first: found at 2048, unreadable at 10240 because of FailSector,
  // and no match at 16384 where nothing was planted.
  EXPECT_EQ(ProbeFileSystem(*disk, 2048, probe), ProbeResult::kFound);
  EXPECT_EQ(ProbeFileSystem(*disk, 10240, probe), ProbeResult::kCannotRead);
  EXPECT_EQ(ProbeFileSystem(*disk, 16384, probe), ProbeResult::kNotThis);

  std::vector<PartitionRecord> recs;
  AnalysePartitionTable(*disk, recs);
  // The first extent shrinks to the file system's 3000; the unreadable one keeps its table count
  // of 4096.
  EXPECT_EQ(Extents(recs), (std::vector<Extent>{{2048, 3000}, {10240, 4096}, {16384, 8192}}));
  ASSERT_EQ(recs.size(), 3u);
  const struct {
    FileSystemType type;
    bool unreadable;
  } want[] = {{FS_FAT16, false}, {FS_UNKNOWN, true}, {FS_UNKNOWN, false}};
  for (size_t i = 0; i < recs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recs[i].fileSystemType, want[i].type);
    EXPECT_EQ(recs[i].unreadable, want[i].unreadable);
  }

  DriveItem item;
  item.fileSystemType = FS_UNKNOWN;
  // DriveItemName turns the unreadable flag into "cannot read" in place of the file system name.
  EXPECT_EQ(DriveItemName(item), "(*, UNKNOWN)");
  item.unreadable = true;
  EXPECT_EQ(DriveItemName(item), "(*, cannot read)");
}

TEST_F(PartitionTables, FileSystemWithoutTableIsOneVolume) {
  CMemoryDev disk(5000);
  // Without a table, the file system at sector 0 becomes the single volume, sized by the file
  // system (4000), and the second disk shows that a size of 9000 is capped at the disk's 5000.
  PlantTestFs(disk, 0, 4000);
  std::vector<PartitionRecord> recs;
  EXPECT_EQ(AnalysePartitionTable(disk, recs), 1);
  EXPECT_EQ(Extents(recs), (std::vector<Extent>{{0, 4000}}));
  CMemoryDev oversized(5000);
  PlantTestFs(oversized, 0, 9000);
  recs.clear();
  AnalysePartitionTable(oversized, recs);
  EXPECT_EQ(Extents(recs), (std::vector<Extent>{{0, 5000}}));
}

// What the volume list gets from a disk: the partitions or the file system
// at sector 0 as before; a disk that offers neither (the table wiped, empty or
// unreadable) is one volume of unknown file system from sector 0 to the end;
// a dynamic disk and a disk of no sectors give nothing.
TEST_F(PartitionTables, DiskWithoutVolumesIsListedWhole) {
  auto noTable = std::make_unique<CMemoryDev>(5000);
  std::mt19937 random(7);
  // The fixed seed 7 makes the noise repeatable; only bytes 0 to 445 are filled, so no signature
  // appears at byte 510.
  for (uint64_t sector : {0, 100, 4999})
    for (size_t i = 0; i < 446; ++i) noTable->SectorData(sector)[i] = static_cast<uint8_t>(random());
  auto signatureOnly = std::make_unique<CMemoryDev>(5000);
  signatureOnly->SectorData(0)[510] = 0x55;
  signatureOnly->SectorData(0)[511] = 0xAA;
  auto unreadable = std::make_unique<CMemoryDev>(5000);
  // Reading sector 0 fails, so the whole-disk volume is expected with unreadable set.
  unreadable->FailSector(0);
  // A protective MBR in front of an entry array that was zeroed.
  auto gptWiped = std::make_unique<CMemoryDev>(5000);
  // Only the type byte of entry 0 is set; its start and count stay zero.
  gptWiped->SectorData(0)[446 + 4] = kPartitionTypeGptProtective;
  gptWiped->SectorData(0)[510] = 0x55;
  gptWiped->SectorData(0)[511] = 0xAA;
  auto superfloppy = std::make_unique<CMemoryDev>(5000);
  PlantTestFs(*superfloppy, 0, 4000);

  struct Case {
    const char* name;
    std::unique_ptr<CMemoryDev> disk;
    std::vector<Extent> want;
    FileSystemType type;
    bool unreadable = false;
  };
  Case cases[] = {
      {"no table", std::move(noTable), {{0, 5000}}, FS_UNKNOWN},
      {"signature only", std::move(signatureOnly), {{0, 5000}}, FS_UNKNOWN},
      {"sector 0 unreadable", std::move(unreadable), {{0, 5000}}, FS_UNKNOWN, true},
      {"GPT entries wiped", std::move(gptWiped), {{0, 5000}}, FS_UNKNOWN},
      {"empty partitions", Load("mbr.img"), {{2048, 4096}, {10240, 4096}, {16384, 8192}}, FS_UNKNOWN},
      {"superfloppy", std::move(superfloppy), {{0, 4000}}, FS_FAT16},
      {"dynamic", Load("dynamic.img"), {}, FS_UNKNOWN},
      {"no sectors", std::make_unique<CMemoryDev>(uint64_t{0}), {}, FS_UNKNOWN},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PartitionRecord> recs;
    EXPECT_EQ(ListDiskVolumes(*c.disk, recs), static_cast<int>(c.want.size()));
    EXPECT_EQ(Extents(recs), c.want);
    for (const auto& r : recs) {
      EXPECT_EQ(r.fileSystemType, c.type);
      EXPECT_EQ(r.unreadable, c.unreadable);
      ASSERT_TRUE(r.device);
      EXPECT_EQ(r.device->GetStartSector(), r.startSector);
      // Unlike the other tests, the device size is checked here too, including for the whole-disk
      // volume of 5000 sectors.
      EXPECT_EQ(r.device->GetSectorCount(), r.sectorCount);
    }
  }
}

// Tables fdisk wrote for 4096-byte sectors. The device's answer is believed
// (a 4Kn drive); an image cannot answer, so a GPT header at byte 4096, or
// an MBR whose entries only lead to an EBR or a file system in 4096-byte
// units, decides. Extents stay in 512-byte sectors.
TEST_F(PartitionTables, TablesIn4096ByteSectors) {
  // Table values in 4096-byte units times 8: for example, a start of 256 and a count of 512 become
  // 2048 and 4096.
  const std::vector<Extent> mbr4k = {{2048, 4096}, {10240, 2048}, {14336, 2048}};
  const std::vector<Extent> gpt4k = {{2048, 4096}, {8192, 2048}};
  // Only the primary left: nothing in it tells its units but a file system.
  auto primaryOnly = [](bool withFileSystem) {
    auto disk = Load("mbr-4k.img");
    // Zeroes entry slot 1, the link to the logical partitions, so only the primary entry remains.
    std::memset(disk->SectorData(0) + 446 + 16, 0, 16);
    // Sector 2048 in 512-byte units is sector 256 in 4096-byte units, so the probe finds this file
    // system only if the entry is read in 4096-byte units.
    if (withFileSystem) PlantTestFs(*disk, 2048, 4096);
    return disk;
  };
  struct Case {
    const char* name;
    std::unique_ptr<CMemoryDev> disk;
    // Zero for the image cases, which give no sector size.
    uint32_t deviceSectorSize;
    std::vector<Extent> want;
  };
  Case cases[] = {
      {"MBR with logicals, image", Load("mbr-4k.img"), 0, mbr4k},
      {"MBR with logicals, 4Kn device", Load("mbr-4k.img"), 4096, mbr4k},
      {"GPT, image", Load("gpt-4k.img"), 0, gpt4k},
      {"GPT, 512-byte device", Load("gpt-4k.img"), 512, gpt4k},
      {"GPT, 4Kn device", Load("gpt-4k.img"), 4096, gpt4k},
      {"primary with a file system, image", primaryOnly(true), 0, {{2048, 4096}}},
      {"bare primary, 4Kn device", primaryOnly(false), 4096, {{2048, 4096}}},
      {"bare primary, image: read as 512", primaryOnly(false), 0, {{256, 512}}},
      {"512-byte MBR on a device that answers 512", Load("mbr.img"), 512,
       {{2048, 4096}, {10240, 4096}, {16384, 8192}}},
      {"512-byte GPT on a device that answers 512", Load("gpt.img"), 512, {{2048, 8192}, {10240, 10240}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PartitionRecord> recs;
    EXPECT_EQ(AnalysePartitionTable(*c.disk, recs, c.deviceSectorSize), static_cast<int>(c.want.size()));
    EXPECT_EQ(Extents(recs), c.want);
    for (const auto& r : recs) {
      ASSERT_TRUE(r.device);
      EXPECT_EQ(r.device->GetStartSector(), r.startSector);
    }
  }
}

TEST_F(PartitionTables, EncryptedVolumeIsRecognised) {
  auto disk = Load("gpt.img");
  // The eight bytes at byte 3 of the second partition's boot sector make it FS_BITLOCKER, while
  // the untouched first partition stays unknown.
  std::memcpy(disk->SectorData(10240) + 3, "-FVE-FS-", 8);
  std::vector<PartitionRecord> recs;
  AnalysePartitionTable(*disk, recs);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].fileSystemType, FS_BITLOCKER);
  EXPECT_EQ(recs[0].fileSystemType, FS_UNKNOWN);
}

TEST_F(PartitionTables, ListVolumesOverImages) {
  // ResetDiskList is called here and again at the end, so the disks ListPhysicalDisks reports here
  // are just the three images, in the order they are added.
  platform::ResetDiskList(true);
  platform::AddDiskImage(dir_->File("mbr.img"));
  platform::AddDiskImage(dir_->File("dynamic.img"));
  platform::AddDiskImage(dir_->File("gpt.img"));
  DiskList disks;
  ListPhysicalDisks(disks);
  ASSERT_EQ(disks.size(), 3u);
  DriveList items;
  ListVolumes(disks, items);
  // 3 MBR partitions plus 2 GPT partitions; the dynamic disk at index 1 adds nothing, rather than
  // one whole-disk volume.
  ASSERT_EQ(items.size(), 5u);
  std::vector<std::pair<uint64_t, CDiskDev*>> where;
  for (const auto& i : items) {
    ASSERT_EQ(i.extents.size(), 1u);
    where.push_back({i.extents[0].startSector, i.extents[0].disk});
    EXPECT_EQ(i.device->GetDeviceType(), DEVICE_PARTITION);
  }
  EXPECT_EQ(where, (std::vector<std::pair<uint64_t, CDiskDev*>>{{2048, disks[0].get()},
                                                                 {10240, disks[0].get()},
                                                                 {16384, disks[0].get()},
                                                                 {2048, disks[2].get()},
                                                                 {10240, disks[2].get()}}));
  // The last item is the second GPT partition, whose 10240 sectors come through the partition
  // device.
  EXPECT_EQ(items[4].device->GetSectorCount(), 10240u);
  platform::ResetDiskList(false);
}
