#include "storage/fs_probe.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <mutex>
#include <vector>

#include "common/bytes.h"
#include "common/format.h"

namespace {

struct ProbeEntry {
  int order;
  FileSystemProbeFn fn;
};

std::mutex g_lock;

std::vector<ProbeEntry>& Probes() {
  static std::vector<ProbeEntry> probes = {{40, &ProbeBitLocker}};
  return probes;
}

}  // namespace

void RegisterFileSystemProbe(int order, FileSystemProbeFn fn) {
  std::lock_guard<std::mutex> g(g_lock);
  auto& probes = Probes();
  for (const auto& p : probes)
    if (p.fn == fn) return;
  probes.push_back({order, fn});
  std::stable_sort(probes.begin(), probes.end(),
                   [](const ProbeEntry& a, const ProbeEntry& b) { return a.order < b.order; });
}

ProbeResult ProbeFileSystem(IStorageDev& device, uint64_t sector, FileSystemProbe& out) {
  std::vector<ProbeEntry> probes;
  {
    std::lock_guard<std::mutex> g(g_lock);
    probes = Probes();
  }
  ProbeResult answer = ProbeResult::kNotThis;
  for (const auto& p : probes) {
    FileSystemProbe result;
    const ProbeResult r = p.fn(device, sector, result);
    if (r == ProbeResult::kFound) {
      if (result.label.size() > 128) result.label.resize(128);
      if (result.fileSystemType != FS_BITLOCKER) result.otherSuperblock = OtherSuperblockAt(device, sector);
      out = result;
      return ProbeResult::kFound;
    }
    if (r == ProbeResult::kCannotRead) answer = ProbeResult::kCannotRead;
  }
  return answer;
}

const char* OtherSuperblockAt(IStorageDev& device, uint64_t sector) {
  uint8_t block[kSectorSize];
  // ext2/3/4: the superblock starts 1024 bytes in, its magic 0xEF53 at byte
  // 56 of it. The counts beside the magic must make sense as well, so that
  // boot code that happens to hold the two bytes is not taken for one.
  if (sector <= UINT64_MAX - 2 && device.ReadSectors(block, sector + 2, 1)) {
    const std::span<const uint8_t> sb(block, sizeof block);
    if (bytes::Le16(sb, 56) == 0xEF53 && bytes::Le32(sb, 0) != 0 && bytes::Le32(sb, 4) != 0 &&
        bytes::Le32(sb, 24) <= 6 && bytes::Le32(sb, 32) != 0)
      return "ext2/3/4";
  }
  // Btrfs: the magic "_BHRfS_M" 0x40 bytes into the superblock at 64 KiB.
  if (sector <= UINT64_MAX - 128 && device.ReadSectors(block, sector + 128, 1) &&
      std::memcmp(block + 0x40, "_BHRfS_M", 8) == 0)
    return "Btrfs";
  return nullptr;
}

ProbeResult ProbeBitLocker(IStorageDev& device, uint64_t sector, FileSystemProbe& out) {
  uint8_t boot[kSectorSize];
  if (!device.ReadSectors(boot, sector, 1)) return ProbeResult::kCannotRead;
  // The OEM name and the byte after it. "MSWIN4.1" is what a BitLocker To Go
  // volume shows to systems that cannot read it.
  static const uint8_t kFve[9] = {'-', 'F', 'V', 'E', '-', 'F', 'S', '-', 0};
  static const uint8_t kToGo[9] = {'M', 'S', 'W', 'I', 'N', '4', '.', '1', 0};
  if (std::memcmp(boot + 3, kFve, 9) != 0 && std::memcmp(boot + 3, kToGo, 9) != 0) return ProbeResult::kNotThis;
  out = FileSystemProbe{};
  out.fileSystemType = FS_BITLOCKER;
  return ProbeResult::kFound;
}
