// The existing-volume reader over an image made by mkntfs and ntfs-3g, and
// saving what it finds.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "common/bytes.h"
#include "common/text.h"
#include "model/silent_callbacks.h"
#include "ntfs/ntfs_boot_sector.h"
#include "ntfs/ntfs_register.h"
#include "ntfs/ntfs_test_util.h"
#include "ntfs/ntfs_volume.h"
#include "recovery/save_file.h"
#include "recovery/save_tree.h"
#include "support/test_support.h"

using namespace ntfs;
using ntfstest::ExpectedFile;

namespace {

const char* kImage = "ntfs-fixture.img";
const char* kList = "ntfs-fixture.txt";

class VolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterFileSystem(&kNtfsFileSystem);
    image_ = ntfstest::FixtureImage(kImage);
    // ASSERT in SetUp stops the test body from running if the fixture failed to load.
    ASSERT_FALSE(image_.empty());
    expected_ = ntfstest::FixtureList(kList);
    ASSERT_FALSE(expected_.empty());
  }
  std::vector<uint8_t> image_;
  std::vector<ExpectedFile> expected_;
};

struct TreeHolder {
  CFileSystemNode* root = nullptr;
  // Frees the tree when the test ends, including after an early ASSERT return.
  ~TreeHolder() { DeleteTree(root); }
};

// The hard-linked file is one record under 24 names: it is listed once, by
// one of them.
bool IsLinkName(const std::string& path) { return path.rfind("links/", 0) == 0; }

TEST_F(VolumeTest, ListsEveryDeletedFileWithPathSizeAndTimes) {
  auto dev = ntfstest::DeviceOf(image_);
  TreeHolder t;
  t.root = ReadExistingVolume(dev.get(), nullptr);
  ASSERT_NE(t.root, nullptr);
  EXPECT_EQ(ntfstest::NameOf(t.root), "1 NTFS");
  EXPECT_EQ(text::ToUtf8(t.root->GetDisplayName()), "Brontalix");
  EXPECT_EQ(t.root->GetFileSystemType(), FS_NTFS);
  // base and spc start at values that differ from the expected ones, so the checks prove
  // GetLocation actually wrote them.
  uint64_t base = 1;
  int spc = 0;
  ASSERT_TRUE(t.root->GetLocation(&base, &spc));
  EXPECT_EQ(base, 0u);
  EXPECT_EQ(spc, 8);

  auto paths = ntfstest::PathsOf(t.root);
  std::set<std::string> deletedExpected;
  for (const auto& e : expected_) {
    // Only one of the link names is listed, so these paths are checked in their own test.
    if (IsLinkName(e.path)) continue;
    SCOPED_TRACE(e.path);
    auto it = paths.find(e.path);
    ASSERT_NE(it, paths.end()) << ntfstest::Dump(t.root);
    const IFileProperties* p = it->second->GetProperties();
    EXPECT_EQ((p->GetState() & ENTRY_DELETED) != 0, e.deleted);
    EXPECT_EQ(p->GetSize(), e.size);
    EXPECT_FALSE(IsFolder(*p));
    uint64_t t1 = 0;
    // The list stores Unix nanoseconds, and the property is a file time, so the expected value
    // goes through the same conversion.
    EXPECT_EQ(*p->GetModificationTime(&t1), ntfstest::FileTimeOfUnixNs(e.mtimeNs));
    EXPECT_EQ(p->GetValidFields(), 0xFFu);
    if (e.deleted) deletedExpected.insert(e.path);
  }
  // The deleted folders that held deleted files.
  for (const char* dir : {"old", "old/sub", "日本語"}) deletedExpected.insert(dir);

  // Nothing that was never deleted shows as deleted.
  for (const auto& [path, node] : paths) {
    if ((node->GetProperties()->GetState() & ENTRY_DELETED) == 0) continue;
    // A deleted entry must be either a deleted file from the list or one of the three deleted
    // folders.
    EXPECT_TRUE(deletedExpected.count(path)) << "unexpected deleted entry " << path;
  }
  // Live folders are plain folders; nothing was lost.
  ASSERT_TRUE(paths.count("docs/a/b/c"));
  EXPECT_TRUE(IsFolder(*paths["docs/a/b/c"]->GetProperties()));
  // If there is no LostFiles folder, every deleted file found its parent folder.
  EXPECT_FALSE(paths.count("LostFiles")) << ntfstest::Dump(t.root);
  // Metafiles never appear.
  EXPECT_FALSE(paths.count("$MFT"));
  EXPECT_FALSE(paths.count("$Bitmap"));
}

