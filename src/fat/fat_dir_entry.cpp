#include "fat/fat_dir_entry.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <set>
#include <vector>

#include "common/bytes.h"
#include "fat/fat_boot.h"
#include "fat/fat_table.h"

namespace fat {

namespace {

// Short names are stored in the OEM code page the volume was written with;
// code page 437 is the one FAT tools default to.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

char16_t OemToUnicode(uint8_t b) { return b < 0x80 ? char16_t{b} : kCp437High[b - 0x80]; }

constexpr size_t kOffCaseFlags = 12;
constexpr uint8_t kCaseLowerBase = 0x08;
constexpr uint8_t kCaseLowerExt = 0x10;

// The lower case of the letters a short name can hold: ASCII and the Latin-1
// capitals of the code page (the rest have no case or are kept).
char16_t ToLowerCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
  return c;
}

bool DateOk(uint16_t date) {
  if (date == 0) return true;
  const uint32_t month = (date >> 5) & 0x0F;
  const uint32_t day = date & 0x1F;
  return month >= 1 && month <= 12 && day != 0;
}

bool TimeOk(uint16_t time) {
  if (time == 0) return true;
  return (time >> 11) < 24 && ((time >> 5) & 0x3F) < 60 && (time & 0x1F) < 30;
}

// The characters no name may hold, in short and long names alike.
bool IsReservedNameChar(char16_t c) {
  switch (c) {
    case u'"': case u'*': case u'/': case u':': case u'<': case u'>': case u'?': case u'\\': case u'|':
      return true;
    default:
      return false;
  }
}

bool IsForbiddenNameByte(uint8_t b) { return b <= 0x19 || b == 0xFF || IsReservedNameChar(b); }

bool HasForbiddenLongNameChar(std::u16string_view s) {
  for (char16_t c : s)
    if (IsReservedNameChar(c)) return true;
  return false;
}

// Long names are at most 255 characters; the buffer leaves room for runs of
// damaged entries but never grows without bound.
constexpr size_t kLongNameCapacity = 519;

}  // namespace

CFATDirEntry::CFATDirEntry(std::span<const uint8_t> bytes) {
  if (bytes.size() >= kDirEntrySize) std::memcpy(raw_, bytes.data(), kDirEntrySize);
}

bool CFATDirEntry::IsDotEntry() const { return std::memcmp(raw_, ".          ", 11) == 0 && IsDirectory(); }

bool CFATDirEntry::IsDotDotEntry() const { return std::memcmp(raw_, "..         ", 11) == 0 && IsDirectory(); }

bool CFATDirEntry::IsAllZero() const {
  return std::all_of(std::begin(raw_), std::end(raw_), [](uint8_t b) { return b == 0; });
}

uint32_t CFATDirEntry::GetFirstCluster() const {
  return (uint32_t{bytes::Le16(raw_, 20)} << 16) | bytes::Le16(raw_, 26);
}
uint32_t CFATDirEntry::GetSize() const { return bytes::Le32(raw_, 28); }
uint16_t CFATDirEntry::CreationTime() const { return bytes::Le16(raw_, 14); }
uint16_t CFATDirEntry::CreationDate() const { return bytes::Le16(raw_, 16); }
uint16_t CFATDirEntry::AccessDate() const { return bytes::Le16(raw_, 18); }
uint16_t CFATDirEntry::WriteTime() const { return bytes::Le16(raw_, 22); }
uint16_t CFATDirEntry::WriteDate() const { return bytes::Le16(raw_, 24); }

size_t CFATDirEntry::LongNamePiece(std::span<char16_t, kLongNamePieceChars> out) const {
  static constexpr size_t kOffsets[kLongNamePieceChars] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  size_t n = 0;
  for (size_t off : kOffsets) {
    const char16_t c = bytes::Le16(raw_, off);
    if (c == 0) break;
    out[n++] = c;
  }
  return n;
}

std::u16string CFATDirEntry::LongNamePiece() const {
  char16_t piece[kLongNamePieceChars];
  return std::u16string(piece, LongNamePiece(piece));
}

