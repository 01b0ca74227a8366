// Damaged volumes: seeded mutations of boot sectors, FATs and directory
// entries must never crash the readers or the scanner (run them under the
// sanitizer build), and every walk must end.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "common/bytes.h"
#include "fat/fat_boot.h"
#include "fat/fat_dir_entry.h"
#include "fat/fat_properties.h"
#include "fat/fat_register.h"
#include "fat/fat_search.h"
#include "fat/fat_tree.h"
#include "fat_test_util.h"
#include "model/scan_driver.h"
#include "model/scan_options.h"
#include "partitions/candidate_ranking.h"
#include "storage/memory_dev.h"

using namespace fat;

using namespace fattest;

namespace {

struct Layout {
  FileSystemType type;
  uint64_t fatStart, fatSectors, dataStart;
  uint32_t entryBytes;  // 0 for FAT12 (packed)
  std::vector<uint64_t> dirSectors;
};

Layout LayoutOf(const std::vector<uint8_t>& image) {
  CFATBootSector bs(std::span<const uint8_t>(image.data(), 512));
  Layout l{bs.GetType(),
           bs.FirstFatSector(0),
           bs.GetSectorsPerFat(),
           bs.DataStartSector(0),
           bs.GetType() == FS_FAT32   ? 4u
           : bs.GetType() == FS_FAT16 ? 2u
                                         : 0u,
           {}};
  for (uint64_t s = l.dataStart > 64 ? l.dataStart - 64 : 0; s < image.size() / 512; ++s) {
    DirSectorInfo info;
    if (ClassifyDirSector(std::span<const uint8_t>(image.data() + s * 512, 512), &info)) l.dirSectors.push_back(s);
  }
  return l;
}

void Mutate(std::vector<uint8_t>& img, const Layout& l, std::mt19937& rng) {
  auto pick = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); };
  auto byte = [&] { return static_cast<uint8_t>(pick(256)); };
  switch (pick(4)) {
    case 0: {  // boot sector fields (and the FAT32 backup)
      const uint64_t sector = (l.type == FS_FAT32 && pick(2)) ? 6 : 0;
      for (uint64_t n = 1 + pick(6); n-- > 0;) img[sector * 512 + 11 + pick(80)] = byte();
      break;
    }
    case 1: {  // FAT entries: random values, or chains sent back to an earlier cluster
      const uint64_t entries = l.fatSectors * 512 / (l.entryBytes ? l.entryBytes : 2);
      for (uint64_t n = 1 + pick(20); n-- > 0;) {
        const uint64_t c = 2 + pick(std::min<uint64_t>(entries - 2, 4000));
        const uint32_t v = pick(2) ? static_cast<uint32_t>(2 + pick(c)) : static_cast<uint32_t>(rng());
        for (int copy = 0; copy < 2; ++copy) {
          uint8_t* fat = img.data() + (l.fatStart + copy * l.fatSectors) * 512;
          if (l.entryBytes == 4)
            bytes::PutLe32(fat + c * 4, v);
          else if (l.entryBytes == 2)
            bytes::PutLe16(fat + c * 2, static_cast<uint16_t>(v));
          else
            bytes::PutLe16(fat + c * 3 / 2, static_cast<uint16_t>(v));
        }
      }
      break;
    }
    default: {  // directory entries: single fields or whole entries
      if (l.dirSectors.empty()) break;
      uint8_t* s = img.data() + l.dirSectors[pick(l.dirSectors.size())] * 512;
      if (pick(3) == 0) {
        for (int i = 0; i < 32; ++i) s[32 * pick(16) + i] = byte();
      } else {
        for (uint64_t n = 1 + pick(8); n-- > 0;) s[pick(512)] = byte();
      }
    }
  }
}

// Entries the tree lists more than once (same name, first cluster, size and
// state), which only a folder cluster read twice gives.
int RepeatedEntries(const CFileNode* root) {
  int repeated = 0;
  std::set<std::tuple<std::u16string, uint32_t, uint64_t, uint32_t>> seen;
  for (const auto& [path, f] : Flatten(root)) {
    const auto* p = dynamic_cast<const CFATFileProperties*>(f.props);
    if (p != nullptr && !seen.emplace(p->Name(), p->GetFirstCluster(), p->GetSize(), p->GetState()).second) ++repeated;
  }
  return repeated;
}

uint64_t CountNodes(const CFileNode* n) {
  uint64_t count = 1;
  for (const CFileNode* c = n->FirstChild(); c != nullptr; c = c->NextSibling()) count += CountNodes(c);
  return count;
}

