// The file-system scanners with the real signature results of a pass: their
// candidates count the files whose first sector holds a hit of the file's
// type, and a rebuilt tree gets a "Raw Files" branch of hits in clusters no
// placed file uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/text.h"
#include "fat/fat_search.h"
#include "model/file_node.h"
#include "model/scan_driver.h"
#include "ntfs/ntfs_search.h"
#include "partitions/candidate_ranking.h"
#include "signature/raw_result_set.h"
#include "signature/raw_search.h"
#include "signature/type_code.h"
#include "signature_test_util.h"
#include "storage/memory_dev.h"
#include "support/test_support.h"

namespace {

using testsupport::RunCommand;
using testsupport::ShellQuote;

// A small WAVE file whose samples are unique to `seed`.
std::vector<uint8_t> Wave(uint32_t seed, size_t dataBytes) {
  // The 44-byte header holds a RIFF chunk, a 16-byte PCM format chunk and the data chunk's header.
  // The samples follow it, so dataBytes 9000 gives a 9044-byte vector.
  std::vector<uint8_t> w(44 + dataBytes);
  std::memcpy(w.data(), "RIFF", 4);
  // The RIFF size counts every byte after the 8-byte "RIFF" tag and size field, hence w.size() -
  // 8.
  bytes::PutLe32(w.data() + 4, static_cast<uint32_t>(w.size() - 8));
  std::memcpy(w.data() + 8, "WAVEfmt ", 8);
  // Format chunk: length 16, format 1 (PCM), one channel, 8000 samples a second, 8000 bytes a
  // second (8000 × 1 channel × 1 byte), block alignment 1 and 8 bits a sample.
  bytes::PutLe32(w.data() + 16, 16);
  bytes::PutLe16(w.data() + 20, 1);
  bytes::PutLe16(w.data() + 22, 1);
  bytes::PutLe32(w.data() + 24, 8000);
  bytes::PutLe32(w.data() + 28, 8000);
  bytes::PutLe16(w.data() + 32, 1);
  bytes::PutLe16(w.data() + 34, 8);
  std::memcpy(w.data() + 36, "data", 4);
  bytes::PutLe32(w.data() + 40, static_cast<uint32_t>(dataBytes));
  // Each sample is the low byte of (i * seed) >> 3, so different seeds give different contents.
  // For seed 7 and i 8: 56 >> 3 = 7.
  for (size_t i = 0; i < dataBytes; ++i) w[44 + i] = static_cast<uint8_t>((i * seed) >> 3);
  return w;
}

// State of one scan: the signature result set that every scanner of the pass writes to, the
// scanners themselves, and the partition candidates they produce.
struct Pass {
  // ScanWith hands each scanner only the raw pointer, so this set must stay alive as long as the
  // scanners in the same Pass.
  std::unique_ptr<signature::CRawFileResultSet> results = std::make_unique<signature::CRawFileResultSet>();
  ScannerList scanners;
  PartitionInfoList candidates;
};

void ScanWith(Pass& p, IStorageDev& dev, std::unique_ptr<IFileSystemSearchController> fsScanner) {
  // The file-system scanner goes in first and the raw signature scanner second. Both get the same
  // result set, which is how a candidate can count the signature hits of its files.
  p.scanners.push_back(std::move(fsScanner));
  p.scanners.push_back(std::make_unique<signature::CRAWSearchController>());
  for (auto& s : p.scanners) s->SetResultSet(p.results.get());
  // RunScan fills p.candidates from the device, and sigtest::Options supplies the scan options.
  RunScan(&dev, p.scanners, nullptr, p.candidates, {}, sigtest::Options());
  // After ranking, candidates.front() is the best candidate, which the tests inspect.
  RankAndSortCandidates(p.candidates);
}

// Names of the files under the first child named "Raw Files", and every
// other file's name.
void Collect(const CFileNode* n, bool inRaw, std::vector<std::string>& raw, std::vector<std::string>& placed) {
  for (CFileNode* c = n->FirstChild(); c != nullptr; c = c->NextSibling()) {
    const std::string name = text::ToUtf8(NameOf(*c->GetProperties()));
    // Once a node is named "Raw Files", inRaw stays true for its whole subtree, so every file
    // below it lands in raw.
    const bool raws = inRaw || name == "Raw Files";
    // Any node with children or with the folder property is descended into rather than recorded,
    // so folder names never appear in either list.
    if (c->FirstChild() != nullptr || IsFolder(*c->GetProperties())) {
      Collect(c, raws, raw, placed);
    } else {
      (raws ? raw : placed).push_back(name);
    }
  }
}

}  // namespace

