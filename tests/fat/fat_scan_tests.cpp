// The whole-volume pass: the scan driver with the FAT scanner over images.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/bytes.h"
#include "common/text.h"
#include "fat/fat_boot.h"
#include "fat/fat_register.h"
#include "fat/fat_search.h"
#include "fat/fat_tree.h"
#include "fat_test_util.h"
#include "model/scan_driver.h"
#include "model/scan_options.h"
#include "partitions/candidate_ranking.h"
#include "storage/memory_dev.h"
#include "support/fake_signature_results.h"
#include "support/test_support.h"

using namespace fat;

using namespace fattest;

namespace {

struct Pass {
  ScannerList scanners;
  PartitionInfoList candidates;
  const CFATSearchedPartitionInfo& First() const {
    return static_cast<const CFATSearchedPartitionInfo&>(*candidates.front());
  }
};

// One pass of the FAT scanner over `dev`, ranked.
Pass ScanWhole(IStorageDev& dev, ISignatureResults* results = nullptr) {
  Pass p;
  p.scanners.push_back(std::make_unique<CFATSearchController>());
  p.scanners.back()->SetResultSet(results);
  RunScan(&dev, p.scanners, nullptr, p.candidates);
  RankAndSortCandidates(p.candidates);
  return p;
}

std::string ExpectedSha(const std::string& image, const std::string& path) {
  for (const ListedFile& f : LoadFixtureList(image))
    if (f.path == path) return f.sha256;
  return {};
}

// A disk whose one MBR partition (type 0x0C) at sector 2048 holds `volume`.
std::vector<uint8_t> DiskWith(const std::vector<uint8_t>& volume) {
  // Sized once: GCC 12 at -O2 warns falsely (-Warray-bounds) on growing it.
  std::vector<uint8_t> disk(2048 * 512 + volume.size(), 0);
  std::copy(volume.begin(), volume.end(), disk.begin() + 2048 * 512);
  uint8_t* e = disk.data() + 446;
  e[4] = 0x0C;
  bytes::PutLe32(e + 8, 2048);
  bytes::PutLe32(e + 12, static_cast<uint32_t>(volume.size() / 512));
  disk[510] = 0x55, disk[511] = 0xAA;
  return disk;
}

TEST(FatWholeScan, Fat32VolumeIsItsOwnBestCandidate) {
  CMemoryDev dev(LoadFixtureImage("fat32"), DEVICE_VOLUME);
  Pass p = ScanWhole(dev);
  ASSERT_FALSE(p.candidates.empty());
  const CFATSearchedPartitionInfo& c = p.First();
  EXPECT_EQ(c.fileSystemType, FS_FAT32);
  EXPECT_EQ(c.partitionStartSector, 0u);
  EXPECT_EQ(c.totalSectors, dev.GetSectorCount());
  EXPECT_EQ(c.flags,
            FAT_BOOT32 | FAT_BACKUP32 | FAT_FAT1_FOUND | FAT_USE_FAT1 | FAT_FAT2_FOUND | FAT_USE_FAT2 | FAT_FROM_DIRS);
  EXPECT_EQ(c.structureScore, 100u);
  EXPECT_GT(c.folderMatchVotes, 3u);
  EXPECT_EQ(c.rank, 1.0);
  EXPECT_EQ(text::ToUtf8(c.label), "VOLUME32");
  // The backup boot sector read as a primary one finds no FAT where it
  // expects one and no folder agrees with it.
  for (const auto& other : p.candidates) EXPECT_NE(other->partitionStartSector, 6u);

  FileTreePtr<> root(
      static_cast<CFileSystemNode*>(BuildPartitionTree(p.scanners, p.candidates.front().get(), &dev, 0, nullptr)));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(text::ToUtf8(NameOf(*root->GetProperties())), "1 FAT32");
  auto found = Flatten(root.get());
  EXPECT_TRUE(found.count("/DOCS/keep.txt")) << "a candidate's tree lists live files too";
  ASSERT_TRUE(found.count("/DOCS/Nested Folder/deep file.dat"));
  EXPECT_EQ(Sha256Hex(ReadContent(dev, found.at("/DOCS/Nested Folder/deep file.dat").node)),
            ExpectedSha("fat32", "/DOCS/Nested Folder/deep file.dat"));
  EXPECT_TRUE(found.count("/Trash Folder/Sub Folder/Charlie.bin"));
  EXPECT_FALSE(found.count("/LOST DIR/DIR0")) << "every folder sector was reached from the root";
}

// Signature results that note on which thread the FAT32 second places ask
// for the hits, and hold that step until the front end's pump has turned
// while it runs (at most ten seconds: a step on the pumping thread never
// sees a turn).
class PumpWatchingResults final : public ISignatureResults {
 public:
  explicit PumpWatchingResults(testsupport::FakeSignatureResults& inner) : inner_(inner) {}

