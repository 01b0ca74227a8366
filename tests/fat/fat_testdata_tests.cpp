// Real FAT volumes from other systems (BRONTALIX_TESTDATA), checked against
// their answer keys and against The Sleuth Kit's `fls -r -d`.
//
// Where our list of deleted entries differs from fls's, the difference is
// written down per image below with its reason; a new difference fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/text.h"
#include "fat/fat_boot.h"
#include "fat/fat_register.h"
#include "fat/fat_search.h"
#include "fat/fat_tree.h"
#include "fat_test_util.h"
#include "model/scan_driver.h"
#include "model/scan_options.h"
#include "partitions/candidate_ranking.h"
#include "storage/devices.h"
#include "support/test_support.h"

using namespace fat;

using namespace fattest;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// An unpacked image in a temporary folder.
struct Unpacked {
  testsupport::TempDir dir;
  std::string path;
};

// `file` under the test-data folder; `member` names the image inside a
// zip or tar archive.
bool UnpackImage(const std::string& file, const std::string& member, Unpacked* out) {
  const std::string src = testsupport::TestdataDir() + "/" + file;
  if (file.ends_with(".tgz")) {
    if (RunCommand("tar xzf " + ShellQuote(src) + " -C " + ShellQuote(out->dir.path())) != 0) return false;
    out->path = out->dir.path() + "/" + member;
  } else if (file.ends_with(".zip") && !member.empty()) {
    if (RunCommand("unzip -o -q " + ShellQuote(src) + " -d " + ShellQuote(out->dir.path())) != 0) return false;
    out->path = out->dir.path() + "/" + member;
  } else {
    out->path = testsupport::Unpack(src, out->dir.path());
  }
  return !out->path.empty() && std::filesystem::exists(out->path);
}

