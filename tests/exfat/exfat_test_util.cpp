/*
 * Helpers for the exFAT tests. They load a gzipped fixture image and its tab-separated listing,
 * build a tree from an in-memory image, flatten that tree into a map keyed by path, save a node's
 * content through the recovery code, and find boot-sector fields and entry sets directly in image
 * bytes. A test usually copies an image and edits bytes at offsets from LayoutOf and FindEntrySet.
 * It calls FixBootChecksum after touching the boot sector, then builds and flattens.
 */
#include "exfat_test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/bytes.h"
#include "common/filetime.h"
#include "common/text.h"
#include "exfat/exfat_reader.h"
#include "model/silent_callbacks.h"
#include "recovery/save_file.h"
#include "recovery/save_tree.h"
#include "support/test_support.h"

using namespace exfat;

namespace exfattest {

std::vector<uint8_t> LoadFixtureImage(const std::string& name) {
  // Unpacked once per run: most tests start from the same image.
  static std::map<std::string, std::vector<uint8_t>> cache;
  // The return type is a vector by value, so each caller gets its own copy of the cached bytes and
  // may change it freely.
  auto it = cache.find(name);
  if (it == cache.end()) {
    testsupport::TempDir dir;
    const std::string path = testsupport::Unpack(testsupport::FixturesDir() + "/exfat/" + name + ".img.gz", dir.path());
    EXPECT_FALSE(path.empty()) << name;
    it = cache.emplace(name, testsupport::ReadFile(path)).first;
  }
  return it->second;
}

std::vector<ListedFile> LoadFixtureList(const std::string& name) {
  std::ifstream in(testsupport::FixturesDir() + "/exfat/" + name + ".txt");
  EXPECT_TRUE(in.good()) << name;
  std::vector<ListedFile> files;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) f.push_back(cell);
    // Each line needs exactly six tab-separated cells: state, kind, size, time, hash and path. A
    // line with another count is recorded as a failure and skipped.
    if (f.size() != 6) {
      ADD_FAILURE() << "bad list line: " << line;
      continue;
    }
    ListedFile lf;
    lf.deleted = f[0] == "deleted";
    lf.folder = f[1] == "dir";
    lf.path = f[5];
    // Folders keep the defaults of zero size, zero time and an empty hash.
    if (!lf.folder) {
      lf.size = std::stoull(f[2]);
      lf.sha256 = f[4];
      filetime::Civil c{};
      EXPECT_EQ(
          std::sscanf(f[3].c_str(), "%d-%d-%d %d:%d:%d", &c.year, &c.month, &c.day, &c.hour, &c.minute, &c.second), 6);
      // A time that FromCivil rejects becomes 0.
      lf.mtime = filetime::FromCivil(c).value_or(0);
    }
    files.push_back(lf);
  }
  return files;
}

std::map<std::string, Found> Flatten(CFileNode* root) {
  std::map<std::string, Found> out;
  struct Item {
    CFileNode* node;
    std::string prefix;
  };
  // The walk is depth-first with an explicit stack. Each child's path is its parent's prefix plus
  // its name, and the child is pushed with "path/" as the next prefix.
  std::vector<Item> pending{{root, ""}};
  while (!pending.empty()) {
    Item item = pending.back();
    pending.pop_back();
    for (CFileNode* c = item.node->FirstChild(); c != nullptr; c = c->NextSibling()) {
      auto* p = dynamic_cast<CExfatFileProperties*>(c->GetProperties());
      EXPECT_NE(p, nullptr);
      if (p == nullptr) continue;
      const std::string path = item.prefix + text::ToUtf8(p->Name());
      // A duplicate path is reported as a failure and then overwrites the earlier entry.
      EXPECT_EQ(out.count(path), 0u) << "listed twice: " << path;
      out[path] = Found{c, p, (p->GetState() & ENTRY_DELETED) != 0, IsFolder(*p)};
      pending.push_back({c, path + "/"});
    }
  }
  return out;
}

FileTreePtr<> BuildFromImage(std::vector<uint8_t> image) {
  CMemoryDev dev(std::move(image));
  CSilentBuildCallback callback;
  return FileTreePtr<>(BuildExfatTree(&dev, &callback));
}

std::vector<uint8_t> ReadContent(IStorageDev& device, CFileNode* node) {
  testsupport::TempDir dir;
  CSilentRecoverCallback callback;
  EXPECT_EQ(SaveSingleFile(&callback, &device, node, dir.File("saved")), SAVE_OK);
  return testsupport::ReadFile(dir.File("saved"));
}

ImageLayout LayoutOf(const std::vector<uint8_t>& image) {
  ImageLayout layout;
  // Only the first 512 bytes are parsed. On failure, layout.boot stays default-constructed.
  auto boot = exfat::ParseBootSector(std::span<const uint8_t>(image.data(), 512));
  EXPECT_TRUE(boot.has_value());
  if (boot) layout.boot = *boot;
  return layout;
}

size_t FindEntrySet(const std::vector<uint8_t>& image, uint32_t cluster, std::u16string_view name) {
  const ImageLayout layout = LayoutOf(image);
  const size_t base = static_cast<size_t>(layout.ClusterOffset(cluster));
  const size_t end = base + static_cast<size_t>(layout.boot.ClusterBytes());
  for (size_t off = base; off + 32 <= end && off + 32 <= image.size(); off += 32) {
    // Masking the in-use bit lets deleted (0x05) and live (0x85) file entries both match.
    if ((image[off] & 0x7F) != 0x05) continue;
    const size_t secondaries = image[off + 1];
    std::u16string collected;
    // Name entries give 15 UTF-16 units each, collected in order. The loop stops at the declared
    // secondary count or at the cluster end, whichever comes first.
    for (size_t k = 1; k <= secondaries && off + 32 * k + 32 <= end; ++k) {
      const uint8_t* e = &image[off + 32 * k];
      if ((e[0] & 0x7F) == 0x41) collected += text::Utf16FromLE(std::span<const uint8_t>(e + 2, 30), 15, true);
    }
    if (collected == name) return off;
  }
  return std::string::npos;
}

void FixBootChecksum(std::vector<uint8_t>& image) {
  // Byte 108 is the sector-size shift. Only shifts 9 to 12 (512 to 4096 bytes) are handled; any
  // other image is left as it is.
  if (image.size() < 512 || image[108] < 9 || image[108] > 12) return;
  const uint32_t sector_bytes = 1u << image[108];
  if (image.size() < 12ull * sector_bytes) return;
  const uint32_t sum = exfat::BootChecksum(image, sector_bytes);
  // Sector 11 repeats the sum in every 4-byte word. For example, 512-byte sectors give 128 copies
  // starting at byte 5632.
  for (size_t off = 0; off < sector_bytes; off += 4) bytes::PutLe32(&image[11 * sector_bytes + off], sum);
}

}  // namespace exfattest
