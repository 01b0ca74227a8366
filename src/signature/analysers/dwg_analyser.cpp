// AutoCAD drawings of releases 13 to 2004 ("AC1012" to "AC1018" in the first
// six bytes, then zeros).
//
// Releases 13 to 15 keep a table of section locators in the file header: a
// count at 21 and records of 9 bytes from 25 (number, 32-bit seeker, 32-bit
// size); the file ends where the furthest section ends, or the preview image
// (at the seeker at 13, between two sentinels that are each other's
// complement) when that comes later. Release 2004 encrypts its header, whose
// first 16 bytes are therefore the same in every file, and repeats those 108
// bytes at the file's end.
//
// Release 2007 ("AC1021") and later are not recognised: 2007 codes its
// header with Reed-Solomon blocks, and no drawing of those releases could be
// had to check a measure against. "AC1009" (release 11/12) keeps no length
// anywhere and is not registered.
#include <algorithm>
#include <array>
#include <cstring>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/analysers/text_search.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr const char* kVersions[] = {"AC1018", "AC1015", "AC1014", "AC1013", "AC1012"};
constexpr uint8_t kSentinel2004[16] = {0x68, 0x40, 0xF8, 0xF7, 0x92, 0x2A, 0xB5, 0xEF,
                                       0x18, 0xDD, 0x0B, 0xF1, 0xF1, 0xBB, 0xE9, 0xEB};
constexpr uint8_t kImageSentinel[16] = {0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28,
                                        0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};
constexpr size_t kOffHeader2004 = 128;
constexpr uint64_t kHeader2004Bytes = 108;
// The repeated header is looked for up to 500 MB (and the size limit).
constexpr uint64_t kMaxSearch2004 = 524288000;
constexpr size_t kOffImageSeeker = 13;
constexpr size_t kOffLocatorCount = 21;
constexpr size_t kOffLocators = 25;
constexpr size_t kLocatorBytes = 9;
constexpr uint32_t kMaxLocators = 100;

std::array<uint8_t, 16> ImageEndSentinel() {
  std::array<uint8_t, 16> s{};
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(~kImageSentinel[i]);
  return s;
}

class FileDWGAnalyser final : public IRawFileAnalyser {
 public:
  FileDWGAnalyser() : IRawFileAnalyser(kTypeDwg) {}

  void RegisterSignatures(SignatureTable& table) override {
    for (const char* v : kVersions) {
      uint8_t sig[8] = {};
      std::memcpy(sig, v, 6);
      AddSignature(table, sig, sizeof sig);
    }
  }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    for (const char* v : kVersions) {
      if (r.Equals(0, v, 6) && r.U16(6) == 0 && r.ok()) {
        info.typeCode = kTypeDwg;
        return 1;
      }
    }
    return 0;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint64_t bound = std::min(reader.Limit(), BytesToDeviceEnd(reader.Device(), info.startSector));
    const uint8_t* head = reader.Get(0, 6);
    if (head == nullptr) return 0;
    const uint64_t size = std::memcmp(head, "AC1018", 6) == 0 ? Length2004(reader, bound) : LengthR13(reader, bound);
    if (size == 0) return 0;
    info.size = size;
    info.typeCode = kTypeDwg;
    return 1;
  }

 private:
  // The second copy of the encrypted header: the file ends 108 bytes after
  // it begins. Not found within the bounds: the end is not known.
  static uint64_t Length2004(RawBlockReader& reader, uint64_t bound) {
    const uint8_t* first = reader.Get(kOffHeader2004, sizeof kSentinel2004);
    if (first == nullptr || std::memcmp(first, kSentinel2004, sizeof kSentinel2004) != 0) return 0;
    const uint64_t searchEnd = std::min(bound, kMaxSearch2004);
    // The copy must end within the bound: its 16 looked-for bytes then end
    // 92 bytes before it.
    if (searchEnd < kOffHeader2004 + 2 * kHeader2004Bytes) return 0;
    const TextFound found =
        FindText(reader, kOffHeader2004 + sizeof kSentinel2004, searchEnd - (kHeader2004Bytes - sizeof kSentinel2004),
                 {kSentinel2004, false, false});
    return found.how == TextEnd::kFound ? found.offset + kHeader2004Bytes : 0;
  }

  static uint64_t LengthR13(RawBlockReader& reader, uint64_t bound) {
    const uint8_t* h = reader.Get(0, kOffLocators);
    if (h == nullptr) return 0;
    bytes::LeReader head(h, kOffLocators);
    const uint64_t image = head.U32(kOffImageSeeker);
    const uint32_t count = head.U32(kOffLocatorCount);
    if (image == 0 || count == 0 || count > kMaxLocators) return 0;
    const uint8_t* t = reader.Get(0, kOffLocators + count * kLocatorBytes);
    if (t == nullptr) return 0;
    bytes::LeReader table(t, kOffLocators + count * kLocatorBytes);
    // The furthest section (the first of equal seekers).
    uint64_t seeker = 0;
    uint64_t length = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const size_t at = kOffLocators + i * kLocatorBytes;
      if (table.U32(at + 1) > seeker) {
        seeker = table.U32(at + 1);
        length = table.U32(at + 5);
      }
    }
    if (seeker == 0 || length == 0) return 0;
    uint64_t end = seeker + length;  // both 32-bit: no wrap
    if (end > bound || image + 20 > bound) return 0;
    const uint8_t* img = reader.Get(image, 20);
    if (img == nullptr || std::memcmp(img, kImageSentinel, sizeof kImageSentinel) != 0) return 0;
    // The image area's size counts the bytes after its size field up to its
    // closing sentinel; where that sentinel stands there, the area's end
    // counts too (drawings of release 13c3 on keep it last).
    const uint64_t imageEnd = image + 20 + bytes::Le32(std::span<const uint8_t>(img, 20), 16) + 16;
    if (imageEnd > end && imageEnd <= bound) {
      const auto closing = ImageEndSentinel();
      const uint8_t* c = reader.Get(imageEnd - 16, 16);
      if (c != nullptr && std::memcmp(c, closing.data(), closing.size()) == 0) end = imageEnd;
    }
    return end;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeDwgAnalyser(int) { return std::make_unique<FileDWGAnalyser>(); }

}  // namespace signature
