// Camera raw pictures built on little-endian TIFF: Canon CR2, DNG, Sony ARW
// and SR2. One class serves the four types; the code it is made for is its
// own. The maker's name settles the type, the tree of image file
// directories the size.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "signature/analysers/analysers.h"
#include "signature/analysers/tiff_types.h"
#include "signature/raw_reader.h"

namespace signature {
namespace {

constexpr uint8_t kTiffLe[5] = {'I', 'I', '*', 0, 0x10};
constexpr uint16_t kMake = 271, kExifIfd = 34665, kSubIfds = 330, kExtraIfd = 33424;

// Where the Make tag's text starts in a buffer holding the file's start:
// searched in the first directory, then its Exif directory, then the next
// directory. Entries past the buffer's end are not read.
std::optional<uint32_t> FindMake(std::span<const uint8_t> buf) {
  bytes::LeReader r(buf);
  const uint32_t first = r.U32(4);
  uint32_t exif = 0;
  auto search = [&](uint64_t ifd, bool noteExif) -> std::optional<uint32_t> {
    if (ifd > buf.size()) return std::nullopt;
    const uint32_t count = r.U16(static_cast<size_t>(ifd));
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t e = ifd + 2 + 12 * i;
      if (!r.Has(static_cast<size_t>(e), 12)) break;
      const uint16_t tag = r.U16(static_cast<size_t>(e));
      if (tag == kMake) return r.U32(static_cast<size_t>(e + 8));
      if (noteExif && tag == kExifIfd) exif = r.U32(static_cast<size_t>(e + 8));
    }
    return std::nullopt;
  };
  if (auto make = search(first, true)) return make;
  if (exif != 0)
    if (auto make = search(exif, false)) return make;
  const uint64_t afterFirst = uint64_t{first} + 2 + 12 * uint64_t{first < buf.size() ? r.U16(first) : 0u};
  const uint32_t next = afterFirst + 4 <= buf.size() ? r.U32(static_cast<size_t>(afterFirst)) : 0;
  if (next != 0) return search(next, false);
  return std::nullopt;
}

// The extent of a tree of image file directories: the largest byte offset
// that any directory, out-of-line value, strip or tile reaches.
class IfdTree {
 public:
  IfdTree(IStorageDev* device, uint64_t start, uint64_t limit) : range_(device, start), limit_(limit) {}

  // Extent of the directory at `a` and the chain of directories after it;
  // nullopt when the tree is damaged.
  std::optional<uint64_t> Extent(uint64_t a, int depth) {
    uint64_t best = 0;
    // A chain of at most 17 directories; a link failing after the first
    // only ends the chain.
    for (int chain = 0; chain <= kMaxChain && a != 0; ++chain) {
      uint64_t next = 0;
      auto one = Directory(a, depth, next);
      if (!one) {
        if (chain == 0) return std::nullopt;
        break;
      }
      best = std::max(best, *one);
      a = next;
    }
    return best;
  }

 private:
  static constexpr int kMaxDepth = 5, kMaxChain = 16;
  static constexpr size_t kDirectoryBytes = 8192;
  static constexpr uint32_t kMaxSubIfds = 32, kMaxElements = 2048;
  // A directory may be listed by several links; a corrupt tree could list
  // thousands (32 sub-directories at each of five levels, chains of 17).
  // Each is measured once, and a tree of more directories than this is
  // taken for damage.
  static constexpr size_t kMaxDirectories = 256;

  struct List {
    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t value = 0;
  };

