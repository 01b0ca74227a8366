// The whole-volume scan: candidates from the evidence of the fixture image,
// alone and inside a partitioned disk, and the tree rebuilt from them.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "common/bytes.h"
#include "model/scan_driver.h"
#include "ntfs/ntfs_attribute.h"
#include "ntfs/ntfs_boot_sector.h"
#include "ntfs/ntfs_file_record.h"
#include "ntfs/ntfs_metafiles.h"
#include "ntfs/ntfs_register.h"
#include "ntfs/ntfs_search.h"
#include "ntfs/ntfs_test_util.h"
#include "ntfs/ntfs_update_sequence.h"
#include "ntfs/ntfs_volume.h"
#include "recovery/save_file.h"

using namespace ntfs;

namespace {

struct Scan {
  ScannerList scanners;
  PartitionInfoList candidates;
  CNTFSSearchController* ntfs = nullptr;
};

// Feeds the device through one NTFS scanner in blocks of `blockSectors`.
void ScanBlocks(IStorageDev& dev, Scan& scan, uint64_t blockSectors) {
  auto s = std::make_unique<CNTFSSearchController>();
  scan.ntfs = s.get();
  s->SetDevice(&dev);
  s->SetReadSize(blockSectors);
  s->BeginSearch();
  ScanProgress progress;
  for (uint64_t at = 0; at < dev.GetSectorCount(); at += blockSectors)
    s->SearchSectors(at, std::min(blockSectors, dev.GetSectorCount() - at), &progress);
  s->EndSearch();
  s->CollectResults(scan.candidates);
  scan.scanners.push_back(std::move(s));
}

CSearchedNTFSPartitionInfo* CandidateAt(Scan& scan, uint64_t start, uint8_t spc) {
  for (auto& c : scan.candidates) {
    auto* n = dynamic_cast<CSearchedNTFSPartitionInfo*>(c.get());
    if (n && n->FirstSector() == start && n->sectorsPerCluster == spc) return n;
  }
  return nullptr;
}

std::string Describe(const Scan& scan) {
  std::string out;
  for (const auto& c : scan.candidates) {
    auto* n = dynamic_cast<CSearchedNTFSPartitionInfo*>(c.get());
    out += "start=" + std::to_string(n->FirstSector()) + " spc=" + std::to_string(n->sectorsPerCluster) +
           " flags=" + std::to_string(n->flags) + " total=" + std::to_string(n->totalSectors) +
           " score=" + std::to_string(n->structureScore) + "\n";
  }
  return out;
}

std::set<std::string> DeletedPaths(CFileNode* root) {
  std::set<std::string> out;
  for (const auto& [path, node] : ntfstest::PathsOf(root))
    if (node->GetProperties()->GetState() & ENTRY_DELETED) out.insert(path);
  return out;
}

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterFileSystem(&kNtfsFileSystem);
    image_ = ntfstest::FixtureImage("ntfs-fixture.img");
    ASSERT_FALSE(image_.empty());
  }
  std::vector<uint8_t> image_;
};