// Reads what the tree says every small file holds.
void ReadSmallFiles(IStorageDev& dev, CFileNode* root) {
  for (auto& [path, n] : Flatten(root))
    if (!n.folder && n.props->GetSize() <= (1u << 20)) (void)ReadContent(dev, n.node);
}

class FatMutationTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FatMutationTest, ExistingVolumeReaderSurvivesDamage) {
  const std::vector<uint8_t> original = LoadFixtureImage(GetParam());
  const Layout layout = LayoutOf(original);
  std::mt19937 rng(20240611);
  const int rounds = layout.type == FS_FAT32 ? 25 : 60;
  int trees = 0;
  size_t files = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<uint8_t> img = original;
    for (int m = 0; m < 3; ++m) Mutate(img, layout, rng);
    CMemoryDev dev(std::move(img), DEVICE_VOLUME);
    for (bool live : {false, true}) {
      CFATSearchedPartitionInfo info = MakeExistingVolumeInfo(layout.type, ScanOptions{});
      FileTreePtr<> root(ScanExistingPartition(nullptr, info, &dev, live));
      if (root) {
        ++trees;
        files += Flatten(root.get()).size();
        EXPECT_LT(CountNodes(root.get()), 100000u);
        EXPECT_EQ(RepeatedEntries(root.get()), 0);
        ReadSmallFiles(dev, root.get());
      }
    }
    FileSystemProbe probe;
    (void)ProbeFatFileSystem(dev, 0, probe);
  }
  // Most damage leaves a volume to read; the rest must simply give nothing.
  EXPECT_GT(trees, rounds);  // of two reads a round
  EXPECT_GT(files, 0u);
}

TEST_P(FatMutationTest, WholeVolumeScanSurvivesDamage) {
  const std::vector<uint8_t> original = LoadFixtureImage(GetParam());
  const Layout layout = LayoutOf(original);
  std::mt19937 rng(7);
  const int rounds = 12;
  int own_trees = 0;  // rounds whose best candidate is the volume, with files in its tree
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<uint8_t> img = original;
    for (int m = 0; m < 4; ++m) Mutate(img, layout, rng);
    CMemoryDev dev(std::move(img), DEVICE_VOLUME);
    ScannerList scanners;
    scanners.push_back(std::make_unique<CFATSearchController>());
    PartitionInfoList candidates;
    RunScan(&dev, scanners, nullptr, candidates);
    RankAndSortCandidates(candidates);
    int index = 0;
    for (auto& c : candidates) {
      if (index == 4) break;
      const bool own = index == 0 && c->partitionStartSector == 0 && c->fileSystemType == layout.type;
      FileTreePtr<> root(static_cast<CFileSystemNode*>(BuildPartitionTree(scanners, c.get(), &dev, index++, nullptr)));
      if (!root) continue;
      ReadSmallFiles(dev, root.get());
      if (own && CountNodes(root.get()) > 1) ++own_trees;
    }
  }
  // The scan finds a damaged volume where it is and builds its tree, as it
  // finds the whole one.
  EXPECT_GT(own_trees, rounds / 2);
}

// Volumes whose deleted folder lies in free clusters far apart: damage to
// those clusters and to the FAT that says which clusters are free must not
// crash the free-cluster pass or make it loop.
TEST(FatMutation, GrownDeletedFolderVolumesSurviveDamage) {
  for (const char* options : {"-F 16 -s 1", "-F 32 -s 1"}) {
    const GrownFolderVolume v = MakeGrownFolderVolume(options, options[3] == '1' ? 16 : 34, 44);
    if (v.image.empty()) GTEST_SKIP() << "mkfs.fat or mtools are not available";
    const Layout layout = LayoutOf(v.image);
    std::mt19937 rng(991);
    const int rounds = 30;
    int trees = 0;
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE(std::string(options) + ", round " + std::to_string(round));
      std::vector<uint8_t> img = v.image;
      for (int m = 0; m < 3; ++m) Mutate(img, layout, rng);
      CMemoryDev dev(std::move(img), DEVICE_VOLUME);
      FileTreePtr<> root(ScanExistingFatVolume(&dev, layout.type, nullptr));
      if (root) {
        ++trees;
        EXPECT_LT(CountNodes(root.get()), 100000u);
        EXPECT_EQ(RepeatedEntries(root.get()), 0);
        ReadSmallFiles(dev, root.get());
      }
    }
    EXPECT_GT(trees, rounds / 2) << options;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FatMutationTest, ::testing::Values("fat12", "fat16", "fat32"),
                         [](const auto& p) { return std::string(p.param); });

