// LZNT1 and compressed NTFS files: samples written compressed by ntfs-3g
// (tests/fixtures/make-lznt1-samples.sh), hand-made chunks for the rules a
// sample cannot isolate, and damaged units that must never overrun.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "recovery/lznt1.h"
#include "recovery/recover_output.h"
#include "recovery/save_file.h"
#include "recovery_test_util.h"
#include "support/test_support.h"

using rectest::Tree;

namespace {

struct Sample {
  uint64_t size = 0;
  uint32_t clusterBytes = 0;
  std::string sha256;
  std::vector<DataRun> runs;
  std::vector<uint8_t> clusters;  // the file's clusters in run order
};

Sample LoadSample(const std::string& name, const testsupport::TempDir& tmp) {
  Sample s;
  const std::string dir = testsupport::FixturesDir() + "/lznt1/";
  std::ifstream manifest(dir + name + ".runs");
  std::string line;
  while (std::getline(manifest, line)) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "size") in >> s.size;
    if (key == "cluster") in >> s.clusterBytes;
    if (key == "sha256") in >> s.sha256;
    if (key == "run") {
      DataRun r;
      in >> r.start >> r.length;
      s.runs.push_back(r);
    }
  }
  std::string unpacked = testsupport::Unpack(dir + name + ".clusters.gz", tmp.path());
  s.clusters = testsupport::ReadFile(unpacked);
  return s;
}

std::string Sha256Of(const std::string& path) {
  std::string out;
  testsupport::RunCommand("sha256sum " + testsupport::ShellQuote(path), &out);
  return out.substr(0, 64);
}

std::string Sha256Of(const std::vector<uint8_t>& data, const testsupport::TempDir& tmp) {
  std::string path = tmp.File("memory.bin");
  testsupport::WriteFile(path, data);
  return Sha256Of(path);
}

class Lznt1Sample : public ::testing::TestWithParam<const char*> {};

// Clusters at their own offsets on a device, one run per run of the file.
TEST_P(Lznt1Sample, SavesWhatNtfs3gWrote) {
  testsupport::TempDir tmp;
  Sample s = LoadSample(GetParam(), tmp);
  ASSERT_EQ(s.clusterBytes, 4096u);
  ASSERT_FALSE(s.clusters.empty());
  CMemoryDev dev(s.clusters);
  Tree tree(0, 8);
  CFileNode* file = tree.File(nullptr, u"f", s.size, s.runs, ATTR_ARCHIVE | ATTR_COMPRESSED);

  rectest::RecordingCallback cb;
  SaveContext ctx;
  ctx.device = &dev;
  ctx.callback = &cb;
  const std::string path = tmp.File("out.bin");
  ASSERT_EQ(SaveFile(&ctx, file, path), SAVE_OK);
  EXPECT_EQ(Sha256Of(path), s.sha256);
  EXPECT_EQ(cb.bytes, s.size);
  EXPECT_EQ(cb.files, 1u);

  std::vector<uint8_t> memory;
  SaveContext quiet;
  quiet.device = &dev;
  ASSERT_TRUE(ReadFileToMemory(&quiet, file, &memory));
  EXPECT_EQ(memory.size(), s.size);
  EXPECT_EQ(Sha256Of(memory, tmp), s.sha256);
}

// The same clusters scattered over the device in reverse order, one run per
// cluster: a unit's data then comes from several runs.
TEST_P(Lznt1Sample, SavesFragmentedUnits) {
  testsupport::TempDir tmp;
  Sample s = LoadSample(GetParam(), tmp);
  const uint64_t n = s.clusters.size() / s.clusterBytes;
  std::vector<uint8_t> image(static_cast<size_t>(2 * n * s.clusterBytes));
  auto place = [&](uint64_t k) { return 2 * (n - 1 - k); };
  for (uint64_t k = 0; k < n; ++k)
    std::memcpy(&image[place(k) * s.clusterBytes], &s.clusters[k * s.clusterBytes], s.clusterBytes);
  std::vector<DataRun> runs;
  for (const DataRun& r : s.runs) {
    if (r.IsHole()) {
      runs.push_back(r);
      continue;
    }
    for (uint64_t j = 0; j < r.length; ++j)
      runs.push_back(DataRun{static_cast<int64_t>(place(static_cast<uint64_t>(r.start) + j)), 1});
  }
  CMemoryDev dev(std::move(image));
  Tree tree(0, 8);
  CFileNode* file = tree.File(nullptr, u"f", s.size, runs, ATTR_COMPRESSED);
  SaveContext ctx;
  ctx.device = &dev;
  const std::string path = tmp.File("out.bin");
  ASSERT_EQ(SaveFile(&ctx, file, path), SAVE_OK);
  EXPECT_EQ(Sha256Of(path), s.sha256);
}

// words: units of 6 clusters + 10 holes and a short last unit; tail: a unit
// half zeros and a last unit of holes only; holes: two all-hole units and a
// unit stored plain; small: one short unit.
INSTANTIATE_TEST_SUITE_P(Ntfs3g, Lznt1Sample, ::testing::Values("words", "tail", "holes", "small"));

TEST(Lznt1, CompressedFileFailsOnClustersOverFourKiB) {
  testsupport::TempDir tmp;
  CMemoryDev dev(256);
  Tree tree(0, 16);
  CFileNode* file = tree.File(nullptr, u"f", 100, {{0, 1}}, ATTR_COMPRESSED);
  SaveContext ctx;
  ctx.device = &dev;
  EXPECT_EQ(SaveFile(&ctx, file, tmp.File("f")), SAVE_FAILED);
  std::vector<uint8_t> memory;
  EXPECT_FALSE(ReadFileToMemory(&ctx, file, &memory));
}