  void Pump() {
    std::lock_guard<std::mutex> lock(m_);
    ++pumps_;
    cv_.notify_all();
  }
  mutable std::thread::id hitsAskedOn;
  mutable bool pumpedDuringHits = false;

  int FileTypeOfExtension(std::u16string_view ext) const override { return inner_.FileTypeOfExtension(ext); }
  int HitTypeAt(uint64_t sector) const override { return inner_.HitTypeAt(sector); }
  void ForEachHit(uint64_t first, uint64_t end, const std::function<void(uint64_t, int)>& fn) const override {
    std::unique_lock<std::mutex> lock(m_);
    hitsAskedOn = std::this_thread::get_id();
    const int before = pumps_;
    pumpedDuringHits = cv_.wait_for(lock, std::chrono::seconds(10), [&] { return pumps_ > before; });
    lock.unlock();
    inner_.ForEachHit(first, end, fn);
  }
  CFileNode* BuildRawFilesBranch(IStorageDev* device, IIsClusterUsed* used, IDIRBuildCallback* callback,
                                 const std::vector<int>* include, const std::vector<int>* exclude) override {
    return inner_.BuildRawFilesBranch(device, used, callback, include, exclude);
  }

 private:
  testsupport::FakeSignatureResults& inner_;
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  int pumps_ = 0;
};

// The second places of FAT32 files whose entries kept only the low half of
// their first cluster come with the scanner's tree, and are worked out on the
// worker while the front end's pump keeps turning (the desktop program must
// not freeze during them).
TEST(FatWholeScan, Fat32SecondPlacesAreBuiltOnTheWorkerWhileThePumpTurns) {
  std::vector<uint8_t> image = LoadFixtureImage("fat32");
  const uint8_t short_name[] = {0xE5, 'A', 'R', 'A', 'W', 'A', '~', '1', 'J', 'P', 'G'};
  auto at = std::search(image.begin(), image.end(), short_name, short_name + 11);
  ASSERT_NE(at, image.end());
  const size_t entry = static_cast<size_t>(at - image.begin());
  const uint32_t true_cluster = (uint32_t{bytes::Le16(image, entry + 20)} << 16) | bytes::Le16(image, entry + 26);
  ASSERT_GT(true_cluster, 65535u);
  bytes::PutLe16(image.data() + entry + 20, 0);
  CMemoryDev dev(std::move(image), DEVICE_VOLUME);
  CFATBootSector bs(std::span<const uint8_t>(dev.Data().data(), 512));
  testsupport::FakeSignatureResults fake;
  fake.typeOfExtension = [](std::u16string_view ext) { return ext == u"JPG" ? 7 : kNoFileType; };
  fake.hits = {{bs.DataStartSector(0) + uint64_t{true_cluster - 2} * bs.GetSectorsPerCluster(), 7}};
  PumpWatchingResults results(fake);
  Pass p = ScanWhole(dev, &results);
  ASSERT_FALSE(p.candidates.empty());
  ASSERT_EQ(p.First().fileSystemType, FS_FAT32);

  FileTreePtr<> root(static_cast<CFileSystemNode*>(
      BuildPartitionTree(p.scanners, p.candidates.front().get(), &dev, 0, nullptr, [&] { results.Pump(); })));
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(Flatten(root.get()).count("/High/Far away file#2.jpg"));
  EXPECT_NE(results.hitsAskedOn, std::thread::id()) << "the FAT32 step never ran in the scanner's build";
  EXPECT_NE(results.hitsAskedOn, std::this_thread::get_id());
  EXPECT_TRUE(results.pumpedDuringHits) << "the pump stood still during the FAT32 step";
}

// What the scanner asks of the signature side, answered by test results: the
// file-type of names, hits where files start, and the "Raw Files" branch
// that only sees clusters no live file uses.
TEST(FatWholeScan, SignatureResultsCountMatchingFilesAndGetTheUsedClusters) {
  std::vector<uint8_t> image = LoadFixtureImage("fat32");
  CFATBootSector bs(std::span<const uint8_t>(image.data(), 512));
  const uint64_t data_start = bs.DataStartSector(0);
  const uint32_t spc = bs.GetSectorsPerCluster();
  CMemoryDev dev(std::move(image), DEVICE_VOLUME);
  uint64_t readme = 0, deep = 0;  // first sectors
  {
    CFATSearchedPartitionInfo info = MakeExistingVolumeInfo(FS_FAT32, ScanOptions{});
    FileTreePtr<> root(ScanExistingPartition(nullptr, info, &dev, true));
    auto found = Flatten(root.get());
    auto first = [&](const char* p) {
      return data_start + spc * static_cast<uint64_t>(found.at(p).props->GetDataRunList()->Runs().front().start);
    };
    readme = first("/README.TXT");
    deep = first("/DOCS/Nested Folder/deep file.dat");
  }
  bool asked = false, readme_used = false, deep_used = true;
  testsupport::FakeSignatureResults results;
  results.typeOfExtension = [](std::u16string_view ext) { return ext == u"TXT" ? 3 : kNoFileType; };
  results.hitTypeAt = [&](uint64_t sector) { return sector == readme ? 3 : kNoFileType; };
  results.buildBranch = [&](IStorageDev*, IIsClusterUsed* used) -> CFileNode* {
    asked = true;
    readme_used = used->IsClusterUsed(readme);
    deep_used = used->IsClusterUsed(deep);
    auto props = std::make_unique<CMyFileProperties>();
    props->SetName(u"Raw Files");
    props->SetAttributes(ATTR_DIRECTORY);
    return new CFileNode(props.release());
  };
  Pass p = ScanWhole(dev, &results);
  ASSERT_FALSE(p.candidates.empty());
  EXPECT_EQ(p.First().filesMatchCount, 1u);
  FileTreePtr<> root(
      static_cast<CFileSystemNode*>(BuildPartitionTree(p.scanners, p.candidates.front().get(), &dev, 0, nullptr)));
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(readme_used);
  EXPECT_FALSE(deep_used);
  EXPECT_TRUE(Flatten(root.get()).count("/Raw Files"));
}

// The "Raw Files" branch lists hits only where this volume's deleted files
// can lie: sectors outside its data area (before the partition, its reserved
// sectors and FATs, its root folder, the tail past its last whole cluster,
// what follows on the disk) count as used, like a live file's clusters.
TEST(FatWholeScan, RawFilesBranchSeesEverySectorOutsideTheDataAreaAsUsed) {
  const std::vector<uint8_t> volume = LoadFixtureImage("fat16");
  CFATBootSector bs(std::span<const uint8_t>(volume.data(), 512));
  const uint64_t start = 2048, vol_sectors = volume.size() / 512;
  const uint64_t data_start = bs.DataStartSector(start);
  const uint32_t spc = bs.GetSectorsPerCluster();
  const uint64_t clusters = (start + vol_sectors - data_start) / spc;
  const uint64_t readme_cluster = [&] {
    CMemoryDev vol(volume, DEVICE_VOLUME);
    FileTreePtr<> root(ScanExistingPartition(nullptr, MakeExistingVolumeInfo(FS_FAT16, ScanOptions{}), &vol, true));
    return static_cast<uint64_t>(Flatten(root.get()).at("/README.TXT").props->GetDataRunList()->Runs().front().start);
  }();
  // The last cluster is free in the FAT (the fixture fills the volume's start).
  const uint64_t last = clusters - 1;
  ASSERT_EQ(bytes::Le16(volume, bs.GetReservedSectors() * 512 + (last + 2) * 2), 0u);

  const std::vector<uint8_t> partitioned = DiskWith(volume);
  std::vector<uint8_t> disk(partitioned.size() + 64 * 512, 0);  // another partition's sectors follow
  std::copy(partitioned.begin(), partitioned.end(), disk.begin());
  CMemoryDev dev(std::move(disk));

  const struct {
    const char* what;
    uint64_t sector;
    bool used;
  } cases[] = {
      {"before the partition", 100, true},
      {"boot sector", start, true},
      {"first FAT", start + bs.GetReservedSectors(), true},
      {"second FAT", start + bs.GetReservedSectors() + bs.GetSectorsPerFat(), true},
      {"root folder", data_start - 1, true},
      {"live file", data_start + readme_cluster * spc + spc - 1, true},
      {"free cluster", data_start + last * spc, false},
      {"free cluster's last sector", data_start + last * spc + spc - 1, false},
      {"past the last cluster", data_start + clusters * spc, true},
      {"after the partition", start + vol_sectors + 10, true},
  };
  std::vector<bool> answers;
  testsupport::FakeSignatureResults results;
  results.buildBranch = [&](IStorageDev*, IIsClusterUsed* used) -> CFileNode* {
    for (const auto& c : cases) answers.push_back(used->IsClusterUsed(c.sector));
    return nullptr;
  };
  Pass p = ScanWhole(dev, &results);
  ASSERT_FALSE(p.candidates.empty());
  ASSERT_EQ(p.First().dataStartSector, data_start);
  FileTreePtr<> root(
      static_cast<CFileSystemNode*>(BuildPartitionTree(p.scanners, p.candidates.front().get(), &dev, 0, nullptr)));
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(answers.size(), std::size(cases));
  for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], cases[i].used) << cases[i].what;
}

