// tar archives (POSIX ustar and GNU): a walk over the 512-byte headers, each
// followed by its entry's data rounded up to whole blocks, to the two zero
// blocks that end the archive, and then over the zero blocks that pad it to
// a whole record of 10,240 bytes, the size tar writers round archives to.
//
// Every header is taken only with "ustar" at 257 and a checksum that adds
// up, so that a sector of the next file is not read as a header; a
// directory or link entry (no data) does not end the walk.
#include <algorithm>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr uint64_t kBlock = 512;
constexpr uint64_t kRecord = 10240;
constexpr size_t kOffMagic = 257;
constexpr size_t kOffSize = 124;
constexpr size_t kOffChecksum = 148;
constexpr size_t kOffType = 156;

// An octal number in a field of `width` characters: leading spaces, digits,
// then a space or a zero byte (or the field's end). False on anything else.
bool Octal(const uint8_t* field, size_t width, uint64_t& value) {
  size_t i = 0;
  while (i < width && field[i] == ' ') ++i;
  value = 0;
  size_t digits = 0;
  for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i, ++digits) {
    if (value > (UINT64_MAX >> 3)) return false;
    value = (value << 3) | static_cast<uint64_t>(field[i] - '0');
  }
  if (digits == 0) return false;
  return i == width || field[i] == ' ' || field[i] == 0;
}

// An entry's size: octal, or GNU's base-256 form for sizes of 8 GiB and
// more (the first byte's top bit set, the value big-endian after it).
bool EntrySize(const uint8_t* header, uint64_t& size) {
  const uint8_t* f = header + kOffSize;
  if ((f[0] & 0x80) == 0) return Octal(f, 12, size);
  if ((f[0] & 0x7F) != 0 || f[1] != 0 || f[2] != 0 || f[3] != 0) return false;  // beyond 64 bits, or negative
  size = 0;
  for (size_t i = 4; i < 12; ++i) size = (size << 8) | f[i];
  return size <= (UINT64_MAX >> 1);
}

// "ustar" at 257 and the checksum: the header's byte sum with the checksum
// field counted as spaces (unsigned, or signed as some old writers summed).
bool IsHeader(const uint8_t* h) {
  if (!bytes::LeReader(h, kBlock).Equals(kOffMagic, "ustar", 5)) return false;
  uint64_t stored = 0;
  if (!Octal(h + kOffChecksum, 8, stored)) return false;
  uint64_t sum = 0;
  int64_t signedSum = 0;
  for (size_t i = 0; i < kBlock; ++i) {
    const uint8_t b = (i >= kOffChecksum && i < kOffChecksum + 8) ? uint8_t{' '} : h[i];
    sum += b;
    signedSum += static_cast<int8_t>(b);
  }
  return stored == sum || static_cast<int64_t>(stored) == signedSum;
}

bool IsZero(const uint8_t* block) { return std::all_of(block, block + kBlock, [](uint8_t b) { return b == 0; }); }

// Links, devices, directories and FIFOs have no data whatever their size
// field says.
bool HasData(uint8_t type) { return type < '1' || type > '6'; }

class FileTARAnalyser final : public IRawFileAnalyser {
 public:
  FileTARAnalyser() : IRawFileAnalyser(kTypeTar) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, "ustar", 5, kOffMagic); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    if (sector.size() < kBlock || !IsHeader(sector.data())) return 0;
    info.typeCode = kTypeTar;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    // An entry cut short is cut at the largest size a scan keeps, but never
    // past the device's end.
    const uint64_t limit = std::min(reader.Limit(), BytesToDeviceEnd(reader.Device(), info.startSector));
    uint64_t offset = 0;
    bool ended = false;
    // Each turn moves on by at least one block and the offset stays below
    // the limit, so the walk ends.
    while (!ended && offset < limit && limit - offset >= kBlock) {
      const uint8_t* h = reader.Get(offset, kBlock);
      if (h == nullptr) break;
      if (IsZero(h)) {
        ended = true;
        break;
      }
      uint64_t size = 0;
      if (!IsHeader(h) || !EntrySize(h, size)) break;
      const uint64_t data = HasData(h[kOffType]) ? (size + kBlock - 1) / kBlock * kBlock : 0;
      if (size > limit || data > limit - offset - kBlock) {
        // The entry runs past the limit: cut there.
        offset = limit;
        break;
      }
      offset += kBlock + data;
    }
    if (offset == 0) return 0;
    if (ended) {
      // The end-of-archive blocks, then the zero blocks up to the record's end.
      for (int i = 0; (i < 2 || offset % kRecord != 0) && limit - offset >= kBlock; ++i) {
        const uint8_t* b = reader.Get(offset, kBlock);
        if (b == nullptr || !IsZero(b)) break;
        offset += kBlock;
      }
    }
    info.size = offset;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeTarAnalyser(int) { return std::make_unique<FileTARAnalyser>(); }

}  // namespace signature