TEST_F(SearchTest, VolumeIsFoundAtSectorZeroAndItsTreeHoldsTheDeletedFiles) {
  auto dev = ntfstest::DeviceOf(image_);
  Scan scan;
  ScannerList scanners;
  scanners.push_back(std::make_unique<CNTFSSearchController>());
  RunScan(dev.get(), scanners, nullptr, scan.candidates);
  scan.scanners = std::move(scanners);

  const CNTFSBootSector boot(std::span<const uint8_t>(image_.data(), 512));
  auto* c = CandidateAt(scan, 0, 8);
  ASSERT_NE(c, nullptr) << Describe(scan);
  EXPECT_EQ(c->totalSectors, boot.TotalSectors() / 8 * 8);
  EXPECT_EQ(c->flags & (NTFS_BOOT_PRIMARY | NTFS_BOOT_BACKUP), NTFS_BOOT_PRIMARY | NTFS_BOOT_BACKUP);
  EXPECT_TRUE(c->flags & (NTFS_MFT_ALONE | NTFS_MFT_CONFIRMED)) << c->flags;
  EXPECT_GE(c->structureScore, 40u);
  EXPECT_EQ(c->attrDefMatches, 5);
  EXPECT_EQ(c->upCaseMatches, 256);
  EXPECT_GE(c->mftRecordSector, 0);
  // The wrong reading of the primary as a backup copy is gone.
  for (const auto& other : scan.candidates) {
    auto* n = dynamic_cast<CSearchedNTFSPartitionInfo*>(other.get());
    EXPECT_FALSE(n->flags == NTFS_BOOT_BACKUP) << Describe(scan);
  }

  CFileNode* tree = BuildPartitionTree(scan.scanners, c, dev.get(), 0, nullptr);
  ASSERT_NE(tree, nullptr);
  CFileSystemNode* volume = ReadExistingVolume(dev.get(), nullptr);
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(ntfstest::NameOf(tree), "1 NTFS");
  EXPECT_EQ(DeletedPaths(tree), DeletedPaths(volume)) << ntfstest::Dump(tree);

  // And the files read back the same way.
  auto paths = ntfstest::PathsOf(tree);
  for (const auto& e : ntfstest::FixtureList("ntfs-fixture.txt")) {
    if (!e.deleted || e.sha256 == "overwritten") continue;
    SCOPED_TRACE(e.path);
    ASSERT_TRUE(paths.count(e.path));
    SaveContext ctx;
    ctx.device = dev.get();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileToMemory(&ctx, paths[e.path], &bytes));
    EXPECT_EQ(ntfstest::Sha256Hex(bytes), e.sha256);
  }
  DeleteTree(tree);
  DeleteTree(volume);
}

// The volume 2048 sectors into a disk with a partition table.
TEST_F(SearchTest, CandidateStartsAtThePartitionOffset) {
  const uint64_t offset = 2048;
  std::vector<uint8_t> disk(offset * 512 + image_.size() + 64 * 512, 0);
  std::memcpy(disk.data() + offset * 512, image_.data(), image_.size());
  uint8_t* entry = disk.data() + 446;
  entry[4] = 0x07;
  bytes::PutLe32(entry + 8, static_cast<uint32_t>(offset));
  bytes::PutLe32(entry + 12, static_cast<uint32_t>(image_.size() / 512));
  disk[510] = 0x55;
  disk[511] = 0xAA;
  auto dev = ntfstest::DeviceOf(disk, DEVICE_DISK);
  Scan scan;
  ScanBlocks(*dev, scan, kScanBlockSectors);
  auto* c = CandidateAt(scan, offset, 8);
  ASSERT_NE(c, nullptr) << Describe(scan);
  EXPECT_EQ(c->partitionStartSector, offset);
  EXPECT_TRUE(c->flags & NTFS_BOOT_PRIMARY);

  CFileNode* tree = scan.ntfs->BuildTree(c, dev.get(), 1, nullptr, nullptr, nullptr);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(ntfstest::NameOf(tree), "2 NTFS");
  uint64_t base = 0;
  int spc = 0;
  ASSERT_TRUE(tree->GetLocation(&base, &spc));
  EXPECT_EQ(base, offset);
  auto paths = ntfstest::PathsOf(tree);
  EXPECT_TRUE(paths.count("old/sub/y.bin"));
  DeleteTree(tree);
}

