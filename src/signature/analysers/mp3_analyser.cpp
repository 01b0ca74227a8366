// MP3 that begins with an ID3v2 tag: the tag (10-byte header, its length in
// four bytes of seven bits each, a footer of 10 more bytes when version 4
// says so), maybe zeros, then MPEG audio frames one after another, each
// with a 4-byte header that gives its length, and maybe a 128-byte ID3v1
// "TAG" at the end. The file ends where no further frame header follows.
#include <algorithm>
#include <array>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr uint8_t kId3[3] = {'I', 'D', '3'};
constexpr uint8_t kTrailer[3] = {'T', 'A', 'G'};
constexpr uint64_t kTagHeader = 10;
constexpr uint8_t kFooterFlag = 0x10;
constexpr uint64_t kTrailerBytes = 128;
// Zeros an encoder may leave between the tag and the first frame.
constexpr uint64_t kMaxZeros = 512;

// MPEG version bits: 3 = MPEG-1, 2 = MPEG-2, 0 = MPEG-2.5 (1 is reserved).
// Layer bits: 3 = layer I, 2 = layer II, 1 = layer III (0 is reserved).
struct FrameHeader {
  uint32_t version;
  uint32_t layer;
  uint32_t rateIndex;
  uint32_t length;  // bytes, header included; 0: no frame header
};

// kbit/s by bitrate index 1 to 14.
constexpr std::array<uint16_t, 15> kMpeg1Layer1 = {0,   32,  64,  96,  128, 160, 192, 224,
                                                   256, 288, 320, 352, 384, 416, 448};
constexpr std::array<uint16_t, 15> kMpeg1Layer2 = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr std::array<uint16_t, 15> kMpeg1Layer3 = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr std::array<uint16_t, 15> kMpeg2Layer1 = {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256};
constexpr std::array<uint16_t, 15> kMpeg2Layer23 = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr std::array<uint32_t, 3> kMpeg1Rates = {44100, 48000, 32000};

FrameHeader ParseFrameHeader(uint32_t h) {
  FrameHeader f{(h >> 19) & 3, (h >> 17) & 3, (h >> 10) & 3, 0};
  const uint32_t bitrateIndex = (h >> 12) & 15;
  if (h <= 0xFFDFFFFFu || f.version == 1 || f.layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || f.rateIndex == 3)
    return f;
  const bool mpeg1 = f.version == 3;
  const uint32_t rate = kMpeg1Rates[f.rateIndex] >> (mpeg1 ? 0 : f.version == 2 ? 1 : 2);
  const uint32_t padding = (h >> 9) & 1;
  uint32_t kbits = 0;
  if (f.layer == 3) {
    kbits = (mpeg1 ? kMpeg1Layer1 : kMpeg2Layer1)[bitrateIndex];
    // Layer I counts in slots of four bytes, 384 samples a frame.
    f.length = (12 * kbits * 1000 / rate + padding) * 4;
    return f;
  }
  kbits = mpeg1 ? (f.layer == 2 ? kMpeg1Layer2 : kMpeg1Layer3)[bitrateIndex] : kMpeg2Layer23[bitrateIndex];
  // 1152 samples a frame, but 576 in layer III of MPEG-2 and MPEG-2.5.
  const uint32_t perKbit = f.layer == 1 && !mpeg1 ? 72000 : 144000;
  f.length = perKbit * kbits / rate + padding;
  return f;
}

class FileMP3Analyser final : public IRawFileAnalyser {
 public:
  FileMP3Analyser() : IRawFileAnalyser(kTypeMp3) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kId3, sizeof kId3); }

  // "ID3" is short enough to stand in any data: the rest of the tag header
  // must hold too. Versions 2.2, 2.3 and 2.4 share that header.
  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::BeReader r(sector);
    if (!r.Equals(0, kId3, sizeof kId3)) return 0;
    const uint8_t version = r.U8(3);
    if (version < 2 || version > 4 || r.U8(4) == 0xFF || (r.U8(5) & 0x0F) != 0) return 0;
    if (((r.U8(6) | r.U8(7) | r.U8(8) | r.U8(9)) & 0x80) != 0) return 0;
    info.typeCode = kTypeMp3;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint64_t limit = reader.Limit();
    const uint8_t* t = reader.Get(0, kTagHeader);
    if (t == nullptr) return 0;
    bytes::BeReader tag(std::span<const uint8_t>(t, kTagHeader));
    uint64_t tagSize = 0;
    for (size_t i = 6; i < 10; ++i) {
      const uint8_t b = tag.U8(i);
      if ((b & 0x80) != 0) return 0;
      tagSize = (tagSize << 7) | b;
    }
    uint64_t offset = kTagHeader + tagSize;
    if (tag.U8(3) == 4 && (tag.U8(5) & kFooterFlag) != 0) offset += kTagHeader;
    for (uint64_t zeros = 0; zeros < kMaxZeros; ++zeros, ++offset) {
      const uint8_t* z = reader.Get(offset, 1);
      if (z == nullptr) return 0;
      if (*z != 0) break;
    }
    // The frames: each at least 20 bytes, the offset never past the limit,
    // so the walk ends. Every frame keeps the first one's version, layer and
    // sampling rate.
    FrameHeader first{};
    uint64_t frames = 0;
    for (;;) {
      FrameHeader f = HeaderAt(reader, offset);
      // One stray byte between two frames is passed over.
      if (f.length != 0 && frames > 0 && !SameStream(f, first)) f.length = 0;
      if (f.length == 0 && frames > 0) {
        const FrameHeader next = HeaderAt(reader, offset + 1);
        if (next.length != 0 && SameStream(next, first)) {
          f = next;
          ++offset;
        }
      }
      if (f.length == 0) break;
      if (f.length > limit - std::min(limit, offset)) return 0;  // larger than may be carved
      // A frame cut by the device's end is not part of the file.
      if (reader.Get(offset + f.length - 1, 1) == nullptr) break;
      if (frames == 0) first = f;
      offset += f.length;
      ++frames;
    }
    if (frames == 0) return 0;
    // An ID3v1 tag right after the last frame, maybe after a stray byte or two.
    const uint8_t* end = reader.Get(offset, 5);
    if (end != nullptr) {
      for (uint64_t d = 0; d < 3; ++d) {
        if (!bytes::BeReader(std::span<const uint8_t>(end, 5)).Equals(d, kTrailer, sizeof kTrailer)) continue;
        if (kTrailerBytes + d > limit - std::min(limit, offset)) return 0;
        if (reader.Get(offset + d, kTrailerBytes) != nullptr) offset += d + kTrailerBytes;
        break;
      }
    }
    info.size = offset;
    return 1;
  }

 private:
  static FrameHeader HeaderAt(RawBlockReader& reader, uint64_t offset) {
    const uint8_t* p = reader.Get(offset, 4);
    if (p == nullptr) return FrameHeader{};
    return ParseFrameHeader(bytes::Be32(std::span<const uint8_t>(p, 4), 0));
  }

  static bool SameStream(const FrameHeader& a, const FrameHeader& b) {
    return a.version == b.version && a.layer == b.layer && a.rateIndex == b.rateIndex;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeMp3Analyser(int) { return std::make_unique<FileMP3Analyser>(); }

}  // namespace signature
