/*
 * Shared helpers for the FAT tests: they load fixture images and their listing files, build a
 * volume with the mkfs.fat and mtools command-line tools, flatten a scanned tree into a path map,
 * and read a found file's content through the saving code. SynthFat16 lays out a FAT16 image in
 * memory. Its constructor fixes the layout and the reserved FAT entries, Alloc hands out clusters
 * from 2 upward in both FAT copies, and MakeFolder and WriteEntry then fill those clusters or the
 * root with directory entries. So a test builds the volume, allocates, writes entries at the
 * returned clusters and then hands Image() to a device.
 */
#include "fat_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "common/bytes.h"
#include "common/filetime.h"
#include "common/text.h"
#include "recovery/save_file.h"
#include "support/test_support.h"

using namespace fat;

namespace fattest {

// Opening with ios::ate puts the read position at the end, so tellg gives the file size. A file
// that cannot be opened yields an empty vector.
std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return {};
  std::vector<uint8_t> data(static_cast<size_t>(f.tellg()));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return data;
}

// Every step is joined into one shell command with "&&", so the first failing tool stops the rest.
// Any failure returns a default volume with an empty image. /usr/sbin and /sbin are added to PATH
// so mkfs.fat is found there as well.
GrownFolderVolume MakeGrownFolderVolume(const std::string& mkfs_options, uint64_t megabytes, int count) {
  testsupport::TempDir dir;
  const std::string img = testsupport::ShellQuote(dir.File("v.img"));
  std::string cmd = "export PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1 && truncate -s " +
                    std::to_string(megabytes) + "M " + img + " && mkfs.fat " + mkfs_options + " " + img +
                    " && mmd -i " + img + " '::/Parent Folder' '::/Parent Folder/Holiday Photos' '::/Other Folder'";
  GrownFolderVolume v;
  // A fixed seed gives the same file contents on every run, so the recorded bytes in `files` stay
  // stable.
  std::mt19937 rng(4242);
  for (int i = 0; i < count; ++i) {
    // Sizes from under one cluster to a few of them.
    std::vector<uint8_t> data(200 + static_cast<size_t>(i) * 97 % 2500);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    // Each companion file is 300 + i*53 % 1200 bytes of one letter: 'a' for i=0, 'b' for i=1,
    // wrapping after 26.
    std::vector<uint8_t> other(300 + static_cast<size_t>(i) * 53 % 1200, static_cast<uint8_t>('a' + i % 26));
    const std::string name = "Holiday picture number " + std::to_string(i) + ".dat";
    const std::string local = dir.File("f" + std::to_string(i)), local_other = dir.File("o" + std::to_string(i));
    // A failed local write returns the same empty volume as a failed tool run.
    if (!testsupport::WriteFile(local, data) || !testsupport::WriteFile(local_other, other)) return {};
    cmd += " && mcopy -i " + img + " " + local + " " +
           testsupport::ShellQuote("::/Parent Folder/Holiday Photos/" + name) + " && mcopy -i " + img + " " +
           local_other + " " + testsupport::ShellQuote("::/Other Folder/other file " + std::to_string(i) + ".txt");
    // Only the Holiday Photos files are recorded, because only they end up deleted. The Other
    // Folder files stay live.
    v.files["/Parent Folder/Holiday Photos/" + name] = std::move(data);
  }
  // This runs after every copy, so each recorded file is deleted together with its folder.
  cmd += " && mdeltree -i " + img + " '::/Parent Folder'";
  // The tools' output is thrown away. Only the exit status decides.
  if (testsupport::RunCommand(cmd + " >/dev/null 2>&1") != 0) return {};
  v.image = ReadWholeFile(dir.File("v.img"));
  return v;
}

// On the first request for a name, the .img.gz is unpacked into a temporary folder and read.
// Returning it->second by value gives each caller its own copy. A failed unpack records a test
// failure and caches an empty vector, so later calls for that name return empty without retrying.
std::vector<uint8_t> LoadFixtureImage(const std::string& name) {
  // Unpacked once per run; every test gets its own copy to change.
  static std::map<std::string, std::vector<uint8_t>> cache;
  auto it = cache.find(name);
  if (it == cache.end()) {
    testsupport::TempDir dir;
    const std::string path = testsupport::Unpack(testsupport::FixturesDir() + "/fat/" + name + ".img.gz", dir.path());
    EXPECT_FALSE(path.empty()) << name;
    it = cache.emplace(name, path.empty() ? std::vector<uint8_t>{} : ReadWholeFile(path)).first;
  }
  return it->second;
}