TEST(SignatureEvidence, Fat32CandidateCountsTypedFilesAndItsRawBranchHoldsOnlyFreeClusters) {
  testsupport::TempDir dir;
  const std::string img = dir.File("fat32.img");
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(testsupport::WriteFile(dir.File("tone" + std::to_string(i) + ".wav"), Wave(7 + i, 9000 + i * 1000)));
  // A 40 MiB FAT32 volume with one sector per cluster gets all three tones copied in, then
  // tone1.wav deleted, which leaves its clusters free but its entry present.
  const std::string cmd = "cd " + ShellQuote(dir.path()) +
                          " && truncate -s 40M fat32.img && PATH=$PATH:/usr/sbin:/sbin mkfs.fat -F 32 -s 1 fat32.img"
                          " >/dev/null && export MTOOLS_SKIP_CHECK=1 && mcopy -i fat32.img tone0.wav tone1.wav"
                          " tone2.wav ::/ && mdel -i fat32.img ::/tone1.wav";
  // Without mkfs.fat or mtools the image cannot be made, so the test is skipped rather than
  // failed.
  if (RunCommand(cmd) != 0) GTEST_SKIP() << "mkfs.fat or mtools is not available";
  CMemoryDev dev(testsupport::ReadFile(img), DEVICE_VOLUME);
  sigtest::SelectedTypes wav({signature::kTypeWav});
  Pass p;
  ScanWith(p, dev, std::make_unique<fat::CFATSearchController>());
  ASSERT_FALSE(p.candidates.empty());
  CSearchedPartitionInfo* best = p.candidates.front().get();
  EXPECT_EQ(best->fileSystemType, FS_FAT32);
  EXPECT_EQ(best->partitionStartSector, 0u);
  EXPECT_EQ(best->filesMatchCount, 3u);  // live and deleted entries alike
  // One signature hit for each of the three WAVE files, deleted or not.
  EXPECT_EQ(p.results->Count(), 3u);

  FileTreePtr<CFileNode> tree(BuildPartitionTree(p.scanners, best, &dev, 0, nullptr));
  ASSERT_TRUE(tree);
  std::vector<std::string> raw, placed;
  Collect(tree.get(), false, raw, placed);
  // Exactly one hit lies in clusters that no placed file uses, and it appears under Raw Files with
  // a generated name.
  EXPECT_EQ(raw, std::vector<std::string>{"FILE001.WAV"});
  EXPECT_NE(std::find(placed.begin(), placed.end(), "tone0.wav"), placed.end());
}

TEST(SignatureEvidence, NtfsCandidateCountsTypedFilesAndItsRawBranchHoldsOnlyFreeClusters) {
  testsupport::TempDir dir;
  const std::string img = dir.File("ntfs.img");
  ASSERT_TRUE(testsupport::WriteFile(dir.File("live.wav"), Wave(3, 20000)));
  // A 16 MiB NTFS volume with 4096-byte clusters, holding the one live file.
  const std::string cmd = "cd " + ShellQuote(dir.path()) +
                          " && truncate -s 16M ntfs.img && PATH=$PATH:/usr/sbin:/sbin mkntfs -Q -F -q -c 4096 ntfs.img"
                          " >/dev/null 2>&1 && ntfscp -q ntfs.img live.wav live.wav >/dev/null 2>&1";
  if (RunCommand(cmd) != 0) GTEST_SKIP() << "mkntfs or ntfscp is not available";
  std::vector<uint8_t> image = testsupport::ReadFile(img);
  // A lost WAVE in the free clusters near the volume's end.
  const std::vector<uint8_t> lost = Wave(11, 7000);
  // 64 clusters of 4096 bytes before the image's end: for 16 MiB that is 16,777,216 − 262,144 =
  // 16,515,072, which is sector 32,256.
  const size_t at = image.size() - 64 * 4096;
  std::copy(lost.begin(), lost.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
  CMemoryDev dev(std::move(image), DEVICE_VOLUME);
  sigtest::SelectedTypes wav({signature::kTypeWav});
  Pass p;
  ScanWith(p, dev, std::make_unique<ntfs::CNTFSSearchController>());
  ASSERT_FALSE(p.candidates.empty());
  CSearchedPartitionInfo* best = p.candidates.front().get();
  EXPECT_EQ(best->fileSystemType, FS_NTFS);
  EXPECT_EQ(best->partitionStartSector, 0u);
  // Only a lower bound is checked: at least the live file's first sector holds a WAVE hit.
  EXPECT_GE(best->filesMatchCount, 1u);
  // Find takes a sector number, so the byte offset is divided by 512.
  ASSERT_NE(p.results->Find(at / 512), nullptr);

  FileTreePtr<CFileNode> tree(BuildPartitionTree(p.scanners, best, &dev, 0, nullptr));
  ASSERT_TRUE(tree);
  std::vector<std::string> raw, placed;
  Collect(tree.get(), false, raw, placed);
  // The lost WAVE belongs to no file, so it is the only entry under Raw Files, while live.wav
  // keeps its own name among the placed files.
  EXPECT_EQ(raw, std::vector<std::string>{"FILE001.WAV"});
  EXPECT_NE(std::find(placed.begin(), placed.end(), "live.wav"), placed.end());
}
