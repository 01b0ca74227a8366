// Single cases on small images made by mkntfs and ntfs-3g
// (tests/fixtures/ntfs/make-ntfs-cases.sh): a $MFT whose name moved into an
// extension record, 2 MiB clusters, data past the initialized size, the
// condition of deleted files against the live $Bitmap, and names that only a
// folder index's slack still holds.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <sstream>

#include "model/scan_driver.h"
#include "model/silent_callbacks.h"
#include "ntfs/ntfs_boot_sector.h"
#include "ntfs/ntfs_cluster_bitmap.h"
#include "ntfs/ntfs_register.h"
#include "ntfs/ntfs_search.h"
#include "ntfs/ntfs_test_util.h"
#include "ntfs/ntfs_volume.h"
#include "recovery/save_file.h"
#include "recovery/save_tree.h"
#include "support/test_support.h"

using namespace ntfs;
using ntfstest::ExpectedFile;

namespace {

struct TreeHolder {
  CFileSystemNode* root = nullptr;
  ~TreeHolder() { DeleteTree(root); }
};

struct CaseImage {
  const char* name;  // fixture base name
  uint32_t sectorsPerCluster;
};

void PrintTo(const CaseImage& c, std::ostream* os) { *os << c.name; }

class CaseImages : public ::testing::TestWithParam<CaseImage> {
 protected:
  void SetUp() override {
    RegisterFileSystem(&kNtfsFileSystem);
    image_ = ntfstest::FixtureImage(std::string(GetParam().name) + ".img");
    ASSERT_FALSE(image_.empty());
    expected_ = ntfstest::FixtureList(std::string(GetParam().name) + ".txt");
    ASSERT_FALSE(expected_.empty());
  }
  std::vector<uint8_t> image_;
  std::vector<ExpectedFile> expected_;
};

bool Recoverable(const ExpectedFile& e) { return e.sha256 != "overwritten" && e.sha256 != "nodata"; }

// The volume is listed as NTFS with its cluster size, and the reader gives
// every file of the list with its state, size and content (bytes past an
// initialized size as zeros); no metafile shows.
TEST_P(CaseImages, EveryFileIsListedAndReadBack) {
  auto dev = ntfstest::DeviceOf(image_);
  FileSystemProbe probe;
  ASSERT_EQ(ProbeFileSystem(*dev, 0, probe), ProbeResult::kFound);
  EXPECT_EQ(probe.fileSystemType, FS_NTFS);
  EXPECT_EQ(probe.sectorsPerCluster, GetParam().sectorsPerCluster);

  TreeHolder t;
  t.root = ReadExistingVolume(dev.get(), nullptr);
  ASSERT_NE(t.root, nullptr);
  uint64_t base = 1;
  int spc = 0;
  ASSERT_TRUE(t.root->GetLocation(&base, &spc));
  EXPECT_EQ(static_cast<uint32_t>(spc), GetParam().sectorsPerCluster);
  auto paths = ntfstest::PathsOf(t.root);
  for (const auto& e : expected_) {
    SCOPED_TRACE(e.path);
    auto it = paths.find(e.path);
    ASSERT_NE(it, paths.end()) << ntfstest::Dump(t.root);
    const IFileProperties* p = it->second->GetProperties();
    EXPECT_EQ((p->GetState() & ENTRY_DELETED) != 0, e.deleted);
    EXPECT_EQ(p->GetSize(), e.size);
    if (!Recoverable(e) || e.size > 4'000'000) continue;
    SaveContext ctx;
    ctx.device = dev.get();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileToMemory(&ctx, it->second, &bytes));
    EXPECT_EQ(ntfstest::Sha256Hex(bytes), e.sha256);
  }
  for (const char* meta : {"$MFT", "$MFTMirr", "$Bitmap", "$LogFile"}) EXPECT_FALSE(paths.count(meta)) << meta;
  EXPECT_FALSE(paths.count("LostFiles")) << ntfstest::Dump(t.root);
}

