// gzip streams: their length is stated nowhere but by the stream's own end,
// so the stream is inflated (into a scratch buffer that is thrown away) until
// it ends; its trailer is the last thing read. A stream that does not decode
// to its end (damaged, or fragmented on the disk) is cut at the largest size
// a scan keeps, so what it holds can still be saved.
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr uint8_t kMagic[3] = {0x1F, 0x8B, 0x08};  // with the deflate method

// Bytes of the stream up to and including its trailer; 0 when it does not
// end within `limit` bytes or cannot be read.
uint64_t InflatedLength(RawBlockReader& reader, uint64_t limit) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return 0;
  std::vector<uint8_t> scratch(64 * 1024);
  uint64_t offset = 0;
  uint64_t length = 0;
  while (offset < limit) {
    auto view = reader.View(offset, 1);
    if (view.empty()) break;
    const size_t take = static_cast<size_t>(std::min<uint64_t>({view.size(), limit - offset, 1u << 20}));
    z.next_in = const_cast<Bytef*>(view.data());
    z.avail_in = static_cast<uInt>(take);
    int status = Z_OK;
    do {
      z.next_out = scratch.data();
      z.avail_out = static_cast<uInt>(scratch.size());
      status = inflate(&z, Z_NO_FLUSH);
    } while (status == Z_OK && z.avail_in > 0);
    const uint64_t used = take - z.avail_in;
    if (status == Z_STREAM_END) {
      length = offset + used;
      break;
    }
    if (status != Z_OK && status != Z_BUF_ERROR) break;
    if (used == 0) break;  // no progress: nothing more will come
    offset += used;
  }
  inflateEnd(&z);
  return length;
}

class FileGZAnalyser final : public IRawFileAnalyser {
 public:
  FileGZAnalyser() : IRawFileAnalyser(kTypeGz) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kMagic, sizeof kMagic); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    if (!r.Equals(0, kMagic, sizeof kMagic)) return 0;
    // The reserved flag bits are zero in every stream a compressor writes.
    if ((r.U8(3) & 0xE0) != 0) return 0;
    info.typeCode = kTypeGz;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint64_t limit = reader.Limit();
    const uint64_t length = InflatedLength(reader, limit);
    info.size = length != 0 ? length : limit;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeGzAnalyser(int) { return std::make_unique<FileGZAnalyser>(); }

}  // namespace signature