TEST_F(VolumeTest, FileUnderManyNamesIsListedOnceWithItsContent) {
  auto dev = ntfstest::DeviceOf(image_);
  TreeHolder t;
  t.root = ReadExistingVolume(dev.get(), nullptr);
  ASSERT_NE(t.root, nullptr);
  auto paths = ntfstest::PathsOf(t.root);
  ASSERT_TRUE(paths.count("links"));
  int files = 0;
  CFileNode* file = nullptr;
  // Counts the children, and file ends up as the last one.
  for (CFileNode* c = paths["links"]->FirstChild(); c; c = c->NextSibling(), ++files) file = c;
  ASSERT_EQ(files, 1) << ntfstest::Dump(paths["links"]);
  const std::string name = ntfstest::NameOf(file);
  // Any of the names may be the one chosen for listing.
  EXPECT_TRUE(name == "base.txt" || name.rfind("another-long-name-", 0) == 0) << name;

  const ExpectedFile* e = nullptr;
  for (const auto& x : expected_)
    if (x.path == "links/base.txt") e = &x;
  ASSERT_NE(e, nullptr);
  SaveContext ctx;
  ctx.device = dev.get();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadFileToMemory(&ctx, file, &bytes));
  EXPECT_EQ(ntfstest::Sha256Hex(bytes), e->sha256);
}

// Every file of the list, deleted or not, read back through the saving code:
// resident, fragmented, compressed (with holes and incompressible units) and
// sparse files all come back byte for byte.
TEST_F(VolumeTest, ContentOfEveryFileMatchesItsHash) {
  auto dev = ntfstest::DeviceOf(image_);
  TreeHolder t;
  t.root = ReadExistingVolume(dev.get(), nullptr);
  ASSERT_NE(t.root, nullptr);
  auto paths = ntfstest::PathsOf(t.root);
  for (const auto& e : expected_) {
    // Skips link names, files over 1,000,000 bytes, and entries whose hash column reads
    // "overwritten", since those have no hash to compare.
    if (IsLinkName(e.path) || e.size > 1000000 || e.sha256 == "overwritten") continue;
    SCOPED_TRACE(e.path);
    ASSERT_TRUE(paths.count(e.path));
    SaveContext ctx;
    ctx.device = dev.get();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileToMemory(&ctx, paths[e.path], &bytes));
    EXPECT_EQ(bytes.size(), e.size);
    EXPECT_EQ(ntfstest::Sha256Hex(bytes), e.sha256);
  }
}

TEST_F(VolumeTest, SavingTheDeletedFilesWritesTheOriginalBytes) {
  auto dev = ntfstest::DeviceOf(image_);
  TreeHolder t;
  t.root = ReadExistingVolume(dev.get(), nullptr);
  ASSERT_NE(t.root, nullptr);
  auto paths = ntfstest::PathsOf(t.root);
  std::vector<const ExpectedFile*> wanted;
  for (const auto& e : expected_) {
    if (!e.deleted || e.sha256 == "overwritten") continue;
    ASSERT_TRUE(paths.count(e.path)) << e.path;
    // Selects each deleted file so that the save writes exactly these.
    t.root->SetCheckState(paths[e.path], false, CHECK_SELECTED);
    wanted.push_back(&e);
  }
  testsupport::TempDir dir;
  std::string folder;
  int result = -1;
  CSilentRecoverCallback callback;
  // The save reports through folder where the tree was written. Each file is then read back at
  // folder + "/" + its list path.
  ASSERT_TRUE(SavePartitionTree(&callback, dev.get(), t.root, dir.path(), &folder, &result));
  EXPECT_EQ(result, SAVE_OK);
  for (const ExpectedFile* e : wanted) {
    SCOPED_TRACE(e->path);
    std::vector<uint8_t> bytes = testsupport::ReadFile(folder + "/" + e->path);
    EXPECT_EQ(bytes.size(), e->size);
    EXPECT_EQ(ntfstest::Sha256Hex(bytes), e->sha256);
  }
}

// Sector of the $MFT record by the boot sector.
uint64_t MftSector(const std::vector<uint8_t>& image) {
  CNTFSBootSector boot(std::span<const uint8_t>(image.data(), 512));
  // MFT cluster times sectors per cluster. For example, cluster 4 with 8 sectors per cluster gives
  // sector 32.
  return boot.MftCluster() * boot.SectorsPerCluster();
}

TEST_F(VolumeTest, DamagedMftRecordIsReadThroughTheMirror) {
  std::vector<uint8_t> image = image_;
  // Zeroes the first 1024 bytes at the $MFT start, which wipes its first record.
  std::memset(image.data() + MftSector(image) * 512, 0, 1024);
  auto dev = ntfstest::DeviceOf(image);
  TreeHolder t;
  t.root = ReadExistingVolume(dev.get(), nullptr);
  ASSERT_NE(t.root, nullptr);
  auto paths = ntfstest::PathsOf(t.root);
  // Files are still found, deleted ones included, once the first record is wiped.
  EXPECT_TRUE(paths.count("old/sub/y.bin"));
  EXPECT_TRUE(paths.count("日本語/データ.txt"));

  // With the mirror gone too there is no way in.
  CNTFSBootSector boot(std::span<const uint8_t>(image.data(), 512));
  // Also wiping the mirror's first 1024 bytes leaves no copy of that record.
  std::memset(image.data() + boot.MirrorCluster() * boot.SectorsPerCluster() * 512, 0, 1024);
  auto dev2 = ntfstest::DeviceOf(image);
  EXPECT_EQ(ReadExistingVolume(dev2.get(), nullptr), nullptr);
}

