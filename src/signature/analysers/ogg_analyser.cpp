// Ogg (Vorbis, Opus, Theora...): a chain of pages, each "OggS", version 0,
// flags, positions, a CRC-32 over the page, and a segment table whose lacing
// values add up to the page's data. The file ends with the page that ends
// the last of its logical streams.
#include <algorithm>
#include <array>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr uint8_t kCapture[5] = {'O', 'g', 'g', 'S', 0};
constexpr uint8_t kBeginOfStream = 0x02;
constexpr uint8_t kEndOfStream = 0x04;
constexpr size_t kPageHeader = 27;
// Streams multiplexed in one file: a few in practice.
constexpr size_t kMaxStreams = 64;

// The Ogg CRC: polynomial 04C11DB7, most significant bit first, no
// reflection, starting from 0.
const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  return table;
}

// The page's CRC, with its own field counted as zeros.
uint32_t PageCrc(const uint8_t* page, size_t length) {
  const auto& table = CrcTable();
  uint32_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = i >= 22 && i < 26 ? 0 : page[i];
    crc = (crc << 8) ^ table[((crc >> 24) ^ b) & 0xFF];
  }
  return crc;
}

class FileOggAnalyser final : public IRawFileAnalyser {
 public:
  FileOggAnalyser() : IRawFileAnalyser(kTypeOgg) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kCapture, sizeof kCapture); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    if (!r.Equals(0, kCapture, sizeof kCapture) || (r.U8(5) & kBeginOfStream) == 0) return 0;
    static constexpr uint8_t kTheora[7] = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
    // Theora's identification header opens the first page's data; where a
    // second stream's first page follows, it stands at 120.
    info.typeCode = r.Equals(28, kTheora, 7) ? kTypeOgm : r.Equals(120, kTheora, 7) ? kTypeOgv : kTypeOgg;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint64_t limit = reader.Limit();
    std::array<uint32_t, kMaxStreams> open{};  // serials begun and not yet ended
    size_t openCount = 0;
    uint64_t offset = 0;
    int pages = 0;
    bool ended = false;
    // Each page is at least 27 bytes and the offset never passes the limit,
    // so the walk ends.
    while (!ended && offset < limit) {
      const uint8_t* h = reader.Get(offset, kPageHeader);
      if (h == nullptr) break;
      bytes::LeReader head(h, kPageHeader);
      if (!head.Equals(0, kCapture, sizeof kCapture)) break;
      const uint8_t flags = head.U8(5);
      const uint32_t serial = head.U32(14);
      const uint32_t crc = head.U32(22);
      const size_t segments = head.U8(26);
      const uint8_t* lacing = reader.Get(offset, kPageHeader + segments);
      if (lacing == nullptr) break;
      size_t length = kPageHeader + segments;
      for (size_t i = 0; i < segments; ++i) length += lacing[kPageHeader + i];
      if (length > limit - offset) return 0;  // a page past the size limit
      const uint8_t* page = reader.Get(offset, length);
      // A page whose bytes do not add up is damage: the file ends before it.
      if (page == nullptr || PageCrc(page, length) != crc) break;
      auto known = std::find(open.begin(), open.begin() + static_cast<std::ptrdiff_t>(openCount), serial);
      const bool isOpen = known != open.begin() + static_cast<std::ptrdiff_t>(openCount);
      if ((flags & kBeginOfStream) != 0) {
        if (isOpen || openCount == kMaxStreams) break;
        open[openCount++] = serial;
      } else if (!isOpen) {
        break;  // a page of a stream this file never began
      }
      if ((flags & kEndOfStream) != 0) {
        known = std::find(open.begin(), open.begin() + static_cast<std::ptrdiff_t>(openCount), serial);
        *known = open[--openCount];
        ended = openCount == 0;
      }
      offset += length;
      ++pages;
    }
    // Cut short, a file keeps the pages that hold together, when there are
    // more than its first.
    if (!ended && pages < 2) return 0;
    info.size = offset;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeOggAnalyser(int) { return std::make_unique<FileOggAnalyser>(); }

}  // namespace signature