// Noise, and boot sectors with hostile numbers (sizes far past the device,
// clusters of any size, FATs and root folders of any length) over folder
// sectors and FAT chains that point everywhere: every walk ends, and no
// folder cluster is read twice.
TEST(FatMutation, GarbageBootSectorsAndTablesOnTinyDevices) {
  std::mt19937 rng(99);
  int walked = 0;  // trees with entries in them
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    CMemoryDev dev(64);
    auto& d = dev.Data();
    for (auto& b : d) b = static_cast<uint8_t>(rng());
    // Half of them look like FAT boot sectors with hostile numbers.
    if (round % 2 == 0) {
      std::memcpy(&d[54], round % 4 == 0 ? "FAT16   " : "FAT12   ", 8);
      std::memcpy(&d[82], "FAT32   ", 8);
      const uint32_t scale = 1 + rng() % 2;
      bytes::PutLe16(&d[11], static_cast<uint16_t>(512 * scale));
      bytes::PutLe16(&d[14], static_cast<uint16_t>(1 + rng() % 8));
      d[13] = static_cast<uint8_t>(1u << (rng() % 8));
      d[16] = 2;
      bytes::PutLe16(&d[17], static_cast<uint16_t>(16 * (14 + rng() % 100)));
      d[510] = 0x55, d[511] = 0xAA;
      if (rng() % 2 == 0) {  // FATs and a root small enough to lie on the device
        bytes::PutLe16(&d[22], static_cast<uint16_t>(1 + rng() % 4));
        bytes::PutLe32(&d[36], static_cast<uint32_t>(1 + rng() % 4));
        bytes::PutLe32(&d[44], static_cast<uint32_t>(2 + rng() % 40));
      }
      // Folder sectors whose entries name clusters the device has and some
      // it has not, and a first FAT where the boot sector puts it, with
      // chains among those clusters.
      for (size_t sector = 1; sector < dev.GetSectorCount(); ++sector) {
        if (rng() % 2 != 0) continue;
        for (size_t e = 0; e < 16; ++e) {
          uint8_t* entry = &d[sector * 512 + e * 32];
          std::memcpy(entry, e == 0 ? ".          " : e == 1 ? "..         " : "FILE    BIN", 11);
          if (e > 1) entry[1] = static_cast<uint8_t>('A' + rng() % 26);
          if (e > 1 && rng() % 3 == 0) entry[0] = 0xE5;
          entry[11] = (e < 2 || rng() % 3 == 0) ? 0x10 : 0x20;
          bytes::PutLe16(entry + 20, static_cast<uint16_t>(rng() % 8 == 0 ? rng() : 0));
          bytes::PutLe16(entry + 26, static_cast<uint16_t>(rng() % 80));
          bytes::PutLe32(entry + 28, static_cast<uint32_t>(rng() % 8192));
        }
      }
      const size_t fat1 = size_t{bytes::Le16(d, 14)} * 512 * scale;
      bytes::PutLe32(&d[fat1], 0xFFFFFFF8);
      for (size_t off = 4; off + 2 <= 512; off += 2) bytes::PutLe16(&d[fat1 + off], static_cast<uint16_t>(rng() % 72));
    }
    for (FileSystemType type : {FS_FAT12, FS_FAT16, FS_FAT32}) {
      CFATSearchedPartitionInfo info = MakeExistingVolumeInfo(type, ScanOptions{});
      FileTreePtr<> root(ScanExistingPartition(nullptr, info, &dev, true));
      if (!root) continue;
      if (CountNodes(root.get()) > 1) ++walked;
      EXPECT_EQ(RepeatedEntries(root.get()), 0);
    }
    FileSystemProbe probe;
    (void)ProbeFatFileSystem(dev, 0, probe);
    CFATSearchController scanner;
    scanner.SetDevice(&dev);
    ScanProgress progress;
    scanner.SearchSectors(0, dev.GetSectorCount(), &progress);
    scanner.EndSearch();
    PartitionInfoList list;
    scanner.CollectResults(list);
    for (auto& c : list) {
      FileTreePtr<> root(static_cast<CFileSystemNode*>(scanner.BuildTree(c.get(), &dev, 0, nullptr, nullptr, nullptr)));
      if (root) {
        EXPECT_EQ(RepeatedEntries(root.get()), 0);
      }
    }
  }
  // The hostile layouts reach the folder walks rather than being refused
  // at the boot sector.
  EXPECT_GT(walked, 30);
}

}  // namespace