  std::optional<uint64_t> Directory(uint64_t a, int depth, uint64_t& next) {
    if (depth >= kMaxDepth || a <= 7 || a >= limit_) return std::nullopt;
    if (std::find(seen_.begin(), seen_.end(), a) != seen_.end()) return uint64_t{0};  // measured already
    if (seen_.size() >= kMaxDirectories) return std::nullopt;
    seen_.push_back(a);
    std::vector<uint8_t> buf(kDirectoryBytes);
    const size_t got = range_.Read(buf.data(), a, buf.size());
    if (got < 2) return std::nullopt;
    bytes::LeReader r(buf.data(), got);
    const uint32_t count = std::min<uint32_t>(r.U16(0), static_cast<uint32_t>((got - 2) / 12));
    if (count == 0) return std::nullopt;

    // The directory itself is part of the file.
    uint64_t best = a + 2 + 12 * uint64_t{count} + 4;
    std::optional<uint32_t> one273, one279, one324, one325, one513, one514, one48320, one48321, one48322, one48323;
    std::optional<List> arr273, arr279, arr324, arr325;
    for (uint32_t i = 0; i < count; ++i) {
      const size_t e = 2 + 12 * size_t{i};
      const uint16_t tag = r.U16(e), type = r.U16(e + 2);
      const uint32_t n = r.U32(e + 4), value = r.U32(e + 8);
      const uint64_t stored = n * TiffTypeSize(type);
      if (stored > 4) {
        best = std::max(best, value + stored);
      } else if (n == 1) {
        const uint32_t v = type == 1 ? r.U8(e + 8) : type == 3 ? r.U16(e + 8) : type == 4 ? value : 0;
        switch (tag) {
          case 273: one273 = v; break;
          case 279: one279 = v; break;
          case 324: one324 = v; break;
          case 325: one325 = v; break;
          case 513: one513 = v; break;
          case 514: one514 = v; break;
          case 48320: one48320 = v; break;
          case 48321: one48321 = v; break;
          case 48322: one48322 = v; break;
          case 48323: one48323 = v; break;
          case kSubIfds: case kExtraIfd: case kExifIfd: {
            auto sub = Extent(v, depth + 1);
            if (!sub) return std::nullopt;
            best = std::max(best, *sub);
            break;
          }
          default: break;
        }
      }
      if (n > 1) {
        const List list{type, n, value};
        if (tag == 273) arr273 = list;
        if (tag == 279) arr279 = list;
        if (tag == 324) arr324 = list;
        if (tag == 325) arr325 = list;
        if ((tag == kSubIfds || tag == kExtraIfd || tag == kExifIfd) && type == 4) {
          const uint32_t k = std::min(n, kMaxSubIfds);
          uint8_t offs[kMaxSubIfds * 4];
          if (range_.Read(offs, value, k * 4) != k * 4) return std::nullopt;
          for (uint32_t j = 0; j < k; ++j) {
            auto sub = Extent(bytes::Le32({offs, sizeof offs}, j * 4), depth + 1);
            if (!sub) return std::nullopt;
            best = std::max(best, *sub);
          }
        }
      }
    }
    auto pair = [&](const std::optional<uint32_t>& off, const std::optional<uint32_t>& len, bool offsetList) {
      if (!off || !len || *len == 0) return;
      if (offsetList && *off == UINT32_MAX) return;
      best = std::max(best, uint64_t{*off} + *len);
    };
    pair(one48322, one48323, false);
    pair(one48320, one48321, false);
    pair(one513, one514, false);
    pair(one273, one279, true);
    pair(one324, one325, true);
    for (auto [off, len] : {std::pair{&arr273, &arr279}, std::pair{&arr324, &arr325}}) {
      if (!*off && !*len) continue;
      auto end = Pieces(*off, *len);
      if (!end) return std::nullopt;
      best = std::max(best, *end);
    }
    next = r.U32(2 + 12 * size_t{count});
    return best;
  }

  // The end of the last piece of a strip or tile list: both lists of the
  // same length, 16- or 32-bit.
  std::optional<uint64_t> Pieces(const std::optional<List>& off, const std::optional<List>& len) {
    if (!off || !len || off->count != len->count || (off->type != 3 && off->type != 4) ||
        (len->type != 3 && len->type != 4))
      return std::nullopt;
    const uint32_t n = std::min(off->count, kMaxElements);
    std::vector<uint32_t> offsets, lengths;
    if (!Values(*off, n, offsets) || !Values(*len, n, lengths)) return std::nullopt;
    uint64_t best = 0;
    for (uint32_t i = 0; i < n; ++i) best = std::max(best, uint64_t{offsets[i]} + lengths[i]);
    return best;
  }

