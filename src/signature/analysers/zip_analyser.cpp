// ZIP archives, and the formats built on them (Office Open XML, OpenDocument,
// JAR, EPUB), which keep the ZIP type: the length comes from a walk over the
// archive's records, from the first local header to the end of the end
// record (its comment included).
//
// Local headers name their data's length, except when the writer streamed
// the data and put the sizes into a descriptor after it; such data is crossed
// by looking for the descriptor whose size field equals the distance
// travelled. ZIP64 sizes are taken from the local header's extra field, and
// the ZIP64 end records are walked like the others. The end record ends the
// walk: whatever follows on the disk belongs to something else, even when it
// begins with a local header of its own.
#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr uint32_t kLocal = 0x04034B50;
constexpr uint32_t kCentral = 0x02014B50;
constexpr uint32_t kEnd = 0x06054B50;
constexpr uint32_t kZip64End = 0x06064B50;
constexpr uint32_t kZip64Locator = 0x07064B50;
constexpr uint32_t kDigitalSignature = 0x05054B50;
constexpr uint32_t kArchiveExtra = 0x08064B50;
constexpr uint32_t kDescriptor = 0x08074B50;
constexpr uint8_t kLocalMagic[4] = {'P', 'K', 3, 4};

constexpr uint16_t kFlagDescriptor = 0x0008;
constexpr size_t kLongestName = 1040;  // longer names are taken for damage
constexpr uint32_t kUnknown32 = 0xFFFFFFFF;

// The compression methods writers use: stored, the old ones up to deflate64
// and PKWARE's imploding (10), bzip2, LZMA, IBM TERSE and LZ77, zstd, MP3,
// xz, JPEG, WavPack, PPMd and the AES wrapper.
bool KnownMethod(uint16_t m) {
  if (m <= 12 || m == 14 || m == 18 || m == 19) return true;
  return m >= 93 && m <= 99;
}

enum class Walk { kGoOn, kLast, kStop, kGiveUp };

