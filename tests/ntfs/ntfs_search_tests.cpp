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
#include "ntfs/record_builder.h"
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

// Feeds the device through one NTFS scanner in blocks of `blockSectors`:
// the scanner reads each block itself, or, `held`, is handed each block in
// memory as the driver does (in a buffer of exactly the block's size, so a
// look past it shows under the sanitizers).
void ScanBlocks(IStorageDev& dev, Scan& scan, uint64_t blockSectors, bool held = false) {
  auto s = std::make_unique<CNTFSSearchController>();
  scan.ntfs = s.get();
  s->SetDevice(&dev);
  s->SetReadSize(blockSectors);
  s->BeginSearch({});
  ScanProgress progress;
  for (uint64_t at = 0; at < dev.GetSectorCount(); at += blockSectors) {
    const uint64_t n = std::min(blockSectors, dev.GetSectorCount() - at);
    if (held) {
      std::vector<uint8_t> block(n * 512);
      ASSERT_TRUE(dev.ReadSectors(block.data(), at, n));
      s->SearchBlock(at, n, block.data(), &progress);
    } else {
      s->SearchSectors(at, n, &progress);
    }
  }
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
// evidence as large blocks, whether the scanner reads them or is handed them.
TEST_F(SearchTest, StructuresCutByBlockEndsCountOnce) {
  auto dev = ntfstest::DeviceOf(image_);
  Scan large;
  ScanBlocks(*dev, large, kScanBlockSectors);
  ASSERT_FALSE(large.ntfs->RecordRuns().empty());
  const struct {
    uint64_t blockSectors;
    bool held;
  } kCases[] = {{7, false}, {7, true}, {kScanBlockSectors, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.blockSectors) + (c.held ? " sectors, held" : " sectors, read"));
    Scan other;
    ScanBlocks(*dev, other, c.blockSectors, c.held);
    EXPECT_EQ(Describe(large), Describe(other));
    ASSERT_EQ(large.ntfs->RecordRuns().size(), other.ntfs->RecordRuns().size());
    for (size_t i = 0; i < large.ntfs->RecordRuns().size(); ++i) {
      EXPECT_EQ(large.ntfs->RecordRuns()[i].firstSector, other.ntfs->RecordRuns()[i].firstSector);
      EXPECT_EQ(large.ntfs->RecordRuns()[i].count, other.ntfs->RecordRuns()[i].count);
    }
  }
}