// Without boot sectors the volume is still found from its master file table.
TEST_F(SearchTest, VolumeWithoutBootSectorsIsFoundFromItsMft) {
  std::vector<uint8_t> image = image_;
  const CNTFSBootSector boot(std::span<const uint8_t>(image.data(), 512));
  std::memset(image.data(), 0, 512);
  std::memset(image.data() + boot.TotalSectors() * 512, 0, 512);
  auto dev = ntfstest::DeviceOf(image);
  Scan scan;
  ScanBlocks(*dev, scan, kScanBlockSectors);
  auto* c = CandidateAt(scan, 0, 8);
  ASSERT_NE(c, nullptr) << Describe(scan);
  EXPECT_FALSE(c->flags & (NTFS_BOOT_PRIMARY | NTFS_BOOT_BACKUP));
  EXPECT_TRUE(c->flags & (NTFS_MFT_ALONE | NTFS_MFT_CONFIRMED)) << c->flags;
  EXPECT_GE(c->mftRecordSector, 0);
  CFileNode* tree = scan.ntfs->BuildTree(c, dev.get(), 0, nullptr, nullptr, nullptr);
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(ntfstest::PathsOf(tree).count("日本語/データ.txt"));
  DeleteTree(tree);
}

// A $Bitmap claiming an absurd size must not make the cluster arithmetic of
// the MFT group wrap: the volume keeps the size the device gives it.
TEST_F(SearchTest, HugeBitmapSizeDoesNotWrapTheVolumeSize) {
  std::vector<uint8_t> image = image_;
  const CNTFSBootSector boot(std::span<const uint8_t>(image.data(), 512));
  std::memset(image.data(), 0, 512);
  std::memset(image.data() + boot.TotalSectors() * 512, 0, 512);
  // Record 6 ($Bitmap): its $DATA real size becomes 2^59 bytes.
  const size_t at = (boot.MftCluster() * boot.SectorsPerCluster() + 12) * 512;
  std::vector<uint8_t> rec(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + 1024));
  ApplyFixups(rec);
  ASSERT_TRUE(IsMetafile(rec, u"$Bitmap"));
  auto data = FindAttribute(rec, AT_DATA, 0);
  ASSERT_TRUE(data && !data->IsResident());
  bytes::PutLe64(image.data() + at + data->Offset() + 0x30, 1ULL << 59);

  auto dev = ntfstest::DeviceOf(image);
  Scan scan;
  ScanBlocks(*dev, scan, kScanBlockSectors);
  auto* c = CandidateAt(scan, 0, 8);
  ASSERT_NE(c, nullptr) << Describe(scan);
  EXPECT_GT(c->totalSectors, 0u);
  EXPECT_LE(c->totalSectors, dev->GetSectorCount());
  CFileNode* tree = scan.ntfs->BuildTree(c, dev.get(), 0, nullptr, nullptr, nullptr);
  ASSERT_NE(tree, nullptr);
  DeleteTree(tree);
}

// Blocks whose ends cut records, INDX buffers and log pages give the same
// evidence as large blocks.
TEST_F(SearchTest, StructuresCutByBlockEndsCountOnce) {
  auto dev = ntfstest::DeviceOf(image_);
  Scan large, small;
  ScanBlocks(*dev, large, kScanBlockSectors);
  ScanBlocks(*dev, small, 7);
  EXPECT_EQ(Describe(large), Describe(small));
  ASSERT_EQ(large.ntfs->RecordRuns().size(), small.ntfs->RecordRuns().size());
  for (size_t i = 0; i < large.ntfs->RecordRuns().size(); ++i) {
    EXPECT_EQ(large.ntfs->RecordRuns()[i].firstSector, small.ntfs->RecordRuns()[i].firstSector);
    EXPECT_EQ(large.ntfs->RecordRuns()[i].count, small.ntfs->RecordRuns()[i].count);
  }
}

TEST_F(SearchTest, BuildTreeRefusesOtherCandidates) {
  CNTFSSearchController s;
  CSearchedPartitionInfo fat;
  fat.fileSystemType = FS_FAT32;
  auto dev = ntfstest::DeviceOf(image_);
  EXPECT_EQ(s.BuildTree(&fat, dev.get(), 0, nullptr, nullptr, nullptr), nullptr);
  EXPECT_TRUE(s.AcceptsFileSystem(FS_NTFS));
  EXPECT_FALSE(s.AcceptsFileSystem(FS_FAT32));
  EXPECT_EQ(s.GetScannerKind(), SCANNER_NTFS);
}

}  // namespace
