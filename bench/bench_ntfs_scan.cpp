// Time and peak memory of `brontalix-cli scan` over a large NTFS volume:
// about 1,000,000 MFT records (1,000 folders of 1,000 files, every fifth one
// deleted), beside The Sleuth Kit's `fls -r -d` on the same image. Peak
// memory is what a user of a server volume feels, so each command runs as a
// child under /usr/bin/time and its maximum resident set is reported with
// the wall time (best of three, from the page cache after a warm-up).
//
// Usage: bench_ntfs_scan [image-path [folders]]
// The image is made (mkntfs + ntfs-3g, as root, about twenty minutes for
// 1,000 folders) when it is missing, and reused otherwise. The 100-folder
// image of bench_ntfs_reader works too. Reports only; never fails on slow
// figures.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include "model/file_node.h"
#include "ntfs/ntfs_volume.h"
#include "storage/devices.h"

#ifndef BRONTALIX_BENCH_NTFS_LARGE_IMAGE
#define BRONTALIX_BENCH_NTFS_LARGE_IMAGE "bench-data/ntfs-1m.img"
#endif
#ifndef BRONTALIX_NTFS_BENCH_SCRIPT
#define BRONTALIX_NTFS_BENCH_SCRIPT "tests/fixtures/ntfs/make-ntfs-bench-image.sh"
#endif
#ifndef BRONTALIX_CLI
#define BRONTALIX_CLI "brontalix-cli"
#endif

namespace {

constexpr int kRounds = 3;

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Run {
  double seconds = -1;  // best wall time; negative when the command failed
  long maxRssKb = 0;    // largest maximum resident set of the rounds
};

// Runs `cmd` (output thrown away) under /usr/bin/time, which reports the
// child's wall time and maximum resident set in kilobytes.
Run Measure(const std::string& cmd) {
  Run best;
  const std::string report = (std::filesystem::temp_directory_path() / "bench_ntfs_scan.time").string();
  for (int i = 0; i < kRounds; ++i) {
    const std::string full =
        "/usr/bin/time -f '%e %M' -o " + Quote(report) + " sh -c " + Quote(cmd + " >/dev/null 2>&1");
    if (std::system(full.c_str()) != 0) return Run{};
    std::ifstream in(report);
    double s = -1;
    long kb = 0;
    if (!(in >> s >> kb)) return Run{};
    if (best.seconds < 0 || s < best.seconds) best.seconds = s;
    if (kb > best.maxRssKb) best.maxRssKb = kb;
  }
  std::filesystem::remove(report);
  return best;
}

uint64_t CountNodes(const std::string& image) {
  CVolumeDevice dev(image);
  if (!dev.IsOpen()) return 0;
  CFileSystemNode* root = ntfs::ReadExistingVolume(&dev, nullptr);
  if (root == nullptr) return 0;
  uint64_t nodes = 0;
  std::deque<CFileNode*> queue{root};
  while (!queue.empty()) {
    CFileNode* n = queue.front();
    queue.pop_front();
    for (CFileNode* k = n->FirstChild(); k; k = k->NextSibling()) {
      ++nodes;
      queue.push_back(k);
    }
  }
  DeleteTree(root);
  return nodes;
}

void Print(const char* label, const Run& r) {
  if (r.seconds < 0) {
    std::printf("%-26s failed\n", label);
    return;
  }
  std::printf("%-26s %6.2f s  %8.1f MB peak\n", label, r.seconds, r.maxRssKb / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string image = argc > 1 ? argv[1] : BRONTALIX_BENCH_NTFS_LARGE_IMAGE;
  const std::string folders = argc > 2 ? argv[2] : "1000";
  if (!std::filesystem::exists(image)) {
    std::filesystem::create_directories(std::filesystem::path(image).parent_path());
    std::printf("making %s with %s folders ...\n", image.c_str(), folders.c_str());
    std::fflush(stdout);
    const std::string make = "bash " + Quote(BRONTALIX_NTFS_BENCH_SCRIPT) + " " + Quote(image) + " " + Quote(folders);
    if (std::system(make.c_str()) != 0) {
      std::printf("could not make the image (needs mkntfs, ntfs-3g and root)\n");
      return 0;
    }
  }
  if (std::system("/usr/bin/time -f '' true >/dev/null 2>&1") != 0) {
    std::printf("/usr/bin/time is missing (Debian package time)\n");
    return 0;
  }

  // Warm the page cache for every side.
  if (std::system(("cat " + Quote(image) + " >/dev/null").c_str()) != 0) return 0;

  const uint64_t nodes = CountNodes(image);
  const std::string cli = Quote(BRONTALIX_CLI);
  const Run idle = Measure(cli + " --help");
  const Run scan = Measure(cli + " scan " + Quote(image));
  const Run json = Measure(cli + " scan --json " + Quote(image));
  const Run fls = Measure("fls -r -d " + Quote(image));

  std::printf("image                      %s (%llu found files and folders)\n", image.c_str(),
              static_cast<unsigned long long>(nodes));
  Print("brontalix-cli scan", scan);
  Print("brontalix-cli scan --json", json);
  if (fls.seconds < 0)
    std::printf("%-26s not available (Debian package sleuthkit)\n", "fls -r -d");
  else
    Print("fls -r -d", fls);
  if (nodes > 0 && scan.seconds >= 0 && idle.seconds >= 0 && scan.maxRssKb > idle.maxRssKb) {
    // Everything the scan held at its peak (tree, reader, output), shared
    // out over the found files; the program's own start-up is left out.
    std::printf("peak bytes per found file (scan, less the idle program's %.1f MB): %.0f\n", idle.maxRssKb / 1024.0,
                (scan.maxRssKb - idle.maxRssKb) * 1024.0 / static_cast<double>(nodes));
  }
  return 0;
}