// Synthetic evidence: a zeroed device with records and pages put at chosen
// sectors. Clusters are 8 sectors; evidence that points at LCN L from
// sector X means a volume starting at X - 8 * L.
class Evidence {
 public:
  explicit Evidence(uint64_t sectors) : bytes_(sectors * 512, 0) {}
  void Put(uint64_t sector, const std::vector<uint8_t>& b) {
    ASSERT_LE(sector * 512 + b.size(), bytes_.size());
    std::copy(b.begin(), b.end(), bytes_.begin() + static_cast<long>(sector * 512));
  }
  Scan Run() {
    auto dev = ntfstest::DeviceOf(bytes_);
    Scan scan;
    ScanBlocks(*dev, scan, kScanBlockSectors);
    return scan;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// The folder 88 of the fixture, whose INDX buffer at VCN 0 (8 sectors, as on
// disk) lies at fixture sector 20840; `vcn` is written over its VCN field.
std::vector<uint8_t> FixtureIndx(uint64_t vcn) {
  const auto& image = ntfstest::FixtureImage("ntfs-fixture.img");
  std::vector<uint8_t> b(image.begin() + 20840 * 512, image.begin() + 20848 * 512);
  EXPECT_EQ(std::memcmp(b.data(), "INDX", 4), 0);
  bytes::PutLe64(&b[0x10], vcn);
  return b;
}
// A FILE record of folder 88 whose two index clusters start at `lcn`.
std::vector<uint8_t> Folder88(uint8_t lcn) {  // lcn < 128: one signed byte
  return ntfstest::RecordBuilder(88, true, true)
      .FileName(u"dir", 5, 1, 0, 0, 0x10000000)
      .NonResident(AT_INDEX_ALLOCATION, {0x11, 0x02, lcn}, 0, 1, 8192, 0, u"$I30")
      .Build();
}

// An INDX buffer is matched to its folder's FILE record whichever comes first
// on the disk; a second buffer of the same folder agreeing on the start votes.
TEST_F(SearchTest, IndexBuffersMatchTheirFolderBeforeOrAfterItsRecord) {
  for (const uint64_t record_at : {100u, 3000u}) {
    SCOPED_TRACE(record_at);
    Evidence e(4096);
    e.Put(record_at, Folder88(100));
    e.Put(2048, FixtureIndx(0));  // LCN 100: the volume starts at 1248
    e.Put(2056, FixtureIndx(1));  // LCN 101
    Scan scan = e.Run();
    auto* c = CandidateAt(scan, 1248, 8);
    ASSERT_NE(c, nullptr) << Describe(scan);
    EXPECT_EQ(c->flags, NTFS_INDEX_MATCH);
    EXPECT_EQ(c->folderMatchVotes, 1u);
  }
}

// Two restart pages of the transaction log, 8 sectors apart, whose $LogFile
// record starts at LCN 100: the volume 800 sectors before the first page
// gets both restart flags (10 points each), whichever came first.
std::vector<uint8_t> LogFileRecord(uint8_t lcn) {  // lcn < 128: one signed byte
  return ntfstest::RecordBuilder(2)
      .StdInfo(0, 0, 0, DOS_HIDDEN | DOS_SYSTEM)
      .FileName(u"$LogFile", 5, 3)
      .NonResident(AT_DATA, {0x11, 0x10, lcn}, 0, 15, 16 * 4096)
      .Build();
}
std::vector<uint8_t> RestartPage() {
  std::vector<uint8_t> p(4096, 0);
  std::memcpy(p.data(), "RSTR", 4);
  bytes::PutLe16(&p[0x1E], 0x0003);
  const uint8_t client[8] = {'N', 0, 'T', 0, 'F', 0, 'S', 0};
  std::memcpy(&p[0x90], client, sizeof client);
  for (size_t i = 0; i < 8; ++i) bytes::PutLe16(&p[i * 512 + 510], 0x0003);
  return p;
}

TEST_F(SearchTest, LogRestartPagesScoreTheVolumeOfTheirLogFile) {
  for (const uint64_t record_at : {100u, 6000u}) {
    SCOPED_TRACE(record_at);
    Evidence e(8192);
    e.Put(record_at, LogFileRecord(100));
    e.Put(4000, RestartPage());
    e.Put(4008, RestartPage());
    Scan scan = e.Run();
    auto* c = CandidateAt(scan, 3200, 8);
    ASSERT_NE(c, nullptr) << Describe(scan);
    EXPECT_EQ(c->flags, NTFS_LOG_RESTART1 | NTFS_LOG_RESTART2);
    EXPECT_EQ(c->structureScore, 20u);
  }
}

// The master file table and its mirror copy met one after the other confirm
// the volume (30 points); without the mirror it stands alone (10 points).
TEST_F(SearchTest, MftMirrorCopyConfirmsTheVolume) {
  const CNTFSBootSector boot(std::span<const uint8_t>(image_.data(), 512));
  ASSERT_LT(boot.MftCluster(), boot.MirrorCluster()) << "the fixture's mirror follows the table";
  for (const bool mirror : {true, false}) {
    SCOPED_TRACE(mirror);
    std::vector<uint8_t> image = image_;
    std::memset(image.data(), 0, 512);
    std::memset(image.data() + boot.TotalSectors() * 512, 0, 512);
    if (!mirror) std::memset(image.data() + boot.MirrorCluster() * 8 * 512, 0, 8 * 512);
    auto dev = ntfstest::DeviceOf(image);
    Scan scan;
    ScanBlocks(*dev, scan, kScanBlockSectors);
    auto* c = CandidateAt(scan, 0, 8);
    ASSERT_NE(c, nullptr) << Describe(scan);
    EXPECT_EQ(c->flags & (NTFS_MFT_CONFIRMED | NTFS_MFT_ALONE), mirror ? NTFS_MFT_CONFIRMED : NTFS_MFT_ALONE);
    EXPECT_EQ(c->mftRecordSector, static_cast<int64_t>(boot.MftCluster() * 8));
  }
}

// The first records of a master file table: $MFT (four clusters from
// `mft_lcn`) and $MFTMirr (one cluster at `mirror_lcn`), as both the table
// and its mirror copy hold them. LCNs < 128: one signed byte.
std::vector<uint8_t> MftGroup(uint8_t mft_lcn, uint8_t mirror_lcn) {
  std::vector<uint8_t> g = ntfstest::RecordBuilder(0)
                               .StdInfo(0, 0, 0, DOS_HIDDEN | DOS_SYSTEM)
                               .FileName(u"$MFT", 5, 3)
                               .NonResident(AT_DATA, {0x11, 0x04, mft_lcn}, 0, 3, 4 * 4096)
                               .Build();
  const std::vector<uint8_t> mirror = ntfstest::RecordBuilder(1)
                                          .StdInfo(0, 0, 0, DOS_HIDDEN | DOS_SYSTEM)
                                          .FileName(u"$MFTMirr", 5, 3)
                                          .NonResident(AT_DATA, {0x11, 0x01, mirror_lcn}, 0, 0, 4096)
                                          .Build();
  g.insert(g.end(), mirror.begin(), mirror.end());
  return g;
}

// The table and its mirror copy confirm the volume whichever lies first: on
// volumes Windows formats the mirror sits at cluster 2, before the table. The
// copy met first is never left standing as a volume of its own.
TEST_F(SearchTest, MftAndMirrorConfirmTheVolumeInEitherOrder) {
  const uint64_t start = 1000;
  const struct {
    const char* order;
    uint8_t mft_lcn, mirror_lcn;
  } cases[] = {{"mirror first", 100, 2}, {"table first", 2, 100}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.order);
    Evidence e(4096);
    const std::vector<uint8_t> group = MftGroup(k.mft_lcn, k.mirror_lcn);
    e.Put(start + 8 * k.mft_lcn, group);
    e.Put(start + 8 * k.mirror_lcn, group);
    Scan scan = e.Run();
    ASSERT_EQ(scan.candidates.size(), 1u) << Describe(scan);
    auto* c = CandidateAt(scan, start, 8);
    ASSERT_NE(c, nullptr) << Describe(scan);
    EXPECT_EQ(c->flags, NTFS_MFT_CONFIRMED);
    EXPECT_EQ(c->structureScore, 30u);
    EXPECT_EQ(c->mftRecordSector, static_cast<int64_t>(start + 8 * k.mft_lcn));
  }
}

// Past 1,000 candidates only the first 1,000 (by start) and those scoring
// more than 10 are kept. 550 lone restart pages make 1,100 candidates of 10
// points; a restart pair after them makes one of 20 points (kept, though
// last) and one of 10 (dropped).
TEST_F(SearchTest, OnlyTheFirstThousandWeakCandidatesAreKept) {
  Evidence e(11264);
  e.Put(8, LogFileRecord(100));
  uint64_t r = 2000;
  for (int i = 0; i < 550; ++i, r += 16) e.Put(r, RestartPage());
  e.Put(r, RestartPage());
  e.Put(r + 8, RestartPage());
  Scan scan = e.Run();
  EXPECT_EQ(scan.candidates.size(), 1001u);
  auto* strong = CandidateAt(scan, r - 800, 8);
  ASSERT_NE(strong, nullptr);
  EXPECT_EQ(strong->structureScore, 20u);
  EXPECT_EQ(CandidateAt(scan, r - 808, 8), nullptr);
  EXPECT_NE(CandidateAt(scan, 2000 - 808, 8), nullptr);
}

// Once 50 or more candidates are left, those resting on one INDX match alone
// (no vote, no file found where a record says) are dropped; below 50 all stay.
TEST_F(SearchTest, ManyLoneIndexMatchesAreDropped) {
  for (const int copies : {40, 60}) {
    SCOPED_TRACE(copies);
    Evidence e(2048 + 16 * 64);
    e.Put(100, Folder88(100));
    for (int i = 0; i < copies; ++i) e.Put(2048 + 16 * i, FixtureIndx(0));
    e.Put(2056, FixtureIndx(1));  // a vote for the first one
    Scan scan = e.Run();
    EXPECT_EQ(scan.candidates.size(), copies < 50 ? static_cast<size_t>(copies) : 1u) << Describe(scan);
    auto* voted = CandidateAt(scan, 1248, 8);
    ASSERT_NE(voted, nullptr);
    EXPECT_EQ(voted->folderMatchVotes, 1u);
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
