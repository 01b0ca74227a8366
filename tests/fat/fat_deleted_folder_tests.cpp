// Files of deleted folders whose clusters were not adjacent: the existing-
// volume reader finds the folders' later clusters among the free ones.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fat/fat_tree.h"
#include "fat_test_util.h"
#include "model/silent_callbacks.h"
#include "recovery/save_tree.h"
#include "storage/memory_dev.h"
#include "support/test_support.h"

using namespace fat;

using namespace fattest;

namespace {

struct GrownCase {
  const char* mkfs;
  uint64_t megabytes;
  FileSystemType type;
};
void PrintTo(const GrownCase& c, std::ostream* os) { *os << c.mkfs; }

class FatDeletedFolderTest : public ::testing::TestWithParam<GrownCase> {};

// Every file of the grown folder comes back in its folder, named, byte for
// byte, and saving it gives the original; nothing lands in LOST DIR, since
// every cluster of the folder follows its known ones.
TEST_P(FatDeletedFolderTest, FilesInEveryClusterOfAGrownFolderAreRecovered) {
  const GrownCase& k = GetParam();
  const GrownFolderVolume v = MakeGrownFolderVolume(k.mkfs, k.megabytes, 44);
  if (v.image.empty()) GTEST_SKIP() << "mkfs.fat or mtools are not available";
  CMemoryDev dev(std::vector<uint8_t>(v.image), DEVICE_VOLUME);
  FileTreePtr<> root(ScanExistingFatVolume(&dev, k.type, nullptr));
  ASSERT_NE(root, nullptr);
  const auto found = Flatten(root.get());
  testsupport::TempDir out;
  int saved = 0;
  for (const auto& [path, data] : v.files) {
    auto it = found.find(path);
    ASSERT_NE(it, found.end()) << "missing " << path;
    EXPECT_TRUE(it->second.deleted) << path;
    EXPECT_EQ(it->second.props->GetSize(), data.size()) << path;
    EXPECT_EQ(Sha256Hex(ReadContent(dev, it->second.node)), Sha256Hex(data)) << path;
    const std::string target = out.File("file" + std::to_string(saved++));
    CSilentRecoverCallback cb;
    ASSERT_EQ(SaveSingleFile(&cb, &dev, it->second.node, target), 0) << path;
    EXPECT_EQ(Sha256Hex(testsupport::ReadFile(target)), Sha256Hex(data)) << path;
  }
  for (const auto& [path, n] : found) {
    EXPECT_FALSE(path.starts_with("/LOST DIR")) << path;
    // Live files stay out; only the deleted folder's own files are listed.
    if (!n.folder) {
      EXPECT_TRUE(v.files.count(path)) << path;
    }
  }
}

// With its entry gone, the grown folder's clusters are found all the same,
// under a made-up name: inside the folder its ".." names when that folder
// is in the tree, else under LOST DIR.
TEST_P(FatDeletedFolderTest, FolderWhoseEntryIsGoneHangsUnderItsParentOrLostDir) {
  const GrownCase& k = GetParam();
  const GrownFolderVolume v = MakeGrownFolderVolume(k.mkfs, k.megabytes, 44);
  if (v.image.empty()) GTEST_SKIP() << "mkfs.fat or mtools are not available";
  CMemoryDev probe(std::vector<uint8_t>(v.image), DEVICE_VOLUME);
  FileTreePtr<> first(ScanExistingFatVolume(&probe, k.type, nullptr));
  ASSERT_NE(first, nullptr);
  const auto before = Flatten(first.get());
  ASSERT_TRUE(before.count("/Parent Folder/Holiday Photos"));
  auto cluster_of = [](const Found& n) { return static_cast<CFATFileProperties*>(n.props)->GetFirstCluster(); };
  const uint32_t photos = cluster_of(before.at("/Parent Folder/Holiday Photos"));
  const uint32_t parent = cluster_of(before.at("/Parent Folder"));
  const uint64_t data_start = first->GetBaseSector();
  const size_t cluster_bytes = size_t{first->GetSectorsPerCluster()} * 512;
  for (bool dotdot_lost : {false, true}) {
    SCOPED_TRACE(dotdot_lost ? "\"..\" names no folder" : "\"..\" names the deleted parent");
    std::vector<uint8_t> image = v.image;
    // Wipe every entry of "Parent Folder" after its "." and "..".
    uint8_t* dir = image.data() + data_start * 512 + size_t{parent - 2} * cluster_bytes;
    std::fill(dir + 64, dir + cluster_bytes, uint8_t{0});
    if (dotdot_lost) {
      uint8_t* own = image.data() + data_start * 512 + size_t{photos - 2} * cluster_bytes;
      own[32 + 26] = 0xF0;  // ".." now names cluster 0xFFF0, beyond the volume
      own[32 + 27] = 0xFF;
    }
    CMemoryDev dev(std::move(image), DEVICE_VOLUME);
    FileTreePtr<> root(ScanExistingFatVolume(&dev, k.type, nullptr));
    ASSERT_NE(root, nullptr);
    const auto found = Flatten(root.get());
    std::string folder;
    for (const auto& [path, n] : found)
      if (n.folder && cluster_of(n) == photos) folder = path;
    EXPECT_TRUE(folder.starts_with(dotdot_lost ? "/LOST DIR/DIR" : "/Parent Folder/DIR")) << folder;
    for (const auto& [path, data] : v.files) {
      const std::string shown = folder + path.substr(path.rfind('/'));
      auto it = found.find(shown);
      ASSERT_NE(it, found.end()) << "missing " << shown;
      EXPECT_EQ(Sha256Hex(ReadContent(dev, it->second.node)), Sha256Hex(data)) << shown;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, FatDeletedFolderTest,
                         ::testing::Values(GrownCase{"-F 16 -s 1", 16, FS_FAT16},
                                           GrownCase{"-F 32 -s 1", 34, FS_FAT32}),
                         [](const auto& p) { return std::string(p.param.type == FS_FAT16 ? "fat16" : "fat32"); });

// Free clusters full of random bytes, on a volume that has a deleted folder
// (so the free clusters are looked through), add nothing; nor does a volume
// without deleted folders change.
TEST(FatDeletedFolder, RandomFreeDataAndVolumesWithoutDeletedFoldersAddNothing) {
  testsupport::TempDir dir;
  const std::string img = testsupport::ShellQuote(dir.File("v.img"));
  ASSERT_TRUE(testsupport::WriteFile(dir.File("small.txt"), std::vector<uint8_t>(700, 's')));
  const std::string small = testsupport::ShellQuote(dir.File("small.txt"));
  const std::string cmd =
      "export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1 && truncate -s 16M " + img + " && mkfs.fat -F 16 -s 1 " +
      img + " && head -c 4000000 /dev/urandom > " + testsupport::ShellQuote(dir.File("rand.bin")) + " && mmd -i " +
      img + " '::/Kept Folder' '::/Gone Folder' && mcopy -i " + img + " " + small +
      " '::/Gone Folder/small note.txt' && mcopy -i " + img + " " + small +
      " '::/Kept Folder/deleted note.txt' && mcopy -i " + img + " " + testsupport::ShellQuote(dir.File("rand.bin")) +
      " '::/random data.bin' && mdel -i " + img + " '::/random data.bin' '::/Kept Folder/deleted note.txt'";
  if (testsupport::RunCommand(cmd + " >/dev/null 2>&1") != 0) GTEST_SKIP() << "mkfs.fat or mtools are not available";
  const std::vector<uint8_t> live = ReadWholeFile(dir.File("v.img"));
  {
    CMemoryDev dev(std::vector<uint8_t>(live), DEVICE_VOLUME);
    FileTreePtr<> root(ScanExistingFatVolume(&dev, FS_FAT16, nullptr));
    ASSERT_NE(root, nullptr);
    std::set<std::string> paths;
    for (const auto& [path, n] : Flatten(root.get())) paths.insert(path);
    EXPECT_EQ(paths, (std::set<std::string>{"/Gone Folder", "/Kept Folder", "/Kept Folder/deleted note.txt",
                                            "/random data.bin"}));
  }
  ASSERT_EQ(testsupport::RunCommand("MTOOLS_SKIP_CHECK=1 mdeltree -i " + img + " '::/Gone Folder' >/dev/null 2>&1"), 0);
  CMemoryDev dev(ReadWholeFile(dir.File("v.img")), DEVICE_VOLUME);
  FileTreePtr<> root(ScanExistingFatVolume(&dev, FS_FAT16, nullptr));
  ASSERT_NE(root, nullptr);
  std::set<std::string> paths;
  for (const auto& [path, n] : Flatten(root.get())) paths.insert(path);
  EXPECT_EQ(paths, (std::set<std::string>{"/Kept Folder", "/Kept Folder/deleted note.txt", "/random data.bin",
                                          "/Gone Folder", "/Gone Folder/small note.txt"}));
}

// Cancels at the third look at the user once the free-cluster pass has begun.
class CancelInFreeClusterPass : public CSilentBuildCallback {
 public:
  int BeginStep(std::string_view caption, int64_t) override {
    inPass = caption == LoadText(1604);
    return 0;
  }
  int Poll() override { return inPass && ++polls >= 3 ? -1 : 0; }
  bool inPass = false;
  int polls = 0;
};

// A cancel during the pass stops it at once: no tree, and far fewer reads
// than the whole pass makes.
TEST(FatDeletedFolder, CancelDuringTheFreeClusterPassStopsIt) {
  const GrownFolderVolume v = MakeGrownFolderVolume("-F 16 -s 1", 16, 44);
  if (v.image.empty()) GTEST_SKIP() << "mkfs.fat or mtools are not available";
  CMemoryDev dev(std::vector<uint8_t>(v.image), DEVICE_VOLUME);
  FileTreePtr<> whole(ScanExistingFatVolume(&dev, FS_FAT16, nullptr));
  ASSERT_NE(whole, nullptr);
  const uint64_t all_reads = dev.ReadCalls();
  dev.ResetCounters();
  CancelInFreeClusterPass cancelling;
  EXPECT_EQ(ScanExistingFatVolume(&dev, FS_FAT16, &cancelling), nullptr);
  EXPECT_EQ(cancelling.polls, 3);
  EXPECT_LT(dev.ReadCalls(), all_reads);
}

// On a large volume mostly never written, the pass stops a little past the
// last cluster the volume shows it used: it reads a fraction of the free
// space and still finds every file of the deleted folder.
TEST(FatDeletedFolder, FreeClustersNeverAllocatedAreNotRead) {
  const GrownFolderVolume v = MakeGrownFolderVolume("-F 32 -s 1", 128, 44);
  if (v.image.empty()) GTEST_SKIP() << "mkfs.fat or mtools are not available";
  CMemoryDev dev(std::vector<uint8_t>(v.image), DEVICE_VOLUME);
  FileTreePtr<> root(ScanExistingFatVolume(&dev, FS_FAT32, nullptr));
  ASSERT_NE(root, nullptr);
  const auto found = Flatten(root.get());
  for (const auto& [path, data] : v.files) EXPECT_TRUE(found.count(path)) << path;
  EXPECT_LT(dev.SectorsRead() * 512, uint64_t{40} << 20) << "of a 128 MiB volume";
}

}  // namespace