TEST_F(VolumeTest, NoUsableRecordGivesNoTree) {
  std::vector<uint8_t> image = image_;
  const uint64_t mft = MftSector(image);
  // Breaks every 1024-aligned "FILE" signature except the one at the $MFT start, so the reader is
  // left with one intact record and nothing else to build from.
  for (size_t s = 0; s + 4 <= image.size(); s += 1024)
    if (s / 512 != mft && std::memcmp(image.data() + s, "FILE", 4) == 0) image[s] = 'X';
  auto dev = ntfstest::DeviceOf(image);
  EXPECT_EQ(ReadExistingVolume(dev.get(), nullptr), nullptr);
}

TEST_F(VolumeTest, NotNtfsGivesNoTree) {
  std::vector<uint8_t> image = image_;
  // Overwrites the 8-byte OEM id at offset 3, so the boot sector no longer names NTFS.
  std::memcpy(image.data() + 3, "EXFAT   ", 8);
  auto dev = ntfstest::DeviceOf(image);
  EXPECT_EQ(ReadExistingVolume(dev.get(), nullptr), nullptr);
  // A zero-length device has no boot sector to read.
  auto empty = std::make_unique<CMemoryDev>(uint64_t{0});
  EXPECT_EQ(ReadExistingVolume(empty.get(), nullptr), nullptr);
}

class CancelAt : public CSilentBuildCallback {
 public:
  explicit CancelAt(int calls) : left_(calls) {}
  // Counts down once per progress report and asks to cancel when the count reaches zero.
  // CancelAt(1) cancels on the first report.
  int SetPosition(int64_t) override { return --left_ <= 0 ? -1 : 0; }
  // Records each step's caption and total so the test can check which phases began.
  int BeginStep(std::string_view caption, int64_t total) override {
    captions.emplace_back(caption);
    totals.push_back(total);
    return 0;
  }
  std::vector<std::string> captions;
  std::vector<int64_t> totals;

 private:
  int left_;
};

TEST_F(VolumeTest, CancellingWhileReadingGivesNoTree) {
  auto dev = ntfstest::DeviceOf(image_);
  CancelAt cancel(1);
  EXPECT_EQ(ReadExistingVolume(dev.get(), &cancel), nullptr);
  ASSERT_FALSE(cancel.captions.empty());
  EXPECT_EQ(cancel.captions[0], "Reading NTFS meta information...");
  EXPECT_GT(cancel.totals[0], 0);

  // 1 << 30 reports are never reached here, so this callback never cancels.
  CancelAt never(1 << 30);
  TreeHolder t;
  t.root = ReadExistingVolume(dev.get(), &never);
  ASSERT_NE(t.root, nullptr);
  // A full read runs exactly two steps, meta information first and the directory tree second.
  ASSERT_EQ(never.captions.size(), 2u);
  EXPECT_EQ(never.captions[1], "Building NTFS directory tree...");
}

TEST_F(VolumeTest, ProbeRecognisesTheVolumeAndItsLabel) {
  auto dev = ntfstest::DeviceOf(image_);
  FileSystemProbe probe;
  ASSERT_EQ(ProbeFileSystem(*dev, 0, probe), ProbeResult::kFound);
  EXPECT_EQ(probe.fileSystemType, FS_NTFS);
  EXPECT_EQ(probe.sectorsPerCluster, 8);
  EXPECT_EQ(probe.sizeSectors, image_.size() / 512 - 1);
  EXPECT_EQ(text::ToUtf8(probe.label), "Brontalix");

  // A sector count beyond 32 bits is kept whole.
  std::vector<uint8_t> image = image_;
  // Offset 0x28 holds the 64-bit total sector count. 0x1'0000'0800 needs more than 32 bits.
  bytes::PutLe64(image.data() + 0x28, 0x1'0000'0800ULL);
  auto big = ntfstest::DeviceOf(image);
  ASSERT_EQ(ProbeNtfs(*big, 0, probe), ProbeResult::kFound);
  EXPECT_EQ(probe.sizeSectors, 0x1'0000'0800ULL);

  // An unreadable label leaves it empty; the volume is still NTFS.
  std::vector<uint8_t> noLabel = image_;
  // Six 512-byte sectors past the $MFT start is 3072 bytes, which is record 3 at 1024 bytes per
  // record. Record 3 is $Volume, which holds the label.
  std::memset(noLabel.data() + (MftSector(noLabel) + 6) * 512, 0, 1024);
  auto dev3 = ntfstest::DeviceOf(noLabel);
  ASSERT_EQ(ProbeNtfs(*dev3, 0, probe), ProbeResult::kFound);
  EXPECT_TRUE(probe.label.empty());
}

}  // namespace
