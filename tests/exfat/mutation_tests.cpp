// Seeded damage to real volumes: boot-sector fields (with the checksum made
// right again, so the damaged fields are used), entry sets, the FAT and the
// allocation bitmap. The reader must not crash or read past its buffers
// (run under the sanitizers), and every run it hands out must lie on the
// device.
#include <gtest/gtest.h>

#include <random>

#include "exfat/exfat_reader.h"
#include "exfat_test_util.h"
#include "model/silent_callbacks.h"

using namespace exfat;

using namespace exfattest;

namespace {

struct Region {
  size_t begin, end;
  bool boot;     // fix the checksum after changing it
  bool entries;  // a folder's entries: aim at the fields that steer the walk
};

// Every run of every file below `root` must lie inside the device.
void CheckRunsOnDevice(CFileSystemNode* root, uint64_t device_sectors, int* files) {
  uint64_t base = 0;
  int spc = 0;
  ASSERT_TRUE(root->GetLocation(&base, &spc));
  ASSERT_GT(spc, 0);
  for (const auto& [path, f] : Flatten(root)) {
    ++*files;
    auto* runs = f.props->RunList();
    if (runs == nullptr) continue;
    EXPECT_FALSE(f.folder) << path;
    for (const DataRun& r : runs->Runs()) {
      ASSERT_GE(r.start, 0) << path;
      ASSERT_GT(r.length, 0u) << path;
      const uint64_t end = base + (static_cast<uint64_t>(r.start) + r.length) * static_cast<uint64_t>(spc);
      EXPECT_LE(end, device_sectors) << path;
    }
  }
}

void Mutate(const char* fixture, uint32_t seed, int iterations) {
  const std::vector<uint8_t> original = LoadFixtureImage(fixture);
  const ImageLayout layout = LayoutOf(original);
  const size_t cluster = static_cast<size_t>(layout.boot.ClusterBytes());

  std::vector<Region> regions = {
      {64, 120, true, false},  // the boot-sector fields
      {static_cast<size_t>(layout.FatOffset(0)), static_cast<size_t>(layout.FatOffset(80)), false, false},
      {static_cast<size_t>(layout.ClusterOffset(2)), static_cast<size_t>(layout.ClusterOffset(2)) + 64, false,
       false},  // the allocation bitmap
  };
  // The root and every folder the unchanged volume lists.
  std::vector<uint32_t> folders = {layout.boot.rootCluster};
  {
    auto tree = BuildFromImage(original);
    ASSERT_NE(tree, nullptr);
    for (const auto& [path, f] : Flatten(tree.get()))
      if (f.folder) folders.push_back(f.props->GetFirstCluster());
  }
  for (uint32_t c : folders) {
    const size_t at = static_cast<size_t>(layout.ClusterOffset(c));
    regions.push_back({at, at + cluster, false, true});
  }

  CMemoryDev dev(original);
  auto& data = dev.Data();
  std::mt19937 rng(seed);
  static const uint8_t kInteresting[] = {0x00, 0xFF, 0x80, 0x7F, 0x01, 0x02, 0x05, 0x85, 0x40,
                                         0xC0, 0xC1, 0x41, 0x81, 0x82, 0x83, 0x10, 0x03, 0xFE};
  // Entry fields: type, secondary count / flags, name length, attributes
  // and hash, first cluster, sizes.
  static const size_t kFields[] = {0, 1, 3, 4, 5, 8, 15, 20, 21, 22, 23, 24, 27, 31};
  int built = 0, files = 0;
  for (int i = 0; i < iterations; ++i) {
    const Region& r = regions[rng() % regions.size()];
    const int changes = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < changes; ++k) {
      size_t at;
      if (r.entries && rng() % 2 == 0) {
        const size_t entries = (r.end - r.begin) / 32;
        at = r.begin + 32 * (rng() % entries) + kFields[rng() % std::size(kFields)];
      } else {
        at = r.begin + rng() % (r.end - r.begin);
      }
      data[at] = rng() % 2 ? kInteresting[rng() % std::size(kInteresting)] : static_cast<uint8_t>(rng());
    }
    if (r.boot) FixBootChecksum(data);

    CSilentBuildCallback callback;
    FileTreePtr<> tree(BuildExfatTree(&dev, &callback));
    if (tree) {
      ++built;
      CheckRunsOnDevice(tree.get(), dev.GetSectorCount(), &files);
    }
    std::copy(original.begin() + static_cast<ptrdiff_t>(r.begin), original.begin() + static_cast<ptrdiff_t>(r.end),
              data.begin() + static_cast<ptrdiff_t>(r.begin));
    // The checksum went to sector 11 of whatever sector size the damage chose.
    if (r.boot) std::copy(original.begin(), original.begin() + 12 * 4096, data.begin());
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Most damage leaves a volume to read; the runs above were checked on it.
  EXPECT_GT(built, iterations / 3);
  EXPECT_GT(files, 0);
}

TEST(ExfatMutations, Volume4k) { Mutate("exfat-4k", 20240601, 1000); }
TEST(ExfatMutations, Volume512) { Mutate("exfat-512", 20240602, 1000); }
TEST(ExfatMutations, VolumeWithLostFolderClusters) { Mutate("exfat-lost", 20240603, 1000); }

}  // namespace