TEST(FatWholeScan, VolumesInsideAPartitionTableStartWhereTheTableSays) {
  for (const char* name : {"fat12", "fat16", "fat32"}) {
    const std::vector<uint8_t> volume = LoadFixtureImage(name);
    CMemoryDev dev(DiskWith(volume));
    Pass p = ScanWhole(dev);
    ASSERT_FALSE(p.candidates.empty()) << name;
    EXPECT_EQ(p.First().partitionStartSector, 2048u) << name;
    EXPECT_EQ(p.First().totalSectors, volume.size() / 512) << name;
    EXPECT_EQ(p.First().rank, 1.0) << name;
  }
}

// Without its boot sector a FAT16 volume is found from its folders, and its
// root folder from the entries right before the data start, so the root's
// files and the top folders' names come back. A root whose last sector holds
// neither entries nor zeros is not read at all, since nothing then shows
// where it ends: its folders hang under made-up names instead.
TEST(FatWholeScan, Fat16WithoutBootSectorIsFoundFromItsFolders) {
  for (const bool damaged_root_tail : {false, true}) {
    SCOPED_TRACE(damaged_root_tail ? "root's last sector overwritten" : "root intact");
    std::vector<uint8_t> image = LoadFixtureImage("fat16");
    CFATBootSector bs(std::span<const uint8_t>(image.data(), 512));
    const uint64_t data_start = bs.DataStartSector(0);
    std::memset(image.data(), 0, 512);
    if (damaged_root_tail) std::memset(image.data() + (data_start - 1) * 512, 0x55, 512);
    CMemoryDev dev(std::move(image), DEVICE_VOLUME);
    Pass p = ScanWhole(dev);
    ASSERT_FALSE(p.candidates.empty());
    // Every surviving candidate has folder votes: the seven wrong cluster sizes
    // tried at the first folder start got none and were dropped.
    for (const auto& c : p.candidates) EXPECT_GT(c->folderMatchVotes, 0u);
    EXPECT_EQ(p.First().dataStartSector, data_start);
    EXPECT_EQ(p.First().sectorsPerCluster, 4);
    EXPECT_EQ(p.First().fileSystemType, FS_FAT16);
    FileTreePtr<> root(
        static_cast<CFileSystemNode*>(BuildPartitionTree(p.scanners, p.candidates.front().get(), &dev, 0, nullptr)));
    ASSERT_NE(root, nullptr);
    auto found = Flatten(root.get());
    EXPECT_EQ(found.count("/README.TXT"), damaged_root_tail ? 0u : 1u);
    EXPECT_EQ(found.count("/DOCS/Nested Folder/deep file.dat"), damaged_root_tail ? 0u : 1u);
    if (!damaged_root_tail && found.count("/README.TXT")) {
      EXPECT_EQ(Sha256Hex(ReadContent(dev, found.at("/README.TXT").node)), ExpectedSha("fat16", "/README.TXT"));
    }
    int deep_files = 0;
    for (auto& [path, n] : found)
      if (path.ends_with("/Nested Folder/deep file.dat")) {
        ++deep_files;
        EXPECT_EQ(Sha256Hex(ReadContent(dev, n.node)), ExpectedSha("fat16", "/DOCS/Nested Folder/deep file.dat"));
      }
    EXPECT_EQ(deep_files, 1);
  }
}

