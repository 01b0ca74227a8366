// Folder-tree building over small volumes written cluster by cluster.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/text.h"
#include "fat/fat_boot.h"
#include "fat/fat_tree.h"
#include "fat_test_util.h"
#include "model/scan_options.h"
#include "storage/memory_dev.h"
#include "support/fake_signature_results.h"

using namespace fat;

using namespace fattest;

namespace {

// Describes a known FAT16 volume with default scan options for ScanExistingPartition.
CFATSearchedPartitionInfo ExistingFat16() { return MakeExistingVolumeInfo(FS_FAT16, ScanOptions{}); }

TEST(FatTree, LongNameAcrossTheEndOfAFolderChunkIsKept) {
  SynthFat16 v;
  // 40 clusters of 2048 bytes make 81920 bytes.
  const uint32_t folder = v.MakeFolder(0, 40);  // 80 KiB, read in chunks of 64 KiB
  SynthFat16::WriteEntry(v.Root(), u"Deep", "DEEP       ", 0x10, folder, 0);
  uint8_t* d = v.Cluster(folder);
  size_t off = 64;
  // Deleted short-only fillers run from offset 64 up to 65472, which is 2044 entries. That leaves
  // exactly two 32-byte slots before 65536 for the long-name entries.
  for (int i = 0; off < 65536 - 64; ++i, off += 32) {
    char name[12];
    // "F", seven digits and "TXT" make the 11 short-name bytes. The buffer's twelfth byte takes
    // snprintf's terminator.
    std::snprintf(name, sizeof name, "F%07dTXT", i);
    SynthFat16::WriteEntry(d + off, u"", name, 0x20, 0, 0, true);
  }
  // Two long-name entries before the chunk boundary, the short entry after it.
  ASSERT_EQ(SynthFat16::WriteEntry(d + off, u"Split across chunks.txt", "SPLITA~1TXT", 0x20, 0, 0, true), 96u);
  CMemoryDev dev(v.Image());
  FileTreePtr<> root(ScanExistingPartition(nullptr, ExistingFat16(), &dev, false));
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(Flatten(root.get()).count("/Deep/Split across chunks.txt"));
}

// FAT12 copies are taken without a chain test, so their loops reach the walks.
void PutFat12(std::vector<uint8_t>& image, uint64_t fat_sector, uint32_t c, uint16_t v) {
  // FAT12 entries take 12 bits each, so entry c starts at byte c*3/2. Entry 4 starts at byte 6 and
  // entry 5 at byte 7.
  uint8_t* p = image.data() + fat_sector * 512 + c * 3 / 2;
  uint16_t w = static_cast<uint16_t>(p[0] | (p[1] << 8));
  // An odd entry fills the high 12 bits of the 16-bit word and keeps the low nibble of its
  // neighbour. An even entry fills the low 12 bits and keeps the high nibble.
  w = (c & 1) ? static_cast<uint16_t>((w & 0x000F) | (v << 4)) : static_cast<uint16_t>((w & 0xF000) | (v & 0xFFF));
  p[0] = static_cast<uint8_t>(w), p[1] = static_cast<uint8_t>(w >> 8);
}

TEST(FatTree, LoopingFat12ChainsEndAndFoldersAreReadOnce) {
  std::vector<uint8_t> image = LoadFixtureImage("fat12");
  CFATSearchedPartitionInfo info = MakeExistingVolumeInfo(FS_FAT12, ScanOptions{});
  uint32_t docs = 0, readme = 0, nested = 0;
  {
    CMemoryDev dev(image, DEVICE_VOLUME);
    FileTreePtr<> root(ScanExistingPartition(nullptr, info, &dev, true));
    auto found = Flatten(root.get());
    docs = static_cast<CFATFileProperties*>(found.at("/DOCS").props)->GetFirstCluster();
    readme = static_cast<CFATFileProperties*>(found.at("/README.TXT").props)->GetFirstCluster();
    nested = static_cast<CFATFileProperties*>(found.at("/DOCS/Nested Folder").props)->GetFirstCluster();
  }
  // The FAT copies at sectors 1 and 10 are both changed, so the loops are present whichever copy
  // is read.
  for (uint64_t fat : {1ull, 10ull}) {
    PutFat12(image, fat, docs, static_cast<uint16_t>(docs));      // a folder whose chain is itself
    PutFat12(image, fat, readme, static_cast<uint16_t>(readme));  // a live file likewise
    PutFat12(image, fat, nested, static_cast<uint16_t>(docs));    // a folder running into another
  }
  CMemoryDev dev(std::move(image), DEVICE_VOLUME);
  FileTreePtr<> root(ScanExistingPartition(nullptr, info, &dev, true));
  ASSERT_NE(root, nullptr);
  auto found = Flatten(root.get());
  EXPECT_TRUE(found.count("/DOCS/keep.txt"));
  EXPECT_TRUE(found.count("/DOCS/Nested Folder/deep file.dat"));
  ASSERT_TRUE(found.count("/README.TXT"));
  // A live file whose chain loops onto itself still gets a run list.
  EXPECT_NE(found.at("/README.TXT").props->GetDataRunList(), nullptr);
}

TEST(FatTree, DuplicateSmallEntriesInARowAreShownOnce) {
  SynthFat16 v;
  uint8_t* r = v.Root();
  // Both DUP entries point at cluster 10 with 800 bytes, less than one 2048-byte cluster. Both BIG
  // entries share cluster 20 with 5000 bytes, more than a cluster. Only the small pair is expected
  // to merge, so Flatten sees BIG twice and gives one " (2)".
  r += SynthFat16::WriteEntry(r, u"", "DUP     TXT", 0x20, 10, 800, true);
  r += SynthFat16::WriteEntry(r, u"", "DUP     TXT", 0x20, 10, 800, true);
  r += SynthFat16::WriteEntry(r, u"", "BIG     TXT", 0x20, 20, 5000, true);
  SynthFat16::WriteEntry(r, u"", "BIG     TXT", 0x20, 20, 5000, true);
  CMemoryDev dev(v.Image());
  FileTreePtr<> root(ScanExistingPartition(nullptr, ExistingFat16(), &dev, false));
  ASSERT_NE(root, nullptr);
  auto found = Flatten(root.get());
  EXPECT_TRUE(found.count("/#UP.TXT"));
  EXPECT_FALSE(found.count("/#UP.TXT (2)"));
  EXPECT_TRUE(found.count("/#IG.TXT (2)"));
}

TEST(FatTree, EntriesInsideADeletedFolderAreDeletedAndAllKept) {
  SynthFat16 v;
  const uint32_t gone = v.MakeFolder(0);
  SynthFat16::WriteEntry(v.Root(), u"Gone", "GONE       ", 0x10, gone, 0, true);
  // The entry is written live. Only its enclosing folder's entry is deleted, yet the file is
  // expected to read as deleted.
  SynthFat16::WriteEntry(v.Cluster(gone) + 64, u"Looks live.txt", "LOOKSL~1TXT", 0x20, 50, 10);
  CMemoryDev dev(v.Image());
  FileTreePtr<> root(ScanExistingPartition(nullptr, ExistingFat16(), &dev, false));
  ASSERT_NE(root, nullptr);
  auto found = Flatten(root.get());
  ASSERT_TRUE(found.count("/Gone/Looks live.txt"));
  // Condition bits are masked out so only the deleted flag is compared.
  EXPECT_EQ(found.at("/Gone/Looks live.txt").props->GetState() & ~ENTRY_CONDITION_MASK, ENTRY_DELETED);
}

TEST(FatTree, ASizeWithoutAFirstClusterInTheDataAreaIsNoData) {
  SynthFat16 v;
  const uint32_t folder = v.MakeFolder(0);
  uint8_t* r = v.Root();
  r += SynthFat16::WriteEntry(r, u"", "FOLDER     ", 0x10, folder, 0);
  SynthFat16::WriteEntry(r, u"", "NOCLUS  TXT", 0x20, 0, 5000, true);
  // With data at sector 163 and 4 sectors per cluster, (65536-163)/4 + 2 = 16345. That is one past
  // the last cluster, 16344, which LAST uses and which is expected to read as intact.
  const uint32_t past_data = static_cast<uint32_t>((65536 - v.DataStart()) / 4 + 2);
  uint8_t* f = v.Cluster(folder) + 64;
  f += SynthFat16::WriteEntry(f, u"", "ZERO    TXT", 0x20, 0, 700, true);
  f += SynthFat16::WriteEntry(f, u"", "FAR     TXT", 0x20, past_data, 700, true);
  f += SynthFat16::WriteEntry(f, u"", "LAST    TXT", 0x20, past_data - 1, 700, true);
  SynthFat16::WriteEntry(f, u"", "EMPTY   TXT", 0x20, 0, 0, true);
  CMemoryDev dev(v.Image());
  FileTreePtr<> root(ScanExistingPartition(nullptr, ExistingFat16(), &dev, false));
  ASSERT_NE(root, nullptr);
  const auto found = Flatten(root.get());
  // Cluster 0 with a size, and a cluster past the data area, give no data. Size 0 gives an unknown
  // condition.
  const std::pair<const char*, FileCondition> want[] = {
      {"/#OCLUS.TXT", FileCondition::kNoData},        {"/FOLDER/#ERO.TXT", FileCondition::kNoData},
      {"/FOLDER/#AR.TXT", FileCondition::kNoData},    {"/FOLDER/#AST.TXT", FileCondition::kIntact},
      {"/FOLDER/#MPTY.TXT", FileCondition::kUnknown},
  };
  for (const auto& [path, condition] : want) {
    ASSERT_TRUE(found.count(path)) << path;
    EXPECT_EQ(ConditionName(ConditionOfState(static_cast<uint16_t>(found.at(path).props->GetState()))),
              ConditionName(condition))
        << path;
  }
}

// A candidate made from folder evidence alone over a synthetic volume.
CFATSearchedPartitionInfo CandidateOf(SynthFat16& v) {
  // Fields mirror SynthFat16's default layout. The flag marks a candidate found from folders
  // rather than from a boot sector.
  CFATSearchedPartitionInfo c;
  c.fileSystemType = FS_FAT16;
  c.sectorsPerCluster = 4;
  c.dataStartSector = v.DataStart();
  c.partitionStartSector = 0;
  c.totalSectors = v.Image().size() / 512;
  c.reservedSectors = 1;
  c.sectorsPerFat = v.SectorsPerFat();
  c.flags = FAT_FROM_DIRS;
  return c;
}

TEST(FatCandidateTree, OrphansHangUnderTheirParentTheRootOrLostDir) {
  SynthFat16 v;
  const uint32_t under_root = v.MakeFolder(0);
  const uint32_t child = v.MakeFolder(under_root);
  // Parent 999 is a cluster no record describes, so this folder has no known parent.
  const uint32_t lost = v.MakeFolder(999);
  SynthFat16::WriteEntry(v.Cluster(child) + 64, u"In child.txt", "INCHIL~1TXT", 0x20, 0, 0, true);
  SynthFat16::WriteEntry(v.Cluster(lost) + 64, u"In lost.txt", "INLOST~1TXT", 0x20, 0, 0, true);
  // Cluster 5 gets no "." or "..", and its record below carries only the sector.
  const uint32_t loose = v.Alloc(1);  // a folder sector that is not a folder's start
  SynthFat16::WriteEntry(v.Cluster(loose), u"Loose one.txt", "LOOSEO~1TXT", 0x20, 0, 0, true);
  SynthFat16::WriteEntry(v.Cluster(loose) + 64, u"", "LOOSE2  TXT", 0x20, 0, 0, true);
  DirSectorMap records;
  for (uint32_t c : {under_root, child, lost})
    records[v.ClusterSector(c)] = DirSectorRecord{v.ClusterSector(c), c,
                                                  c == under_root ? 0
                                                  : c == child    ? under_root
                                                                  : 999u};
  records[v.ClusterSector(loose)] = DirSectorRecord{v.ClusterSector(loose)};
  CMemoryDev dev(v.Image());
  FileTreePtr<> root(BuildCandidateTree(nullptr, records, CandidateOf(v), nullptr, &dev, 0));
  ASSERT_NE(root, nullptr);
  auto found = Flatten(root.get());
  std::vector<std::string> paths;
  for (auto& [p, n] : found) paths.push_back(p);
  // Made-up names count up over the whole run; look them up by shape.
  int under_root_dirs = 0, lost_dirs = 0, loose_files = 0;
  for (const auto& p : paths) {
    if (p.rfind("/DIR", 0) == 0 && p.find("/In child.txt") != std::string::npos) ++under_root_dirs;
    // Exactly two slashes means a folder directly inside "/LOST DIR".
    if (p.rfind("/LOST DIR/DIR", 0) == 0 && std::count(p.begin(), p.end(), '/') == 2) ++lost_dirs;
    if (p.rfind("/LOST DIR/DIR", 0) == 0 && p.find("Loose one.txt") != std::string::npos) ++loose_files;
  }
  EXPECT_EQ(under_root_dirs, 1) << "root > DIR > DIR > In child.txt";
  EXPECT_EQ(lost_dirs, 2) << "the folder whose parent was never seen, and the loose sector";
  EXPECT_EQ(loose_files, 1);
  ASSERT_TRUE(found.count("/LOST DIR"));
  EXPECT_EQ(found.at("/LOST DIR").props->GetState(), 9);
}

TEST(FatCandidateTree, NoFolderRecordsGiveTheRootAlone) {
  SynthFat16 v;
  CMemoryDev dev(v.Image());
  CFATSearchedPartitionInfo c = CandidateOf(v);
  // The last argument is 2, and the root name is expected to read "3 FAT16".
  FileTreePtr<> root(BuildCandidateTree(nullptr, {}, c, nullptr, &dev, 2));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->FirstChild(), nullptr);
  EXPECT_EQ(text::ToUtf8(NameOf(*root->GetProperties())), "3 FAT16");
}