// Each line holds a state word, size, sha256 and mtime separated by whitespace. The rest of the
// line is the path, with leading spaces stripped, so paths may contain spaces. Only the exact word
// "deleted" marks a deleted file. A missing list records a failure and yields an empty vector.
std::vector<ListedFile> LoadFixtureList(const std::string& name) {
  std::ifstream in(testsupport::FixturesDir() + "/fat/" + name + ".txt");
  EXPECT_TRUE(in.good()) << name;
  std::vector<ListedFile> out;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    ListedFile f;
    std::string state;
    ls >> state >> f.size >> f.sha256 >> f.mtime;
    std::getline(ls, f.path);
    f.path.erase(0, f.path.find_first_not_of(' '));
    f.deleted = state == "deleted";
    out.push_back(f);
  }
  return out;
}

// Example: a deleted "/DOCS/small.txt" has base "small" and extension "txt", both one case, so it
// becomes "/DOCS/#mall.txt". A deleted "/Holiday.txt" mixes cases, so it keeps its path. A live
// file always keeps its path.
std::string ShownPath(const ListedFile& f) {
  const size_t slash = f.path.rfind('/');
  std::string name = f.path.substr(slash + 1);
  // mtools writes no long name for an 8.3 name whose base and extension are
  // each all upper or all lower case (the case goes into the case bits).
  auto one_case = [](std::string_view s) {
    const bool lower = std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    const bool upper = std::any_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    return !(lower && upper);
  };
  // Without a dot, substr(0, npos) gives the whole name as the base and the extension stays empty.
  const size_t dot = name.find('.');
  const std::string_view base = std::string_view(name).substr(0, dot);
  const std::string_view ext = dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot + 1);
  // A name such as ".txt" (empty base) or "a.b.c" (a dot inside the extension), or one holding a
  // space or a byte of 0x80 or more, is not short-only and keeps its path.
  const bool short_only = !base.empty() && base.size() <= 8 && ext.size() <= 3 && ext.find('.') == std::string_view::npos &&
                          one_case(base) && one_case(ext) && std::none_of(name.begin(), name.end(), [](char c) {
                            return c == ' ' || static_cast<unsigned char>(c) >= 0x80;
                          });
  if (!f.deleted || !short_only) return f.path;
  return f.path.substr(0, slash + 1) + "#" + name.substr(1);
}

// Depth-first walk with an explicit stack of (node, path) pairs. The root itself gets no entry.
// Siblings are visited in list order, so within one folder the first of two equal names keeps the
// plain key. Children are pushed with `path`, not the suffixed key, so the children of both
// duplicates share one prefix and collide in turn.
std::map<std::string, Found> Flatten(const CFileNode* root) {
  std::map<std::string, Found> out;
  std::vector<std::pair<const CFileNode*, std::string>> stack{{root, ""}};
  while (!stack.empty()) {
    auto [node, prefix] = stack.back();
    stack.pop_back();
    for (CFileNode* c = node->FirstChild(); c != nullptr; c = c->NextSibling()) {
      IFileProperties* p = c->GetProperties();
      std::string path = prefix + "/" + text::ToUtf8(NameOf(*p));
      std::string key = path;
      for (int n = 2; out.count(key) != 0; ++n) key = path + " (" + std::to_string(n) + ")";
      out[key] = Found{c, p, (p->GetState() & ENTRY_DELETED) != 0, IsFolder(*p)};
      stack.push_back({c, path});
    }
  }
  return out;
}

// Only the device is set in the context. A read failure gives an empty vector, which looks the
// same as an empty file.
std::vector<uint8_t> ReadContent(IStorageDev& device, CFileNode* node) {
  SaveContext ctx;
  ctx.device = &device;
  std::vector<uint8_t> out;
  if (!ReadFileToMemory(&ctx, node, &out)) return {};
  return out;
}

// The trailing 'Z' is dropped so the text compares directly with ListedFile::mtime.
std::string IsoTime(uint64_t file_time) {
  std::string s = filetime::ToIso8601(file_time);
  if (!s.empty() && s.back() == 'Z') s.pop_back();
  return s;
}

// Worked layout for the defaults (65536 sectors, 4 per cluster): the upper bound is 16384
// clusters, giving 65 sectors per FAT. The root is then at sector 131, data starts at 163, and
// 16343 clusters fit.
SynthFat16::SynthFat16(uint32_t total_sectors, uint32_t spc) : spc_(spc) {
  image_.assign(size_t{total_sectors} * 512, 0);
  clusters_ = total_sectors / spc;  // an upper bound; the FAT is sized for it
  fatSectors_ = (clusters_ * 2 + 511) / 512 + 1;
  // This must come after fatSectors_ is set, because DataStart() depends on it.
  clusters_ = (total_sectors - static_cast<uint32_t>(DataStart())) / spc;
  uint8_t* b = image_.data();
  b[0] = 0xEB, b[1] = 0x3C, b[2] = 0x90;
  std::memcpy(b + 3, "SYNTHFAT", 8);
  bytes::PutLe16(b + 11, 512);
  b[13] = static_cast<uint8_t>(spc);
  bytes::PutLe16(b + 14, 1);
  b[16] = 2;
  bytes::PutLe16(b + 17, 512);
  // The 16-bit total only holds counts below 65536. Larger volumes store 0 here and the 32-bit
  // total at offset 32.
  bytes::PutLe16(b + 19, total_sectors < 65536 ? static_cast<uint16_t>(total_sectors) : 0);
  b[21] = 0xF8;
  bytes::PutLe16(b + 22, static_cast<uint16_t>(fatSectors_));
  if (total_sectors >= 65536) bytes::PutLe32(b + 32, total_sectors);
  b[38] = 0x29;
  std::memcpy(b + 43, "SYNTH      ", 11);
  std::memcpy(b + 54, "FAT16   ", 8);
  b[510] = 0x55, b[511] = 0xAA;
  // FAT entries 0 and 1 are reserved. Entry 0 carries the 0xF8 media byte in its low byte.
  SetFat(0, 0xFFF8);
  SetFat(1, 0xFFFF);
}

