// DjVu documents: an IFF "FORM" chunk behind the "AT&T" prefix. The chunk's
// big-endian length counts what follows its length field.
#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr size_t kOffFormLength = 8;
constexpr uint64_t kFormHeaderBytes = 12;  // "AT&T", "FORM", the length
// A form shorter than its own type tag is no DjVu file; one above 500 MiB is
// taken for a damaged length.
constexpr uint32_t kMinFormLength = 12;
constexpr uint32_t kMaxFormLength = 524'288'000;

class FileAnalyser_djv final : public IRawFileAnalyser {
 public:
  FileAnalyser_djv() : IRawFileAnalyser(kTypeDjv) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, "AT&TFORM", 8); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    if (!bytes::BeReader(sector).Equals(0, "AT&TFORM", 8)) return 0;
    info.typeCode = kTypeDjv;
    return 1;
  }

  // The length is read from the device, not from the sector the scanner
  // handed over, so that the header check stays a pure signature test.
  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint8_t* field = reader.Get(kOffFormLength, 4);
    if (field == nullptr) return 0;
    const uint32_t n = bytes::Be32({field, 4}, 0);
    if (n < kMinFormLength || n > kMaxFormLength) return 0;
    info.size = kFormHeaderBytes + n;  // 64-bit: cannot wrap
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeDjvAnalyser(int) { return std::make_unique<FileAnalyser_djv>(); }

}  // namespace signature
