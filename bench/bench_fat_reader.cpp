// The FAT32 existing-volume reader over an image of 52,000 files (a fifth
// of them deleted), beside The Sleuth Kit's `fls -r -d` on the same image in
// the same run. Like is timed against like: `brontalix-cli scan --json
// IMAGE` and `fls -r -d IMAGE`, each a whole process that reads the volume
// and writes its list of what was deleted to a file. The two lists' counts
// of deleted files are compared (folders aside: fls puts the entries that no
// folder reaches under $OrphanFiles, this program groups them in folders of
// its own), and the ratio is only given when they are the same. The reader
// and the whole-volume scan inside this process (nothing written) are timed
// too, for their own sake and without a ratio to fls. All read the image
// from the page cache after a first warm-up; a failed run gives no figure.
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

#include "bench_process.h"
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
#ifndef BRONTALIX_CLI
#define BRONTALIX_CLI "brontalix-cli"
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

using bench::Quote;

// One process of ours beside fls: its time and the deleted files it wrote.
struct ProcessRun {
  double seconds = -1;  // negative: failed, no figure
  long deleted = -1;
};

ProcessRun RunOurs(const std::string& args, const std::string& image) {
  const std::string out = image + ".ours.json";
  ProcessRun r;
  r.seconds = bench::BestTime(kRounds, Quote(BRONTALIX_CLI) + " " + args + " " + Quote(image), out);
  if (r.seconds >= 0) r.deleted = bench::DeletedFilesInJson(out);
  if (r.deleted < 0) r.seconds = -1;
  std::filesystem::remove(out);
  return r;
}

void PrintBeside(const char* label, const ProcessRun& ours, const ProcessRun& fls) {
  if (ours.seconds < 0) {
    std::printf("%-30s failed: no figure\n", label);
    return;
  }
  std::printf("%-30s %8.3f s  (process: reads the volume, writes %ld deleted files)\n", label, ours.seconds,
              ours.deleted);
  if (fls.seconds < 0) return;
  if (ours.deleted != fls.deleted)
    std::printf("%-30s the lists differ (%ld against fls's %ld deleted files): no ratio of unlike work\n", "",
                ours.deleted, fls.deleted);
  else
    std::printf("%-30s same %ld deleted files as fls; fls / ours = %.2f (above 1: ours is faster)\n", "", ours.deleted,
                fls.seconds / ours.seconds);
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

  ProcessRun fls;
  const bool haveFls = std::system("command -v fls >/dev/null 2>&1") == 0;
  if (haveFls) {
    const std::string out = image + ".fls.txt";
    fls.seconds = bench::BestTime(kRounds, "fls -r -d " + Quote(image), out);
    if (fls.seconds >= 0) fls.deleted = bench::FlsDeletedFiles(out);
    std::filesystem::remove(out);
  }
  const ProcessRun scan = RunOurs("scan --json", image);

  std::printf("image: %s\n", image.c_str());
  std::printf("in this process, nothing written:\n");
  std::printf("  reader, deleted files      %8.3f s  (%llu files, %llu folders shown)\n", ours,
              static_cast<unsigned long long>(deleted.files), static_cast<unsigned long long>(deleted.folders));
  std::printf("  reader, with live ones     %8.3f s  (%llu files, %llu folders)\n", ours_all,
              static_cast<unsigned long long>(all.files), static_cast<unsigned long long>(all.folders));
  std::printf("  whole-volume scan+tree     %8.3f s  (%llu files, %llu folders, live ones included)\n", deep,
              static_cast<unsigned long long>(deep_count.files), static_cast<unsigned long long>(deep_count.folders));
  std::printf("processes, each writing its list to a file:\n");
  if (!haveFls)
    std::printf("fls -r -d                      not available (Debian package sleuthkit): no comparison\n");
  else if (fls.seconds < 0)
    std::printf("fls -r -d                      failed: no figure\n");
  else
    std::printf("fls -r -d                      %8.3f s  (process: reads the volume, writes %ld deleted files)\n",
                fls.seconds, fls.deleted);
  PrintBeside("brontalix-cli scan --json", scan, fls);
  return 0;
}
