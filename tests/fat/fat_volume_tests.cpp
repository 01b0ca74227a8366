// The deleted-file reader of existing FAT volumes, over the fixture images
// that mkfs.fat and mtools wrote (tests/fixtures/fat/make-fat-images.sh).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/text.h"
#include "fat/fat_boot.h"
#include "fat/fat_dir_entry.h"
#include "fat/fat_register.h"
#include "fat/fat_tree.h"
#include "fat_test_util.h"
#include "model/file_system_scanner.h"
#include "model/scan_driver.h"
#include "model/scan_options.h"
#include "model/silent_callbacks.h"
#include "recovery/save_tree.h"
#include "storage/memory_dev.h"
#include "support/test_support.h"

using namespace fat;

using namespace fattest;

namespace {

struct VolumeCase {
  const char* name;
  FileSystemType type;
  const char* label;
  uint64_t sectors;
};
// Test names and ctest listings show the case by its name.
void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.name; }

class FatVolumeTest : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(FatVolumeTest, ListsEveryDeletedFileWithPathSizeTimeAndContent) {
  const VolumeCase& vc = GetParam();
  CMemoryDev dev(LoadFixtureImage(vc.name), DEVICE_VOLUME);
  FileTreePtr<> root(ScanExistingFatVolume(&dev, vc.type, nullptr));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetFileSystemType(), vc.type);
  EXPECT_EQ(text::ToUtf8(root->GetDisplayName()), vc.label);
  const auto found = Flatten(root.get());

  int deleted_files = 0;
  for (const ListedFile& f : LoadFixtureList(vc.name)) {
    const std::string shown = ShownPath(f);
    auto it = found.find(shown);
    if (!f.deleted) {
      // Live files are left out, or at least never shown as deleted.
      if (it != found.end()) {
        EXPECT_FALSE(it->second.deleted) << shown;
      }
      continue;
    }
    // Empty files hold nothing to recover; the root's are not even listed
    // (their cluster 0 is the root's own).
    if (f.size == 0) continue;
    ++deleted_files;
    ASSERT_NE(it, found.end()) << "missing " << shown;
    const Found& n = it->second;
    EXPECT_TRUE(n.deleted) << shown;
    EXPECT_FALSE(n.folder) << shown;
    EXPECT_EQ(n.props->GetSize(), f.size) << shown;
    uint64_t mtime = 0;
    n.props->GetModificationTime(&mtime);
    EXPECT_EQ(IsoTime(mtime), f.mtime) << shown;
    if (f.size > 0) {
      EXPECT_EQ(Sha256Hex(ReadContent(dev, n.node)), f.sha256) << shown;
    }
  }
  EXPECT_GE(deleted_files, 8);
  // The deleted folder and the folder that only leads to a deleted file are there.
  ASSERT_TRUE(found.count("/Trash Folder"));
  EXPECT_TRUE(found.at("/Trash Folder").deleted);
  ASSERT_TRUE(found.count("/DOCS/Nested Folder"));
  EXPECT_FALSE(found.at("/DOCS/Nested Folder").deleted);
  EXPECT_FALSE(found.count("/DOCS/keep.txt"));
}

TEST_P(FatVolumeTest, ProbeGivesTypeSizeAndRootLabel) {
  const VolumeCase& vc = GetParam();
  std::vector<uint8_t> image = LoadFixtureImage(vc.name);
  // The probe also answers inside a bigger device, at the volume's sector.
  std::vector<uint8_t> disk(100 * 512, 0);
  disk.insert(disk.end(), image.begin(), image.end());
  CMemoryDev dev(std::move(disk));
  FileSystemProbe probe;
  ASSERT_EQ(ProbeFatFileSystem(dev, 100, probe), ProbeResult::kFound);
  EXPECT_EQ(probe.fileSystemType, static_cast<uint32_t>(vc.type));
  EXPECT_EQ(probe.sizeSectors, vc.sectors);
  EXPECT_EQ(text::ToUtf8(probe.label), vc.label);
  EXPECT_EQ(ProbeFatFileSystem(dev, 0, probe), ProbeResult::kNotThis);
}