std::u16string CFATDirEntry::FormatShortName(bool label_style) const {
  size_t name_len = 8;
  while (name_len > 0 && raw_[name_len - 1] == ' ') --name_len;
  size_t ext_len = 3;
  while (ext_len > 0 && raw_[8 + ext_len - 1] == ' ') --ext_len;
  // Windows stores a name the user typed in lower case ("keep.txt") as its
  // upper-case short name and remembers the case in two bits of byte 12:
  // one for the base name, one for the extension. A label has no such bits.
  const bool lower_base = !label_style && (raw_[kOffCaseFlags] & kCaseLowerBase) != 0;
  const bool lower_ext = !label_style && (raw_[kOffCaseFlags] & kCaseLowerExt) != 0;
  std::u16string out;
  for (size_t i = 0; i < name_len; ++i) {
    const uint8_t b = (i == 0 && raw_[0] == kDeletedMark) ? uint8_t{'#'} : raw_[i];
    const char16_t c = OemToUnicode(b);
    out.push_back(lower_base ? ToLowerCase(c) : c);
  }
  if (ext_len > 0) {
    if (!label_style) out.push_back(u'.');
    for (size_t i = 0; i < ext_len; ++i) {
      const char16_t c = OemToUnicode(raw_[8 + i]);
      out.push_back(lower_ext ? ToLowerCase(c) : c);
    }
  }
  // A stored zero byte ends the text, as it would a C string.
  const size_t nul = out.find(char16_t{0});
  if (nul != std::u16string::npos) out.resize(nul);
  if (out.size() > 12) out.resize(12);
  return out;
}

bool CFATDirEntry::IsEntryValid(bool strict, const ScanOptions& options) const {
  if (IsLongName()) return true;
  const uint32_t size = GetSize();
  const uint32_t cluster = GetFirstCluster();
  if (strict) {
    if (IsDirectory()) {
      if (size != 0 && bytes::Le16(raw_, 20) != 0) return false;
    } else if ((size == 0) != (cluster == 0)) {
      return false;
    }
  }
  if (options.checkEntryDates && !(DateOk(CreationDate()) && DateOk(WriteDate()) && DateOk(AccessDate()))) return false;
  if (options.checkEntryTimes && !(TimeOk(CreationTime()) && TimeOk(WriteTime()))) return false;
  if (Attributes() & FAT_ATTR_RESERVED) return false;
  if (IsVolumeLabel()) return true;
  if (raw_[0] == ' ') return false;
  for (size_t i = 0; i < 11; ++i)
    if (IsForbiddenNameByte(raw_[i])) return false;
  return true;
}

std::unique_ptr<CFATFileProperties> MakeEntryProperties(std::span<const uint8_t> run) {
  // Pieces are stored last first: each one goes in front of those before,
  // so the name is built from the end of the buffer towards its start.
  char16_t long_name[kLongNameCapacity];
  size_t begin = kLongNameCapacity;
  bool has_long_name = false;
  bool long_name_overflow = false;
  for (size_t off = 0; off + kDirEntrySize <= run.size(); off += kDirEntrySize) {
    CFATDirEntry e(run.subspan(off, kDirEntrySize));
    if (e.IsLongName()) {
      char16_t piece[CFATDirEntry::kLongNamePieceChars];
      const size_t n = e.LongNamePiece(piece);
      if (n > begin) {
        long_name_overflow = true;
      } else {
        begin -= n;
        std::copy(piece, piece + n, long_name + begin);
      }
      has_long_name = true;
      continue;
    }
    const std::u16string_view whole(long_name + begin, kLongNameCapacity - begin);
    auto p = std::make_unique<CFATFileProperties>();
    if (!has_long_name || whole.empty() || long_name_overflow || HasForbiddenLongNameChar(whole)) {
      p->SetName(e.FormatShortName(false));
    } else {
      p->SetName(whole);
    }
    p->SetSize(e.GetSize());
    p->SetAttributes(e.Attributes());
    p->SetCreationTime(e.CreationDate(), e.CreationTime());
    p->SetModificationTime(e.WriteDate(), e.WriteTime());
    p->SetAccessTime(e.AccessDate());
    p->SetState(e.IsDeleted() ? FAT_STATE_DELETED : 0);
    return p;
  }
  return nullptr;
}

int CompareEntries(const CFATFileProperties& kept, const CFATFileProperties& candidate) {
  const uint8_t k = static_cast<uint8_t>(kept.GetState());
  const uint8_t n = static_cast<uint8_t>(candidate.GetState());
  if (k & FAT_STATE_MADE_UP) return (n & FAT_STATE_MADE_UP) ? 0 : -1;
  if (!(k & FAT_STATE_DELETED)) return (n & (FAT_STATE_DELETED | FAT_STATE_MADE_UP)) ? 1 : 0;
  if (n & FAT_STATE_MADE_UP) return 1;
  if (!(n & FAT_STATE_DELETED)) return -1;
  // Both deleted: the more recently written one wins.
  const uint64_t kt = kept.ModificationTime();
  const uint64_t nt = candidate.ModificationTime();
  if (kt < nt) return -1;
  return kt > nt ? 1 : 0;
}

