// The ISO base media family (MP4, QuickTime MOV, 3GP, HEIF/HEIC, AVIF and
// Canon CR3): a file-type box whose brands name the type, then top-level
// boxes, each a 32-bit big-endian size (1: a 64-bit size follows the type; 0:
// the box runs to the end of the file) and a four-character type. Old
// QuickTime files have no file-type box and start with their movie or media
// data atom.
#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

// A file-type box lists its compatible brands after the major brand and the
// minor version; one longer than the sector it starts in is no real one.
constexpr uint32_t kMaxFileTypeBox = 512;
// Fragmented recordings hold two boxes a fragment; hours of one-second
// fragments stay below this.
constexpr int kMaxBoxes = 65536;

bool Is(std::span<const uint8_t> fourCc, const char* text) { return std::memcmp(fourCc.data(), text, 4) == 0; }

bool IsBrand(std::span<const uint8_t> brand) {
  return std::all_of(brand.begin(), brand.end(), [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

// The types that stand at the top level of the files of this family; any
// other type where a box should start is taken for the end of the file.
bool IsTopLevel(std::span<const uint8_t> type) {
  for (const char* t : {"moov", "mdat", "free", "skip", "wide", "uuid", "meta", "moof", "mfra", "sidx", "ssix", "styp",
                        "pdin", "prft", "emsg", "pnot", "PICT", "udta"})
    if (Is(type, t)) return true;
  return false;
}

// The type a file-type box names: by its major brand, and for the image
// formats' common brand by the compatible brands that follow.
TypeCode TypeOfBrands(bytes::BeReader& ftyp, uint32_t boxSize) {
  const auto major = ftyp.Bytes(8, 4);
  if (Is(major, "crx ")) return kTypeCr3;
  if (Is(major, "avif") || Is(major, "avis")) return kTypeAvif;
  if (Is(major, "qt  ")) return kTypeMov;
  // Three letters and the release: 3gp4, 3gp5, 3g2a...
  if (std::memcmp(major.data(), "3gp", 3) == 0 || std::memcmp(major.data(), "3g2", 3) == 0) return kType3gp;
  if (Is(major, "mif1") || Is(major, "msf1")) {
    for (uint32_t at = 16; at + 4 <= boxSize; at += 4)
      if (Is(ftyp.Bytes(at, 4), "avif")) return kTypeAvif;
    return kTypeHeic;
  }
  for (const char* b : {"heic", "heix", "heim", "heis", "hevc", "hevx", "heif"})
    if (Is(major, b)) return kTypeHeic;
  return kTypeMp4;
}

class FileIsoMediaAnalyser final : public IRawFileAnalyser {
 public:
  FileIsoMediaAnalyser() : IRawFileAnalyser(kTypeMp4) {}

  // The high bytes of the first box's 32-bit size: the file-type box and an
  // old movie's first atom are far shorter than 64 KiB.
  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, "\0\0", 2); }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::BeReader r(sector);
    const uint32_t size = r.U32(0);
    const auto type = r.Bytes(4, 4);
    if (type.empty()) return 0;
    if (Is(type, "ftyp")) {
      if (size < 16 || size > kMaxFileTypeBox || size % 4 != 0) return 0;
      for (uint32_t at = 8; at < size; at += 4) {
        if (at == 12) continue;  // the minor version is a number
        if (!IsBrand(r.Bytes(at, 4))) return 0;
      }
      info.typeCode = TypeOfBrands(r, size);
      return 1;
    }
    // An old QuickTime movie: the movie atom or the media data first, or a
    // placeholder atom in front of the media data.
    const bool atom = Is(type, "moov") || Is(type, "mdat");
    const bool wide = Is(type, "wide") && size == 8 && r.Equals(12, "mdat", 4);
    if ((atom && (size >= 8 || size == 1)) || wide) {
      info.typeCode = kTypeMov;
      return 1;
    }
    return 0;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    const uint64_t limit = reader.Limit();
    uint64_t offset = 0;
    bool content = false;  // a box other than the file-type box was taken
    // Each turn moves at least 8 bytes on and the offset never passes the
    // limit; the box count bounds the walk further.
    for (int box = 0; box < kMaxBoxes && offset < limit; ++box) {
      const uint8_t* p = reader.Get(offset, 8);
      if (p == nullptr) break;  // the device ends: the scan cuts the file there
      bytes::BeReader head(p, 8);
      const auto type = head.Bytes(4, 4);
      const bool fileType = box == 0 && Is(type, "ftyp");
      if (!fileType && !IsTopLevel(type)) break;
      uint64_t size = head.U32(0);
      if (size == 1) {
        const uint8_t* q = reader.Get(offset, 16);
        if (q == nullptr) break;
        size = bytes::BeReader(q, 16).U64(8);
        if (size < 16) break;
      } else if (size == 0) {
        // To the end of the file, which a disk does not keep: the file is
        // taken up to the size limit (the scan cuts it at the device's end).
        offset = limit;
        content = true;
        break;
      } else if (size < 8) {
        break;
      }
      // A file larger than may be carved is dropped, like one whose box
      // sizes add up past what 64 bits hold.
      if (size > limit - offset) return 0;
      offset += size;
      content = content || !fileType;
    }
    if (!content) return 0;
    info.size = offset;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeIsoMediaAnalyser(int) { return std::make_unique<FileIsoMediaAnalyser>(); }

}  // namespace signature
