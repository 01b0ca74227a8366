// FLAC: "fLaC", metadata blocks (a last-block flag and type in one byte, a
// 24-bit length; STREAMINFO first), then audio frames. A stream states no
// length of its own, nor do its frames: a frame begins with a header (sync
// FFF8 or FFF9, its block size, its number, a CRC-8 over the header) and
// ends with a CRC-16 over the whole frame. A frame's end is the place where
// the CRC-16 of the bytes so far checks and the next frame's header (the
// number that comes next, a CRC-8 that checks) follows; the last frame, by
// STREAMINFO's count of samples, ends where its CRC-16 first checks.
#include <algorithm>
#include <array>
#include <cstring>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr uint8_t kMagic[4] = {'f', 'L', 'a', 'C'};
constexpr uint32_t kStreamInfoBytes = 34;
constexpr uint8_t kInvalidBlock = 127;
constexpr uint8_t kLastBlock = 0x80;
// A frame header: sync and codes (4), a coded number (up to 7), a block
// size (up to 2), a sampling rate (up to 2), the CRC-8.
constexpr size_t kMaxFrameHeader = 16;
// The smallest frame: a header of 6 bytes, one subframe byte, the CRC-16.
constexpr uint64_t kMinFrame = 9;

struct StreamInfo {
  uint32_t minBlock = 0;
  uint32_t maxBlock = 0;
  uint32_t minFrame = 0;  // 0: not known
  uint32_t maxFrame = 0;  // 0: not known
  uint32_t channels = 0;
  uint32_t bitsPerSample = 0;
  uint64_t totalSamples = 0;  // 0: not known
};

// STREAMINFO from the 42 bytes after "fLaC"; false when it cannot be one.
bool ParseStreamInfo(std::span<const uint8_t> bytes, StreamInfo& s) {
  bytes::BeReader r(bytes);
  if ((r.U8(4) & 0x7F) != 0 || r.U24(5) != kStreamInfoBytes) return false;
  s.minBlock = r.U16(8);
  s.maxBlock = r.U16(10);
  s.minFrame = r.U24(12);
  s.maxFrame = r.U24(15);
  const uint64_t packed = r.U64(18);  // rate 20, channels 3, bits 5, samples 36
  if (!r.ok()) return false;
  const uint32_t rate = static_cast<uint32_t>(packed >> 44);
  s.channels = static_cast<uint32_t>((packed >> 41) & 7) + 1;
  s.bitsPerSample = static_cast<uint32_t>((packed >> 36) & 31) + 1;
  s.totalSamples = packed & 0xFFFFFFFFFull;
  return s.minBlock >= 16 && s.maxBlock >= s.minBlock && rate != 0 && rate <= 655350 && s.bitsPerSample >= 4 &&
         (s.minFrame == 0 || s.maxFrame == 0 || s.minFrame <= s.maxFrame);
}

std::array<uint8_t, 256> MakeCrc8() {
  std::array<uint8_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int b = 0; b < 8; ++b) r = (r & 0x80) != 0 ? (r << 1) ^ 0x07 : r << 1;
    t[i] = static_cast<uint8_t>(r);
  }
  return t;
}

// The CRC-16 (polynomial 8005, most significant bit first, from 0), eight
// bytes a step: table k gives a byte's CRC followed by k zero bytes.
using Crc16Tables = std::array<std::array<uint16_t, 256>, 8>;

Crc16Tables MakeCrc16() {
  Crc16Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 8;
    for (int b = 0; b < 8; ++b) r = (r & 0x8000) != 0 ? (r << 1) ^ 0x8005 : r << 1;
    t[0][i] = static_cast<uint16_t>(r);
  }
  for (size_t k = 1; k < 8; ++k)
    for (size_t i = 0; i < 256; ++i) t[k][i] = static_cast<uint16_t>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
  return t;
}

const std::array<uint8_t, 256> kCrc8 = MakeCrc8();
const Crc16Tables kCrc16 = MakeCrc16();

uint16_t Crc16Byte(uint16_t crc, uint8_t b) { return static_cast<uint16_t>((crc << 8) ^ kCrc16[0][(crc >> 8) ^ b]); }

uint16_t Crc16(uint16_t crc, const uint8_t* p, size_t n) {
  for (; n >= 8; p += 8, n -= 8) {
    crc =
        static_cast<uint16_t>(kCrc16[7][p[0] ^ (crc >> 8)] ^ kCrc16[6][p[1] ^ (crc & 0xFF)] ^ kCrc16[5][p[2]] ^
                              kCrc16[4][p[3]] ^ kCrc16[3][p[4]] ^ kCrc16[2][p[5]] ^ kCrc16[1][p[6]] ^ kCrc16[0][p[7]]);
  }
  for (; n > 0; ++p, --n) crc = Crc16Byte(crc, *p);
  return crc;
}

struct FrameHeader {
  size_t length = 0;  // 0: no frame header here
  uint32_t blockSize = 0;
  uint64_t number = 0;  // frame number (fixed blocking) or first sample (variable)
  bool variable = false;
};