bool ClassifyDirSector(std::span<const uint8_t> sector, DirSectorInfo* out, const ScanOptions& options) {
  DirSectorInfo info;
  bool bad = false;
  bool dot = false, dotdot = false;
  uint64_t previous = UINT64_MAX;  // no previous live entry yet
  const size_t n = std::min<size_t>(sector.size() / kDirEntrySize, 16);
  for (size_t i = 0; i < n; ++i) {
    CFATDirEntry e(sector.subspan(i * kDirEntrySize, kDirEntrySize));
    if (!e.IsEntryValid(true, options)) {
      // An all-zero entry is the normal end of a directory.
      bad = (info.entries >= 1 || (dot && dotdot)) ? !e.IsAllZero() : true;
      break;
    }
    if (e.IsLongName()) continue;
    if (i == 0 && e.IsDotEntry()) {
      dot = true;
      info.dotCluster = e.GetFirstCluster();
      continue;
    }
    if (i == 1 && e.IsDotDotEntry()) {
      dotdot = true;
      info.dotDotCluster = e.GetFirstCluster();
      continue;
    }
    if (!e.IsDeleted()) {
      if (e.GetFirstCluster() == previous) {
        bad = true;
        break;
      }
      previous = e.GetFirstCluster();
    }
    ++info.entries;
  }
  if (dot && dotdot) {
    info.kind = DirSectorKind::kFolderStart;
  } else if (info.entries < 2 || bad) {
    info = DirSectorInfo{};
  } else {
    info.kind = DirSectorKind::kDirectory;
    info.dotCluster = info.dotDotCluster = 0;
  }
  if (!dotdot) info.dotDotCluster = 0;
  if (info.kind != DirSectorKind::kFolderStart) info.dotCluster = info.dotDotCluster = 0;
  if (out != nullptr) *out = info;
  return info.kind != DirSectorKind::kNone;
}

namespace {

// Looks for the label in one block of directory entries.
bool FindLabelInBlock(std::span<const uint8_t> block, std::u16string* label) {
  for (size_t off = 0; off + kDirEntrySize <= block.size(); off += kDirEntrySize) {
    CFATDirEntry e(block.subspan(off, kDirEntrySize));
    if (!e.IsEntryValid(false)) return false;
    if (e.IsLongName()) continue;
    if (!e.IsDeleted() && e.Attributes() == FAT_ATTR_VOLUME_LABEL) {
      if (e.FirstByte() == 0) return false;
      *label = e.FormatShortName(true);
      return true;
    }
  }
  return false;
}

}  // namespace

bool ReadFatVolumeLabel(IStorageDev& device, std::u16string* label) {
  uint8_t boot[kSectorSize];
  if (!device.ReadSectors(boot, 0, 1)) return false;
  CFATBootSector bs(boot);
  if (!bs.IsFat()) return false;
  const uint32_t spc = bs.GetSectorsPerCluster();
  std::vector<uint8_t> block(size_t{spc} * kSectorSize);
  bool found = false;
  std::u16string text;
  if (bs.GetType() != FS_FAT32) {
    const uint64_t root = bs.RootDirSector(0);
    const uint32_t root_sectors = bs.RootDirSectors();
    const uint32_t blocks = (root_sectors + spc - 1) / spc;
    for (uint32_t b = 0; b < blocks; ++b) {
      if (!device.ReadSectors(block.data(), root + uint64_t{b} * spc, spc)) continue;
      if ((found = FindLabelInBlock(block, &text))) break;
    }
  } else {
    const uint64_t data_start = bs.DataStartSector(0);
    const uint64_t fat_start = bs.FirstFatSector(0);
    const uint32_t entries_per_block = spc * 128;
    std::vector<uint8_t> fat_block(block.size());
    uint64_t held_block = UINT64_MAX;
    // A looping root chain ends at the first cluster seen twice, and in any
    // case after as many steps as the volume has clusters. No folder holds
    // more than 65536 entries, so a chain running on beyond that (into a
    // cross-linked file, say) is not followed through the whole volume.
    const uint64_t total = bs.GetTotalSectors();
    const uint64_t max_dir_clusters = (65536ull * kDirEntrySize) / (uint64_t{spc} * kSectorSize) + 1;
    const uint64_t max_steps = std::min((total > data_start ? total - data_start : 0) / spc + 2, max_dir_clusters);
    std::set<uint32_t> seen;
    uint32_t c = bs.GetRootCluster();
    for (uint64_t step = 0; step < max_steps && c >= 2 && c <= 0x0FFFFFEF && seen.insert(c).second; ++step) {
      const uint64_t sector = data_start + uint64_t{c - 2} * spc;
      if (device.ReadSectors(block.data(), sector, spc) && (found = FindLabelInBlock(block, &text))) break;
      const uint64_t want = c / entries_per_block;
      if (want != held_block) {
        if (!device.ReadSectors(fat_block.data(), fat_start + want * spc, spc)) break;
        held_block = want;
      }
      c = bytes::Le32(fat_block, size_t{c % entries_per_block} * 4);
    }
  }
  if (!found) return false;
  if (label != nullptr) *label = text;
  return true;
}

}  // namespace fat