TEST_P(FatVolumeTest, SavingEveryDeletedFileGivesTheOriginalBytes) {
  const VolumeCase& vc = GetParam();
  CMemoryDev dev(LoadFixtureImage(vc.name), DEVICE_VOLUME);
  FileTreePtr<> root(ScanExistingFatVolume(&dev, vc.type, nullptr));
  ASSERT_NE(root, nullptr);
  const auto found = Flatten(root.get());
  testsupport::TempDir out;
  int saved = 0;
  for (const ListedFile& f : LoadFixtureList(vc.name)) {
    if (!f.deleted || f.size == 0) continue;
    auto it = found.find(ShownPath(f));
    ASSERT_NE(it, found.end()) << f.path;
    const std::string target = out.File("file" + std::to_string(saved++));
    CSilentRecoverCallback cb;
    ASSERT_EQ(SaveSingleFile(&cb, &dev, it->second.node, target), 0) << f.path;
    EXPECT_EQ(Sha256Hex(testsupport::ReadFile(target)), f.sha256) << f.path;
  }
  EXPECT_GE(saved, 8);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FatVolumeTest,
                         ::testing::Values(VolumeCase{"fat12", FS_FAT12, "FLOPPY12", 2880},
                                           VolumeCase{"fat16", FS_FAT16, "VOLUME16", 65536},
                                           VolumeCase{"fat32", FS_FAT32, "VOLUME32", 147456}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(FatExistingVolume, ZeroedBootSectorStopsFat16ButFat32ReadsItsBackup) {
  {
    std::vector<uint8_t> image = LoadFixtureImage("fat16");
    std::memset(image.data(), 0, 512);
    CMemoryDev dev(std::move(image), DEVICE_VOLUME);
    EXPECT_EQ(ScanExistingFatVolume(&dev, FS_FAT16, nullptr), nullptr);
  }
  std::vector<uint8_t> image = LoadFixtureImage("fat32");
  std::memset(image.data(), 0, 512);
  CMemoryDev dev(std::move(image), DEVICE_VOLUME);
  FileTreePtr<> root(ScanExistingFatVolume(&dev, FS_FAT32, nullptr));
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(Flatten(root.get()).count("/Long file name with spaces.txt"));
}

TEST(FatExistingVolume, LiveFilesOnlyWhenAskedAndAlwaysInsideDeletedFolders) {
  CMemoryDev dev(LoadFixtureImage("fat16"), DEVICE_VOLUME);
  const CFATSearchedPartitionInfo info = MakeExistingVolumeInfo(FS_FAT16, ScanOptions{});
  FileTreePtr<> all(ScanExistingPartition(nullptr, info, &dev, true));
  ASSERT_NE(all, nullptr);
  auto found = Flatten(all.get());
  // mtools keeps "keep.txt" as the short name KEEP.TXT with both lower-case
  // bits set: it is shown as the user named it.
  ASSERT_TRUE(found.count("/DOCS/keep.txt"));
  EXPECT_FALSE(found.at("/DOCS/keep.txt").deleted);
  // The fragmented live file comes back whole through the FAT chain.
  ASSERT_TRUE(found.count("/Fragmented live file.bin"));
  std::string want;
  for (const ListedFile& f : LoadFixtureList("fat16"))
    if (f.path == "/Fragmented live file.bin") want = f.sha256;
  EXPECT_EQ(Sha256Hex(ReadContent(dev, found.at("/Fragmented live file.bin").node)), want);
  EXPECT_GT(found.at("/Fragmented live file.bin").props->GetDataRunList()->GetRunCount(), 1u);

  FileTreePtr<> deleted_only(ScanExistingPartition(nullptr, info, &dev, false));
  found = Flatten(deleted_only.get());
  EXPECT_FALSE(found.count("/DOCS/keep.txt"));
  EXPECT_FALSE(found.count("/Fragmented live file.bin"));
}

TEST(FatVolumeLabel, Fat32RootChainIsFollowedAndALoopEnds) {
  std::vector<uint8_t> image = LoadFixtureImage("fat32");
  CFATBootSector bs(std::span<const uint8_t>(image.data(), 512));
  const uint64_t fat = bs.FirstFatSector(0), data = bs.DataStartSector(0);
  const uint32_t spc = bs.GetSectorsPerCluster(), root = bs.GetRootCluster();
  auto cluster = [&](uint32_t c) { return image.data() + (data + uint64_t{c - 2} * spc) * 512; };
  auto set_fat = [&](uint32_t c, uint32_t v) {
    for (uint64_t copy = 0; copy < 2; ++copy)
      bytes::PutLe32(image.data() + (fat + copy * bs.GetSectorsPerFat()) * 512 + c * 4, v);
  };
  // Move the label entry to the third cluster of the root chain.
  uint8_t* label = nullptr;
  for (uint8_t* e = cluster(root); e < cluster(root) + spc * 512; e += 32)
    if (e[11] == 0x08) label = e;
  ASSERT_NE(label, nullptr);
  const uint32_t second = 70000, third = 70001;
  ASSERT_EQ(bytes::Le32(image, (fat * 512) + second * 4), 0u);
  set_fat(root, second);
  set_fat(second, third);
  set_fat(third, 0x0FFFFFFF);
  std::memcpy(cluster(third), label, 32);
  std::memset(cluster(second), 0, spc * 512);
  label[0] = 0xE5;
  std::u16string text;
  {
    CMemoryDev dev(image);
    ASSERT_TRUE(ReadFatVolumeLabel(dev, &text));
    EXPECT_EQ(text::ToUtf8(text), "VOLUME32");
  }
  // A root chain that loops before the label must still end.
  set_fat(second, root);
  CMemoryDev dev(std::move(image));
  EXPECT_FALSE(ReadFatVolumeLabel(dev, &text));
}

TEST(FatVolumeLabel, RootChainIsNotFollowedPastTheLargestFolder) {
  // The root chain runs on through 3000 clusters (as when it is cross-linked
  // with a large file) and holds no label: no more clusters are searched
  // than a folder of 65536 entries fills.
  std::vector<uint8_t> image = LoadFixtureImage("fat32");
  CFATBootSector bs(std::span<const uint8_t>(image.data(), 512));
  const uint64_t fat = bs.FirstFatSector(0), data = bs.DataStartSector(0);
  const uint32_t spc = bs.GetSectorsPerCluster(), root = bs.GetRootCluster();
  auto cluster = [&](uint32_t c) { return image.data() + (data + uint64_t{c - 2} * spc) * 512; };
  auto set_fat = [&](uint32_t c, uint32_t v) { bytes::PutLe32(image.data() + fat * 512 + c * 4, v); };
  for (uint8_t* e = cluster(root); e < cluster(root) + spc * 512; e += 32)
    if (e[11] == 0x08) e[0] = 0xE5;
  const uint32_t first = 70000, count = 3000;
  ASSERT_LT(uint64_t{first + count} * 4, uint64_t{bs.GetSectorsPerFat()} * 512);
  set_fat(root, first);
  for (uint32_t c = first; c < first + count; ++c) set_fat(c, c + 1);
  set_fat(first + count, 0x0FFFFFFF);
  CMemoryDev dev(std::move(image));
  std::u16string text;
  EXPECT_FALSE(ReadFatVolumeLabel(dev, &text));
  const uint64_t most_clusters = 65536 * 32 / (spc * 512) + 1;
  // Every cluster searched is one read; the FAT is read a block at a time.
  EXPECT_LE(dev.ReadCalls(), most_clusters + most_clusters / 128 + 4);
}

TEST(FatRegistration, ProbeAndScannerAreRegistered) {
  RegisterFileSystem(&kFatFileSystem);
  RegisterFileSystem(&kFatFileSystem);  // twice does no harm
  CMemoryDev dev(LoadFixtureImage("fat16"));
  FileSystemProbe probe;
  ASSERT_EQ(ProbeFileSystem(dev, 0, probe), ProbeResult::kFound);
  EXPECT_EQ(probe.fileSystemType, FS_FAT16);
  ScannerList scanners;
  CreateScanners(ScanOptions{}, scanners);
  ASSERT_FALSE(scanners.empty());
  EXPECT_EQ(scanners.front()->GetScannerKind(), SCANNER_FAT);
  EXPECT_TRUE(scanners.front()->AcceptsFileSystem(FS_FAT32));
  EXPECT_FALSE(scanners.front()->AcceptsFileSystem(FS_EXFAT));
}

TEST(FatExistingVolume, CancelGivesNoTree) {
  class Cancelling : public CSilentBuildCallback {
   public:
    int SetPosition(int64_t) override { return -1; }
    int IsCancelled() override { return 1; }
  } cancel;
  CMemoryDev dev(LoadFixtureImage("fat12"), DEVICE_VOLUME);
  const CFATSearchedPartitionInfo info = MakeExistingVolumeInfo(FS_FAT12, ScanOptions{});
  EXPECT_EQ(ScanExistingPartition(&cancel, info, &dev, false), nullptr);
}

}  // namespace
