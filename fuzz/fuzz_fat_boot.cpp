// A FAT boot sector: its recognition, every field and the geometry worked
// out from them, the FAT-start test, and the probe of the volume listing
// (which follows the geometry to the root folder for the label). The input
// is the start of a volume, boot sector first.
#include <span>
#include <vector>

#include "fat/fat_boot.h"
#include "fat/fat_register.h"
#include "fuzz_support.h"
#include "storage/memory_dev.h"

using namespace fat;

namespace {
volatile uint64_t g_sink;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image = fuzz::WholeSectors(data, size);
  if (image.size() < kSectorSize) image.resize(kSectorSize);
  std::span<const uint8_t> sector(image.data(), kSectorSize);
  uint64_t sink = HasFatSignature(sector);
  CFATBootSector boot(sector);
  if (boot.IsFat()) {
    sink += boot.GetSectorsPerCluster() + boot.GetReservedSectors() + boot.GetNumberOfFats() +
            boot.GetRootEntries() + boot.GetTotalSectors() + boot.GetSectorsPerFat() + boot.GetRootCluster() +
            boot.FirstFatSector(0) + boot.RootDirSector(0) + boot.RootDirSectors() + boot.DataStartSector(0) +
            FatSectorsNeeded(boot.GetType(), boot.GetTotalSectors());
  }
  CMemoryDev volume(std::move(image), DEVICE_VOLUME);
  FileSystemProbe probe;
  sink += static_cast<uint64_t>(ProbeFatFileSystem(volume, 0, probe));
  g_sink = sink;
  return 0;
}