// Saving writes what reading into memory gives: zeros past the initialized
// size, the whole of a file of 2 MiB clusters.
TEST_P(CaseImages, SavingTheDeletedFilesWritesWhatTheyHeld) {
  auto dev = ntfstest::DeviceOf(image_);
  TreeHolder t;
  t.root = ReadExistingVolume(dev.get(), nullptr);
  ASSERT_NE(t.root, nullptr);
  auto paths = ntfstest::PathsOf(t.root);
  std::vector<const ExpectedFile*> wanted;
  for (const auto& e : expected_) {
    if (!e.deleted || !Recoverable(e)) continue;
    ASSERT_TRUE(paths.count(e.path)) << e.path;
    t.root->SetCheckState(paths[e.path], false, CHECK_SELECTED);
    wanted.push_back(&e);
  }
  ASSERT_FALSE(wanted.empty());
  testsupport::TempDir dir;
  std::string folder;
  int result = -1;
  CSilentRecoverCallback callback;
  ASSERT_TRUE(SavePartitionTree(&callback, dev.get(), t.root, dir.path(), &folder, &result));
  EXPECT_EQ(result, SAVE_OK);
  for (const ExpectedFile* e : wanted) {
    SCOPED_TRACE(e->path);
    std::vector<uint8_t> bytes = testsupport::ReadFile(folder + "/" + e->path);
    EXPECT_EQ(bytes.size(), e->size);
    EXPECT_EQ(ntfstest::Sha256Hex(bytes), e->sha256);
  }
}