// The frame header at the start of `bytes`, its CRC-8 checked.
FrameHeader ParseFrameHeader(std::span<const uint8_t> bytes) {
  FrameHeader f;
  bytes::BeReader r(bytes);
  if (r.U8(0) != 0xFF || (r.U8(1) & 0xFE) != 0xF8) return f;
  const uint8_t sizeCode = r.U8(2) >> 4;
  const uint8_t rateCode = r.U8(2) & 15;
  const uint8_t channelCode = r.U8(3) >> 4;
  if (sizeCode == 0 || rateCode == 15 || channelCode > 10 || ((r.U8(3) >> 1) & 7) == 3 || (r.U8(3) & 1) != 0) return f;
  // The number, coded as UTF-8 is (up to 36 bits in 7 bytes).
  const uint8_t lead = r.U8(4);
  size_t extra = 0;
  uint64_t number = 0;
  if (lead < 0x80) {
    number = lead;
  } else if (lead >= 0xC0 && lead < 0xFF) {
    while (extra < 6 && ((lead << (extra + 1)) & 0x80) != 0) ++extra;
    number = lead & (0x3Fu >> extra);
  } else {
    return f;
  }
  size_t at = 5;
  for (size_t i = 0; i < extra; ++i, ++at) {
    const uint8_t c = r.U8(at);
    if ((c & 0xC0) != 0x80) return f;
    number = (number << 6) | (c & 0x3F);
  }
  f.variable = (r.U8(1) & 1) != 0;
  if (!f.variable && extra > 5) return f;  // frame numbers have 31 bits
  if (sizeCode == 1) {
    f.blockSize = 192;
  } else if (sizeCode <= 5) {
    f.blockSize = 576u << (sizeCode - 2);
  } else if (sizeCode == 6) {
    f.blockSize = r.U8(at) + 1u;
    at += 1;
  } else if (sizeCode == 7) {
    f.blockSize = r.U16(at) + 1u;
    at += 2;
  } else {
    f.blockSize = 256u << (sizeCode - 8);
  }
  if (rateCode == 12) at += 1;
  if (rateCode == 13 || rateCode == 14) at += 2;
  if (!r.Has(0, at + 1)) return f;
  uint8_t crc = 0;
  for (size_t i = 0; i < at; ++i) crc = kCrc8[crc ^ bytes[i]];
  if (crc != r.U8(at)) return f;
  f.length = at + 1;
  f.number = number;
  return f;
}

