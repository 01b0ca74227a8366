// Matroska, WebM and other EBML documents: the EBML header, whose document
// type names the type, then the segment. A segment of known size gives the
// length; one written live (its size unknown) is measured by walking its
// top-level elements, and the clusters of unknown size within it.
#include <algorithm>
#include <bit>
#include <cstring>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr uint8_t kEbmlStart[4] = {0x1A, 0x45, 0xDF, 0xA3};
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint32_t kDocType = 0x4282;
constexpr uint32_t kVoid = 0xEC;
constexpr uint32_t kCrc32 = 0xBF;
// Hours of recording hold far fewer top-level elements and clusters' blocks
// than this; a walk of garbage that keeps matching stops here.
constexpr int kMaxElements = 1 << 22;

// A variable-length integer: the leading zero bits of its first byte give
// its length (1 to `maxLength` bytes). The value is the bits after the
// length marker, or the whole bytes for an element identifier.
struct VarInt {
  uint64_t value = 0;
  size_t length = 0;
  bool unknown = false;  // every value bit set: a size not stated
};

bool ReadVarInt(std::span<const uint8_t> d, size_t at, size_t maxLength, bool keepMarker, VarInt& out) {
  if (at >= d.size() || d[at] == 0) return false;
  const size_t length = static_cast<size_t>(std::countl_zero(d[at])) + 1;
  if (length > maxLength || d.size() - at < length) return false;
  uint64_t v = keepMarker ? d[at] : d[at] & (0xFFu >> length);
  for (size_t i = 1; i < length; ++i) v = (v << 8) | d[at + i];
  out.length = length;
  out.value = v;
  out.unknown = !keepMarker && v == (uint64_t{1} << (7 * length)) - 1;
  return true;
}

bool ReadId(std::span<const uint8_t> d, size_t at, VarInt& out) { return ReadVarInt(d, at, 4, true, out); }
bool ReadSize(std::span<const uint8_t> d, size_t at, VarInt& out) { return ReadVarInt(d, at, 8, false, out); }

// The elements that stand directly in a segment.
bool IsSegmentChild(uint64_t id) {
  for (uint64_t known : {0x114D9B74u, 0x1549A966u, 0x1654AE6Bu, 0x1F43B675u, 0x1C53BB6Bu, 0x1941A469u, 0x1043A770u,
                         0x1254C367u, 0xECu, 0xBFu})
    if (id == known) return true;
  return false;
}

// The elements of a cluster (timestamp, blocks and their groups, position,
// previous size, silent tracks, encrypted block, void, checksum).
bool IsClusterChild(uint64_t id) {
  for (uint64_t known : {0xE7u, 0xA3u, 0xA0u, 0xA7u, 0xABu, 0x5854u, 0xAFu, 0xECu, 0xBFu})
    if (id == known) return true;
  return false;
}

// What the first sector tells: the type from the document type, and where
// the segment's data starts and how long it is.
struct Head {
  int type = 0;
  uint64_t dataStart = 0;
  VarInt segmentSize;
};

bool ReadHead(std::span<const uint8_t> sector, Head& head) {
  if (sector.size() < 4 || std::memcmp(sector.data(), kEbmlStart, 4) != 0) return false;
  VarInt headerSize;
  if (!ReadSize(sector, 4, headerSize) || headerSize.unknown) return false;
  const size_t dataStart = 4 + headerSize.length;
  if (headerSize.value > sector.size() - dataStart) return false;
  const size_t headerEnd = dataStart + static_cast<size_t>(headerSize.value);
  // The header's elements, each stepped over whole; the document type is
  // one of them.
  head.type = 0;
  for (size_t at = dataStart; at < headerEnd;) {
    VarInt id, size;
    if (!ReadId(sector, at, id) || !ReadSize(sector, at + id.length, size) || size.unknown) return false;
    const size_t body = at + id.length + size.length;
    if (body > headerEnd || size.value > headerEnd - body) return false;
    if (id.value == kDocType) {
      const auto text = sector.subspan(body, static_cast<size_t>(size.value));
      auto is = [&](const char* name) {
        const size_t n = std::strlen(name);
        // A string element may be padded with zeros.
        return text.size() >= n && std::memcmp(text.data(), name, n) == 0 &&
               std::all_of(text.begin() + static_cast<std::ptrdiff_t>(n), text.end(), [](uint8_t c) { return c == 0; });
      };
      head.type = is("matroska") ? kTypeMkv : is("webm") ? kTypeWebm : kTypeEbml;
    }
    at = body + static_cast<size_t>(size.value);
  }
  if (head.type == 0) return false;
  VarInt segment;
  if (!ReadId(sector, headerEnd, segment) || segment.value != kSegment) return false;
  if (!ReadSize(sector, headerEnd + segment.length, head.segmentSize)) return false;
  head.dataStart = headerEnd + segment.length + head.segmentSize.length;
  return true;
}

class FileMkvAnalyser final : public IRawFileAnalyser {
 public:
  FileMkvAnalyser() : IRawFileAnalyser(kTypeMkv) {}

  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, kEbmlStart, sizeof kEbmlStart); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    Head head;
    if (!ReadHead(sector, head)) return 0;
    info.typeCode = head.type;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint8_t* first = reader.Get(0, kSignatureSectorBytes);
    Head head;
    if (first == nullptr || !ReadHead({first, kSignatureSectorBytes}, head)) return 0;
    const uint64_t limit = reader.Limit();
    if (head.dataStart > limit) return 0;
    if (!head.segmentSize.unknown) {
      // A segment larger than may be carved is dropped.
      if (head.segmentSize.value > limit - head.dataStart) return 0;
      info.size = head.dataStart + head.segmentSize.value;
      return 1;
    }
    // Each turn moves at least two bytes on and the offset never passes the
    // limit; the element count bounds the walk further.
    uint64_t offset = head.dataStart;
    bool inCluster = false;  // within a cluster of unknown size
    for (int n = 0; n < kMaxElements && offset < limit; ++n) {
      std::span<const uint8_t> d;
      if (const uint8_t* p = reader.Get(offset, 12)) d = {p, 12};
      else d = reader.View(offset, 2);  // the device's last bytes
      VarInt id, size;
      if (d.empty() || !ReadId(d, 0, id) || !ReadSize(d, id.length, size)) break;
      const bool top = IsSegmentChild(id.value);
      if (!top && !(inCluster && IsClusterChild(id.value))) break;
      const uint64_t header = id.length + size.length;
      if (size.unknown) {
        // Only a cluster is written before its size is known: its elements
        // follow, until the next top-level element ends it.
        if (id.value != kCluster) break;
        inCluster = true;
        offset += header;
        continue;
      }
      if (size.value > limit - offset || header > limit - offset - size.value) return 0;
      offset += header + size.value;
      // Void and checksum elements stand at every level; any other top-level
      // element ends a cluster of unknown size.
      if (top && id.value != kVoid && id.value != kCrc32) inCluster = false;
    }
    if (offset <= head.dataStart) return 0;
    info.size = std::min(offset, limit);
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeMkvAnalyser(int) { return std::make_unique<FileMkvAnalyser>(); }

}  // namespace signature
