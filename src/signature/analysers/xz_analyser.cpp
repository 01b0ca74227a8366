// xz streams. A block header need not state its compressed size (a
// single-threaded compressor does not know it when it writes the header), so
// the blocks are not walked from the front: the stream footer is looked for
// instead, and believed only when everything before it adds up — its own
// CRC, the index that its backward size points at (indicator, CRC, and
// records whose padded block sizes fill exactly the bytes between the stream
// header and the index). Stream padding (zero bytes in fours) and a further
// stream may follow, as xz writes when files are concatenated; padding not
// followed by a stream belongs to whatever comes next. A stream whose footer
// is not found is cut at the largest size a scan keeps, as a gzip stream is.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr uint8_t kHeaderMagic[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr uint64_t kHeaderBytes = 12;
constexpr uint64_t kFooterBytes = 12;
// The streams of one file, and the footer candidates per stream, are
// counted so that hostile data cannot make the walk long.
constexpr int kMostStreams = 1000;
constexpr int kMostCandidates = 4096;

uint32_t Crc(const uint8_t* p, size_t n) { return static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(n))); }

// A stream header at `p`: magic, flags (zero byte, check type 0-15) and the
// flags' CRC.
bool IsStreamHeader(const uint8_t* p) {
  bytes::LeReader r(p, kHeaderBytes);
  return r.Equals(0, kHeaderMagic, 6) && p[6] == 0 && p[7] < 0x10 && Crc(p + 6, 2) == r.U32(8);
}

// A multibyte integer of the index; false past `end` or beyond nine bytes.
bool Vli(const uint8_t*& p, const uint8_t* end, uint64_t& value) {
  value = 0;
  for (int i = 0; i < 9; ++i) {
    if (p == end) return false;
    const uint8_t b = *p++;
    value |= uint64_t{b & 0x7Fu} << (7 * i);
    if ((b & 0x80) == 0) return b != 0 || i == 0;  // no needless zero bytes
  }
  return false;
}

// True when the index of `size` bytes at `index` lists blocks that fill
// exactly `blocks` bytes.
bool IndexFits(const uint8_t* index, size_t size, uint64_t blocks) {
  if (size < 8 || index[0] != 0) return false;
  const uint8_t* end = index + size - 4;
  if (Crc(index, size - 4) != bytes::Le32({end, 4}, 0)) return false;
  const uint8_t* p = index + 1;
  uint64_t count = 0;
  if (!Vli(p, end, count)) return false;
  uint64_t total = 0;
  // Each record takes at least two bytes, so the count is bounded by the
  // index's size.
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t unpadded = 0, uncompressed = 0;
    if (!Vli(p, end, unpadded) || !Vli(p, end, uncompressed)) return false;
    if (unpadded < 5 || unpadded > blocks) return false;
    total += (unpadded + 3) & ~uint64_t{3};
    if (total > blocks) return false;
  }
  // Index padding: zeros up to a multiple of four.
  while ((p - index) % 4 != 0) {
    if (p == end || *p != 0) return false;
    ++p;
  }
  return p == end && total == blocks;
}

// The length of the stream that begins at `start` (its header checked), or
// 0 when no footer that adds up lies before `limit`.
uint64_t StreamLength(RawBlockReader& reader, uint64_t start, uint64_t limit) {
  const uint8_t* h = reader.Get(start, kHeaderBytes);
  if (h == nullptr || !IsStreamHeader(h)) return 0;
  const uint8_t flags[2] = {h[6], h[7]};
  int candidates = 0;
  // The footer ends in the flags and "YZ", on a multiple of four from the
  // stream's start; the smallest stream (no block) is 32 bytes long.
  for (uint64_t end = start + 32; end <= limit; end += 4) {
    const uint8_t* f = reader.Get(end - kFooterBytes, kFooterBytes);
    if (f == nullptr) return 0;
    if (f[10] != 'Y' || f[11] != 'Z' || f[8] != flags[0] || f[9] != flags[1]) continue;
    if (++candidates > kMostCandidates) return 0;
    bytes::LeReader r(f, kFooterBytes);
    if (Crc(f + 4, 6) != r.U32(0)) continue;
    const uint64_t indexSize = (uint64_t{r.U32(4)} + 1) * 4;
    const uint64_t footer = end - kFooterBytes;
    if (indexSize > kWindowBytes || indexSize > footer - start - kHeaderBytes) continue;
    const uint64_t indexAt = footer - indexSize;
    const uint8_t* index = reader.Get(indexAt, static_cast<size_t>(indexSize));
    if (index == nullptr) return 0;
    if (IndexFits(index, static_cast<size_t>(indexSize), indexAt - start - kHeaderBytes)) return end - start;
  }
  return 0;
}

class FileXZAnalyser final : public IRawFileAnalyser {
 public:
  FileXZAnalyser() : IRawFileAnalyser(kTypeXz) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kHeaderMagic, sizeof kHeaderMagic); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    if (sector.size() < kHeaderBytes || !IsStreamHeader(sector.data())) return 0;
    info.typeCode = kTypeXz;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint64_t limit = std::min(reader.Limit(), BytesToDeviceEnd(reader.Device(), info.startSector));
    uint64_t size = StreamLength(reader, 0, limit);
    if (size == 0) {
      // No footer adds up (damaged, or the file lies in pieces on the
      // disk): cut at the largest size a scan keeps, so that what the
      // stream holds can still be saved.
      if (limit < kHeaderBytes) return 0;
      info.size = limit;
      return 1;
    }
    for (int streams = 1; streams < kMostStreams; ++streams) {
      // Padding, then another stream: both belong to the file.
      uint64_t next = size;
      while (next + 4 <= limit) {
        const uint8_t* p = reader.Get(next, 4);
        if (p == nullptr || bytes::Le32({p, 4}, 0) != 0) break;
        next += 4;
      }
      if (next + kHeaderBytes > limit) break;
      const uint64_t more = StreamLength(reader, next, limit);
      if (more == 0) break;
      size = next + more;
    }
    info.size = size;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeXzAnalyser(int) { return std::make_unique<FileXZAnalyser>(); }

}  // namespace signature
