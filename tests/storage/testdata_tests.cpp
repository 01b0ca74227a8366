// Partition tables made by other systems, from the shared test-data folder.
//
// The expected extents were taken from `mmls` (512-byte units) and then
// adjusted where our walk differs on purpose:
//   - only data partitions are listed: no table sectors, no unallocated gaps,
//     no extended container;
//   - a GPT entry is listed only when its type GUID is one we know;
//   - a table written for 4096-byte sectors is compared with `mmls -b 4096`
//     (and `fdisk -l -b 4096`), its extents given in 512-byte sectors;
//   - a partition running past the image end is cut there, and one starting
//     at or beyond the end is dropped. Several images are only the first
//     sectors of a larger disk, so their lists are shorter than mmls's.
// No file-system probe but the encrypted-volume one is registered in this
// executable, so sizes come from the tables and every type stays 7
// (unknown) unless the boot sector carries a BitLocker OEM id.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/format.h"
#include "storage/disk_dev.h"
#include "storage/memory_dev.h"
#include "storage/partition_table.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

struct Extent {
  uint64_t start, count;
  bool operator==(const Extent&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Extent& e) { return os << "{" << e.start << "," << e.count << "}"; }

struct TestdataCase {
  const char* name;    // test name suffix
  const char* file;    // under BRONTALIX_TESTDATA
  const char* member;  // path inside a zip holding several files; else null
  uint64_t sectors;    // 512-byte sectors of the unpacked image
  std::vector<Extent> expected;
  uint32_t fileSystemType;  // of every record
  const char* note;         // how this differs from mmls, and why
  uint64_t padTo = 0;       // 512-byte sectors the image is padded to with zeros (0: as it is)
};

std::ostream& operator<<(std::ostream& os, const TestdataCase& c) { return os << c.file; }

// Images above this go through the file-backed disk instead of memory.
constexpr uint64_t kMemoryLimit = 16u << 20;

const std::vector<TestdataCase>& Cases() {
  static const std::vector<TestdataCase> cases = {
      {"DfttExtendedPartition",
       "sleuthkit_sleuthkit_test_data/1-extend-part.zip",
       "1-extend-part/ext-part-test-2.dd",
       312480,
       {{63, 52353}, {52416, 52416}, {104832, 52416}, {157311, 52353}, {209727, 52353}, {262143, 50337}},
       7,
       "same six FAT16 partitions as mmls and the image's answer key; the first EBR holds two logical "
       "entries (the second relative to that EBR) and a link whose start is relative to the extended "
       "partition"},
      {"MsuhanovMbrNoPartition",
       "msuhanov_dfir_ntfs/mbr-512-p0.bin",
       nullptr,
       2,
       {},
       7,
       "an empty table; mmls refuses it (no valid entries)"},
      {"MsuhanovMbrOnePrimary",
       "msuhanov_dfir_ntfs/mbr-512-p1.bin",
       nullptr,
       2,
       {{1, 1}},
       7,
       "mmls {1,2047}: the image is only 2 sectors, so the partition is cut to the image end"},
      {"MsuhanovMbrFourPrimaries",
       "msuhanov_dfir_ntfs/mbr-512-p4.bin",
       nullptr,
       2,
       {{1, 1}},
       7,
       "table {1,2} {3,2} {5,2} {7,2041}; mmls refuses the 2-sector image. The first is cut to the "
       "image end, the three starting beyond it are dropped"},
      {"MsuhanovMbrExtendedFirst",
       "msuhanov_dfir_ntfs/mbr-512-p1e2.bin.gz",
       nullptr,
       2048,
       {{2, 511}, {514, 511}, {1025, 1023}},
       7,
       "same as mmls: the extended entry comes first in the MBR, so its logicals are listed first"},
      {"MsuhanovMbrPrimaryAndTwoLogicals",
       "msuhanov_dfir_ntfs/mbr-512-p1e2_2.bin.gz",
       nullptr,
       2048,
       {{1, 64}, {66, 35}, {102, 1946}},
       7,
       "same as mmls"},
      {"Msuhanov4kMbrEmptyExtended",
       "msuhanov_dfir_ntfs/mbr-4096-p1e0.bin.gz",
       nullptr,
       2048,
       {{8, 1000}},
       7,
       "same as mmls -b 4096 (Linux 1..125 in 4096-byte sectors): the EBR at 4096-byte sector 126 has "
       "its signature (read in 512-byte units the same entry points at a blank sector inside the "
       "primary), so the table is read in 4096-byte units; that EBR lists nothing"},
      {"Msuhanov4kMbrOneLogical",
       "msuhanov_dfir_ntfs/mbr-4096-p1e1.bin.gz",
       nullptr,
       2048,
       {{24, 16}, {72, 16}},
       7,
       "same as mmls -b 4096: LVM 3..4 and the logical Linux 9..10 (4096-byte sectors), found through "
       "the EBR at 4096-byte sector 8"},
      {"MsuhanovGptEmpty",
       "msuhanov_dfir_ntfs/gpt-512-0p.raw.gz",
       nullptr,
       2048,
       {},
       7,
       "same as mmls: a GPT without entries"},
      {"MsuhanovGptThree",
       "msuhanov_dfir_ntfs/gpt-512-3p.raw.gz",
       nullptr,
       2048,
       {{34, 31}, {65, 64}, {129, 1886}},
       7,
       "same as mmls: Linux filesystem and EFI system types are known"},
      {"FoxitGpt",
       "fox-it_dissect.volume/gpt.bin",
       nullptr,
       64,
       {{40, 24}},
       7,
       "mmls refuses it (no backup GPT). GPT lists EFI {40,409600} and basic data {411648,61026304}; the "
       "image is the first 64 sectors only, so the first is cut and the second dropped. The extra 0x07 "
       "MBR entry is not used because the first entry is the protective one"},
      {"Foxit4kGpt",
       "fox-it_dissect.volume/gpt_4k.bin",
       nullptr,
       64,
       {{2048, 2056}, {6144, 2056}, {10240, 23256}},
       7,
       "the header is at byte 4096, so the table is read in 4096-byte sectors: three Linux filesystem "
       "entries 256..512, 768..1024, 1280..4186. The image is the first 32 KiB of the disk; it is "
       "padded with zeros to the 4192 sectors of 4096 bytes its protective entry covers, so that the "
       "partitions lie inside it. Padded, mmls -b 4096 and fdisk -l -b 4096 list the same three (on the "
       "32 KiB head mmls -b 4096 sees only the protective entry)",
       33536},
      {"FoxitGptEsxi",
       "fox-it_dissect.volume/gpt_esxi.bin",
       nullptr,
       64,
       {},
       7,
       "mmls lists BOOT {64,204800}, BOOTBANK1/2, OSDATA and datastore1. OSDATA (4EB2EA39-...) and "
       "datastore1 (AA31E02A-..., VMFS) have unknown types and are skipped; the other three start at or "
       "beyond the end of this 64-sector head of the disk and are dropped"},
      {"FoxitGptHybrid",
       "fox-it_dissect.volume/gpt_hybrid.bin",
       nullptr,
       64,
       {{1, 63}},
       7,
       "mmls refuses it. The first MBR entry is 0x83, not 0xEE, so the MBR is walked instead of the GPT: "
       "{2048,1025} and {3073,990} start beyond the 64-sector image and are dropped, the 0xEE entry "
       "{1,2047} counts as a data partition and is cut to the image end, {4063,33} is dropped"},
      {"FoxitGptNameAllFf",
       "fox-it_dissect.volume/gpt_no_name_xff.bin",
       nullptr,
       35,
       {},
       7,
       "its only entry has the VMFS type AA31E02A-..., which is not known, so it is skipped; mmls shows "
       "only the protective entry"},
      {"FoxitMbr",
       "fox-it_dissect.volume/mbr.bin",
       nullptr,
       1,
       {},
       7,
       "a lone MBR sector: both NTFS entries (2048 and 1026048) start beyond it and are dropped; mmls "
       "refuses it"},
      {"DfvfsMbrWithLogical",
       "log2timeline_dfvfs/mbr.raw.gz",
       nullptr,
       8192,
       {{1, 129}, {131, 129}},
       7,
       "same as mmls"},
      {"UtilLinuxGpt",
       "util-linux_util-linux/gpt.img.xz",
       nullptr,
       20480,
       {{34, 2014}, {2048, 2048}, {4096, 2048}, {6144, 2048}, {8192, 2048}},
       7,
       "same as mmls: five basic data entries"},
      {"DfvfsBitLockerToGo",
       "log2timeline_dfvfs/bdetogo.raw",
       nullptr,
       1610,
       {{0, 1610}},
       FS_BITLOCKER,
       "a volume without a partition table; mmls lists nothing. Its \"MSWIN4.1\" OEM id makes the "
       "whole-disk probe report an encrypted volume, and the boot code where the MBR entries would be "
       "has invalid boot flags, so no table is read"},
  };
  return cases;
}

class TestdataPartitionTables : public ::testing::TestWithParam<TestdataCase> {};

TEST_P(TestdataPartitionTables, MatchesExpectedExtents) {
  const TestdataCase& c = GetParam();
  const std::string root = TestdataDir();
  if (root.empty()) GTEST_SKIP() << "BRONTALIX_TESTDATA is not set; point it at the shared test-data folder";
  const std::string source = root + "/" + c.file;
  ASSERT_TRUE(std::filesystem::exists(source)) << source << " is missing from the test-data folder";

  TempDir dir;
  std::string image = Unpack(source, dir.path());
  ASSERT_FALSE(image.empty()) << "could not unpack " << source;
  if (c.member) image = dir.File(c.member);
  uint64_t bytes = std::filesystem::file_size(image);
  ASSERT_EQ(bytes / kSectorSize, c.sectors) << image;
  if (c.padTo > 0) {
    // A head of a larger disk: its copy grows (sparsely) to the disk's size.
    const std::string padded = dir.File("padded.img");
    std::filesystem::copy_file(image, padded);
    std::filesystem::permissions(padded, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    std::filesystem::resize_file(padded, c.padTo * kSectorSize);
    image = padded;
    bytes = c.padTo * kSectorSize;
  }

  std::unique_ptr<IStorageDev> disk;
  if (bytes > kMemoryLimit) {
    auto file_disk = std::make_unique<CDiskDev>(image, 0);
    ASSERT_TRUE(file_disk->IsOpen()) << image;
    disk = std::move(file_disk);
  } else {
    disk = std::make_unique<CMemoryDev>(ReadFile(image));
  }
  ASSERT_EQ(disk->GetSectorCount(), c.padTo > 0 ? c.padTo : c.sectors);

  // A record already in the list stands for another disk's partition: the
  // walk must append after it and leave it alone.
  std::vector<PartitionRecord> records(1);
  records[0].startSector = 12345;
  const int added = AnalysePartitionTable(*disk, records);
  ASSERT_EQ(added, static_cast<int>(records.size()) - 1);
  EXPECT_EQ(records[0].startSector, 12345u);

  std::vector<Extent> got;
  for (size_t i = 1; i < records.size(); ++i) {
    const PartitionRecord& r = records[i];
    got.push_back({r.startSector, r.sectorCount});
    EXPECT_EQ(r.fileSystemType, c.fileSystemType) << "partition at " << r.startSector;
    EXPECT_TRUE(r.label.empty()) << "partition at " << r.startSector;
    // Every listed partition lies inside the image, and its device says so.
    EXPECT_LE(r.startSector + r.sectorCount, disk->GetSectorCount()) << "partition at " << r.startSector;
    ASSERT_NE(r.device, nullptr);
    EXPECT_EQ(r.device->GetStartSector(), r.startSector);
    EXPECT_EQ(r.device->GetSectorCount(), r.sectorCount);
  }
  EXPECT_EQ(got, c.expected) << c.note;
}

INSTANTIATE_TEST_SUITE_P(Images, TestdataPartitionTables, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TestdataCase>& param_info) {
                           return param_info.param.name;
                         });

}  // namespace
