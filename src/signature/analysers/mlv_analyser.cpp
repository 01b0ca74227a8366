// Magic Lantern raw video: a chain of blocks, each a four-letter type, its
// 32-bit length (header included) and a 64-bit time stamp, beginning with
// the file header block "MLVI" (52 bytes or more: version, file GUID, this
// file's number in a recording split into several and their count...). The
// file ends where the next eight bytes are no block header.
#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr uint8_t kMagic[4] = {'M', 'L', 'V', 'I'};
constexpr uint32_t kFileHeaderBytes = 52;
constexpr uint32_t kBlockHeaderBytes = 16;

bool IsTypeCharacter(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

class FileAnalyserMlv final : public IRawFileAnalyser {
 public:
  FileAnalyserMlv() : IRawFileAnalyser(kTypeMlv) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kMagic, sizeof kMagic); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    if (!r.Equals(0, kMagic, sizeof kMagic) || r.U32(4) < kFileHeaderBytes) return 0;
    const uint16_t number = r.U16(24);
    const uint16_t count = r.U16(26);
    if (!(number < count || (number == 0 && count == 0))) return 0;
    info.typeCode = kTypeMlv;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint64_t limit = reader.Limit();
    uint64_t offset = 0;
    // Every block is at least 16 bytes and the offset never passes the
    // limit, so the walk ends.
    for (;;) {
      const uint8_t* h = reader.Get(offset, 8);
      if (h == nullptr) break;  // the device's end
      bytes::LeReader block(std::span<const uint8_t>(h, 8));
      const uint32_t size = block.U32(4);
      bool named = true;
      for (size_t i = 0; i < 4; ++i) named = named && IsTypeCharacter(block.U8(i));
      if (!named || size < kBlockHeaderBytes) break;
      if (offset == 0 && size < kFileHeaderBytes) return 0;
      if (size > limit - offset) return 0;  // larger than may be carved
      // A block cut by the device's end is not part of the file.
      if (reader.Get(offset + size - 1, 1) == nullptr) break;
      offset += size;
    }
    if (offset == 0) return 0;
    info.size = offset;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeMlvAnalyser(int) { return std::make_unique<FileAnalyserMlv>(); }

}  // namespace signature
