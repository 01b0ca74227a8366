// The FAT32 existing-volume reader over an image of 52,000 files (a fifth
// of them deleted), beside The Sleuth Kit's `fls -r -d` on the same image in
// the same run. Both list the deleted files with the folders that lead to
// them; both read the image from the page cache after a first warm-up.
// fls also searches the free clusters for folder entries that no folder
// reaches (here most entries of the deleted folders, whose clusters mtools
// wrote between the files); of this program, the whole-volume scan does
// that, so it is timed as well.
//
// Usage: bench_fat_reader [image-path]
// The image is made by tests/fixtures/fat/make-fat-bench-image.sh when
// missing (about two minutes) and reused afterwards. Reports only.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fat/fat_boot.h"
#include "fat/fat_search.h"
#include "fat/fat_tree.h"
#include "model/file_node.h"
#include "model/scan_driver.h"
#include "model/scan_options.h"
#include "partitions/candidate_ranking.h"
#include "storage/devices.h"

using namespace fat;

#ifndef BRONTALIX_BENCH_FAT_IMAGE
#define BRONTALIX_BENCH_FAT_IMAGE "bench-data/fat32-50k.img"
#endif
#ifndef BRONTALIX_FAT_BENCH_SCRIPT
#define BRONTALIX_FAT_BENCH_SCRIPT "tests/fixtures/fat/make-fat-bench-image.sh"
#endif

namespace {

constexpr int kRounds = 5;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Count {
  uint64_t files = 0, folders = 0;
};

Count CountTree(const CFileNode* n) {
  Count c;
  for (const CFileNode* k = n->FirstChild(); k != nullptr; k = k->NextSibling()) {
    if (IsFolder(*k->GetProperties())) {
      ++c.folders;
      Count sub = CountTree(k);
      c.files += sub.files;
      c.folders += sub.folders;
    } else {
      ++c.files;
    }
  }
  return c;
}

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char ch : s) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string image = argc > 1 ? argv[1] : BRONTALIX_BENCH_FAT_IMAGE;
  if (!std::filesystem::exists(image)) {
    std::filesystem::create_directories(std::filesystem::path(image).parent_path());
    std::printf("making %s ...\n", image.c_str());
    std::fflush(stdout);
    if (std::system((std::string(BRONTALIX_FAT_BENCH_SCRIPT) + " " + Quote(image)).c_str()) != 0) {
      std::fprintf(stderr, "could not make the image\n");
      return 1;
    }
  }

  double ours = 1e9, ours_all = 1e9;
  Count deleted, all;
  for (int round = 0; round < kRounds; ++round) {
    for (bool live : {false, true}) {
      CVolumeDevice dev(image);
      if (!dev.IsOpen()) {
        std::fprintf(stderr, "cannot open %s\n", image.c_str());
        return 1;
      }
      const CFATSearchedPartitionInfo info = MakeExistingVolumeInfo(FS_FAT32, ScanOptions{});
      auto t0 = std::chrono::steady_clock::now();
      CFileSystemNode* root = ScanExistingPartition(nullptr, info, &dev, live);
      const double s = Seconds(std::chrono::steady_clock::now() - t0);
      if (root == nullptr) {
        std::fprintf(stderr, "the reader found no FAT volume\n");
        return 1;
      }
      (live ? all : deleted) = CountTree(root);
      (live ? ours_all : ours) = std::min(live ? ours_all : ours, s);
      DeleteTree(root);
    }
  }

  // The whole-volume pass (driver + FAT scanner) and the tree of the best
  // candidate, which also holds the entries that no folder reaches.
  double deep = 1e9;
  Count deep_count;
  for (int round = 0; round < 3; ++round) {
    CVolumeDevice dev(image);
    auto t0 = std::chrono::steady_clock::now();
    ScannerList scanners;
    scanners.push_back(std::make_unique<CFATSearchController>());
    PartitionInfoList candidates;
    RunScan(&dev, scanners, nullptr, candidates);
    RankAndSortCandidates(candidates);
    CFileNode* root =
        candidates.empty() ? nullptr : BuildPartitionTree(scanners, candidates.front().get(), &dev, 0, nullptr);
    deep = std::min(deep, Seconds(std::chrono::steady_clock::now() - t0));
    if (root != nullptr) deep_count = CountTree(root);
    DeleteTree(root);
  }

  double fls = 1e9;
  bool have_fls = std::system("command -v fls >/dev/null 2>&1") == 0;
  for (int round = 0; have_fls && round < kRounds; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(("fls -r -d " + Quote(image) + " >/dev/null").c_str()) != 0) have_fls = false;
    fls = std::min(fls, Seconds(std::chrono::steady_clock::now() - t0));
  }

  std::printf("image: %s\n", image.c_str());
  std::printf("reader, deleted files : %8.3f s  (%llu files, %llu folders shown)\n", ours,
              static_cast<unsigned long long>(deleted.files), static_cast<unsigned long long>(deleted.folders));
  std::printf("reader, with live ones: %8.3f s  (%llu files, %llu folders)\n", ours_all,
              static_cast<unsigned long long>(all.files), static_cast<unsigned long long>(all.folders));
  std::printf("whole-volume scan+tree : %8.3f s  (%llu files, %llu folders, live ones included)\n", deep,
              static_cast<unsigned long long>(deep_count.files), static_cast<unsigned long long>(deep_count.folders));
  if (have_fls) {
    std::printf("fls -r -d             : %8.3f s\n", fls);
    std::printf("ratio fls / reader    : %8.2f (above 1: the reader is faster)\n", fls / ours);
    std::printf("ratio fls / scan      : %8.2f\n", fls / deep);
  } else {
    std::printf("fls not available: no comparison\n");
  }
  return 0;
}
