// Damaged input never crashes: seeded mutations of the fixture image's boot
// sector, FILE records, fixups, run lists and attribute lists, and cut
// images, run through the existing-volume reader, the content readers and
// the whole-volume scan. Meant to run under the sanitizers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "common/bytes.h"
#include "model/scan_progress.h"
#include "ntfs/ntfs_attribute.h"
#include "ntfs/ntfs_boot_sector.h"
#include "ntfs/ntfs_file_record.h"
#include "ntfs/ntfs_mapping_pairs.h"
#include "ntfs/ntfs_properties.h"
#include "ntfs/ntfs_register.h"
#include "ntfs/ntfs_search.h"
#include "ntfs/ntfs_test_util.h"
#include "ntfs/ntfs_update_sequence.h"
#include "ntfs/ntfs_volume.h"
#include "recovery/save_file.h"

using namespace ntfs;

namespace {

constexpr int kReaderMutations = 320;
constexpr int kScanMutations = 60;

// Places in the clean image worth damaging.
struct Targets {
  uint64_t mftSector = 0;
  uint64_t mftRecords = 0;
  std::vector<size_t> mappingPairs;    // byte positions of $DATA mapping pairs
  std::vector<size_t> attributeLists;  // byte positions of attribute-list entries
};

Targets FindTargets(const std::vector<uint8_t>& image) {
  Targets t;
  CNTFSBootSector boot(std::span<const uint8_t>(image.data(), 512));
  t.mftSector = boot.MftCluster() * boot.SectorsPerCluster();
  for (uint64_t n = 0; n < 4096; ++n) {
    const size_t at = (t.mftSector + 2 * n) * 512;
    if (at + 1024 > image.size() || std::memcmp(&image[at], "FILE", 4) != 0) break;
    t.mftRecords = n + 1;
    std::vector<uint8_t> rec(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + 1024));
    ApplyFixups(rec);
    ForEachAttribute(rec, [&](const CNTFSAttribute& a) {
      if (a.Type() == AT_DATA && !a.IsResident()) t.mappingPairs.push_back(at + a.Offset() + a.MappingPairsOffset());
      if (a.Type() == AT_ATTRIBUTE_LIST) {
        if (a.IsResident()) {
          t.attributeLists.push_back(at + a.Offset() + a.ValueOffset());
        } else {
          CNTFSRunList runs;
          DecodeMappingPairs(a.MappingPairs(), runs);
          if (!runs.Empty() && runs.FirstLcn() > 0)
            t.attributeLists.push_back(static_cast<size_t>(runs.FirstLcn()) * boot.SectorsPerCluster() * 512);
          t.attributeLists.push_back(at + a.Offset() + a.MappingPairsOffset());
        }
      }
      return true;
    });
  }
  return t;
}

// Damages a few bytes at `at`; the old bytes are kept for undoing it.
struct Damage {
  size_t at = 0;
  std::vector<uint8_t> before;
};

Damage Mutate(std::vector<uint8_t>& data, size_t at, std::mt19937& rng) {
  Damage d;
  at = std::min(at, data.size() - 1);
  const size_t len = std::min<size_t>(1 + rng() % 24, data.size() - at);
  d.at = at;
  d.before.assign(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + len));
  switch (rng() % 4) {
    case 0:  // flip bits
      for (size_t i = 0; i < 1 + rng() % 6; ++i) data[at + rng() % len] ^= static_cast<uint8_t>(1u << (rng() % 8));
      break;
    case 1:  // zero
      std::memset(&data[at], 0, len);
      break;
    case 2:  // noise
      for (size_t i = 0; i < len; ++i) data[at + i] = static_cast<uint8_t>(rng());
      break;
    default:  // extreme values
      std::memset(&data[at], (rng() & 1) ? 0xFF : 0x80, len);
      break;
  }
  return d;
}

void Undo(std::vector<uint8_t>& data, const Damage& d) {
  std::copy(d.before.begin(), d.before.end(), data.begin() + static_cast<long>(d.at));
}

// Everything the program does with a tree: walk it, read each file's
// content through the NTFS readers and the saving code, map its clusters.
void Exercise(IStorageDev* dev, CFileSystemNode* root) {
  if (root == nullptr) return;
  std::vector<uint8_t> buf(65536);
  size_t n = 0;
  for (const auto& [path, node] : ntfstest::PathsOf(root)) {
    IFileProperties* p = node->GetProperties();
    if (p == nullptr || IsFolder(*p)) continue;
    ReadResidentData(node, dev, buf.data(), 4096, &n);
    ReadEfsStream(node, dev, buf.data(), buf.size(), &n);
    if (p->GetSize() <= (1u << 20)) {
      SaveContext ctx;
      ctx.device = dev;
      std::vector<uint8_t> content;
      ReadFileToMemory(&ctx, node, &content);
    }
  }
  std::vector<bool> bits(dev->GetSectorCount() / 8 + 1);
  BuildClusterUseMap(root, &bits, bits.size());
}

class MutationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterFileSystem(&kNtfsFileSystem);
    image_ = ntfstest::FixtureImage("ntfs-fixture.img");
    ASSERT_FALSE(image_.empty());
    targets_ = FindTargets(image_);
    ASSERT_GT(targets_.mftRecords, 100u);
    ASSERT_FALSE(targets_.mappingPairs.empty());
    ASSERT_FALSE(targets_.attributeLists.empty());
  }

  // A byte position of the kind chosen by `kind`.
  size_t Pick(int kind, std::mt19937& rng) const {
    const size_t record = (targets_.mftSector + 2 * (rng() % targets_.mftRecords)) * 512;
    switch (kind) {
      case 0:  // boot sector, or its backup at the end
        return (rng() & 1) ? rng() % 512 : image_.size() - 512 + rng() % 512;
      case 1:  // a record header
        return record + rng() % 0x38;
      case 2: {  // fixups: the update sequence array or a sector tail
        const size_t choices[] = {record + 0x30, record + 0x32, record + 0x34, record + 510, record + 1022};
        return choices[rng() % 5];
      }
      case 3:  // somewhere among a record's attributes
        return record + 0x38 + rng() % (1024 - 0x38);
      case 4:  // run lists
        return targets_.mappingPairs[rng() % targets_.mappingPairs.size()] + rng() % 8;
      case 5:  // attribute lists (the $MFT record's own runs count too)
        return (rng() % 4 == 0) ? targets_.mftSector * 512 + 0x38 + rng() % 0x100
                                : targets_.attributeLists[rng() % targets_.attributeLists.size()] + rng() % 0x40;
      default:
        return 0;
    }
  }

  std::vector<uint8_t> image_;
  Targets targets_;
};

TEST_F(MutationTest, ExistingVolumeReaderSurvivesDamage) {
  CMemoryDev dev(image_, DEVICE_VOLUME);
  int trees = 0;
  for (int seed = 0; seed < kReaderMutations; ++seed) {
    std::mt19937 rng(static_cast<uint32_t>(seed));
    const int kind = seed % 7;
    SCOPED_TRACE("seed " + std::to_string(seed) + " kind " + std::to_string(kind));
    if (kind == 6) {
      // A cut image: the device ends early, anywhere.
      const size_t cut = (rng() % (image_.size() / 512)) * 512;
      CMemoryDev shorter(std::vector<uint8_t>(image_.begin(), image_.begin() + static_cast<long>(cut)));
      CFileSystemNode* root = ReadExistingVolume(&shorter, nullptr);
      trees += root != nullptr;
      Exercise(&shorter, root);
      DeleteTree(root);
      continue;
    }
    std::vector<Damage> damage;
    const int count = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < count; ++i) damage.push_back(Mutate(dev.Data(), Pick(kind, rng), rng));
    CFileSystemNode* root = ReadExistingVolume(&dev, nullptr);
    trees += root != nullptr;
    Exercise(&dev, root);
    DeleteTree(root);
    for (auto it = damage.rbegin(); it != damage.rend(); ++it) Undo(dev.Data(), *it);
  }
  // Most damage leaves a readable volume; the rest must simply give nothing.
  EXPECT_GT(trees, kReaderMutations / 2);
  EXPECT_EQ(dev.Data(), image_);
}

TEST_F(MutationTest, WholeVolumeScanSurvivesDamage) {
  // The first 2 MiB hold the boot sector and the whole $MFT.
  std::vector<uint8_t> head(image_.begin(), image_.begin() + (2 << 20));
  CMemoryDev dev(head, DEVICE_DISK);
  int own_trees = 0;  // rounds in which the volume at sector 0 was found and gave its files
  for (int seed = 0; seed < kScanMutations; ++seed) {
    std::mt19937 rng(static_cast<uint32_t>(1000 + seed));
    int kind = seed % 6;
    if (kind == 0) kind = 1;  // the backup boot sector is not in the head
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<Damage> damage;
    for (int i = 0; i < 1 + static_cast<int>(rng() % 4); ++i) {
      const size_t at = Pick(kind, rng);
      if (at < head.size()) damage.push_back(Mutate(dev.Data(), at, rng));
    }
    CNTFSSearchController scanner;
    scanner.SetDevice(&dev);
    const uint64_t block = 64 + rng() % 2048;  // odd block sizes cut structures anywhere
    scanner.SetReadSize(block);
    scanner.BeginSearch({});
    ScanProgress progress;
    for (uint64_t s = 0; s < dev.GetSectorCount(); s += block)
      scanner.SearchSectors(s, std::min(block, dev.GetSectorCount() - s), &progress);
    scanner.EndSearch();
    PartitionInfoList candidates;
    scanner.CollectResults(candidates);
    for (size_t i = 0; i < candidates.size() && i < 4; ++i) {
      CFileNode* tree = scanner.BuildTree(candidates[i].get(), &dev, static_cast<int>(i), nullptr, nullptr, nullptr);
      if (tree && tree->IsFileSystemNode()) {
        auto* root = static_cast<CFileSystemNode*>(tree);
        Exercise(&dev, root);
        if (candidates[i]->partitionStartSector == 0 && !ntfstest::PathsOf(root).empty()) ++own_trees;
      }
      DeleteTree(tree);
    }
    for (auto it = damage.rbegin(); it != damage.rend(); ++it) Undo(dev.Data(), *it);
  }
  // The boot sector stays whole here: however its records are damaged, the
  // volume is found and most of the time gives a tree.
  EXPECT_GT(own_trees, kScanMutations / 2);
  EXPECT_EQ(dev.Data(), head);
}

}  // namespace