  bool Values(const List& list, uint32_t n, std::vector<uint32_t>& out) {
    const size_t width = list.type == 3 ? 2 : 4;
    if (list.value >= limit_) return false;
    std::vector<uint8_t> raw(n * width);
    if (range_.Read(raw.data(), list.value, raw.size()) != raw.size()) return false;
    bytes::LeReader r(raw.data(), raw.size());
    out.resize(n);
    for (uint32_t i = 0; i < n; ++i) out[i] = width == 2 ? r.U16(i * 2) : r.U32(i * 4);
    return true;
  }

  RawRangeReader range_;
  uint64_t limit_;
  std::vector<uint64_t> seen_;
};

class TiffFiles final : public IRawFileAnalyser {
 public:
  explicit TiffFiles(int code) : IRawFileAnalyser(code) {}

  void RegisterSignatures(SignatureTable& table) override {
    AddSignature(table, kTiffLe, GetTypeCode() == kTypeCr2 ? 5 : 4);
  }

  int CheckHeader(std::span<const uint8_t> sector, CRawFileInfo& info) override {
    bytes::LeReader r(sector);
    const uint32_t ifd = r.U32(4);
    if (GetTypeCode() == kTypeCr2) {
      // Only the CR marker makes a CR2: any other little-endian TIFF whose
      // first directory is at 16 is left to the analysers asked after this
      // one (a claim without a type would hide the file for good).
      if (!r.Equals(0, kTiffLe, 5) || !r.Equals(8, "CR\x02", 3) || ifd < 8) return 0;
      info.typeCode = kTypeCr2;
      return 1;
    }
    if (!r.Equals(0, kTiffLe, 4) || ifd < 8) return 0;
    // A maker's name, or Sony's anywhere in the header, makes a camera file;
    // a TIFF with neither is left to the TIFF analyser.
    if (FindMake(sector)) {
      info.typeCode = GetTypeCode();
      return 1;
    }
    static constexpr char kSony[] = "SONY";
    return std::search(sector.begin(), sector.end(), kSony, kSony + 4) != sector.end() ? 1 : 0;
  }

  int FindLength(CRawFileInfo& info, RawBlockReader& reader) override {
    RawRangeReader range(reader.Device(), info.startSector);
    if (GetTypeCode() != kTypeCr2) {
      uint8_t start[2048];
      if (range.Read(start, 0, sizeof start) != sizeof start) return 0;
      const std::span<const uint8_t> buf(start, sizeof start);
      bytes::LeReader r(buf);
      const auto make = FindMake(buf);
      if (!make || uint64_t{*make} + 10 > sizeof start) {
        static constexpr char kSony[] = "SONY";
        if (std::search(start, start + sizeof start, kSony, kSony + 4) != start + sizeof start)
          info.typeCode = kTypeArw;
      } else if (r.Equals(*make, "SONY", 4)) {
        info.typeCode = r.Equals(*make + 6, "DSC-R1", 6) ? kTypeSr2 : kTypeArw;
      } else if (r.Equals(*make, "Canon", 5)) {
        info.typeCode = kTypeDng;
      }
    }
    std::vector<uint8_t> head(8192);
    if (range.Read(head.data(), 0, head.size()) != head.size()) return 0;
    const uint64_t limit = reader.Limit();
    auto extent = IfdTree(reader.Device(), info.startSector, limit).Extent(bytes::Le32(head, 4), 0);
    if (!extent || *extent == 0) return 0;
    info.size = *extent;
    return 1;
  }
};

}  // namespace

std::unique_ptr<IRawFileAnalyser> MakeTiffFiles(int code) { return std::make_unique<TiffFiles>(code); }

}  // namespace signature
