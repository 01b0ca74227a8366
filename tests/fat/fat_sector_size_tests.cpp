// FAT volumes whose logical sectors are 2048 or 4096 bytes long, read from a
// device addressed in 512-byte sectors, and what the live FAT says of each
// deleted file's clusters (tests/fixtures/fat/make-fat-sector-images.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/text.h"
#include "fat/fat_boot.h"
#include "fat/fat_register.h"
#include "fat/fat_search.h"
#include "fat/fat_tree.h"
#include "fat_test_util.h"
#include "model/scan_driver.h"
#include "model/scan_options.h"
#include "model/silent_callbacks.h"
#include "partitions/candidate_ranking.h"
#include "recovery/save_tree.h"
#include "storage/memory_dev.h"
#include "support/test_support.h"

using namespace fat;
using namespace fattest;

namespace {

struct SectorCase {
  const char* name;
  FileSystemType type;
  const char* label;
  uint32_t bytesPerSector;
  uint64_t sectors;  // of 512 bytes
  const char* folder;  // where the deleted big file, one.dat and tail.bin were
};
// Lets googletest print a failing case by its fixture name instead of dumping the struct's bytes.
void PrintTo(const SectorCase& c, std::ostream* os) { *os << c.name; }

class FatSectorSizeTest : public ::testing::TestWithParam<SectorCase> {};

// Every fixture went the same way: small.txt, a file with a long name and
// README.TXT had all their clusters taken by a later file, the big file its
// first two of five, and one.dat and tail.bin none.
std::map<std::string, FileCondition> ExpectedConditions(const SectorCase& c) {
  // The FAT32 fixture has no folder, so its paths sit at the root, and it shows the long-named and
  // big files under "#"-prefixed short names. For example, the big file is "/old/big file.bin" on
  // fat16-2k but "/#ig.bin" on fat32-4k.
  const std::string f = c.folder;
  const bool fat32 = c.type == FS_FAT32;
  return {
      {"/#mall.txt", FileCondition::kOverwritten},
      {fat32 ? "/#one.bin" : "/Long deleted name.bin", FileCondition::kOverwritten},
      {"/#EADME.TXT", FileCondition::kOverwritten},
      {f + (fat32 ? "/#ig.bin" : "/big file.bin"), FileCondition::kPartlyOverwritten},
      {f + "/#ne.dat", FileCondition::kIntact},
      {f + "/#ail.bin", FileCondition::kIntact},
  };
}

// Each deleted file in the fixture's list must turn up at its shown path, flagged deleted, with
// its listed size and expected condition. Content is hashed only for intact files, twice: once
// read straight from the tree node and once through a saved copy.
TEST_P(FatSectorSizeTest, DeletedFilesAreFoundWithTheirCaseConditionAndContent) {
  const SectorCase& sc = GetParam();
  CMemoryDev dev(LoadFixtureImage(sc.name), DEVICE_VOLUME);
  // A null result means the volume could not be read at all, so the assertion stops the test
  // before any dereference.
  FileTreePtr<> root(ScanExistingFatVolume(&dev, sc.type, nullptr));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetFileSystemType(), sc.type);
  EXPECT_EQ(text::ToUtf8(root->GetDisplayName()), sc.label);
  // One cluster of 4096 bytes is eight device sectors.
  EXPECT_EQ(root->GetSectorsPerCluster(), 8u);
  // Flatten keys the tree by full path, and each value carries the node, its properties and a
  // deleted flag.
  const auto found = Flatten(root.get());

  const auto conditions = ExpectedConditions(sc);
  int intact = 0;
  for (const ListedFile& f : LoadFixtureList(sc.name)) {
    if (!f.deleted) continue;
    const std::string shown = ShownPath(f);
    auto it = found.find(shown);
    ASSERT_NE(it, found.end()) << "missing " << shown;
    auto* props = static_cast<CStoredFileProperties*>(it->second.props);
    EXPECT_TRUE(it->second.deleted) << shown;
    EXPECT_EQ(props->GetSize(), f.size) << shown;
    // A deleted file missing from ExpectedConditions fails here instead of throwing from
    // conditions.at on the next line.
    ASSERT_TRUE(conditions.count(shown)) << shown;
    EXPECT_EQ(ConditionName(props->Condition()), ConditionName(conditions.at(shown))) << shown;
    // Overwritten and partly overwritten files hold other data in their clusters, so their hashes
    // cannot match the listed ones.
    if (props->Condition() != FileCondition::kIntact) continue;
    ++intact;
    EXPECT_EQ(Sha256Hex(ReadContent(dev, it->second.node)), f.sha256) << shown;
    // Each intact file gets its own temporary folder, so a leftover "saved" from an earlier file
    // cannot pass the hash check.
    testsupport::TempDir out;
    CSilentRecoverCallback cb;
    // SaveSingleFile reports success with 0.
    ASSERT_EQ(SaveSingleFile(&cb, &dev, it->second.node, out.File("saved")), 0) << shown;
    EXPECT_EQ(Sha256Hex(testsupport::ReadFile(out.File("saved"))), f.sha256) << shown;
  }
  // Exactly one.dat and tail.bin are expected to be intact in every fixture.
  EXPECT_EQ(intact, 2);
}