// Each copy gets the value. The second copy starts fatSectors_ sectors after the first, at sector
// 66 for the default layout.
void SynthFat16::SetFat(uint32_t c, uint16_t v) {
  for (uint64_t copy = 0; copy < 2; ++copy)
    bytes::PutLe16(image_.data() + (FatSector() + copy * fatSectors_) * 512 + c * 2, v);
}

// Only the first FAT copy is read.
uint16_t SynthFat16::GetFat(uint32_t c) const { return bytes::Le16(image_, FatSector() * 512 + c * 2); }

// Clusters are never reused. For example, a first Alloc(3) chains 2→3→4, ends 4 with 0xFFFF,
// returns 2 and leaves the next free cluster at 5. With n=0 it returns nextFree_ and writes
// nothing.
uint32_t SynthFat16::Alloc(uint32_t n) {
  const uint32_t first = nextFree_;
  for (uint32_t i = 0; i < n; ++i) SetFat(first + i, i + 1 < n ? static_cast<uint16_t>(first + i + 1) : 0xFFFF);
  nextFree_ += n;
  return first;
}

// The cluster is still zero-filled past "..". A zero first byte ends a FAT folder, so tests add
// entries from offset 64.
uint32_t SynthFat16::MakeFolder(uint32_t parent, uint32_t clusters) {
  const uint32_t c = Alloc(clusters);
  uint8_t* d = Cluster(c);
  WriteEntry(d, u"", ".          ", 0x10, c, 0);
  WriteEntry(d + 32, u"", "..         ", 0x10, parent, 0);
  return c;
}

size_t SynthFat16::WriteEntry(uint8_t* at, std::u16string_view long_name, const char short11[11], uint8_t attr,
                              uint32_t cluster, uint32_t size, bool deleted, uint16_t wdate, uint16_t wtime) {
  size_t written = 0;
  if (!long_name.empty()) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
      sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(short11[i]));
    // Thirteen UTF-16 units fit in each long-name entry. "Split across chunks.txt" (23 units)
    // needs (23+12)/13 = 2 entries, so 96 bytes are written in all.
    const size_t pieces = (long_name.size() + 12) / 13;
    // These are the byte positions of the 13 name units inside a long-name entry: 5, then 6, then
    // 2.
    static const size_t kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    // Pieces are counted down, so the highest piece, flagged with 0x40, is stored first, as FAT
    // expects.
    for (size_t p = pieces; p-- > 0;) {
      uint8_t* e = at + written;
      std::memset(e, 0, 32);
      // A deleted set puts 0xE5 in place of each sequence number, including on the long-name
      // entries.
      e[0] = deleted ? 0xE5 : static_cast<uint8_t>((p + 1) | (p + 1 == pieces ? 0x40 : 0));
      e[11] = 0x0F;
      e[13] = sum;
      for (size_t i = 0; i < 13; ++i) {
        const size_t idx = p * 13 + i;
        // The name is followed by one 0 terminator when it fits, and every later unit is 0xFFFF
        // padding.
        uint16_t ch = idx < long_name.size() ? long_name[idx] : (idx == long_name.size() ? 0 : 0xFFFF);
        bytes::PutLe16(e + kOffsets[i], ch);
      }
      written += 32;
    }
  }
  // The short entry follows the long-name entries that share its checksum.
  uint8_t* e = at + written;
  std::memset(e, 0, 32);
  std::memcpy(e, short11, 11);
  if (deleted) e[0] = 0xE5;
  e[11] = attr;
  // Creation time and date, access date, and write time and date all get the same values. The
  // cluster is split into a high word at offset 20 and a low word at offset 26.
  bytes::PutLe16(e + 14, wtime);
  bytes::PutLe16(e + 16, wdate);
  bytes::PutLe16(e + 18, wdate);
  bytes::PutLe16(e + 20, static_cast<uint16_t>(cluster >> 16));
  bytes::PutLe16(e + 22, wtime);
  bytes::PutLe16(e + 24, wdate);
  bytes::PutLe16(e + 26, static_cast<uint16_t>(cluster));
  bytes::PutLe32(e + 28, size);
  return written + 32;
}

}  // namespace fattest
