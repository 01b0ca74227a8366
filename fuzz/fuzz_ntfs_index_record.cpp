// The buffers the NTFS scanner tests besides FILE records, each on the input
// exactly as long as it is (a scan window may end anywhere): INDX buffers of
// folder indexes, pages of the transaction log, and the boot sector.
#include <vector>

#include "fuzz_support.h"
#include "ntfs/ntfs_boot_sector.h"
#include "ntfs/ntfs_index_buffer.h"
#include "ntfs/ntfs_log_pages.h"

using namespace ntfs;

namespace {
volatile uint64_t g_sink;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> buffer(data, data + size);
  const std::vector<uint8_t> before = buffer;
  uint64_t sink = 0;
  if (IsIndexRecord(buffer))
    sink += IndexRecordVcn(buffer) + IndexRecordLogSequenceNumber(buffer) + IndexRecordParentReference(buffer);
  // The test leaves the buffer as it was read: a scan block is shared by
  // every scanner.
  if (buffer != before) __builtin_trap();
  sink += IsLogRestartPage(buffer, buffer.size()) + IsLogRecordPage(buffer);
  sink += IsNTFSBootSector(buffer) + HasNTFSOemId(buffer);
  CNTFSBootSector boot(buffer);
  sink += boot.BytesPerSector() + boot.TotalSectors() + boot.MftCluster() + boot.MirrorCluster() + boot.RecordSize() +
          boot.SerialNumber() + boot.OemId().size();
  g_sink = sink;
  return 0;
}
