// End-to-end throughput of the scan read path: a plain sequential read() of
// an image file against the same file streamed through the read-ahead ring,
// block by block the way the scan driver consumes it. Both runs read from the
// page cache, so the figures compare the program's own overhead, not the disk.
//
// Usage: bench_cache_throughput [image-path]
// The image (1 GiB) is created when missing or of the wrong size, and reused
// otherwise. Reports only; never fails on slow figures.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/file_output.h"
#include "storage/disk_dev.h"
#include "storage/storage_cache.h"

#ifndef BRONTALIX_BENCH_DEFAULT_IMAGE
#define BRONTALIX_BENCH_DEFAULT_IMAGE "bench-data/cache-1g.img"
#endif

namespace {

constexpr uint64_t kImageBytes = uint64_t{1} << 30;
constexpr size_t kPatternBytes = size_t{4} << 20;
constexpr size_t kChunkBytes = kScanBlockSectors * kSectorSize;  // 3 MiB, one scan block
constexpr int kRounds = 3;
constexpr int kBlockTimeoutMs = 30000;

// Keeps the touched sums alive so the reads cannot be optimised away.
volatile uint64_t g_sink = 0;

// One byte per sector, enough to force the data to be there.
uint64_t Touch(const uint8_t* data, size_t bytes) {
  uint64_t sum = 0;
  for (size_t i = 0; i < bytes; i += kSectorSize) sum += data[i];
  return sum;
}

bool WriteAll(int fd, const uint8_t* data, size_t bytes) {
  while (bytes > 0) {
    ssize_t n = ::write(fd, data, bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

bool EnsureImage(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::file_size(path, ec) == kImageBytes && !ec) {
    std::printf("reusing image %s\n", path.c_str());
    return true;
  }
  auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);

  std::printf("creating image %s (1 GiB)...\n", path.c_str());
  std::vector<uint8_t> pattern(kPatternBytes);
  std::mt19937_64 rng(0x5eed'b10c'ca5e'0001ull);
  for (size_t i = 0; i < pattern.size(); i += 8) {
    uint64_t v = rng();
    for (size_t k = 0; k < 8; ++k) {
      auto b = static_cast<uint8_t>(v >> (8 * k));
      pattern[i + k] = b == 0 ? 0xA5 : b;  // no zero bytes anywhere
    }
  }
  std::string tmp = path + ".part";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "cannot create %s: %s\n", tmp.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = true;
  for (uint64_t written = 0; ok && written < kImageBytes; written += kPatternBytes) {
    // Vary each copy a little so no two 4 MiB pieces are identical.
    uint64_t index = written / kPatternBytes + 1;
    std::memcpy(pattern.data(), &index, sizeof index);
    ok = WriteAll(fd, pattern.data(), pattern.size());
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    platform::RemoveFile(tmp);
    return false;
  }
  return true;
}

using Clock = std::chrono::steady_clock;

double MegabytesPerSecond(uint64_t bytes, Clock::duration elapsed) {
  double seconds = std::chrono::duration<double>(elapsed).count();
  return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0;
}

// Plain read() in 3 MiB chunks; returns MB/s, or a negative value on error.
double RunPlainRead(const std::string& path, uint64_t* bytes_out) {
  std::unique_ptr<uint8_t[]> buf(new uint8_t[kChunkBytes]);
  auto t0 = Clock::now();
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  uint64_t total = 0, sum = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf.get(), kChunkBytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return -1;
    }
    if (n == 0) break;
    sum += Touch(buf.get(), static_cast<size_t>(n));
    total += static_cast<uint64_t>(n);
  }
  ::close(fd);
  auto elapsed = Clock::now() - t0;
  g_sink = g_sink + sum;
  *bytes_out = total;
  return MegabytesPerSecond(total, elapsed);
}

// The scan driver's pattern: wait for the next block, read it (answered by
// the ring), look at it, hand the slot back. Includes starting the reader.
// Without `copy` the blocks are only waited for and handed back, which shows
// how fast the reader thread alone fills the ring.
double RunCache(const std::string& path, bool copy, uint64_t* bytes_out) {
  std::unique_ptr<uint8_t[]> buf(new uint8_t[kChunkBytes]);
  auto t0 = Clock::now();
  CDiskDev disk(path, 0);
  if (!disk.IsOpen()) return -1;
  const uint64_t n = disk.GetSectorCount();
  uint64_t total = 0, sum = 0;
  {
    StorageDevCache cache(&disk);
    const uint64_t blocks = (n + kScanBlockSectors - 1) / kScanBlockSectors;
    for (uint64_t i = 0; i < blocks; ++i) {
      if (!cache.WaitForBlock(kBlockTimeoutMs)) {
        std::fprintf(stderr, "block %llu never became ready\n", static_cast<unsigned long long>(i));
        return -1;
      }
      const uint64_t first = i * kScanBlockSectors;
      const uint64_t count = std::min(kScanBlockSectors, n - first);
      if (copy) {
        if (!cache.ReadSectors(buf.get(), first, count)) {
          std::fprintf(stderr, "block %llu unreadable\n", static_cast<unsigned long long>(i));
          return -1;
        }
        sum += Touch(buf.get(), count * kSectorSize);
      }
      total += count * kSectorSize;
      cache.ConsumeBlock();
    }
  }  // the reader thread is joined here and counted in the time
  auto elapsed = Clock::now() - t0;
  g_sink = g_sink + sum;
  *bytes_out = total;
  return MegabytesPerSecond(total, elapsed);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double Best(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : BRONTALIX_BENCH_DEFAULT_IMAGE;
  if (!EnsureImage(path)) return 1;

  // Warm the page cache so both contenders read from memory.
  uint64_t bytes = 0;
  if (RunPlainRead(path, &bytes) < 0) {
    std::fprintf(stderr, "cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  std::printf("image: %llu bytes, warmed into the page cache\n\n", static_cast<unsigned long long>(bytes));

  std::vector<double> plain, cached, reader;
  for (int r = 0; r < kRounds; ++r) {
    uint64_t pb = 0, cb = 0, rb = 0;
    double p = RunPlainRead(path, &pb);
    double c = RunCache(path, true, &cb);
    double q = RunCache(path, false, &rb);
    if (p < 0 || c < 0 || q < 0) {
      std::fprintf(stderr, "round %d failed\n", r + 1);
      return 1;
    }
    if (pb != cb) {
      std::printf("note: plain read %llu bytes, cache %llu bytes\n", static_cast<unsigned long long>(pb),
                  static_cast<unsigned long long>(cb));
    }
    plain.push_back(p);
    cached.push_back(c);
    reader.push_back(q);
    std::printf("round %d: plain read %8.1f MB/s   cache %8.1f MB/s   ring reader only %8.1f MB/s\n", r + 1, p, c,
                q);
  }

  std::printf("\n%-36s %12s %12s\n", "method", "best MB/s", "median MB/s");
  std::printf("%-36s %12.1f %12.1f\n", "plain read(), 3 MiB chunks", Best(plain), Median(plain));
  std::printf("%-36s %12.1f %12.1f\n", "StorageDevCache, scan pattern", Best(cached), Median(cached));
  std::printf("%-36s %12.1f %12.1f\n", "  ring reader only (no ReadSectors)", Best(reader), Median(reader));
  std::printf("\ncache/read ratio: %.2f (best)  %.2f (median)\n", Best(cached) / Best(plain),
              Median(cached) / Median(plain));
  return 0;
}
