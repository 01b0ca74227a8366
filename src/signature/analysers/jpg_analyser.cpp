// JPEG (JFIF, Exif and plain): the markers up to the first scan, then the
// end-of-image marker.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr uint8_t kJfifStart[4] = {0xFF, 0xD8, 0xFF, 0xE0};
constexpr uint8_t kExifStart[4] = {0xFF, 0xD8, 0xFF, 0xE1};
constexpr uint8_t kPlainStart[4] = {0xFF, 0xD8, 0xFF, 0xDB};

bool SameText(std::span<const uint8_t> at, const char* text) {
  for (size_t i = 0; i < at.size(); ++i)
    if (std::tolower(at[i]) != std::tolower(static_cast<unsigned char>(text[i]))) return false;
  return !at.empty();
}

enum class Variant { Jfif, Exif, Plain };

class FileJPGAnalyser final : public IRawFileAnalyser {
 public:
  FileJPGAnalyser() : IRawFileAnalyser(kTypeJpg) {}

  void RegisterSignatures(SignatureTable& table) override {
    AddSignature(table, kJfifStart, 4);
    AddSignature(table, kExifStart, 4);
    AddSignature(table, kPlainStart, 4);
  }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    const bool plain = r.Equals(0, kPlainStart, 4);
    if (!plain && !r.Equals(0, kJfifStart, 4) && !r.Equals(0, kExifStart, 4)) return 0;
    const auto text = r.Bytes(6, 4);
    if (!plain && !SameText(text, "JFIF") && !SameText(text, "Exif")) return 0;
    info.typeCode = kTypeJpg;
    return 1;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint64_t limit = reader.Limit();
    const uint8_t* head = reader.Get(0, 10);
    if (head == nullptr) return 0;
    const std::span<const uint8_t> text(head + 6, 4);
    const Variant variant = SameText(text, "JFIF")                 ? Variant::Jfif
                            : std::memcmp(text.data(), "Exif", 4) == 0 ? Variant::Exif
                                                                       : Variant::Plain;
    const uint8_t* first = reader.Get(2, 1);
    if (first == nullptr || *first != 0xFF) return 0;

    uint64_t offset = 2;
    uint64_t width = 0, height = 0;
    bool frame = false;
    // Each marker moves the offset on by at least two bytes, and the offset
    // never passes the limit.
    for (;;) {
      if (offset >= limit) return 0;
      const uint8_t* m = reader.Get(offset, 4);
      if (m == nullptr) return 0;
      const uint8_t marker = m[1];
      const uint64_t length = marker == 0xFF ? 0 : bytes::Be16({m, 4}, 2);
      if (marker == 0xC0) {  // baseline frame
        const uint8_t* sof = reader.Get(offset + 4, 6);
        if (sof == nullptr) return 0;
        bytes::BeReader f(sof, 6);
        const uint8_t precision = f.U8(0), components = f.U8(5);
        height = f.U16(1);
        width = f.U16(3);
        if (variant == Variant::Exif && precision != 8) return 0;
        if (variant == Variant::Plain && (precision != 8 || components != 3)) return 0;
        frame = true;
      } else if (marker == 0xDA) {  // start of scan
        // Progressive and lossless frames are not carved.
        if (!frame) return 0;
        if (variant == Variant::Plain) {
          const uint8_t* sos = reader.Get(offset + 4, 1);
          if (sos == nullptr || *sos != 3) return 0;
        }
        offset += 2 + length;
        break;
      }
      offset += 2 + length;
    }

    // The end-of-image marker lies within the raw picture's size in a real
    // file. A frame that states no size, or more than the limit allows, is
    // searched up to the limit.
    if (offset + 2 > limit) return 0;
    uint64_t bound = width * height * 3;
    const uint64_t room = limit - offset - 2;
    if (bound == 0 || bound > room) bound = room;
    info.size = offset + SearchEnd(reader, offset, bound) + 2;
    return 1;
  }

 private:
  // Bytes searched from `offset` before FF D9: its distance when found,
  // else `bound`, or the distance at which a read first fails.
  static uint64_t SearchEnd(RawBlockReader& reader, uint64_t offset, uint64_t bound) {
    uint64_t done = 0;
    while (done < bound) {
      auto view = reader.View(offset + done, 2);
      if (view.empty()) return done;
      // Positions whose pair lies in this view.
      const uint64_t positions = std::min<uint64_t>(view.size() - 1, bound - done);
      const uint8_t* base = view.data();
      const uint8_t* p = base;
      const uint8_t* end = base + positions;
      while (p < end) {
        p = static_cast<const uint8_t*>(std::memchr(p, 0xFF, static_cast<size_t>(end - p)));
        if (p == nullptr) break;
        if (p[1] == 0xD9) return done + static_cast<uint64_t>(p - base);
        ++p;
      }
      done += positions;
    }
    return bound;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeJpgAnalyser(int) { return std::make_unique<FileJPGAnalyser>(); }

}  // namespace signature