class FileFlacAnalyser final : public IRawFileAnalyser {
 public:
  FileFlacAnalyser() : IRawFileAnalyser(kTypeFlac) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kMagic, sizeof kMagic); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    StreamInfo s;
    if (!bytes::BeReader(sector).Equals(0, kMagic, sizeof kMagic) || !ParseStreamInfo(sector, s)) return 0;
    info.typeCode = kTypeFlac;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint64_t limit = reader.Limit();
    const uint8_t* head = reader.Get(0, 4 + 4 + kStreamInfoBytes);
    StreamInfo s;
    if (head == nullptr || !ParseStreamInfo(std::span<const uint8_t>(head, 4 + 4 + kStreamInfoBytes), s)) return 0;
    // The metadata blocks: each at least 4 bytes, the offset never past the
    // limit, so the walk ends.
    uint64_t offset = 4;
    for (bool last = false; !last;) {
      const uint8_t* b = reader.Get(offset, 4);
      if (b == nullptr) return 0;
      const uint8_t type = b[0] & 0x7F;
      if (type == kInvalidBlock || (offset > 4 && type == 0)) return 0;
      last = (b[0] & kLastBlock) != 0;
      const uint64_t length = 4 + bytes::BeReader(std::span<const uint8_t>(b, 4)).U24(1);
      if (length > limit - std::min(limit, offset)) return 0;  // larger than may be carved
      offset += length;
    }
    // The longest a frame can be: as STREAMINFO says, or every sample stored
    // as it is (the side channel of a stereo pair one bit wider), with the
    // headers of frame and subframes.
    const uint64_t maxFrame = s.maxFrame != 0 ? s.maxFrame
                                              : uint64_t{s.maxBlock} * s.channels * (s.bitsPerSample + 1) / 8 +
                                                    kMaxFrameHeader + 8 * s.channels + 2;
    const uint64_t minFrame = std::max<uint64_t>(kMinFrame, s.minFrame);

    FrameHeader frame = HeaderAt(reader, offset);
    if (frame.length == 0 || frame.number != 0 || frame.blockSize > s.maxBlock) return 0;
    const bool variable = frame.variable;
    uint64_t frames = 0;
    uint64_t samples = 0;
    // Every frame moves the offset on by at least kMinFrame bytes and never
    // past the limit, so the walk ends.
    for (;;) {
      const bool last = s.totalSamples != 0 && samples + frame.blockSize >= s.totalSamples;
      const uint64_t nextNumber = variable ? samples + frame.blockSize : frames + 1;
      const End end = FrameEnd(reader, offset, std::max<uint64_t>(minFrame, frame.length + 3), maxFrame, limit,
                               s.totalSamples != 0, last, variable, nextNumber, s.maxBlock);
      if (end.pastLimit) return 0;  // larger than may be carved
      // A frame whose CRC-16 never checks is damage: the file ends before it.
      if (end.length == 0) break;
      offset += end.length;
      samples += frame.blockSize;
      ++frames;
      if (last || end.lastFound) break;
      frame = HeaderAt(reader, offset);
      if (frame.length == 0) break;
    }
    if (frames == 0) return 0;
    info.size = offset;
    return 1;
  }

 private:
  struct End {
    uint64_t length = 0;     // 0: not found
    bool lastFound = false;  // no frame follows: the stream's length was not known
    bool pastLimit = false;
  };

  static FrameHeader HeaderAt(RawBlockReader& reader, uint64_t offset) {
    const std::span<const uint8_t> view = reader.View(offset, 6);
    if (view.empty()) return FrameHeader{};
    return ParseFrameHeader(view.first(std::min(view.size(), kMaxFrameHeader)));
  }

  // The end of the frame at `start`, from `minLength` to `maxLength` bytes
  // on: where the frame numbered `nextNumber` begins and the CRC-16 of the
  // bytes before it checks. The last frame, and where the stream's length is
  // not known (no count of samples) a frame no other follows, ends where its
  // CRC-16 first checks.
  static End FrameEnd(RawBlockReader& reader, uint64_t start, uint64_t minLength, uint64_t maxLength, uint64_t limit,
                      bool lengthKnown, bool last, bool variable, uint64_t nextNumber, uint32_t maxBlock) {
    End end;
    const uint64_t left = limit - std::min(limit, start);
    const uint64_t stop = start + std::min(maxLength, left);
    bool reachedStop = false;
    if (!last) {
      // A next frame can only begin at a sync: the CRC runs on with the
      // search, and a header is read only where the CRC checks before a sync.
      uint16_t crc = 0;
      uint64_t pos = start;
      const bool fits = start + minLength <= stop;
      const bool begun = fits && ExtendCrc(reader, crc, pos, start + minLength);
      // The next frame may begin right at `stop`: a frame as long as allowed.
      while (begun && pos <= stop) {
        const std::span<const uint8_t> view = reader.View(pos, 1);
        if (view.empty()) break;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(view.size(), stop + 1 - pos));
        size_t i = 0;
        bool candidate = false;
        while (i < n) {
          const void* ff = std::memchr(view.data() + i, 0xFF, n - i);
          if (ff == nullptr) {
            i = n;
            break;
          }
          i = static_cast<size_t>(static_cast<const uint8_t*>(ff) - view.data());
          if (i + 1 < view.size() && (view[i + 1] & 0xFE) != 0xF8) {
            ++i;
            continue;
          }
          candidate = true;
          break;
        }
        crc = Crc16(crc, view.data(), i);
        pos += i;
        if (!candidate) continue;
        if (crc == 0) {
          const FrameHeader next = HeaderAt(reader, pos);
          if (next.length != 0 && next.variable == variable && next.number == nextNumber &&
              next.blockSize <= maxBlock) {
            end.length = pos - start;
            return end;
          }
        }
        crc = Crc16Byte(crc, 0xFF);
        ++pos;
      }
      reachedStop = !fits || pos > stop;
    }
    if (last || !lengthKnown) {
      const uint64_t length = FirstCheck(reader, start, minLength, stop, reachedStop);
      if (length != 0) {
        end.length = length;
        end.lastFound = !last;
        return end;
      }
    }
    end.pastLimit = reachedStop && maxLength > left;
    return end;
  }

  // Runs the CRC on over [crcEnd, to); false when a read fails.
  static bool ExtendCrc(RawBlockReader& reader, uint16_t& crc, uint64_t& crcEnd, uint64_t to) {
    while (crcEnd < to) {
      const std::span<const uint8_t> view = reader.View(crcEnd, 1);
      if (view.empty()) return false;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(view.size(), to - crcEnd));
      crc = Crc16(crc, view.data(), n);
      crcEnd += n;
    }
    return true;
  }

  // The first length from `minLength` on, short of `stop`, at which the
  // CRC-16 of the frame at `start` checks; 0 when there is none.
  static uint64_t FirstCheck(RawBlockReader& reader, uint64_t start, uint64_t minLength, uint64_t stop,
                             bool& reachedStop) {
    uint16_t crc = 0;
    uint64_t pos = start;
    if (!ExtendCrc(reader, crc, pos, std::min(stop, start + minLength - 1))) return 0;
    while (pos < stop) {
      const std::span<const uint8_t> view = reader.View(pos, 1);
      if (view.empty()) return 0;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(view.size(), stop - pos));
      for (size_t i = 0; i < n; ++i) {
        crc = Crc16Byte(crc, view[i]);
        if (crc == 0) return pos + i + 1 - start;
      }
      pos += n;
    }
    reachedStop = true;
    return 0;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeFlacAnalyser(int) { return std::make_unique<FileFlacAnalyser>(); }

}  // namespace signature