// A volume mkfs.fat makes with the given options, holding a file in the
// root, a folder, a folder inside it and a file there spanning clusters
// (mmd and mcopy write it). Empty when the tools are missing.
struct MadeVolume {
  std::vector<uint8_t> image;
  std::vector<uint8_t> deep;  // the content of /DOCS/Inner Folder/deep file.bin
};
MadeVolume MakeVolume(const std::string& mkfs_options, uint64_t megabytes) {
  testsupport::TempDir dir;
  const std::string img = testsupport::ShellQuote(dir.File("v.img"));
  MadeVolume v;
  v.deep.resize(70000);
  for (size_t i = 0; i < v.deep.size(); ++i) v.deep[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
  if (!testsupport::WriteFile(dir.File("deep.bin"), v.deep) ||
      !testsupport::WriteFile(dir.File("root.txt"), std::vector<uint8_t>(900, 'r')))
    return {};
  const std::string cmd = "export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1 && truncate -s " +
                          std::to_string(megabytes) + "M " + img + " && mkfs.fat " + mkfs_options + " " + img +
                          " && mmd -i " + img + " ::/DOCS '::/DOCS/Inner Folder' && mcopy -i " + img + " " +
                          testsupport::ShellQuote(dir.File("root.txt")) + " '::/Root Notes.txt' && mcopy -i " + img +
                          " " + testsupport::ShellQuote(dir.File("deep.bin")) +
                          " '::/DOCS/Inner Folder/deep file.bin'";
  if (testsupport::RunCommand(cmd + " >/dev/null 2>&1") != 0) return {};
  v.image = ReadWholeFile(dir.File("v.img"));
  return v;
}

// A reformat overwrites sectors 0 to 15 (the FAT32 backup boot sector at 6
// too): the volume is then found from its folders alone, whatever its
// cluster size, from 1 sector to 64 KiB, and also when more of the disk
// follows it: the rest of the disk would then ask for FATs larger than the
// room before the data start, or for more clusters than the type can have.
TEST(FatWholeScan, VolumesOfEveryClusterSizeAreFoundFromTheirFoldersAlone) {
  struct Case {
    const char* options;
    uint64_t megabytes;
    uint64_t megabytes_after;  // of other data on the disk behind the volume
    uint8_t spc;
    FileSystemType type;
  };
  const Case cases[] = {
      {"-F 32 -s 1", 34, 0, 1, FS_FAT32},     // the smallest FAT32 of 1-sector clusters
      {"-F 16 -s 64", 130, 0, 64, FS_FAT16},  // 32 KiB clusters, as on FAT16 volumes of 1 to 2 GB
      {"-F 12 -s 128", 16, 0, 128, FS_FAT12},
      {"-F 32 -s 1", 34, 16, 1, FS_FAT32},  // the disk's rest needs 792 sectors a FAT, 551 fit
      {"-F 16 -s 1", 16, 32, 1, FS_FAT16},  // the disk's rest is beyond FAT16's 65,524 clusters
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.options) + " followed by " + std::to_string(k.megabytes_after) + " MiB");
    MadeVolume v = MakeVolume(k.options, k.megabytes);
    if (v.image.empty()) GTEST_SKIP() << "mkfs.fat or mtools are not available";
    CFATBootSector bs(std::span<const uint8_t>(v.image.data(), 512));
    ASSERT_EQ(bs.GetType(), k.type);
    ASSERT_EQ(bs.GetSectorsPerCluster(), k.spc);
    const uint64_t data_start = bs.DataStartSector(0);
    std::memset(v.image.data(), 0, 16 * 512);
    const size_t volume_bytes = v.image.size();
    v.image.resize(volume_bytes + k.megabytes_after * 1024 * 1024);
    uint32_t noise = 12345;
    for (size_t i = volume_bytes; i < v.image.size(); ++i) {
      noise = noise * 1103515245u + 12345u;
      v.image[i] = static_cast<uint8_t>(noise >> 24);
    }
    CMemoryDev dev(std::move(v.image), k.megabytes_after == 0 ? DEVICE_VOLUME : DEVICE_DISK);
    Pass p = ScanWhole(dev);
    ASSERT_FALSE(p.candidates.empty());
    const CFATSearchedPartitionInfo& c = p.First();
    EXPECT_EQ(c.dataStartSector, data_start);
    EXPECT_EQ(c.sectorsPerCluster, k.spc);
    EXPECT_EQ(c.fileSystemType, k.type);
    EXPECT_GT(c.folderMatchVotes, 0u);
    FileTreePtr<> root(
        static_cast<CFileSystemNode*>(BuildPartitionTree(p.scanners, p.candidates.front().get(), &dev, 0, nullptr)));
    ASSERT_NE(root, nullptr);
    // The root folder is found too (before the data start on FAT12/16, the
    // cluster listing the top folders on FAT32): its file and the top
    // folder's name are there.
    auto found = Flatten(root.get());
    ASSERT_TRUE(found.count("/Root Notes.txt"));
    EXPECT_EQ(ReadContent(dev, found.at("/Root Notes.txt").node), std::vector<uint8_t>(900, 'r'));
    ASSERT_TRUE(found.count("/DOCS/Inner Folder/deep file.bin"));
    EXPECT_EQ(ReadContent(dev, found.at("/DOCS/Inner Folder/deep file.bin").node), v.deep);
    EXPECT_FALSE(found.count("/LOST DIR")) << "every folder was reached from the root";
  }
}