// Paths compared without case (short names are shown as stored, fls applies
// the lower-case flags) and with the lost first character of a deleted
// short name ("#" here, "_" in fls) made alike.
std::string Normal(const std::string& path) {
  std::string out;
  bool start = true;
  for (char c : path) {
    if (start && (c == '#' || c == '_')) c = '?';
    start = c == '/';
    out.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

// fls's deleted entries. Those it found in no folder ("$OrphanFiles/NAME")
// are counted, and listed as ORPHAN_FOLDER/NAME when the image says where
// they belong (else left out).
std::set<std::string> FlsDeleted(const std::string& image, const char* orphan_folder, size_t* orphans) {
  std::string listing;
  *orphans = 0;
  if (RunCommand("fls -r -d -p " + ShellQuote(image), &listing) != 0) return {};
  std::set<std::string> out;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string path = "/" + line.substr(tab + 1);
    if (path.starts_with("/$OrphanFiles/")) {
      ++*orphans;
      if (orphan_folder == nullptr) continue;
      path = orphan_folder + path.substr(13);
    }
    out.insert(Normal(path));
  }
  return out;
}

std::set<std::string> OurDeleted(const CFileNode* root) {
  std::set<std::string> out;
  for (auto& [path, n] : Flatten(root))
    if (n.deleted && !path.ends_with(")")) out.insert(Normal(path));
  return out;
}

std::string Join(const std::set<std::string>& s) {
  std::string out;
  for (const auto& p : s) out += "  " + p + "\n";
  return out;
}

struct RealImage {
  const char* name;
  const char* file;
  const char* member;
  FileSystemType type;
  const char* label;
  size_t deleted;                         // distinct deleted paths in our tree
  std::set<std::string> onlyFls;          // deleted entries fls shows and we do not
  std::set<std::string> onlyOurs;         // and the other way round
  size_t flsOrphans = 0;                  // fls's "$OrphanFiles" entries
  const char* orphansBelongTo = nullptr;  // the folder whose freed clusters hold them
  // Answer-key MD5s of saved files, by shown path.
  std::vector<std::pair<std::string, std::string>> md5 = {};
};

std::ostream& operator<<(std::ostream& os, const RealImage& r) { return os << r.name; }

// The empty files of a deleted folder whose names kept nothing but their
// lost first character and digits: "#.TXT", "#0.TXT" ... "#99.TXT".
std::set<std::string> EmptyDigitNames() {
  std::set<std::string> out{"/TEST/?.TXT"};
  for (int i = 0; i < 10; ++i) out.insert("/TEST/?" + std::to_string(i) + ".TXT");
  for (int i = 0; i < 100; ++i) out.insert(StrPrintf("/TEST/?%02d.TXT", i));
  return out;
}

// Differences from fls, and why:
// - A deleted folder entry whose cluster a live folder now holds (a renamed
//   or re-created folder: "New Folder" -> dir1, d3 -> d4, dd) is shown as the
//   live folder only; fls shows both names. Likewise two deleted entries for
//   one folder cluster (the restore point's "_P1" and dir1\dir2 in the DFTT
//   image) are shown once, under the more recently written entry, and the
//   restore-point folder left empty by that is not shown.
// - fls cuts names at 247 characters; the 248-character folder name of the
//   fat32_full_test image is shown whole here (the answer key agrees).
// - fls's "$OrphanFiles" in fat_deleted_dir are the entries in the later
//   clusters of the deleted folder "test", whose chain was freed; fls finds
//   no folder for them. They are listed in "test" here (a freed folder is
//   followed into the next free clusters that hold folder entries).
// - Deleted empty files whose short names kept nothing but the lost first
//   character and digits are listed here and left out by fls (they are
//   pruned before display anyway: zero-length files are never shown).
const std::vector<RealImage>& RealImages() {
  static const std::vector<RealImage> images = {
      {"DfttUndeleteFat16",
       "sleuthkit_sleuthkit_test_data/6-undel-fat.zip",
       "6-undel-fat/6-fat-undel.dd",
       FS_FAT16,
       "FAT_REC_1",
       9,
       {"/SYSTEM VOLUME INFORMATION/?RESTORE{A25F48CA-6632-4143-8EF8-3586A84AB5AF}",
        "/SYSTEM VOLUME INFORMATION/?RESTORE{A25F48CA-6632-4143-8EF8-3586A84AB5AF}/?P1",
        "/SYSTEM VOLUME INFORMATION/?RESTORE{A25F48CA-6632-4143-8EF8-3586A84AB5AF}/?P1/FRAG3.DAT"},
       {},
       0,
       nullptr,
       // Whole files match the key; the fragmented ones give the key's
       // "read as contiguous" MD5s: their chains are gone.
       // Windows wrote the names in lower case (the case bits of byte 12).
      {{"/#ing.dat", "59b20779f69ff9f0ac5fcd2c38835a79"},
        {"/#ult1.dat", "ffd27bd782bdce67750b6b9ee069d2ef"},
        {"/#ir1/mult2.dat", "59cf0e9cd107bc1e75afb7374f6e05bb"},
        {"/#rag1.dat", "c4f3b9a0f17d464f4fc61b94ecf6cc21"},
        {"/#rag2.dat", "965370acfa85aa7e26ab04bbd45cdcae"},
        {"/#ir1/dir2/frag3.dat", "a7a14ac62f79fdea4056ed5e8bcf97ef"}}},
      {"DfttKeywordFat",
       "sleuthkit_sleuthkit_test_data/2-kwsrch-fat.zip",
       "2-kwsrch-fat/fat-img-kw.dd",
       FS_FAT16,
       "",
       1,
       {},
       {}},
      {"DfttLabelFat16",
       "sleuthkit_sleuthkit_test_data/9-fat-label.zip",
       "9-fat-label/9-fat-label.dd",
       FS_FAT16,
       "LABEL2",
       0,
       {"/NEW FOLDER"},
       {}},
      {"MkfsFat12", "msuhanov_dfir_ntfs/fat12.raw.gz", "", FS_FAT12, "", 0, {}, {}},
      {"MkfsFat16", "msuhanov_dfir_ntfs/fat16.raw.gz", "", FS_FAT16, "", 0, {}, {}},
      {"MkfsFat32Full",
       "msuhanov_dfir_ntfs/fat32_full_test.tgz",
       "fat32_full_test.raw",
       FS_FAT32,
       "",
       1,
       {"/111111/S1/S2/D3", "/DD", "/" + std::string(247, '1') + "/.привет.TXT.SWP"},
       {"/" + std::string(248, '1') + "/.привет.TXT.SWP"}},
      {"MkfsFat32LongNames", "msuhanov_dfir_ntfs/fat_lfn_test.raw.gz", "", FS_FAT32, "", 0, {}, {}},
      {"MkfsFat32DeletedDir", "msuhanov_dfir_ntfs/fat_deleted_dir.raw.gz", "", FS_FAT32, "", 115, {}, {}, 486, "/test"},
      {"MkfsFat16OrphanEntries", "msuhanov_dfir_ntfs/fat_dir.raw.gz", "", FS_FAT16, "", 112, {}, EmptyDigitNames()},
      {"WindowsXpFat32Label", "util-linux_util-linux/fat32_xp_label1.img.xz", "", FS_FAT32, "LABEL1", 0, {}, {}},
      {"WindowsXpFat32NoLabel", "util-linux_util-linux/fat32_xp_none.img.xz", "", FS_FAT32, "", 0, {}, {}},
      {"WindowsFat32Label64M", "util-linux_util-linux/fat32_label_64MB.img.xz", "", FS_FAT32, "BINGO", 0, {}, {}},
  };
  return images;
}

class FatRealImageTest : public ::testing::TestWithParam<RealImage> {};

TEST_P(FatRealImageTest, DeletedEntriesAgreeWithFls) {
  if (testsupport::TestdataDir().empty()) GTEST_SKIP() << "BRONTALIX_TESTDATA is not set";
  const RealImage& ri = GetParam();
  Unpacked img;
  ASSERT_TRUE(UnpackImage(ri.file, ri.member, &img)) << ri.file;
  CVolumeDevice dev(img.path);
  ASSERT_TRUE(dev.IsOpen());
  FileTreePtr<> root(ScanExistingFatVolume(&dev, ri.type, nullptr));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetFileSystemType(), ri.type);
  EXPECT_EQ(text::ToUtf8(root->GetDisplayName()), ri.label);
  const std::set<std::string> ours = OurDeleted(root.get());
  for (const auto& [path, md5] : ri.md5) {
    const auto found = Flatten(root.get());
    ASSERT_TRUE(found.count(path)) << path;
    testsupport::TempDir out;
    const std::string saved = out.File("saved");
    ASSERT_TRUE(testsupport::WriteFile(saved, ReadContent(dev, found.at(path).node)));
    std::string sum;
    RunCommand("md5sum " + ShellQuote(saved), &sum);
    EXPECT_EQ(sum.substr(0, 32), md5) << path;
  }
  if (RunCommand("which fls >/dev/null 2>&1") != 0) GTEST_SKIP() << "fls is not available";
  size_t orphans = 0;
  std::set<std::string> fls = FlsDeleted(img.path, ri.orphansBelongTo, &orphans);
  EXPECT_EQ(orphans, ri.flsOrphans);
  std::set<std::string> only_fls, only_ours;
  std::set_difference(fls.begin(), fls.end(), ours.begin(), ours.end(), std::inserter(only_fls, only_fls.end()));
  std::set_difference(ours.begin(), ours.end(), fls.begin(), fls.end(), std::inserter(only_ours, only_ours.end()));
  EXPECT_EQ(only_fls, ri.onlyFls) << "only fls:\n" << Join(only_fls);
  EXPECT_EQ(only_ours, ri.onlyOurs) << "only ours:\n" << Join(only_ours);
  EXPECT_EQ(ours.size(), ri.deleted) << Join(ours);
}

