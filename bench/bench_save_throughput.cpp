// End-to-end throughput of saving a recovered file: a 1 GiB file whose one
// contiguous run covers a disk image (read through CDiskDev, from the page
// cache) saved with SaveSingleFile, against `cp` of the same image, in the
// same run and to the same destination folder. Both read from the page cache
// and write into it, so the figures compare the program's own overhead.
// Both copy the whole gigabyte; a round where either did not (a failed save,
// a short file) gives no figure and is left out of the median.
//
// Usage: bench_save_throughput [image-path [destination-folder]]
// The image (1 GiB) is created when missing or of the wrong size and reused
// otherwise. Reports only; never fails on slow figures, but exits 1 when no
// round gave one.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "model/data_run_list.h"
#include "model/file_node.h"
#include "model/file_properties.h"
#include "platform/file_output.h"
#include "recovery/save_tree.h"
#include "storage/disk_dev.h"

#ifndef BRONTALIX_BENCH_SAVE_IMAGE
#define BRONTALIX_BENCH_SAVE_IMAGE "bench-data/save-1g.img"
#endif

namespace {

constexpr uint64_t kImageBytes = uint64_t{1} << 30;
constexpr int kSectorsPerCluster = 8;
constexpr uint64_t kClusterBytes = kSectorsPerCluster * 512;
constexpr int kRounds = 5;

bool EnsureImage(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) == kImageBytes && !ec) {
    std::printf("reusing image %s\n", path.c_str());
    return true;
  }
  auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  std::printf("creating image %s (1 GiB)...\n", path.c_str());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // Incompressible, so no file system can shortcut the copy.
  std::vector<uint64_t> block((4u << 20) / 8);
  std::mt19937_64 rng(0x5a7e'b10c'0000'0001ull);
  bool ok = true;
  for (uint64_t done = 0; ok && done < kImageBytes; done += block.size() * 8) {
    for (auto& v : block) v = rng();
    ok = std::fwrite(block.data(), 8, block.size(), f) == block.size();
  }
  return std::fclose(f) == 0 && ok;
}

// Reads the whole file so that both contenders start from the page cache.
void Warm(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  std::vector<char> buf(1 << 20);
  while (::read(fd, buf.data(), buf.size()) > 0) {
  }
  ::close(fd);
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Wall time of `cp`; negative when it failed.
double RunCp(const std::string& image, const std::string& target) {
  std::string cmd = "cp '" + image + "' '" + target + "'";
  auto t0 = std::chrono::steady_clock::now();
  int rc = std::system(cmd.c_str());
  double s = Seconds(std::chrono::steady_clock::now() - t0);
  if (rc != 0) {
    std::printf("cp failed (%d)\n", rc);
    return -1;
  }
  return s;
}

double RunSave(CDiskDev* dev, CFileNode* file, const std::string& target, int* result) {
  auto t0 = std::chrono::steady_clock::now();
  *result = SaveSingleFile(nullptr, dev, file, target);
  return Seconds(std::chrono::steady_clock::now() - t0);
}

uint64_t FileSize(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<uint64_t>(size);
}

double MBps(double seconds) { return seconds > 0 ? kImageBytes / 1e6 / seconds : 0; }

}  // namespace

int main(int argc, char** argv) {
  const std::string image = argc > 1 ? argv[1] : BRONTALIX_BENCH_SAVE_IMAGE;
  const std::string dest = argc > 2 ? argv[2] : std::filesystem::path(image).parent_path().string() + "/save-out";
  if (!EnsureImage(image)) {
    std::printf("cannot create %s\n", image.c_str());
    return 0;
  }
  std::error_code ec;
  std::filesystem::create_directories(dest, ec);

  CDiskDev dev(image, 0);
  if (!dev.IsOpen()) {
    std::printf("cannot open %s\n", image.c_str());
    return 0;
  }
  // A found file whose one run is the whole image.
  auto* rootProps = new CMyFileProperties;
  rootProps->SetName(u"1 NTFS");
  rootProps->SetAttributes(ATTR_DIRECTORY);
  auto* root = new CFileSystemNode(rootProps);
  root->SetLocation(0, kSectorsPerCluster);
  auto* props = new CMyFileProperties;
  props->SetName(u"big.bin");
  props->SetSize(kImageBytes);
  props->SetAttributes(ATTR_ARCHIVE);
  props->SetValidFields(FIELDS_FILE_SYSTEM & ~(FIELD_CREATED | FIELD_MODIFIED | FIELD_ACCESSED));
  auto runs = std::make_unique<CDataRunList>();
  runs->AddRun(DataRun{0, kImageBytes / kClusterBytes});
  props->SetDataRunList(std::move(runs));
  auto* file = new CFileNode(props);
  root->AddChild(file);

  Warm(image);
  const std::string cpTarget = dest + "/cp.bin";
  const std::string saveTarget = dest + "/saved.bin";
  std::vector<double> cpTimes, saveTimes;
  // Each timed copy starts from the same state: the previous outputs gone and
  // their dirty pages flushed, so neither contender pays for the other's
  // writeback. The order alternates between rounds.
  auto clean = [&] {
    platform::RemoveFile(cpTarget);
    platform::RemoveFile(saveTarget);
    ::sync();
  };
  // A round where either side failed gives no figure: a save that stopped
  // early or wrote the wrong length would look fast.
  for (int round = 0; round < kRounds; ++round) {
    double cp = -1, save = -1;
    for (int turn = 0; turn < 2; ++turn) {
      clean();
      if ((turn + round) % 2 == 0) {
        cp = RunCp(image, cpTarget);
        if (cp >= 0 && FileSize(cpTarget) != kImageBytes) cp = -1;
      } else {
        int result = -1;
        save = RunSave(&dev, file, saveTarget, &result);
        if (result != SAVE_OK || FileSize(saveTarget) != kImageBytes) {
          std::printf("round %d: the save failed (result %d, %llu of %llu bytes written)\n", round, result,
                      static_cast<unsigned long long>(FileSize(saveTarget)),
                      static_cast<unsigned long long>(kImageBytes));
          save = -1;
        }
      }
    }
    if (cp < 0 || save < 0) {
      std::printf("round %d: no figure (%s failed)\n", round, cp < 0 && save < 0 ? "both" : cp < 0 ? "cp" : "the save");
      continue;
    }
    cpTimes.push_back(cp);
    saveTimes.push_back(save);
    std::printf("round %d: cp %.0f MB/s, save %.0f MB/s\n", round, MBps(cp), MBps(save));
  }
  platform::RemoveFile(cpTarget);
  platform::RemoveFile(saveTarget);
  DeleteTree(root);

  if (saveTimes.empty()) {
    std::printf("no figure: every round failed\n");
    return 1;
  }
  std::sort(cpTimes.begin(), cpTimes.end());
  std::sort(saveTimes.begin(), saveTimes.end());
  const size_t rounds = saveTimes.size();
  const double cpMedian = MBps(cpTimes[rounds / 2]);
  const double saveMedian = MBps(saveTimes[rounds / 2]);
  std::printf("median of %zu good rounds of %d: cp %.0f MB/s, SaveSingleFile %.0f MB/s, ratio %.2f (goal >= 0.70)\n",
              rounds, kRounds, cpMedian, saveMedian, saveMedian / cpMedian);
  return 0;
}
