// The NTFS existing-volume reader over an image of about 104,000 MFT
// records, beside The Sleuth Kit's `fls` on the same image in the same run.
// Like is timed against like: `brontalix-cli scan --json IMAGE` and
// `fls -r -d IMAGE`, each a whole process that reads the volume and writes
// its list of deleted files to a file, and the two lists' counts of
// deleted files are compared (folders aside), so the ratio is only given
// for the same work. The reader inside this process (every entry, no
// output) is timed too, for its own sake. All read the image from the page
// cache after a warm-up; each figure is the best of three, and a failed run
// gives none.
//
// Usage: bench_ntfs_reader [image-path]
// The image is made (mkntfs + ntfs-3g, as root, a minute or two) when it is
// missing, and reused otherwise. Reports only; never fails on slow figures.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_process.h"
#include "model/file_node.h"
#include "ntfs/ntfs_volume.h"
#include "storage/devices.h"

#ifndef BRONTALIX_BENCH_NTFS_IMAGE
#define BRONTALIX_BENCH_NTFS_IMAGE "bench-data/ntfs-100k.img"
#endif
#ifndef BRONTALIX_NTFS_BENCH_SCRIPT
#define BRONTALIX_NTFS_BENCH_SCRIPT "tests/fixtures/ntfs/make-ntfs-bench-image.sh"
#endif
#ifndef BRONTALIX_CLI
#define BRONTALIX_CLI "brontalix-cli"
#endif

namespace {

constexpr int kRounds = 3;

using bench::Quote;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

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

// fls lists MFT records 16 to 23, which NTFS keeps free for system files
// of its own and which hold no name, as deleted orphans ("OrphanFile-16");
// they are no files a user deleted, and this program does not list them.
long ReservedRecordsListed(const std::string& flsList) {
  std::ifstream in(flsList);
  long n = 0;
  for (std::string line; std::getline(in, line);)
    for (int record = 16; record <= 23; ++record)
      if (line.ends_with("\t$OrphanFiles/OrphanFile-" + std::to_string(record))) ++n;
  return n;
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

  // Warm the page cache for every side.
  bench::TimeCommand("cat " + Quote(image));

  double reader = -1;
  Counts counts;
  for (int i = 0; i < kRounds; ++i) {
    CVolumeDevice dev(image);
    if (!dev.IsOpen()) {
      std::printf("cannot open %s\n", image.c_str());
      return 1;
    }
    auto t0 = std::chrono::steady_clock::now();
    CFileSystemNode* root = ntfs::ReadExistingVolume(&dev, nullptr);
    const double s = Seconds(std::chrono::steady_clock::now() - t0);
    if (root == nullptr) {
      std::printf("the reader found no volume in %s\n", image.c_str());
      return 1;
    }
    counts = Count(root);
    DeleteTree(root);
    if (reader < 0 || s < reader) reader = s;
  }

  const std::string ours = image + ".scan.json", theirs = image + ".fls.txt";
  const double scan = bench::BestTime(kRounds, Quote(BRONTALIX_CLI) + " scan --json " + Quote(image), ours);
  const long ourDeleted = scan < 0 ? -1 : bench::DeletedFilesInJson(ours);
  const bool haveFls = std::system("command -v fls >/dev/null 2>&1") == 0;
  const double fls = haveFls ? bench::BestTime(kRounds, "fls -r -d " + Quote(image), theirs) : -1;
  const long flsDeleted = fls < 0 ? -1 : bench::FlsDeletedFiles(theirs) - ReservedRecordsListed(theirs);
  std::filesystem::remove(ours);
  std::filesystem::remove(theirs);

  std::printf("image                       %s\n", image.c_str());
  std::printf("reader in this process      %.3f s  (every entry built, nothing written: %llu nodes, %llu deleted)\n",
              reader, static_cast<unsigned long long>(counts.nodes), static_cast<unsigned long long>(counts.deleted));
  if (scan < 0)
    std::printf("brontalix-cli scan --json   failed: no figure\n");
  else
    std::printf("brontalix-cli scan --json   %.3f s  (process: reads the volume, writes %ld deleted files)\n", scan,
                ourDeleted);
  if (!haveFls) {
    std::printf("fls -r -d                   not available (Debian package sleuthkit)\n");
    return 0;
  }
  if (fls < 0) {
    std::printf("fls -r -d                   failed: no figure\n");
    return 1;
  }
  std::printf(
      "fls -r -d                   %.3f s  (process: reads the volume, writes %ld deleted files and the "
      "free records 16 to 23)\n",
      fls, flsDeleted);
  if (scan < 0) return 1;
  if (ourDeleted != flsDeleted) {
    std::printf("the two lists differ (%ld against %ld deleted files): no ratio of unlike work\n", ourDeleted,
                flsDeleted);
    return 0;
  }
  std::printf("same %ld deleted files; scan / fls = %.2f (below 1: the program is faster)\n", ourDeleted, scan / fls);
  return 0;
}
