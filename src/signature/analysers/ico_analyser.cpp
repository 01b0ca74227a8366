// Windows icons and cursors: a six-byte header, then one 16-byte directory
// entry per image; the images follow the directory, so the file's length is
// the directory plus every image's byte count.
#include "common/bytes.h"
#include "signature/analysers/analysers.h"

namespace signature {
namespace {

constexpr size_t kOffKind = 2;
constexpr size_t kOffCount = 4;
constexpr size_t kDirectory = 6;
constexpr size_t kEntryBytes = 16;
constexpr uint16_t kKindIcon = 1;
constexpr uint16_t kKindCursor = 2;
// Plausibility bounds: more images, larger images or a larger file than these
// are taken for a random match of the four-byte signature.
constexpr uint16_t kMaxImages = 16;
constexpr uint16_t kMaxBitsPerPixel = 256;
constexpr uint32_t kMaxImageField = 10'485'760;
constexpr uint64_t kMaxTotal = 1'048'576;

// One directory entry, read into plain values.
struct IcoEntry {
  uint8_t width = 0;
  uint8_t height = 0;
  uint8_t reserved = 0;
  uint16_t bitsOrHotspotY = 0;
  uint32_t byteCount = 0;
  uint32_t offset = 0;
};

IcoEntry ReadEntry(bytes::LeReader& r, size_t at) {
  IcoEntry e;
  e.width = r.U8(at);
  e.height = r.U8(at + 1);
  e.reserved = r.U8(at + 3);
  e.bitsOrHotspotY = r.U16(at + 6);
  e.byteCount = r.U32(at + 8);
  e.offset = r.U32(at + 12);
  return e;
}

class FileICOAnalyser final : public IRawFileAnalyser {
 public:
  FileICOAnalyser() : IRawFileAnalyser(kTypeIco) {}

  void RegisterSignatures(SignatureTable& table) override {
    constexpr uint8_t kIcon[4] = {0, 0, 1, 0};
    constexpr uint8_t kCursor[4] = {0, 0, 2, 0};
    AddSignature(table, kIcon, sizeof kIcon);
    AddSignature(table, kCursor, sizeof kCursor);
  }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    if (r.U16(0) != 0) return 0;
    const uint16_t kind = r.U16(kOffKind);
    const uint16_t count = r.U16(kOffCount);
    if (!r.ok() || (kind != kKindIcon && kind != kKindCursor) || count == 0 || count > kMaxImages) return 0;
    uint64_t total = kDirectory;  // at most 6 + 16 × (16 + 10 MiB): no wrap in 64 bits
    for (size_t i = 0; i < count; ++i) {
      const IcoEntry e = ReadEntry(r, kDirectory + kEntryBytes * i);
      // A width and height of 0 stand for 256 pixels (the large image of
      // every icon made for current systems); one without the other is no
      // icon.
      if (!r.ok() || (e.width == 0) != (e.height == 0) || e.reserved != 0 || e.bitsOrHotspotY > kMaxBitsPerPixel ||
          e.byteCount > kMaxImageField || e.offset > kMaxImageField)
        return 0;
      total += kEntryBytes + e.byteCount;
    }
    if (total > kMaxTotal) return 0;
    info.typeCode = kind == kKindIcon ? kTypeIco : kTypeCur;
    info.size = total;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeIcoAnalyser(int) { return std::make_unique<FileICOAnalyser>(); }

}  // namespace signature