INSTANTIATE_TEST_SUITE_P(Images, CaseImages,
                         ::testing::Values(CaseImage{"ntfs-condition", 8}, CaseImage{"ntfs-2m", 4096},
                                           CaseImage{"ntfs-attrlist", 1}),
                         [](const auto& param) {
                           std::string n = param.param.name;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

// The whole-volume scan finds the volume by its master file table, with and
// without its boot sectors, and its tree holds the deleted files.
TEST_P(CaseImages, WholeVolumeScanFindsTheVolumeFromItsMft) {
  for (bool wipeBoot : {false, true}) {
    SCOPED_TRACE(wipeBoot ? "boot sectors wiped" : "as made");
    std::vector<uint8_t> image = image_;
    if (wipeBoot) {
      const CNTFSBootSector boot(std::span<const uint8_t>(image.data(), 512));
      std::memset(image.data() + boot.TotalSectors() * 512, 0, 512);
      std::memset(image.data(), 0, 512);
    }
    auto dev = ntfstest::DeviceOf(image);
    ScannerList scanners;
    scanners.push_back(std::make_unique<CNTFSSearchController>());
    PartitionInfoList candidates;
    RunScan(dev.get(), scanners, nullptr, candidates);
    CSearchedNTFSPartitionInfo* found = nullptr;
    for (auto& c : candidates) {
      auto* n = dynamic_cast<CSearchedNTFSPartitionInfo*>(c.get());
      if (n && n->FirstSector() == 0 && n->sectorsPerCluster == GetParam().sectorsPerCluster) found = n;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->flags & (NTFS_MFT_ALONE | NTFS_MFT_CONFIRMED)) << found->flags;
    EXPECT_GE(found->mftRecordSector, 0);
    CFileNode* tree = BuildPartitionTree(scanners, found, dev.get(), 0, nullptr);
    ASSERT_NE(tree, nullptr);
    auto paths = ntfstest::PathsOf(tree);
    // A record with a size but no runs is a remnant to the scan.
    for (const auto& e : expected_) {
      if (!e.deleted || e.sha256 == "nodata") continue;
      EXPECT_TRUE(paths.count(e.path)) << e.path << "\n" << ntfstest::Dump(tree);
    }
    EXPECT_FALSE(paths.count("LostFiles")) << ntfstest::Dump(tree);
    EXPECT_FALSE(paths.count("$MFT"));
    DeleteTree(tree);
  }
}

TEST(ClusterCondition, DeletedFilesAgainstTheLiveBitmap) {
  RegisterFileSystem(&kNtfsFileSystem);
  auto dev = ntfstest::DeviceOf(ntfstest::FixtureImage("ntfs-condition.img"));
  TreeHolder t;
  t.root = ReadExistingVolume(dev.get(), nullptr);
  ASSERT_NE(t.root, nullptr);
  auto paths = ntfstest::PathsOf(t.root);
  const std::pair<const char*, FileCondition> cases[] = {
      {"lost.bin", FileCondition::kOverwritten},          // both clusters taken by reuse.bin
      {"victim.bin", FileCondition::kPartlyOverwritten},  // 12 of 16 taken
      {"gone.bin", FileCondition::kIntact},
      {"intact.bin", FileCondition::kIntact},
      {"stale.bin", FileCondition::kIntact},
      {"note.txt", FileCondition::kIntact},  // resident
      {"nodata.bin", FileCondition::kNoData},
      {"keep.txt", FileCondition::kUnknown},  // live files have none
      {"reuse.bin", FileCondition::kUnknown},
  };
  for (const auto& [path, want] : cases) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(paths.count(path));
    EXPECT_EQ(ConditionOfState(paths[path]->GetProperties()->GetState()), want)
        << ConditionName(ConditionOfState(paths[path]->GetProperties()->GetState()));
  }

  // Without a readable $Bitmap nothing is claimed about cluster use.
  std::vector<uint8_t> image = ntfstest::FixtureImage("ntfs-condition.img");
  CNTFSBootSector boot(std::span<const uint8_t>(image.data(), 512));
  const uint64_t bitmapRecord = (boot.MftCluster() * boot.SectorsPerCluster() + 6 * 2) * 512;
  image[bitmapRecord] = 'X';
  auto damaged = ntfstest::DeviceOf(image);
  TreeHolder u;
  u.root = ReadExistingVolume(damaged.get(), nullptr);
  ASSERT_NE(u.root, nullptr);
  auto p2 = ntfstest::PathsOf(u.root);
  EXPECT_EQ(ConditionOfState(p2["victim.bin"]->GetProperties()->GetState()), FileCondition::kUnknown);
  EXPECT_EQ(ConditionOfState(p2["nodata.bin"]->GetProperties()->GetState()), FileCondition::kNoData);
}

// Deleted files whose records went to other files live on only as names in
// the slack of their folder's INDX buffer (make-ntfs-streams-slack.sh): the
// existing-volume reader and the whole-volume scan's tree list them under
// their folder as deleted, with the entry's size and times, no data and no
// record; no live name is listed twice, and saving writes nothing for them.
TEST(IndexSlack, NamesWithoutARecordAreListedWithoutData) {
  RegisterFileSystem(&kNtfsFileSystem);
  auto dev = ntfstest::DeviceOf(ntfstest::FixtureImage("ntfs-slack.img"));
  std::map<std::string, uint64_t> deleted;  // path -> size, as the script wrote them
  const std::vector<uint8_t> text = testsupport::ReadFile(testsupport::FixturesDir() + "/ntfs/ntfs-slack.txt");
  std::istringstream listing(std::string(text.begin(), text.end()));
  for (std::string line; std::getline(listing, line);) {
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    deleted[line.substr(tab + 1)] = std::stoull(line.substr(0, tab));
  }
  ASSERT_EQ(deleted.size(), 10u);

  for (bool wholeVolume : {false, true}) {
    SCOPED_TRACE(wholeVolume ? "whole-volume scan" : "existing-volume reader");
    TreeHolder t;
    ScannerList scanners;
    if (wholeVolume) {
      scanners.push_back(std::make_unique<CNTFSSearchController>());
      PartitionInfoList candidates;
      RunScan(dev.get(), scanners, nullptr, candidates);
      CSearchedPartitionInfo* found = nullptr;
      for (auto& c : candidates)
        if (c->fileSystemType == FS_NTFS && c->dataStartSector == 0) found = c.get();
      ASSERT_NE(found, nullptr);
      t.root = static_cast<CFileSystemNode*>(BuildPartitionTree(scanners, found, dev.get(), 0, nullptr));
    } else {
      t.root = ReadExistingVolume(dev.get(), nullptr);
    }
    ASSERT_NE(t.root, nullptr);
    auto paths = ntfstest::PathsOf(t.root);
    std::set<std::string> noRecord;
    for (const auto& [path, node] : paths) {
      const IFileProperties* p = node->GetProperties();
      if ((p->GetState() & ENTRY_NO_RECORD) == 0) continue;
      SCOPED_TRACE(path);
      noRecord.insert(path);
      ASSERT_TRUE(deleted.count(path)) << "a name that was never deleted";
      EXPECT_NE(p->GetState() & ENTRY_DELETED, 0);
      EXPECT_EQ(ConditionOfState(p->GetState()), FileCondition::kNoData);
      EXPECT_EQ(p->GetDataRunList(), nullptr);
      EXPECT_FALSE(IsFolder(*p));
      EXPECT_EQ(p->GetSize(), deleted[path]);
      uint64_t when = 0;
      EXPECT_GT(*p->GetModificationTime(&when), 0u);
    }
    // What ntfs-3g left of the ten: the first and the last deleted entry,
    // the latter behind a header the end entry was moved over.
    EXPECT_EQ(noRecord,
              (std::set<std::string>{"many/entry-110-of-a-long-name.txt", "many/entry-119-of-a-long-name.txt"}))
        << ntfstest::Dump(t.root);
    ASSERT_TRUE(paths.count("many/entry-000-of-a-long-name.txt"));
    EXPECT_EQ(paths["many/entry-000-of-a-long-name.txt"]->GetProperties()->GetState() & ENTRY_NO_RECORD, 0);
    EXPECT_FALSE(paths.count("LostFiles")) << ntfstest::Dump(t.root);

    for (const std::string& path : noRecord) t.root->SetCheckState(paths[path], false, CHECK_SELECTED);
    testsupport::TempDir dir;
    std::string folder;
    int result = -1;
    CSilentRecoverCallback callback;
    SavePartitionTree(&callback, dev.get(), t.root, dir.path(), &folder, &result);
    for (const std::string& path : noRecord) EXPECT_FALSE(std::filesystem::exists(folder + "/" + path)) << path;
  }
}

// The counted bitmap against a plain count, over word and block edges and
// past the volume's end (which counts as in use).
TEST(ClusterCondition, CountUsedMatchesAPlainCount) {
  std::mt19937 rng(7);
  std::vector<uint8_t> bytes(5000);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng() & rng());
  const uint64_t clusters = 5000 * 8 - 3;
  CNTFSClusterBitmap map;
  map.Assign(bytes, clusters);
  auto plain = [&](uint64_t first, uint64_t count) {
    uint64_t n = 0;
    for (uint64_t c = first; c < first + count; ++c) n += c >= clusters || ((bytes[c / 8] >> (c % 8)) & 1);
    return n;
  };
  const std::pair<uint64_t, uint64_t> ranges[] = {{0, 1},
                                                  {0, 64},
                                                  {63, 2},
                                                  {4095, 2},
                                                  {4096, 4096},
                                                  {100, 9000},
                                                  {0, clusters},
                                                  {clusters - 5, 10},
                                                  {clusters + 7, 3},
                                                  {12345, 0}};
  for (const auto& [first, count] : ranges) EXPECT_EQ(map.CountUsed(first, count), plain(first, count)) << first;
  EXPECT_EQ(map.CountUsed(UINT64_MAX - 1, 5), 5u);
}

}  // namespace
