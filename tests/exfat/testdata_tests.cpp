// exFAT volumes made by other systems, from the shared test-data folder
// (BRONTALIX_TESTDATA); skipped when it is not set.
//
// What `fls -r -d` lists for them, and where we differ:
//   exfat_win.raw (Windows): fls lists the deleted folder "0", 1.bin,
//     333.bin, 555.bin and "Текстовый документ.txt", and an orphan
//     "$EMPTY_VOLUME_LABEL" (a deleted label entry, which is not a file; fls
//     also takes it as the volume's label, where we take the live label
//     entry that follows it, "test123"). We list the same five. "0" is empty for both: its one cluster now
//     belongs to the root folder. The clusters of 1.bin, 333.bin and
//     555.bin were handed out again, so their bytes are what icat shows,
//     not the originals.
//   exfat_lin_part.raw (Linux, partition at sector 2048): no deleted entry
//     for fls, and none for us; the tree is the bare volume root.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "common/filetime.h"
#include "common/format.h"
#include "common/text.h"
#include "exfat/exfat_reader.h"
#include "exfat_test_util.h"
#include "model/silent_callbacks.h"
#include "storage/devices.h"
#include "storage/disk_dev.h"
#include "support/test_support.h"

using namespace exfat;

using namespace exfattest;
using namespace testsupport;

namespace {

std::vector<uint8_t> LoadTestdata(const std::string& file) {
  TempDir dir;
  const std::string path = Unpack(TestdataDir() + "/" + file, dir.path());
  EXPECT_FALSE(path.empty()) << file;
  return ReadFile(path);
}

// "2022-01-23 20:35:24" as a file time.
uint64_t Time(const char* text) {
  filetime::Civil c{};
  std::sscanf(text, "%d-%d-%d %d:%d:%d", &c.year, &c.month, &c.day, &c.hour, &c.minute, &c.second);
  return filetime::FromCivil(c).value_or(0);
}

TEST(ExfatTestdata, WindowsVolume) {
  if (TestdataDir().empty()) GTEST_SKIP() << "BRONTALIX_TESTDATA is not set";
  CMemoryDev dev(LoadTestdata("msuhanov_dfir_ntfs/exfat_win.raw.gz"));
  CSilentBuildCallback callback;
  FileTreePtr<> tree(BuildExfatTree(&dev, &callback));
  ASSERT_NE(tree, nullptr);
  // The live label entry; fls reports the deleted one that stands first.
  EXPECT_EQ(tree->GetDisplayName(), u"test123");
  const auto found = Flatten(tree.get());

  struct Expected {
    const char* path;
    bool folder;
    uint64_t size;
    const char* mtime;  // as stored: the local time of the machine that wrote it
    std::string content;
  };
  const Expected expected[] = {
      {"0", true, 512, "2022-01-23 20:35:22", ""},
      {"1.bin", false, 1, "2022-01-23 20:35:24", "t"},
      {"333.bin", false, 3, "2022-01-23 20:35:24", std::string("0\0\0", 3)},
      {"555.bin", false, 3, "2022-01-23 20:35:24", std::string("1\0\0", 3)},
      {"Текстовый документ.txt", false, 0, "2022-01-23 20:55:52", ""},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.path);
    auto it = found.find(e.path);
    ASSERT_NE(it, found.end());
    EXPECT_TRUE(it->second.deleted);
    EXPECT_EQ(it->second.folder, e.folder);
    EXPECT_EQ(it->second.props->GetSize(), e.size);
    EXPECT_EQ(it->second.props->ModificationTime() / 20000000, Time(e.mtime) / 20000000);
    if (!e.folder && e.size > 0) {
      const auto bytes = ReadContent(dev, it->second.node);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), e.content);
    }
  }
  EXPECT_EQ(found.find("0")->second.node->FirstChild(), nullptr);
  EXPECT_EQ(found.size(), std::size(expected));

  // The answer key lists the live files (Windows-1251 names); none of them
  // may appear.
  std::ifstream key(TestdataDir() + "/msuhanov_dfir_ntfs/exfat_win_stat.txt");
  ASSERT_TRUE(key.good());
  std::string line;
  int live = 0;
  while (std::getline(key, line)) {
    const std::string path = line.substr(0, line.find('\t'));
    if (path.size() < 2) continue;
    ++live;
    EXPECT_EQ(found.count(path.substr(1)), 0u) << path;
  }
  EXPECT_GT(live, 600);
}

TEST(ExfatTestdata, LinuxVolumeInAPartition) {
  if (TestdataDir().empty()) GTEST_SKIP() << "BRONTALIX_TESTDATA is not set";
  // 64 MiB: read from the unpacked file rather than copied into memory.
  TempDir dir;
  const std::string path = Unpack(TestdataDir() + "/msuhanov_dfir_ntfs/exfat_lin_part.raw.gz", dir.path());
  ASSERT_FALSE(path.empty());
  CDiskDev disk(path, 0);
  ASSERT_TRUE(disk.IsOpen());
  ASSERT_EQ(disk.GetSectorCount(), 131072u);  // as the disk list asks it first
  CVolumeDev volume(&disk, 2048);
  CSilentBuildCallback callback;
  FileTreePtr<> tree(BuildExfatTree(&volume, &callback));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->GetDisplayName(), u"1234567890abcde");
  EXPECT_EQ(tree->GetFileSystemType(), FS_EXFAT);
  EXPECT_EQ(tree->FirstChild(), nullptr);
  // The disk itself is no exFAT volume.
  EXPECT_EQ(BuildExfatTree(&disk, &callback), nullptr);
}

}  // namespace