TEST(FatWholeScan, Fat32QuickFormattedAsNtfsStillYieldsItsFiles) {
  testsupport::TempDir dir;
  const std::string path = dir.File("reformatted.img");
  ASSERT_TRUE(testsupport::WriteFile(path, LoadFixtureImage("fat32")));
  if (testsupport::RunCommand("PATH=$PATH:/usr/sbin:/sbin mkntfs -Q -F -q " + testsupport::ShellQuote(path) +
                              " >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "mkntfs is not available";
  CMemoryDev dev(ReadWholeFile(path), DEVICE_VOLUME);
  ASSERT_EQ(std::memcmp(dev.Data().data() + 3, "NTFS    ", 8), 0) << "formatted";
  Pass p = ScanWhole(dev);
  const CFATSearchedPartitionInfo* fat32 = nullptr;
  for (const auto& c : p.candidates)
    if (c->fileSystemType == FS_FAT32 && fat32 == nullptr)
      fat32 = static_cast<const CFATSearchedPartitionInfo*>(c.get());
  ASSERT_NE(fat32, nullptr);
  FileTreePtr<> root(static_cast<CFileSystemNode*>(
      BuildPartitionTree(p.scanners, const_cast<CFATSearchedPartitionInfo*>(fat32), &dev, 0, nullptr)));
  ASSERT_NE(root, nullptr);
  // Shown path tail -> listed path. Whatever names the folders above got
  // (their own entries or made-up ones), the files below them are whole.
  const std::pair<const char*, const char*> wanted[] = {
      {"/Nested Folder/deep file.dat", "/DOCS/Nested Folder/deep file.dat"},
      {"/2019/report.pdf", "/Archive/2019/report.pdf"},
      {"/Sub Folder/Charlie.bin", "/Trash Folder/Sub Folder/Charlie.bin"}};
  int old_files = 0;
  for (auto& [file, n] : Flatten(root.get())) {
    for (auto [tail, listed] : wanted) {
      if (!file.ends_with(tail)) continue;
      ++old_files;
      EXPECT_EQ(Sha256Hex(ReadContent(dev, n.node)), ExpectedSha("fat32", listed)) << file;
    }
  }
  EXPECT_EQ(old_files, 3);
}

}  // namespace