// A full disk while the pieces of a compressed file are written fails the file.
TEST(Lznt1, WriteFailureFailsCompressedFile) {
  testsupport::TempDir tmp;
  Sample s = LoadSample("holes", tmp);
  CMemoryDev dev(s.clusters);
  Tree tree(0, 8);
  CFileNode* file = tree.File(nullptr, u"f", s.size, s.runs, ATTR_COMPRESSED);
  SaveContext ctx;
  ctx.device = &dev;
  EXPECT_EQ(SaveFile(&ctx, file, "/dev/full"), SAVE_FAILED);
}

std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int b : v) out.push_back(static_cast<uint8_t>(b));
  return out;
}

std::vector<uint8_t> Chunk(uint16_t flagsAndSignature, const std::vector<uint8_t>& payload) {
  const uint16_t header = static_cast<uint16_t>(flagsAndSignature | ((payload.size() + 2 - 3) & 0xFFF));
  std::vector<uint8_t> out;
  out.reserve(payload.size() + 2);
  out.push_back(static_cast<uint8_t>(header));
  out.push_back(static_cast<uint8_t>(header >> 8));
  for (uint8_t b : payload) out.push_back(b);
  return out;
}

constexpr uint16_t kCompressed = 0xB000;

TEST(Lznt1, ItemRules) {
  struct Case {
    const char* what;
    std::vector<uint8_t> items;
    std::string expected;
  };
  std::vector<uint8_t> twenty = {0,   'a', 'b', 'c', 'd', 'e', 'f',  'g', 'h', 0,   'i', 'j',
                                 'k', 'l', 'm', 'n', 'o', 'p', 0x10, 'q', 'r', 's', 't'};
  // At position 20 the displacement takes 5 bits: displacement 20, length 5.
  twenty.push_back(0x02);
  twenty.push_back(0x98);
  const Case cases[] = {
      {"overlapping copy", Bytes({0x08, 'a', 'b', 'c', 0x06, 0x20}), "abcabcabcabc"},
      {"split moves with the position", twenty, "abcdefghijklmnopqrstabcde"},
      {"reference at position 0 gives nothing", Bytes({0x01, 0x00, 0x00, 'x'}), "x"},
      {"reference before the chunk gives nothing", Bytes({0x02, 'a', 0x00, 0x40, 'b'}), "ab"},
      {"item cut short ends the chunk", Bytes({0x02, 'a', 0x00}), "a"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(lznt1::kChunkSize, 0xEE);
    size_t n = lznt1::DecompressChunk(c.items, out);
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)), c.expected) << c.what;
  }
}

TEST(Lznt1, UnitKeepsEveryChunkAtItsOffset) {
  // A first chunk that decodes to 3 bytes, a plain second chunk, a zero
  // header, then a chunk that must be ignored.
  std::vector<uint8_t> unit = Chunk(kCompressed, Bytes({0x00, 'a', 'b', 'c'}));
  std::vector<uint8_t> plain(lznt1::kChunkSize, 'P');
  auto second = Chunk(0x3000, plain);
  unit.insert(unit.end(), second.begin(), second.end());
  unit.insert(unit.end(), {0, 0});
  auto ignored = Chunk(kCompressed, Bytes({0x00, 'z'}));
  unit.insert(unit.end(), ignored.begin(), ignored.end());

  std::vector<uint8_t> out(4 * lznt1::kChunkSize, 0xEE);
  EXPECT_EQ(lznt1::DecompressUnit(unit, out), 2 * lznt1::kChunkSize);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 3), "abc");
  EXPECT_EQ(std::count(out.begin() + 3, out.begin() + 4096, 0), 4096 - 3);
  EXPECT_EQ(std::count(out.begin() + 4096, out.begin() + 8192, 'P'), 4096);
  EXPECT_EQ(std::count(out.begin() + 8192, out.end(), 0), 8192);
}

TEST(Lznt1, HeaderClaimingMoreThanWasReadUsesWhatIsThere) {
  std::vector<uint8_t> unit = Bytes({0xFF, 0xBF, 0x00, 'a', 'b'});  // claims 4098 bytes
  std::vector<uint8_t> out(lznt1::kChunkSize);
  lznt1::DecompressUnit(unit, out);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(out[1], 'b');
  EXPECT_EQ(out[2], 0);
}

// Damaged units (bytes changed, cut short, pure noise) into buffers of exact
// size: the sanitizer build catches any access outside them.
TEST(Lznt1, DamagedUnitsStayInsideTheirBuffers) {
  testsupport::TempDir tmp;
  Sample s = LoadSample("words", tmp);
  ASSERT_GE(s.clusters.size(), 6u * 4096);
  const std::vector<uint8_t> good(s.clusters.begin(), s.clusters.begin() + 6 * 4096);
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> damaged = good;
    switch (round % 3) {
      case 0:  // a few bytes changed, headers included
        for (int k = 0; k < 1 + round % 8; ++k) damaged[rng() % damaged.size()] = static_cast<uint8_t>(rng());
        break;
      case 1:  // cut short anywhere
        damaged.resize(rng() % damaged.size());
        break;
      default:  // noise
        damaged.resize(rng() % 9000);
        for (auto& b : damaged) b = static_cast<uint8_t>(rng());
        break;
    }
    std::vector<uint8_t> in(damaged);  // exact size on the heap
    std::vector<uint8_t> out(1 + rng() % (16 * 4096));
    ASSERT_LE(lznt1::DecompressUnit(in, out), out.size());
    std::vector<uint8_t> chunkOut(1 + rng() % 4096);
    ASSERT_LE(lznt1::DecompressChunk(in, chunkOut), chunkOut.size());
  }
}

}  // namespace