TEST(FatCandidateTree, MadeUpFolderTakesTheNameOfADeletedEntryWithOnlyTheLowClusterHalf) {
  // 65541 clusters of one sector: the made-up folder sits at cluster 65541,
  // the deleted entry in the root kept only 5.
  const uint32_t clusters = 65541;
  // Sector of cluster cl is 100 + cl - 2. The extra 200 sectors cover the 100 before the data plus
  // room after cluster 65541.
  CMemoryDev dev(uint64_t{clusters} + 200);
  CFATSearchedPartitionInfo c;
  c.fileSystemType = FS_FAT32;
  c.sectorsPerCluster = 1;
  c.dataStartSector = 100;
  c.totalSectors = dev.GetSectorCount();
  c.flags = FAT_FROM_DIRS;
  auto sector = [&](uint32_t cl) { return dev.SectorData(100 + cl - 2); };
  SynthFat16::WriteEntry(sector(65541), u"", ".          ", 0x10, 65541, 0);
  SynthFat16::WriteEntry(sector(65541) + 32, u"", "..         ", 0x10, 0, 0);
  SynthFat16::WriteEntry(sector(65541) + 64, u"Photo.jpg", "PHOTO   JPG", 0x20, 0, 0, true);
  const uint32_t parent = 70;
  SynthFat16::WriteEntry(sector(parent), u"", ".          ", 0x10, parent, 0);
  SynthFat16::WriteEntry(sector(parent) + 32, u"", "..         ", 0x10, 0, 0);
  // 65541 - 65536 = 5: the deleted folder entry keeps only the low 16 bits of 65541.
  SynthFat16::WriteEntry(sector(parent) + 64, u"Holiday", "HOLIDAY    ", 0x10, 5, 0, true);
  // The made-up folder's ".." says the root, but the entry that named it
  // stands in folder 70; hang it there as the deleted entry's sibling.
  bytes::PutLe16(sector(65541) + 32 + 26, parent);
  DirSectorMap records;
  for (uint32_t cl : {parent, 65541u})
    records[100 + cl - 2] = DirSectorRecord{100 + uint64_t{cl} - 2, cl, cl == parent ? 0 : parent};
  FileTreePtr<> root(BuildCandidateTree(nullptr, records, c, nullptr, &dev, 0));
  ASSERT_NE(root, nullptr);
  auto found = Flatten(root.get());
  std::string holiday;
  for (auto& [p, n] : found)
    if (p.size() > 8 && p.substr(p.size() - 8) == "/Holiday") holiday = p;
  ASSERT_FALSE(holiday.empty());
  EXPECT_TRUE(found.count(holiday + "/Photo.jpg"));
  EXPECT_EQ(static_cast<CFATFileProperties*>(found.at(holiday).props)->GetFirstCluster(), 65541u);
}