// Answer keys that list every path of a volume ("/dir/name<TAB or SPACE>time").
struct KeyedImage {
  const char* name;
  const char* file;
  const char* member;
  const char* key;
  FileSystemType type;
};

std::ostream& operator<<(std::ostream& os, const KeyedImage& k) { return os << k.name; }

class FatKeyedImageTest : public ::testing::TestWithParam<KeyedImage> {};

TEST_P(FatKeyedImageTest, EveryPathOfTheKeyIsRead) {
  if (testsupport::TestdataDir().empty()) GTEST_SKIP() << "BRONTALIX_TESTDATA is not set";
  const KeyedImage& k = GetParam();
  Unpacked img;
  ASSERT_TRUE(UnpackImage(k.file, k.member, &img)) << k.file;
  CVolumeDevice dev(img.path);
  const CFATSearchedPartitionInfo info = MakeExistingVolumeInfo(k.type, ScanOptions{});
  FileTreePtr<> root(ScanExistingPartition(nullptr, info, &dev, true));
  ASSERT_NE(root, nullptr);
  std::set<std::string> ours;
  for (auto& [path, n] : Flatten(root.get())) ours.insert(Normal(path));
  std::ifstream key(testsupport::TestdataDir() + "/" + k.key);
  std::string line;
  int listed = 0;
  std::set<std::string> missing;
  while (std::getline(key, line)) {
    const std::string path = line.substr(0, line.find_last_of("\t "));
    if (path.empty()) continue;
    ++listed;
    if (!ours.count(Normal(path))) missing.insert(path);
  }
  EXPECT_GT(listed, 200);
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing:\n" << Join(missing);
}

