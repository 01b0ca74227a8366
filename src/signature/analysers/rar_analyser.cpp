// RAR archives, both formats: a walk over the blocks that follow the
// signature, each checked by its header CRC before its length is believed,
// up to the end-of-archive block.
//
// RAR 1.5 to 4 ("Rar!" 1A 07 00): 7-byte block heads (CRC16 as the low half
// of a CRC-32 over the header from its type on, type, flags, header size);
// file and new-style service blocks always carry a 32-bit packed size after
// the head (64-bit with the high half at 32 when flag 0x100 is set), other
// blocks one when flag 0x8000 is set.
//
// RAR 5 ("Rar!" 1A 07 01 00): each block is a CRC-32, the header size as a
// variable-length number, then the header (type, flags, optional extra-area
// and data sizes, all variable-length numbers) and its data. An encryption
// block hides every header after it, so such an archive cannot be measured.
//
// A walk that meets a block that is not one (damage, or the next file) ends
// there, with the blocks walked so far.
#include <zlib.h>

#include <algorithm>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr uint8_t kMagic[6] = {'R', 'a', 'r', '!', 0x1A, 0x07};
constexpr uint64_t kRar4Start = 7;  // after "Rar!" 1A 07 00
constexpr uint64_t kRar5Start = 8;  // after "Rar!" 1A 07 01 00
constexpr size_t kRar5LargestHeader = 256 * 1024;

enum class Step { kGoOn, kEnd, kStop, kGiveUp };

uint32_t Crc(const uint8_t* p, size_t n) { return static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(n))); }

// RAR 4: the block at `offset`.
Step Rar4Block(RawBlockReader& reader, uint64_t offset, uint64_t& length) {
  const uint8_t* p = reader.Get(offset, 7);
  if (p == nullptr) return Step::kGiveUp;
  bytes::LeReader head(p, 7);
  const uint8_t type = head.U8(2);
  const uint16_t flags = head.U16(3);
  const uint16_t h = head.U16(5);
  if (type < 0x72 || type > 0x7B || h < 7) return Step::kStop;
  const bool packed = type == 0x74 || type == 0x7A;  // file and service blocks
  if ((packed || (flags & 0x8000) != 0) && h < 11) return Step::kStop;
  const uint8_t* b = reader.Get(offset, h);
  if (b == nullptr) return Step::kGiveUp;
  if (static_cast<uint16_t>(Crc(b + 2, h - 2u)) != bytes::Le16({b, 2}, 0)) return Step::kStop;
  bytes::LeReader r(b, h);
  uint64_t data = 0;
  if (packed || (flags & 0x8000) != 0) data = r.U32(7);
  if (packed && (flags & 0x100) != 0) {
    if (h < 36) return Step::kStop;
    data |= uint64_t{r.U32(32)} << 32;
  }
  if (type == 0x74 && r.U8(15) > 5) return Step::kStop;  // host systems 0 (MS-DOS) to 5 (BeOS)
  length = h + data;
  return type == 0x7B ? Step::kEnd : Step::kGoOn;
}

// A RAR 5 variable-length number at `at` of `r`; false when it does not end
// within 10 bytes or the buffer.
bool Vint(bytes::LeReader& r, size_t& at, uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 70; shift += 7) {
    if (!r.Has(at, 1)) return false;
    const uint8_t b = r.U8(at++);
    value |= uint64_t{b & 0x7Fu} << shift;
    if ((b & 0x80) == 0) return shift < 63 || (b >> 1) == 0;
  }
  return false;
}

// RAR 5: the block at `offset`.
Step Rar5Block(RawBlockReader& reader, uint64_t offset, uint64_t& length) {
  const uint8_t* p = reader.Get(offset, 7);
  if (p == nullptr) return Step::kGiveUp;
  bytes::LeReader first(p, 7);
  size_t at = 4;
  uint64_t size = 0;
  if (!Vint(first, at, size) || at > 7 || size < 2 || size > kRar5LargestHeader) return Step::kStop;
  const size_t whole = at + static_cast<size_t>(size);
  const uint8_t* b = reader.Get(offset, whole);
  if (b == nullptr) return Step::kGiveUp;
  bytes::LeReader r(b, whole);
  if (Crc(b + 4, whole - 4) != r.U32(0)) return Step::kStop;
  uint64_t type = 0, flags = 0, extra = 0, data = 0;
  if (!Vint(r, at, type) || !Vint(r, at, flags)) return Step::kStop;
  if ((flags & 1) != 0 && !Vint(r, at, extra)) return Step::kStop;
  if ((flags & 2) != 0 && !Vint(r, at, data)) return Step::kStop;
  if (type < 1 || type > 5) return Step::kStop;
  if (type == 4) return Step::kGiveUp;  // the headers after it are encrypted
  if (data > UINT64_MAX / 2) return Step::kStop;
  length = whole + data;
  return type == 5 ? Step::kEnd : Step::kGoOn;
}

class FileRARAnalyser final : public IRawFileAnalyser {
 public:
  FileRARAnalyser() : IRawFileAnalyser(kTypeRar) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kMagic, sizeof kMagic); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    if (!r.Equals(0, kMagic, sizeof kMagic)) return 0;
    const uint8_t v = r.U8(6);
    if (v != 0 && !(v == 1 && r.U8(7) == 0)) return 0;
    info.typeCode = kTypeRar;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint8_t* sig = reader.Get(0, 8);
    if (sig == nullptr) return 0;
    const bool rar5 = sig[6] == 1;
    auto block = rar5 ? Rar5Block : Rar4Block;
    const uint64_t limit = reader.Limit();
    uint64_t offset = rar5 ? kRar5Start : kRar4Start;
    uint64_t length = 0;
    // The first block must be one (the main header).
    Step s = block(reader, offset, length);
    if (s != Step::kGoOn || length > limit - std::min(limit, offset)) return 0;
    offset += length;
    // Each block is at least 7 bytes long and none ends past the limit, so
    // the walk ends.
    while (offset < limit) {
      s = block(reader, offset, length);
      if (s == Step::kGiveUp) return 0;
      if (s == Step::kStop || length > limit - offset) break;
      offset += length;
      if (s == Step::kEnd) break;
    }
    info.size = offset;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeRarAnalyser(int) { return std::make_unique<FileRARAnalyser>(); }

}  // namespace signature