TEST(FatAlternatives, Fat32EntryThatKeptOnlyTheLowClusterHalfGetsASecondCandidate) {
  std::vector<uint8_t> image = LoadFixtureImage("fat32");
  // Zero the high cluster word of the deleted entry, as Windows does.
  const uint8_t short_name[] = {0xE5, 'A', 'R', 'A', 'W', 'A', '~', '1', 'J', 'P', 'G'};
  // Finds the deleted short entry by its 11 name bytes, starting with 0xE5.
  auto at = std::search(image.begin(), image.end(), short_name, short_name + 11);
  ASSERT_NE(at, image.end());
  const size_t entry = static_cast<size_t>(at - image.begin());
  const uint32_t true_cluster = (uint32_t{bytes::Le16(image, entry + 20)} << 16) | bytes::Le16(image, entry + 26);
  // The cluster must exceed 65535, so zeroing the high word really changes it.
  ASSERT_GT(true_cluster, 65535u);
  bytes::PutLe16(image.data() + entry + 20, 0);
  CMemoryDev dev(std::move(image), DEVICE_VOLUME);
  FileTreePtr<> root(ScanExistingFatVolume(&dev, FS_FAT32, nullptr));
  ASSERT_NE(root, nullptr);

  CFATBootSector bs(std::span<const uint8_t>(dev.Data().data(), 512));
  const uint64_t data_start = bs.DataStartSector(0);
  // First sector of the true cluster. The signature hit there should select the alternative whose
  // low 16 bits match.
  const uint64_t hit = data_start + uint64_t{true_cluster - 2} * bs.GetSectorsPerCluster();
  testsupport::FakeSignatureResults results;
  // Type 7 is used only to pair the JPG extension with the two hits.
  results.typeOfExtension = [](std::u16string_view ext) { return ext == u"JPG" ? 7 : kNoFileType; };
  results.hits = {{hit, 7}, {hit + 1, 7}};  // the second: same low bits nowhere near, ignored
  CFATSearchedPartitionInfo candidate;
  candidate.dataStartSector = data_start;
  candidate.totalSectors = dev.GetSectorCount();
  AddFat32Alternatives(root.get(), &results, candidate);

  auto found = Flatten(root.get());
  ASSERT_TRUE(found.count("/High/Far away file.jpg"));
  ASSERT_TRUE(found.count("/High/Far away file#2.jpg"));
  std::string want;
  for (const ListedFile& f : LoadFixtureList("fat32"))
    if (f.path == "/High/Far away file.jpg") want = f.sha256;
  // The entry read with its low half alone does not match the listed hash. The added "#2"
  // alternative, which reads from the true cluster, does.
  EXPECT_NE(Sha256Hex(ReadContent(dev, found.at("/High/Far away file.jpg").node)), want);
  EXPECT_EQ(Sha256Hex(ReadContent(dev, found.at("/High/Far away file#2.jpg").node)), want);
  // The alternative stands right after the file it belongs to.
  EXPECT_EQ(found.at("/High/Far away file.jpg").node->NextSibling(), found.at("/High/Far away file#2.jpg").node);
}

}  // namespace
