// The NTFS existing-volume reader over an image of about 104,000 MFT
// records, beside The Sleuth Kit's `fls` on the same image in the same run:
// `fls -r -d` (deleted entries only, what a scan for deleted files shows) and
// `fls -r` (every entry, as the reader builds them all). Both read the image
// from the page cache after a warm-up; each figure is the best of three.
//
// Usage: bench_ntfs_reader [image-path]
// The image is made (mkntfs + ntfs-3g, as root, a minute or two) when it is
// missing, and reused otherwise. Reports only; never fails on slow figures.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>

#include "model/file_node.h"
#include "ntfs/ntfs_volume.h"
#include "storage/devices.h"

#ifndef BRONTALIX_BENCH_NTFS_IMAGE
#define BRONTALIX_BENCH_NTFS_IMAGE "bench-data/ntfs-100k.img"
#endif
#ifndef BRONTALIX_NTFS_BENCH_SCRIPT
#define BRONTALIX_NTFS_BENCH_SCRIPT "tests/fixtures/ntfs/make-ntfs-bench-image.sh"
#endif

namespace {

constexpr int kRounds = 3;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Counts {
  uint64_t nodes = 0;
  uint64_t deleted = 0;
};

Counts Count(CFileNode* root) {
  Counts c;
  std::deque<CFileNode*> queue{root};
  while (!queue.empty()) {
    CFileNode* n = queue.front();
    queue.pop_front();
    for (CFileNode* k = n->FirstChild(); k; k = k->NextSibling()) {
      ++c.nodes;
      if (k->GetProperties() && (k->GetProperties()->GetState() & ENTRY_DELETED)) ++c.deleted;
      queue.push_back(k);
    }
  }
  return c;
}

// Best wall time of a shell command with its output thrown away; negative
// when it failed.
double TimeCommand(const std::string& cmd) {
  double best = -1;
  for (int i = 0; i < kRounds; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) return -1;
    double s = Seconds(std::chrono::steady_clock::now() - t0);
    if (best < 0 || s < best) best = s;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string image = argc > 1 ? argv[1] : BRONTALIX_BENCH_NTFS_IMAGE;
  if (!std::filesystem::exists(image)) {
    std::filesystem::create_directories(std::filesystem::path(image).parent_path());
    std::printf("making %s ...\n", image.c_str());
    std::fflush(stdout);
    if (std::system((std::string("bash ") + Quote(BRONTALIX_NTFS_BENCH_SCRIPT) + " " + Quote(image)).c_str()) != 0) {
      std::printf("could not make the image (needs mkntfs, ntfs-3g and root)\n");
      return 0;
    }
  }

  // Warm the page cache for both sides.
  TimeCommand("cat " + Quote(image));

  double best = -1;
  Counts counts;
  for (int i = 0; i < kRounds; ++i) {
    CVolumeDevice dev(image);
    if (!dev.IsOpen()) {
      std::printf("cannot open %s\n", image.c_str());
      return 0;
    }
    auto t0 = std::chrono::steady_clock::now();
    CFileSystemNode* root = ntfs::ReadExistingVolume(&dev, nullptr);
    const double s = Seconds(std::chrono::steady_clock::now() - t0);
    if (root == nullptr) {
      std::printf("the reader found no volume in %s\n", image.c_str());
      return 0;
    }
    counts = Count(root);
    DeleteTree(root);
    if (best < 0 || s < best) best = s;
  }

  std::printf("image               %s\n", image.c_str());
  std::printf("reader              %.3f s  (%llu nodes, %llu deleted)\n", best,
              static_cast<unsigned long long>(counts.nodes), static_cast<unsigned long long>(counts.deleted));
  const double flsDeleted = TimeCommand("fls -r -d " + Quote(image));
  const double flsAll = TimeCommand("fls -r " + Quote(image));
  if (flsDeleted < 0 || flsAll < 0) {
    std::printf("fls                 not available (Debian package sleuthkit)\n");
    return 0;
  }
  std::printf("fls -r -d           %.3f s  (reader / fls = %.2f)\n", flsDeleted, best / flsDeleted);
  std::printf("fls -r              %.3f s  (reader / fls = %.2f)\n", flsAll, best / flsAll);
  return 0;
}