class FileZIPAnalyser final : public IRawFileAnalyser {
 public:
  FileZIPAnalyser() : IRawFileAnalyser(kTypeZip) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kLocalMagic, sizeof kLocalMagic); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    if (!bytes::LeReader(sector).Equals(0, kLocalMagic, sizeof kLocalMagic)) return 0;
    info.typeCode = kTypeZip;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint64_t limit = reader.Limit();
    uint64_t offset = 0;
    uint64_t next = 0;
    // The first record is the local header the hit was made for.
    if (Record(reader, 0, limit, next) != Walk::kGoOn) return 0;
    // Every record moves the offset on by at least 20 bytes and none ends
    // past the limit, so the walk ends.
    for (;;) {
      offset = next;
      const Walk w = Record(reader, offset, limit, next);
      if (w == Walk::kGiveUp) return 0;
      if (w == Walk::kStop) break;
      if (w == Walk::kLast) {
        offset = next;
        break;
      }
    }
    info.size = offset;
    return 1;
  }

 private:
  // Measures the record at `offset`: kGoOn or kLast with `next` set to the
  // offset after it; kStop when no record lies there, or it would end past
  // the limit; kGiveUp when it cannot be read.
  static Walk Record(RawBlockReader& reader, uint64_t offset, uint64_t limit, uint64_t& next) {
    if (offset > limit || limit - offset < 4) return Walk::kStop;
    const uint8_t* p = reader.Get(offset, 4);
    if (p == nullptr) return Walk::kGiveUp;
    uint64_t length = 0;
    Walk found = Walk::kGoOn;
    switch (bytes::Le32({p, 4}, 0)) {
      case kLocal: {
        const uint8_t* h = reader.Get(offset, 30);
        if (h == nullptr) return Walk::kGiveUp;
        bytes::LeReader r(h, 30);
        const uint16_t flags = r.U16(6);
        const uint16_t nameLength = r.U16(26);
        const uint16_t extraLength = r.U16(28);
        if (!KnownMethod(r.U16(8)) || nameLength > kLongestName) return Walk::kStop;
        uint64_t compressed = r.U32(18);
        const uint64_t dataStart = offset + 30 + nameLength + extraLength;
        bool zip64 = false;
        if (compressed == kUnknown32) {
          if (!Zip64CompressedSize(reader, offset + 30 + nameLength, extraLength, compressed)) return Walk::kGiveUp;
          zip64 = true;
        }
        if ((flags & kFlagDescriptor) == 0) {
          length = dataStart - offset + compressed;
          break;
        }
        // Streamed data: the descriptor after it states its size.
        uint64_t end = 0;
        if (!FindDescriptor(reader, dataStart, compressed, zip64, limit, end)) return Walk::kStop;
        length = end - offset;
        break;
      }
      case kCentral: {
        const uint8_t* h = reader.Get(offset, 46);
        if (h == nullptr) return Walk::kGiveUp;
        bytes::LeReader r(h, 46);
        length = 46 + uint64_t{r.U16(28)} + r.U16(30) + r.U16(32);
        break;
      }
      case kEnd: {
        const uint8_t* h = reader.Get(offset, 22);
        if (h == nullptr) return Walk::kGiveUp;
        length = 22 + uint64_t{bytes::Le16({h, 22}, 20)};
        found = Walk::kLast;
        break;
      }
      case kZip64End: {
        const uint8_t* h = reader.Get(offset, 12);
        if (h == nullptr) return Walk::kGiveUp;
        const uint64_t rest = bytes::Le64({h, 12}, 4);
        if (rest > limit) return Walk::kStop;
        length = 12 + rest;
        break;
      }
      case kZip64Locator: length = 20; break;
      case kDigitalSignature: {
        const uint8_t* h = reader.Get(offset, 6);
        if (h == nullptr) return Walk::kGiveUp;
        length = 6 + uint64_t{bytes::Le16({h, 6}, 4)};
        break;
      }
      case kArchiveExtra: {
        const uint8_t* h = reader.Get(offset, 8);
        if (h == nullptr) return Walk::kGiveUp;
        length = 8 + uint64_t{bytes::Le32({h, 8}, 4)};
        break;
      }
      default: return Walk::kStop;
    }
    if (length > limit - offset) return Walk::kStop;
    next = offset + length;
    return found;
  }

  // The compressed size of a ZIP64 local header: its extra field 0x0001
  // holds the original size, then the compressed one.
  static bool Zip64CompressedSize(RawBlockReader& reader, uint64_t at, uint16_t length, uint64_t& compressed) {
    if (length == 0) return false;
    const uint8_t* e = reader.Get(at, length);
    if (e == nullptr) return false;
    bytes::LeReader r(e, length);
    // Each field is at least 4 bytes long, so the loop ends.
    for (size_t pos = 0; pos + 4 <= length;) {
      const uint16_t id = r.U16(pos);
      const uint16_t size = r.U16(pos + 2);
      if (id == 0x0001 && size >= 16) {
        compressed = r.U64(pos + 12);
        return r.ok();
      }
      pos += 4 + size;
    }
    return false;
  }

  // Looks for the descriptor after streamed data that begins at `dataStart`:
  // its signature followed by a CRC and a compressed size equal to the bytes
  // crossed, or, for writers that leave the signature out, a CRC and that
  // size followed by the next record's signature. `end` is the offset after
  // the descriptor. A size the local header already states is tried first.
  static bool FindDescriptor(RawBlockReader& reader, uint64_t dataStart, uint64_t stated, bool zip64, uint64_t limit,
                             uint64_t& end) {
    const size_t sizeBytes = zip64 ? 8 : 4;
    const size_t withSignature = 8 + 2 * sizeBytes;
    auto sizeAt = [&](const uint8_t* at) { return zip64 ? bytes::Le64({at, 8}, 0) : uint64_t{bytes::Le32({at, 4}, 0)}; };
    auto matches = [&](uint64_t pos) -> int {
      const uint8_t* d = reader.Get(pos, withSignature + 4);
      if (d == nullptr) return 0;
      const uint64_t crossed = pos - dataStart;
      const uint64_t expected = zip64 ? crossed : (crossed & 0xFFFFFFFFu);
      if (bytes::Le32({d, 4}, 0) == kDescriptor && sizeAt(d + 8) == expected) return 1;
      const uint32_t after = bytes::Le32({d + 4 + 2 * sizeBytes, 4}, 0);
      if (sizeAt(d + 4) == expected && (after == kLocal || after == kCentral)) return 2;
      return 0;
    };
    if (stated != 0 && stated != kUnknown32 && stated <= limit - std::min(limit, dataStart)) {
      const uint64_t pos = dataStart + stated;
      if (const int kind = matches(pos)) {
        end = pos + (kind == 1 ? withSignature : withSignature - 4);
        return true;
      }
    }
    // Either form has "PK" at a known place: the descriptor's own signature,
    // or the next record's right after an unsigned descriptor. Only the
    // positions of a 'P' are looked at, found a window at a time.
    const uint64_t unsignedBytes = withSignature - 4;
    uint64_t offset = dataStart;
    while (offset < limit) {
      auto view = reader.View(offset, 1);
      if (view.empty()) return false;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(view.size(), limit - offset));
      const void* hit = std::memchr(view.data(), 'P', n);
      if (hit == nullptr) {
        offset += n;
        continue;
      }
      const uint64_t q = offset + static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - view.data());
      // The checks below may move the window: nothing of `view` is used after them.
      if (q >= dataStart + unsignedBytes && matches(q - unsignedBytes) == 2) {
        end = q;
        return end <= limit;
      }
      if (matches(q) == 1) {
        end = q + withSignature;
        return end <= limit;
      }
      offset = q + 1;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeZipAnalyser(int) { return std::make_unique<FileZIPAnalyser>(); }

}  // namespace signature
