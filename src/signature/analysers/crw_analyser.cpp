// Canon CRW (a CIFF heap): the header names the format; the end is found by
// the root directory's last entry and the heap's closing offset.
#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

// Where the end is looked for: a CRW is never smaller than 1 MiB nor larger
// than 30 MiB.
constexpr uint64_t kSearchFrom = 1048576;
constexpr uint64_t kSearchTo = 31457279;
// The closing record: a root-directory entry with tag 0x300A at x, and at
// x + 10 the heap's last four bytes, the directory's offset within the heap.
constexpr uint64_t kRecordBytes = 14;
constexpr uint64_t kDirectoryBack = 72 - 14;

class FileCRWAnalyser final : public IRawFileAnalyser {
 public:
  FileCRWAnalyser() : IRawFileAnalyser(kTypeCrw) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, "II", 2); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    if (!r.Equals(0, "II", 2) || !r.Equals(6, "HEAPCCDR", 8)) return 0;
    info.typeCode = kTypeCrw;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    // The last position whose record lies within the limit.
    const uint64_t limit = reader.Limit();
    if (limit < kRecordBytes) return 0;
    const uint64_t last = std::min(kSearchTo, limit - kRecordBytes);
    for (uint64_t x = kSearchFrom; x <= last;) {
      auto view = reader.View(x, kRecordBytes);
      if (view.empty()) return 0;  // the device's end, or a failed read
      const uint64_t positions = std::min<uint64_t>(view.size() - kRecordBytes + 1, last - x + 1);
      const uint8_t* base = view.data();
      const uint8_t* p = base;
      const uint8_t* end = base + positions;
      while (p < end) {
        p = static_cast<const uint8_t*>(std::memchr(p, 0x0A, static_cast<size_t>(end - p)));
        if (p == nullptr) break;
        const uint64_t at = x + static_cast<uint64_t>(p - base);
        if (p[1] == '0' && bytes::Le32({p, kRecordBytes}, 10) == at - kDirectoryBack) {
          info.size = at + kRecordBytes;
          return 1;
        }
        ++p;
      }
      x += positions;
    }
    return 0;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeCrwAnalyser(int) { return std::make_unique<FileCRWAnalyser>(); }

}  // namespace signature