INSTANTIATE_TEST_SUITE_P(Testdata, FatKeyedImageTest,
                         ::testing::Values(KeyedImage{"MkfsFat12", "msuhanov_dfir_ntfs/fat12.raw.gz", "",
                                                      "msuhanov_dfir_ntfs/fat12_full_test.txt", FS_FAT12},
                                           KeyedImage{"MkfsFat16", "msuhanov_dfir_ntfs/fat16.raw.gz", "",
                                                      "msuhanov_dfir_ntfs/fat16_full_test.txt", FS_FAT16},
                                           KeyedImage{"MkfsFat32", "msuhanov_dfir_ntfs/fat32_full_test.tgz",
                                                      "fat32_full_test.raw", "msuhanov_dfir_ntfs/fat32_full_test.txt",
                                                      FS_FAT32}),
                         [](const auto& p) { return std::string(p.param.name); });

// The whole-volume scan reads the freed folder of fat_deleted_dir the same
// way: all 500 files, in the folder and not under "LOST DIR".
TEST(FatRealImage, WholeVolumeScanFollowsAFreedFolder) {
  if (testsupport::TestdataDir().empty()) GTEST_SKIP() << "BRONTALIX_TESTDATA is not set";
  Unpacked img;
  ASSERT_TRUE(UnpackImage("msuhanov_dfir_ntfs/fat_deleted_dir.raw.gz", "", &img));
  CVolumeDevice dev(img.path);
  ScannerList scanners;
  scanners.push_back(std::make_unique<CFATSearchController>());
  PartitionInfoList candidates;
  RunScan(&dev, scanners, nullptr, candidates);
  RankAndSortCandidates(candidates);
  ASSERT_FALSE(candidates.empty());
  EXPECT_EQ(candidates.front()->partitionStartSector, 0u);
  FileTreePtr<> root(static_cast<CFileSystemNode*>(BuildPartitionTree(scanners, candidates.front().get(), &dev, 0, nullptr)));
  ASSERT_NE(root, nullptr);
  size_t in_folder = 0, lost = 0;
  for (auto& [path, n] : Flatten(root.get())) {
    if (n.folder) continue;
    if (path.starts_with("/test/")) ++in_folder;
    if (path.starts_with("/LOST DIR/")) ++lost;
  }
  EXPECT_EQ(in_folder, 500u);
  EXPECT_EQ(lost, 0u);
}

INSTANTIATE_TEST_SUITE_P(Testdata, FatRealImageTest, ::testing::ValuesIn(RealImages()),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
