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
#include "model/search_controller.h"
#include "recovery/save_file.h"
#include "recovery/save_tree.h"
#include "support/test_support.h"

namespace exfattest {

std::vector<uint8_t> LoadFixtureImage(const std::string& name) {
  // Unpacked once per run: most tests start from the same image.
  static std::map<std::string, std::vector<uint8_t>> cache;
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
    if (f.size() != 6) {
      ADD_FAILURE() << "bad list line: " << line;
      continue;
    }
    ListedFile lf;
    lf.deleted = f[0] == "deleted";
    lf.folder = f[1] == "dir";
    lf.path = f[5];
    if (!lf.folder) {
      lf.size = std::stoull(f[2]);
      lf.sha256 = f[4];
      filetime::Civil c{};
      EXPECT_EQ(
          std::sscanf(f[3].c_str(), "%d-%d-%d %d:%d:%d", &c.year, &c.month, &c.day, &c.hour, &c.minute, &c.second), 6);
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
  std::vector<Item> pending{{root, ""}};
  while (!pending.empty()) {
    Item item = pending.back();
    pending.pop_back();
    for (CFileNode* c = item.node->FirstChild(); c != nullptr; c = c->NextSibling()) {
      auto* p = dynamic_cast<CFATFileProperties*>(c->GetProperties());
      EXPECT_NE(p, nullptr);
      if (p == nullptr) continue;
      const std::string path = item.prefix + text::ToUtf8(p->Name());
      EXPECT_EQ(out.count(path), 0u) << "listed twice: " << path;
      out[path] = Found{c, p, (p->GetState() & FAT_STATE_DELETED) != 0, IsFolder(*p)};
      pending.push_back({c, path + "/"});
    }
  }
  return out;
}

TreePtr BuildFromImage(std::vector<uint8_t> image) {
  CMemoryDev dev(std::move(image));
  CSilentBuildCallback callback;
  return TreePtr(BuildExfatTree(&dev, &callback));
}

std::vector<uint8_t> ReadContent(IStorageDev& device, CFileNode* node) {
  testsupport::TempDir dir;
  CSilentRecoverCallback callback;
  EXPECT_EQ(SaveSingleFile(&callback, &device, node, dir.File("saved")), SAVE_OK);
  return testsupport::ReadFile(dir.File("saved"));
}

namespace {

// A plain SHA-256, so the tests need no crypto library.
class Sha256 {
 public:
  void Update(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      block_[used_++] = p[i];
      if (used_ == 64) {
        Compress();
        used_ = 0;
      }
    }
    bits_ += static_cast<uint64_t>(n) * 8;
  }
  std::string Hex() {
    const uint64_t bits = bits_;
    const uint8_t pad = 0x80;
    Update(&pad, 1);
    const uint8_t zero = 0;
    while (used_ != 56) Update(&zero, 1);
    uint8_t len[8];
    for (int i = 0; i < 8; ++i) len[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    Update(len, 8);
    std::string hex;
    char buf[9];
    for (uint32_t v : h_) {
      std::snprintf(buf, sizeof buf, "%08x", v);
      hex += buf;
    }
    return hex;
  }

 private:
  static uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
  void Compress() {
    static constexpr uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = bytes::Be32(block_, static_cast<size_t>(4 * i));
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::array<uint32_t, 8> v = h_;
    for (int i = 0; i < 64; ++i) {
      const uint32_t s1 = Rotr(v[4], 6) ^ Rotr(v[4], 11) ^ Rotr(v[4], 25);
      const uint32_t ch = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const uint32_t t1 = v[7] + s1 + ch + k[i] + w[i];
      const uint32_t s0 = Rotr(v[0], 2) ^ Rotr(v[0], 13) ^ Rotr(v[0], 22);
      const uint32_t maj = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      const uint32_t t2 = s0 + maj;
      v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    for (int i = 0; i < 8; ++i) h_[static_cast<size_t>(i)] += v[static_cast<size_t>(i)];
  }

  std::array<uint32_t, 8> h_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  uint8_t block_[64] = {};
  size_t used_ = 0;
  uint64_t bits_ = 0;
};

}  // namespace

std::string Sha256Hex(const std::vector<uint8_t>& data) {
  Sha256 h;
  h.Update(data.data(), data.size());
  return h.Hex();
}

ImageLayout LayoutOf(const std::vector<uint8_t>& image) {
  ImageLayout layout;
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
    if ((image[off] & 0x7F) != 0x05) continue;
    const size_t secondaries = image[off + 1];
    std::u16string collected;
    for (size_t k = 1; k <= secondaries && off + 32 * k + 32 <= end; ++k) {
      const uint8_t* e = &image[off + 32 * k];
      if ((e[0] & 0x7F) == 0x41) collected += text::Utf16FromLE(std::span<const uint8_t>(e + 2, 30), 15, true);
    }
    if (collected == name) return off;
  }
  return std::string::npos;
}

void FixBootChecksum(std::vector<uint8_t>& image) {
  if (image.size() < 512 || image[108] < 9 || image[108] > 12) return;
  const uint32_t sector_bytes = 1u << image[108];
  if (image.size() < 12ull * sector_bytes) return;
  const uint32_t sum = exfat::BootChecksum(image, sector_bytes);
  for (size_t off = 0; off < sector_bytes; off += 4) bytes::PutLe32(&image[11 * sector_bytes + off], sum);
}

}  // namespace exfattest