// Live files are reached through the search-style entry point with default ScanOptions rather than
// ScanExistingFatVolume. Their content must follow the FAT chains, and the test expects their
// condition to stay kUnknown.
TEST_P(FatSectorSizeTest, LiveFilesFollowTheirChainsAndKeepTheirCase) {
  const SectorCase& sc = GetParam();
  CMemoryDev dev(LoadFixtureImage(sc.name), DEVICE_VOLUME);
  const CFATSearchedPartitionInfo info = MakeExistingVolumeInfo(sc.type, ScanOptions{});
  FileTreePtr<> root(ScanExistingPartition(nullptr, info, &dev, true));
  ASSERT_NE(root, nullptr);
  const auto found = Flatten(root.get());
  for (const ListedFile& f : LoadFixtureList(sc.name)) {
    if (f.deleted) continue;
    // "notes.TXT": only the base name's bit is set.
    ASSERT_TRUE(found.count(f.path)) << "missing " << f.path;
    EXPECT_EQ(Sha256Hex(ReadContent(dev, found.at(f.path).node)), f.sha256) << f.path;
    EXPECT_EQ(static_cast<CStoredFileProperties*>(found.at(f.path).props)->Condition(), FileCondition::kUnknown);
  }
}

TEST_P(FatSectorSizeTest, ProbeGivesTheSizeInDeviceSectors) {
  const SectorCase& sc = GetParam();
  std::vector<uint8_t> image = LoadFixtureImage(sc.name);
  // Only the first 512 bytes are handed to the parser even when the logical sector is 2048 or 4096
  // bytes long; the BPB fields all sit inside them.
  CFATBootSector bs(std::span<const uint8_t>(image.data(), 512));
  EXPECT_EQ(bs.GetType(), sc.type);
  EXPECT_EQ(bs.GetBytesPerSector(), sc.bytesPerSector);
  CMemoryDev dev(std::move(image));
  FileSystemProbe probe;
  ASSERT_EQ(ProbeFatFileSystem(dev, 0, probe), ProbeResult::kFound);
  EXPECT_EQ(probe.fileSystemType, static_cast<uint32_t>(sc.type));
  // For fat12-4k, 1024 logical sectors of 4096 bytes give 1024 × 8 = 8192 device sectors, which is
  // the whole image.
  EXPECT_EQ(probe.sizeSectors, sc.sectors);
  EXPECT_EQ(probe.sizeSectors, dev.GetSectorCount());
  EXPECT_EQ(text::ToUtf8(probe.label), sc.label);
}

// A raw scan with only the FAT search controller must rank the real volume first. That candidate
// must start at sector 0, its geometry must be in device sectors, and it must build a tree holding
// both a live and a deleted file.
TEST_P(FatSectorSizeTest, WholeVolumePassFindsTheVolumeAtItsBootSector) {
  const SectorCase& sc = GetParam();
  CMemoryDev dev(LoadFixtureImage(sc.name), DEVICE_VOLUME);
  ScannerList scanners;
  scanners.push_back(std::make_unique<CFATSearchController>());
  PartitionInfoList candidates;
  RunScan(&dev, scanners, nullptr, candidates);
  RankAndSortCandidates(candidates);
  ASSERT_FALSE(candidates.empty());
  // The cast holds because the FAT controller is the only scanner in the list.
  const auto& c = static_cast<const CFATSearchedPartitionInfo&>(*candidates.front());
  EXPECT_EQ(c.fileSystemType, sc.type);
  EXPECT_EQ(c.partitionStartSector, 0u);
  // One logical sector per cluster at 4096 bytes, or two at 2048, both come to 8 device sectors.
  EXPECT_EQ(c.sectorsPerCluster, 8u);
  EXPECT_EQ(c.totalSectors, sc.sectors);
  EXPECT_TRUE(c.flags & FAT_USE_FAT1) << "the first FAT is where the boot sector puts it";
  FileTreePtr<> root(
      static_cast<CFileSystemNode*>(BuildPartitionTree(scanners, candidates.front().get(), &dev, 0, nullptr)));
  ASSERT_NE(root, nullptr);
  const auto found = Flatten(root.get());
  EXPECT_TRUE(found.count("/keep.txt"));
  EXPECT_TRUE(found.count("/#mall.txt"));
}

// The sector counts are device sectors: 8192 is 4 MiB, 40960 is 20 MiB and 4096 is 2 MiB.
INSTANTIATE_TEST_SUITE_P(Fixtures, FatSectorSizeTest,
                         ::testing::Values(SectorCase{"fat12-4k", FS_FAT12, "SECT4096", 4096, 8192, "/old"},
                                           SectorCase{"fat16-2k", FS_FAT16, "SECT2048", 2048, 40960, "/old"},
                                           SectorCase{"fat32-4k", FS_FAT32, "SMALL32", 4096, 4096, ""}),
                         [](const auto& p) {
                           // Test names may hold only letters, digits and underscores, so
                           // "fat12-4k" becomes "fat124k".
                           std::string n = p.param.name;
                           n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                           return n;
                         });

// Zeroing the first 4096 bytes wipes the whole first logical sector of the FAT32 image. As the
// test's name says, the scan must still find one.dat through the backup boot sector six logical
// sectors in, which is device sector 48.
TEST(FatSectorSize, SmallFat32WithoutItsBootSectorReadsTheBackupSixLogicalSectorsOn) {
  std::vector<uint8_t> image = LoadFixtureImage("fat32-4k");
  std::memset(image.data(), 0, 4096);
  CMemoryDev dev(std::move(image), DEVICE_VOLUME);
  FileTreePtr<> root(ScanExistingFatVolume(&dev, FS_FAT32, nullptr));
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(Flatten(root.get()).count("/#ne.dat"));
}

}  // namespace
