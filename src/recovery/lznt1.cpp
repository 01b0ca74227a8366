#include "recovery/lznt1.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"

namespace lznt1 {

size_t DecompressChunk(std::span<const uint8_t> in, std::span<uint8_t> out) {
  const size_t limit = std::min(out.size(), kChunkSize);
  size_t ip = 0;
  size_t op = 0;
  while (ip < in.size() && op < limit) {
    uint8_t flags = in[ip++];
    for (int item = 0; item < 8 && ip < in.size() && op < limit; ++item, flags >>= 1) {
      if ((flags & 1) == 0) {
        out[op++] = in[ip++];
        continue;
      }
      if (ip + 2 > in.size()) return op;  // a reference cut off by the end of the chunk
      const uint16_t tag = static_cast<uint16_t>(in[ip] | (in[ip + 1] << 8));
      ip += 2;
      if (op == 0) continue;  // nothing before it to refer to
      // The further into the chunk, the more bits the displacement needs:
      // 4 bits up to position 16, one more each time the position doubles.
      unsigned length_bits = 12;
      for (size_t p = op - 1; p >= 0x10 && length_bits > 4; p >>= 1) --length_bits;
      const size_t length = (tag & ((1u << length_bits) - 1)) + 3;
      const size_t displacement = (static_cast<size_t>(tag) >> length_bits) + 1;
      if (displacement > op) continue;  // points before the chunk: produces nothing
      // Byte by byte: a reference may overlap the bytes it produces.
      const size_t end = std::min(limit, op + length);
      for (; op < end; ++op) out[op] = out[op - displacement];
    }
  }
  return op;
}

size_t DecompressUnit(std::span<const uint8_t> in, std::span<uint8_t> out) {
  bytes::LeReader reader(in);
  size_t ip = 0;
  size_t op = 0;
  while (op < out.size() && reader.Has(ip, 2)) {
    const uint16_t header = reader.U16(ip);
    if (header == 0) break;  // the unit's data ends here; the rest is zeros
    const size_t chunk_size = (header & 0x0FFFu) + 3;
    // A damaged header may claim more than was read: use what is there.
    const size_t payload_size = std::min(chunk_size, in.size() - ip) - 2;
    const auto payload = in.subspan(ip + 2, payload_size);
    const auto dest = out.subspan(op, std::min(kChunkSize, out.size() - op));
    size_t produced;
    if (header & 0x8000u) {
      produced = DecompressChunk(payload, dest);
    } else {
      produced = std::min(payload.size(), dest.size());
      std::memcpy(dest.data(), payload.data(), produced);
    }
    std::fill(dest.begin() + static_cast<std::ptrdiff_t>(produced), dest.end(), uint8_t{0});
    op += dest.size();
    ip += chunk_size;
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(op), out.end(), uint8_t{0});
  return op;
}

}  // namespace lznt1
