// Read throughput of dynamic volumes against one image: the same number of
// bytes read sequentially, in the scan's 3 MiB blocks, from
//   - one image (the baseline),
//   - a striped volume over two member images,
//   - a RAID-5 volume over three member images, all present,
//   - the same RAID-5 volume with its first member missing (every third
//     chunk rebuilt from the other two).
// All files are read from the page cache after a first pass, so the figures
// compare the mapping's own cost, not the disk's. The ratio is the
// volume's throughput against the one image's.
//
// Usage: bench_dynamic_volumes [folder]
// The images (4 x 256 MiB) are made when missing and reused otherwise.
// Reports only; never fails on slow figures.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "storage/disk_dev.h"
#include "storage/dynamic_volumes.h"
#include "storage/storage_cache.h"

#ifndef BRONTALIX_BENCH_DYNAMIC_DIR
#define BRONTALIX_BENCH_DYNAMIC_DIR "bench-data/dynamic"
#endif

namespace {

constexpr uint64_t kMemberBytes = uint64_t{256} << 20;
constexpr uint64_t kMemberSectors = kMemberBytes / kSectorSize;
constexpr uint64_t kVolumeSectors = 2 * kMemberSectors;  // every volume below holds 512 MiB
constexpr uint64_t kBlockSectors = kScanBlockSectors;
constexpr int kRounds = 3;

volatile uint64_t g_sink = 0;

bool EnsureImage(const std::string& path, uint64_t bytes, uint64_t seed) {
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) == bytes && !ec) return true;
  std::printf("creating %s\n", path.c_str());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::mt19937_64 rng(seed);
  std::vector<uint64_t> chunk((4u << 20) / 8);
  for (uint64_t done = 0; done < bytes; done += chunk.size() * 8) {
    for (auto& v : chunk) v = rng();
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * 8));
  }
  return static_cast<bool>(out);
}

// Seconds for reading the first `sectors` sectors of `dev` in scan blocks
// (the best of kRounds); negative when a read fails.
double TimeRead(IStorageDev& dev, uint64_t sectors) {
  std::vector<uint8_t> buf(kBlockSectors * kSectorSize);
  double best = -1;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    uint64_t sum = 0;
    for (uint64_t s = 0; s < sectors; s += kBlockSectors) {
      const uint64_t n = std::min(kBlockSectors, sectors - s);
      if (!dev.ReadSectors(buf.data(), s, n)) return -1;
      for (size_t i = 0; i < n * kSectorSize; i += kSectorSize) sum += buf[i];
    }
    g_sink = g_sink + sum;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (best < 0 || secs < best) best = secs;
  }
  return best;
}

MemberExtent Member(IStorageDev* disk, uint32_t column) {
  MemberExtent e;
  e.column = column;
  e.diskId = "member" + std::to_string(column);
  e.length = kMemberSectors;
  e.disk = disk;
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : BRONTALIX_BENCH_DYNAMIC_DIR;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::string single = dir + "/single-512m.img";
  if (!EnsureImage(single, 2 * kMemberBytes, 1)) return 1;
  std::vector<std::unique_ptr<CDiskDev>> members;
  for (int i = 0; i < 3; ++i) {
    const std::string path = dir + "/member-" + std::to_string(i) + ".img";
    if (!EnsureImage(path, kMemberBytes, 10 + static_cast<uint64_t>(i))) return 1;
    members.push_back(std::make_unique<CDiskDev>(path, 100 + i));
    members.back()->GetSectorCount();  // a disk reads up to the size it last answered
  }
  CDiskDev one(single, 99);
  one.GetSectorCount();

  CStripedVolumeDevice striped({Member(members[0].get(), 0), Member(members[1].get(), 1)}, {}, kVolumeSectors,
                               FS_UNKNOWN);
  CRaid5VolumeDevice raid5({Member(members[0].get(), 0), Member(members[1].get(), 1), Member(members[2].get(), 2)}, {},
                           kVolumeSectors, FS_UNKNOWN);
  CRaid5VolumeDevice degraded({Member(nullptr, 0), Member(members[1].get(), 1), Member(members[2].get(), 2)}, {},
                              kVolumeSectors, FS_UNKNOWN);

  // Warm the page cache with every file once.
  TimeRead(one, kVolumeSectors);
  for (auto& m : members) TimeRead(*m, kMemberSectors);

  const double mib = static_cast<double>(kVolumeSectors * kSectorSize) / (1 << 20);
  const double base = TimeRead(one, kVolumeSectors);
  struct Row {
    const char* name;
    IStorageDev* dev;
  } rows[] = {
      {"striped, 2 members", &striped}, {"RAID-5, 3 members", &raid5}, {"RAID-5, first member missing", &degraded}};
  std::printf("%-30s %10s %10s %8s\n", "read of 512 MiB", "seconds", "MiB/s", "ratio");
  std::printf("%-30s %10.3f %10.1f %8.2f\n", "one image", base, mib / base, 1.0);
  for (const auto& r : rows) {
    const double t = TimeRead(*r.dev, kVolumeSectors);
    if (t < 0) {
      std::printf("%-30s read failed\n", r.name);
      continue;
    }
    std::printf("%-30s %10.3f %10.1f %8.2f\n", r.name, t, mib / t, base / t);
  }
  return 0;
}
