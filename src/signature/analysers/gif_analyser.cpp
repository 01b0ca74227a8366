// GIF: the header and colour table, then the image and extension blocks up
// to the trailer.
#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

// How far past extension blocks an image descriptor is looked for.
constexpr uint64_t kDescriptorSearch = 512;

class FileGIFAnalyser final : public IRawFileAnalyser {
 public:
  FileGIFAnalyser() : IRawFileAnalyser(kTypeGif) {}

  void RegisterSignatures(SignatureTable& table) override {
    AddSignature(table, "GIF87a", 6);
    AddSignature(table, "GIF89a", 6);
  }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    if (!r.Equals(0, "GIF87a", 6) && !r.Equals(0, "GIF89a", 6)) return 0;
    info.typeCode = kTypeGif;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    limit_ = reader.Limit();
    const uint8_t* head = reader.Get(0, 13);
    if (head == nullptr) return 0;
    uint64_t offset = 13 + ColourTableBytes(head[10]);
    for (;;) {
      // Every block moves the offset on by at least one byte and the offset
      // never passes the limit, so the walk ends.
      if (offset >= limit_) return 0;
      const uint8_t* b = reader.Get(offset, 1);
      if (b == nullptr) return 0;
      if (*b != ',' && *b != '!') break;
      while (*b == '!') {
        offset += 2;  // introducer and label
        if (!SkipSubBlocks(reader, offset)) return 0;
        b = reader.Get(offset, 1);
        if (b == nullptr) return 0;
      }
      // Extensions belong to an image that follows them.
      auto view = reader.View(offset, 1);
      if (view.empty()) return 0;
      const size_t look = static_cast<size_t>(std::min<uint64_t>(view.size(), kDescriptorSearch));
      const auto* comma = static_cast<const uint8_t*>(std::memchr(view.data(), ',', look));
      if (comma == nullptr) return 0;
      offset += static_cast<uint64_t>(comma - view.data());
      const uint8_t* desc = reader.Get(offset, 10);
      if (desc == nullptr) return 0;
      offset += 10 + ColourTableBytes(desc[9]) + 1;  // descriptor, local table, code size
      if (!SkipSubBlocks(reader, offset)) return 0;
      // Data cut short by the device's end ends the file where the data
      // does.
      if (offset < limit_ && reader.Get(offset, 1) == nullptr) {
        info.size = offset;
        return 1;
      }
    }
    info.size = offset + 1;
    return 1;
  }

 private:
  // A colour table of 2^(n+1) RGB entries follows when bit 7 of the flags is
  // set.
  static uint64_t ColourTableBytes(uint8_t flags) { return (flags & 0x80) != 0 ? 3u << ((flags & 7) + 1) : 0; }

  // Moves past a chain of data sub-blocks and its zero terminator. False on
  // a failed read or a chain that runs past the limit.
  bool SkipSubBlocks(RawBlockReader& reader, uint64_t& offset) const {
    while (offset < limit_) {
      const uint8_t* len = reader.Get(offset, 1);
      if (len == nullptr) return false;
      offset += 1 + uint64_t{*len};
      if (*len == 0) return true;
    }
    return false;
  }

  uint64_t limit_ = 0;
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeGifAnalyser(int) { return std::make_unique<FileGIFAnalyser>(); }

}  // namespace signature
