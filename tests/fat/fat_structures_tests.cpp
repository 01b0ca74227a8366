// Boot sectors, FAT copies, cluster runs and directory entries.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "common/dos_time.h"
#include "common/text.h"
#include "fat/fat_boot.h"
#include "fat/fat_dir_entry.h"
#include "fat/fat_run_list.h"
#include "fat/fat_table.h"
#include "fat_test_util.h"
#include "model/scan_options.h"
#include "storage/memory_dev.h"

using namespace fat;

using namespace fattest;

// DataRun equality compares start and length only, so EXPECT_EQ can compare whole run vectors.
static bool operator==(const DataRun& a, const DataRun& b) { return a.start == b.start && a.length == b.length; }

namespace {

// A FAT12 floppy boot sector (224 root entries, 9 sectors per FAT).
std::vector<uint8_t> Fat12Boot() {
  // Standard BPB offsets: 11 bytes per sector, 13 sectors per cluster, 14 reserved sectors, 16 FAT
  // count, 17 root entries, 19 16-bit total, 22 sectors per FAT, 54 type label and 510 the 0x55AA
  // mark. The 2880 sectors make a 1.44 MB floppy.
  std::vector<uint8_t> b(512, 0);
  bytes::PutLe16(&b[11], 512);
  b[13] = 1;
  bytes::PutLe16(&b[14], 1);
  b[16] = 2;
  bytes::PutLe16(&b[17], 224);
  bytes::PutLe16(&b[19], 2880);
  bytes::PutLe16(&b[22], 9);
  std::memcpy(&b[54], "FAT12   ", 8);
  b[510] = 0x55, b[511] = 0xAA;
  return b;
}

// FAT32 layout: the 16-bit root entry count and FAT length stay 0. The total goes in the 32-bit
// field at 32, the FAT length at 36, the root cluster at 44 and the label at 82.
std::vector<uint8_t> Fat32Boot() {
  std::vector<uint8_t> b(512, 0);
  bytes::PutLe16(&b[11], 512);
  b[13] = 8;
  bytes::PutLe16(&b[14], 32);
  b[16] = 2;
  bytes::PutLe32(&b[32], 1000000);
  bytes::PutLe32(&b[36], 1000);
  bytes::PutLe32(&b[44], 2);
  std::memcpy(&b[82], "FAT32   ", 8);
  b[510] = 0x55, b[511] = 0xAA;
  return b;
}

// Each case makes one change to the floppy sector and gives the type Recognise must return. Only
// two FATs pass, and sector sizes of 512 and 4096 pass while 0, 768 and 8192 fail. A root entry
// count of 2048 passes, but 232 and 2064 fail.
TEST(FatBootSector, RecognitionFollowsTheLabelAndFieldRules) {
  struct Case {
    const char* what;
    void (*change)(std::vector<uint8_t>&);
    int want;
  };
  const Case cases[] = {
      {"floppy", [](std::vector<uint8_t>&) {}, FS_FAT12},
      {"lower-case FAT16 label", [](std::vector<uint8_t>& b) { std::memcpy(&b[54], "fat16   ", 8); }, FS_FAT16},
      {"one FAT", [](std::vector<uint8_t>& b) { b[16] = 1; }, FS_UNKNOWN},
      {"three FATs", [](std::vector<uint8_t>& b) { b[16] = 3; }, FS_UNKNOWN},
      {"232 root entries", [](std::vector<uint8_t>& b) { bytes::PutLe16(&b[17], 232); }, FS_UNKNOWN},
      {"2048 root entries", [](std::vector<uint8_t>& b) { bytes::PutLe16(&b[17], 2048); }, FS_FAT12},
      {"2064 root entries", [](std::vector<uint8_t>& b) { bytes::PutLe16(&b[17], 2064); }, FS_UNKNOWN},
      {"3 sectors per cluster", [](std::vector<uint8_t>& b) { b[13] = 3; }, FS_UNKNOWN},
      {"FAT12 with 201 sectors per FAT", [](std::vector<uint8_t>& b) { bytes::PutLe16(&b[22], 201); },
       FS_UNKNOWN},
      {"no boot mark", [](std::vector<uint8_t>& b) { b[510] = 0; }, FS_UNKNOWN},
      {"4096-byte sectors", [](std::vector<uint8_t>& b) { bytes::PutLe16(&b[11], 4096); }, FS_FAT12},
      {"no sector size", [](std::vector<uint8_t>& b) { bytes::PutLe16(&b[11], 0); }, FS_UNKNOWN},
      {"768-byte sectors", [](std::vector<uint8_t>& b) { bytes::PutLe16(&b[11], 768); }, FS_UNKNOWN},
      {"8192-byte sectors", [](std::vector<uint8_t>& b) { bytes::PutLe16(&b[11], 8192); }, FS_UNKNOWN},
  };
  for (const Case& c : cases) {
    // A fresh copy for every case keeps one case's change from leaking into the next.
    std::vector<uint8_t> b = Fat12Boot();
    c.change(b);
    EXPECT_EQ(CFATBootSector::Recognise(b), c.want) << c.what;
  }
  std::vector<uint8_t> b32 = Fat32Boot();
  EXPECT_EQ(CFATBootSector::Recognise(b32), FS_FAT32);
  // Without its label, a FAT32 layout (no 16-bit FAT length or root
  // entries, the extended signature) is still FAT32.
  std::memset(&b32[82], ' ', 8);
  // With the label blanked and byte 66 still 0, the layout alone is not enough.
  EXPECT_EQ(CFATBootSector::Recognise(b32), FS_UNKNOWN);
  // 0x29 at offset 66 is the FAT32 extended boot signature; together with the FAT32 layout it
  // stands in for the label.
  b32[66] = 0x29;
  EXPECT_EQ(CFATBootSector::Recognise(b32), FS_FAT32);
  // A nonzero 16-bit root entry count contradicts the FAT32 layout and undoes the recognition.
  bytes::PutLe16(&b32[17], 512);
  EXPECT_EQ(CFATBootSector::Recognise(b32), FS_UNKNOWN);
  b32 = Fat32Boot();
  // Zero sectors per cluster is refused even with a proper label.
  b32[13] = 0;
  EXPECT_EQ(CFATBootSector::Recognise(b32), FS_UNKNOWN);
}

TEST(FatBootSector, GeometryAndSizeFields) {
  std::vector<uint8_t> b = Fat12Boot();
  std::memcpy(&b[54], "FAT16   ", 8);
  bytes::PutLe16(&b[19], 0);
  bytes::PutLe32(&b[32], 123456);
  CFATBootSector fat16(b);
  EXPECT_EQ(fat16.GetTotalSectors(), 123456u);  // the 32-bit count when the 16-bit one is 0
  // Start sector 100, plus 1 reserved, plus 2 FATs × 9 sectors, puts the root folder at 119.
  EXPECT_EQ(fat16.RootDirSector(100), 100u + 1 + 2 * 9);
  // 224 entries × 32 bytes = 7168 bytes, which is 14 sectors, so data starts at 133.
  EXPECT_EQ(fat16.DataStartSector(100), 100u + 1 + 18 + 14);
  const std::vector<uint8_t> b32 = Fat32Boot();
  CFATBootSector fat32(b32);
  // FAT32 has no fixed root region: data starts at 32 reserved + 2 × 1000 FAT sectors = 2032.
  EXPECT_EQ(fat32.DataStartSector(0), 32u + 2000);
  EXPECT_EQ(fat32.GetRootCluster(), 2u);
  // 4096-byte sectors: every figure in 512-byte device sectors, the root
  // folder in whole logical sectors (224 entries take two).
  std::vector<uint8_t> b4k = Fat12Boot();
  bytes::PutLe16(&b4k[11], 4096);
  bytes::PutLe16(&b4k[19], 1024);
  bytes::PutLe16(&b4k[22], 1);
  CFATBootSector fat12(b4k);
  // Worked in device sectors at scale 8: 1 reserved logical sector is 8, each FAT is 8, so the
  // root folder starts at 24. 224 × 32 = 7168 bytes rounds up to 2 logical sectors, 16 device
  // sectors, so data starts at 40.
  EXPECT_EQ(fat12.SectorScale(), 8u);
  EXPECT_EQ(fat12.GetSectorsPerCluster(), 8u);
  EXPECT_EQ(fat12.GetTotalSectors(), 8192u);
  EXPECT_EQ(fat12.GetSectorsPerFat(), 8u);
  EXPECT_EQ(fat12.RootDirSector(0), 8u + 2 * 8);
  EXPECT_EQ(fat12.RootDirSectors(), 16u);
  EXPECT_EQ(fat12.DataStartSector(0), 8u + 16 + 16);
  std::vector<uint8_t> junk(512, 0);
  // An all-zero sector still constructs, with its geometry reading as 0.
  CFATBootSector none(junk);
  EXPECT_EQ(none.GetSectorsPerCluster(), 0u);
  EXPECT_EQ(none.GetTotalSectors(), 0u);
}

TEST(FatBootSector, FatSignatures) {
  // Fills the start of a zero sector with the given bytes and asks whether they look like the
  // first entries of a FAT: a media byte followed by end-of-chain fill.
  auto sig = [](std::initializer_list<uint8_t> first) {
    std::vector<uint8_t> s(512, 0);
    std::copy(first.begin(), first.end(), s.begin());
    return HasFatSignature(s);
  };
  EXPECT_TRUE(sig({0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F}));  // FAT32
  EXPECT_TRUE(sig({0xF8, 0xFF, 0xFF, 0xFF}));                          // FAT16
  EXPECT_TRUE(sig({0xF0, 0xFF, 0xFF}));                                // FAT12 floppy
  EXPECT_FALSE(sig({0xF8, 0xFF, 0x7F, 0xFF}));
  EXPECT_FALSE(sig({0x00, 0xFF, 0xFF}));
}

// Builds a 16-sector FAT16 at sector 0 of a 20-sector device. Entry 0 carries the 0xF8 media mark,
// entry 1 is given, and each pair sets cluster c's entry at byte 2c. A null result means the table
// was judged unsound.
std::unique_ptr<fat::CFATTable> Fat16With(const std::vector<std::pair<uint32_t, uint16_t>>& entries,
                                          uint16_t entry1 = 0xFFFF) {
  CMemoryDev dev(20);
  bytes::PutLe16(dev.Data().data(), 0xFFF8);
  bytes::PutLe16(dev.Data().data() + 2, entry1);
  for (auto [c, v] : entries) bytes::PutLe16(dev.Data().data() + c * 2, v);
  return fat::MakeFatTable(&dev, FS_FAT16, 0, 16);
}

// 16 sectors hold 4096 entries, so a link to 0xF000 leaves the table, and a link to 1 is below the
// first data cluster. The 0xFFF7 bad-cluster value is not a link and is accepted.
TEST(FatTable, Fat16ValidityCatchesSharedClustersSelfLinksLoopsAndDirtyMark) {
  EXPECT_NE(Fat16With({{2, 3}, {3, 4}, {4, 0xFFFF}, {10, 0xFFF8}}), nullptr);
  EXPECT_EQ(Fat16With({{2, 3}, {3, 0xFFFF}}, 0x7FFF), nullptr) << "volume marked dirty";
  EXPECT_EQ(Fat16With({{5, 100}, {6, 100}, {100, 0xFFFF}}), nullptr) << "two clusters lead to 100";
  EXPECT_EQ(Fat16With({{7, 7}}), nullptr) << "points to itself";
  EXPECT_EQ(Fat16With({{5, 6}, {6, 7}, {7, 5}}), nullptr) << "loop";
  EXPECT_EQ(Fat16With({{9, 1}}), nullptr);
  EXPECT_EQ(Fat16With({{9, 0xF000}}), nullptr) << "beyond the table";
  EXPECT_NE(Fat16With({{9, 0xFFF7}}), nullptr) << "bad-cluster mark";
}

TEST(FatTable, ChainsInReverseOrderAreCheckedInLinearTime) {
  // 65536 entries in one chain that runs downwards, half the table long:
  // every start below joins the walked chain at once.
  CMemoryDev dev(256);
  // 256 sectors give 65536 FAT16 entries.
  uint8_t* d = dev.Data().data();
  bytes::PutLe16(d, 0xFFF8);
  bytes::PutLe16(d + 2, 0xFFFF);
  // Entry c points to c − 1, so starting from 29999 the chain runs down to 2.
  for (uint32_t c = 3; c < 30000; ++c) bytes::PutLe16(d + c * 2, static_cast<uint16_t>(c - 1));
  // Bytes 4–5 are entry 2, the last cluster of the downward chain, and get the end mark.
  bytes::PutLe16(d + 4, 0xFFFF);
  EXPECT_NE(fat::MakeFatTable(&dev, FS_FAT16, 0, 256), nullptr);
  // The same chain closed into a loop is no sound FAT.
  bytes::PutLe16(d + 4, 29999);
  EXPECT_EQ(fat::MakeFatTable(&dev, FS_FAT16, 0, 256), nullptr);
}

TEST(FatTable, PairFallsBackToTheSecondCopy) {
  // Two 16-sector copies: the first at sector 0, the second at sector 16.
  CMemoryDev dev(40);
  uint8_t* d = dev.Data().data();
  for (int copy = 0; copy < 2; ++copy) {
    uint8_t* f = d + copy * 16 * 512;
    bytes::PutLe16(f, 0xFFF8);
    // The first copy carries the dirty mark in entry 1 and a link to 0x1234 in entry 5 (byte 10).
    // The second copy is clean and links 5 to 6.
    bytes::PutLe16(f + 2, copy == 0 ? 0x7FFF : 0xFFFF);
    bytes::PutLe16(f + 10, copy == 0 ? 0x1234 : 6);
  }
  auto pair = fat::MakeFatTablePair(&dev, 0, FS_FAT16, 16, true, true);
  EXPECT_FALSE(pair->HasFirst());
  EXPECT_TRUE(pair->HasSecond());
  EXPECT_EQ(pair->GetEntry(5), 6u);
  // With the last flag false the second copy is not taken either, so no table is left and lookups
  // give 0.
  auto none = fat::MakeFatTablePair(&dev, 0, FS_FAT16, 16, true, false);
  EXPECT_EQ(none->GetEntry(5), 0u);
}

TEST(FatTable, Fat12DecodingAndSizeLimits) {
  CMemoryDev dev(300);
  uint8_t* d = dev.Data().data();
  // Entries 0 and 1 are 0xFF0 and 0xFFF, packed in the first three bytes.
  d[0] = 0xF0, d[1] = 0xFF, d[2] = 0xFF;
  // Entries 2 = 0x003, 3 = 0xFFF, 4 = 0xFF8, 5 = 0xFF7, packed in 12 bits.
  d[3] = 0x03, d[4] = 0xF0, d[5] = 0xFF, d[6] = 0xF8, d[7] = 0x7F, d[8] = 0xFF;
  auto t = fat::MakeFatTable(&dev, FS_FAT12, 0, 9);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetEntry(2), 3u);
  // End marks come back widened: 0xFFF becomes 0xFFFFFFFF and 0xFF8 becomes 0x0FFFFFF8. The 0xFF7
  // bad mark stays as it is, and an index past the table gives 0.
  EXPECT_EQ(t->GetEntry(3), 0xFFFFFFFFu);
  EXPECT_EQ(t->GetEntry(4), 0x0FFFFFF8u);
  EXPECT_EQ(t->GetEntry(5), 0xFF7u);
  EXPECT_EQ(t->GetEntry(1000000), 0u);
  // 16 sectors: 4084 entries rounded up to a logical sector of 4096 bytes.
  EXPECT_NE(fat::MakeFatTable(&dev, FS_FAT12, 0, 16), nullptr);
  // 16 sectors are 8192 bytes, the most a FAT12 copy may take: 4084 entries × 1.5 bytes = 6126,
  // rounded up to a 4096-byte logical sector and doubled. One more sector is refused.
  EXPECT_EQ(fat::MakeFatTable(&dev, FS_FAT12, 0, 17), nullptr);
  // FAT32 copies of no or 128001 sectors are never loaded.
  fat::CFAT32Table small(&dev, 0, 0), large(&dev, 0, 128001);
  small.Load();
  large.Load();
  EXPECT_FALSE(small.HasBuffer());
  EXPECT_FALSE(large.HasBuffer());
  // Without a loaded buffer GetEntry returns 0.
  EXPECT_EQ(small.GetEntry(2), 0u);
}

// Runs of a file on a FAT16 table given as (cluster, entry) pairs.
std::vector<DataRun> Runs(const std::vector<std::pair<uint32_t, uint16_t>>& entries, uint32_t first, uint64_t size,
                          bool deleted, uint64_t total_sectors = 10000, std::vector<bool>* used = nullptr) {
  // One sector per cluster and data at sector 0 place cluster c at sector c − 2. A single {-99, 0}
  // run reports that BuildClusterRuns returned no list.
  CMemoryDev dev(20);
  bytes::PutLe16(dev.Data().data(), 0xFFF8);
  bytes::PutLe16(dev.Data().data() + 2, 0xFFFF);
  for (auto [c, v] : entries) bytes::PutLe16(dev.Data().data() + c * 2, v);
  fat::CTwoFATTable table(fat::MakeFatTable(&dev, FS_FAT16, 0, 16), nullptr);
  fat::ClusterRunContext ctx;
  ctx.sectorsPerCluster = 1;
  ctx.totalSectors = total_sectors;
  ctx.table = &table;
  ctx.usedClusters = used;
  auto list = fat::BuildClusterRuns(ctx, first, size, deleted);
  if (!list) return {{-99, 0}};
  return {list->Runs().begin(), list->Runs().end()};
}

// Cluster 10 is sector 8. In the deleted case, cluster 10 is taken, 11 is skipped because it
// carries an end mark, and 12–13 are taken, giving {8,1},{10,2}. In the looping case, with 20
// sectors, clusters reaching past sector 20 drop the list, and the loop 10 → 11 → 10 stops the
// walk while the size still sets the last run.
TEST(FatClusterRuns, LiveAndDeletedFiles) {
  using R = std::vector<DataRun>;
  // Chain ends after 3 clusters, size needs 5: the last run grows to 5.
  EXPECT_EQ(Runs({{10, 11}, {11, 12}, {12, 0xFFFF}}, 10, 5 * 512, false), (R{{8, 5}}));
  // 8-cluster chain with a jump, 5 clusters needed: cut at the jump or end.
  EXPECT_EQ(
      Runs({{10, 11}, {11, 12}, {12, 40}, {40, 41}, {41, 42}, {42, 43}, {43, 44}, {44, 0xFFFF}}, 10, 5 * 512, false),
      (R{{8, 3}, {38, 2}}));
  // The five clusters needed are 10–14, which are contiguous, so the jump to 20 is never reached.
  EXPECT_EQ(Runs({{10, 11}, {11, 12}, {12, 13}, {13, 14}, {14, 20}, {20, 0xFFFF}}, 10, 5 * 512, false), (R{{8, 5}}));
  // Size 0: cluster 0 has no runs, cluster 5 one empty run.
  EXPECT_EQ(Runs({}, 0, 0, false), (R{{-99, 0}}));
  // A zero-size file on cluster 5 still yields one empty run at sector 3.
  EXPECT_EQ(Runs({{5, 0xFFFF}}, 5, 0, false), (R{{3, 0}}));
  // A deleted file passes over another file's end mark.
  EXPECT_EQ(Runs({{11, 0xFFFF}}, 10, 3 * 512, true), (R{{8, 1}, {10, 2}}));
  // Runs past the partition's end discard the list.
  EXPECT_EQ(Runs({}, 10, 20 * 512, false, 20), (R{{-99, 0}}));
  // A looping chain ends; the size still decides the last run.
  EXPECT_EQ(Runs({{10, 11}, {11, 10}}, 10, 6 * 512, false, 100).back().start, 8);
}

TEST(FatClusterRuns, LiveFilesMarkTheirClustersDeletedOnesDoNot) {
  // After a live file on 10–11 and a deleted file on 30–31, only the slots for 10 and 11 (8 and 9)
  // are set; 28 and 29 stay clear.
  std::vector<bool> used(64, false);
  Runs({{10, 11}, {11, 0xFFFF}}, 10, 2 * 512, false, 10000, &used);
  Runs({}, 30, 2 * 512, true, 10000, &used);
  EXPECT_TRUE(used[8] && used[9]);
  EXPECT_FALSE(used[10] || used[28] || used[29]);
}

TEST(DosTime, ConversionRejectsImpossibleMoments) {
  // 2021-03-04 05:06:08
  const uint16_t date = ((2021 - 1980) << 9) | (3 << 5) | 4, time = (5 << 11) | (6 << 5) | 4;
  EXPECT_EQ(IsoTime(dostime::DosDateTimeToFileTime(date, time)), "2021-03-04T05:06:08");
  EXPECT_EQ(dostime::DosDateTimeToFileTime(((2021 - 1980) << 9) | (2 << 5) | 30, 0), 0u) << "30 February";
  // A seconds field of 30 would be second 60.
  EXPECT_EQ(dostime::DosDateTimeToFileTime(date, 30), 0u) << "second 60";
  // Date 0 has month 0 and day 0, so it has no moment and converts to 0.
  EXPECT_EQ(dostime::DosDateTimeToFileTime(0, 0), 0u);
}

std::vector<uint8_t> Entry(const char short11[11], uint8_t attr, uint32_t cluster, uint32_t size,
                           std::u16string_view long_name = u"", bool deleted = false, uint16_t wdate = 0x5A21) {
  // Room for the short entry plus up to 20 long-name slots; WriteEntry returns the bytes written
  // and the buffer is cut to that.
  std::vector<uint8_t> b(32 * 21, 0);
  b.resize(SynthFat16::WriteEntry(b.data(), long_name, short11, attr, cluster, size, deleted, wdate));
  return b;
}

TEST(FatDirEntry, Validity) {
  auto valid = [](const std::vector<uint8_t>& e, bool strict) { return CFATDirEntry(e).IsEntryValid(strict); };
  // A strict check rejects a file that owns a cluster but has size 0; the lenient check accepts
  // it.
  EXPECT_FALSE(valid(Entry("EMPTY   TXT", 0x20, 7, 0), true)) << "a cluster but no data";
  EXPECT_TRUE(valid(Entry("EMPTY   TXT", 0x20, 7, 0), false));
  EXPECT_FALSE(valid(Entry("DIR        ", 0x10, 0x10005, 10), true)) << "folder with size and high cluster";
  EXPECT_FALSE(valid(Entry("MONTH13 TXT", 0x20, 7, 10, u"", false, (13 << 5) | 1), false));
  std::vector<uint8_t> zero_dates = Entry("NODATES TXT", 0x20, 7, 10, u"", false, 0);
  // Bytes 14–19 hold the creation time, creation date and access date; all zero still passes
  // strictly.
  std::memset(&zero_dates[14], 0, 6);
  EXPECT_TRUE(valid(zero_dates, true));
  EXPECT_FALSE(valid(Entry("BAD?NAMETXT", 0x20, 7, 10), false));
  EXPECT_FALSE(valid(Entry(" LEADINGTXT", 0x20, 7, 10), false));
  // Attribute 0x60 sets bits above the archive bit and is rejected.
  EXPECT_FALSE(valid(Entry("RESERVEDTXT", 0x60, 7, 10), false));
  EXPECT_TRUE(valid(Entry("lower   txt", 0x20, 7, 10, u"", true), true)) << "deleted, lower case";
  std::vector<uint8_t> hour24 = Entry("HOUR24  TXT", 0x20, 7, 10);
  // Offset 22 is the write time; hour 24 fails unless checkEntryTimes is off.
  bytes::PutLe16(&hour24[22], 24 << 11);
  EXPECT_FALSE(valid(hour24, false));
  ScanOptions noTimes;
  noTimes.checkEntryTimes = false;
  EXPECT_TRUE(CFATDirEntry(hour24).IsEntryValid(false, noTimes));
}

TEST(FatDirEntry, NamesOfDeletedEntries) {
  auto name = [](const std::vector<uint8_t>& run) { return text::ToUtf8(MakeEntryProperties(run)->Name()); };
  EXPECT_EQ(name(Entry("REPORT  DOC", 0x20, 7, 10, u"Quarterly report.doc", true)), "Quarterly report.doc");
  // A deleted entry with no usable long name shows its short name with the lost first byte as "#".
  // A long name holding "?" is not used.
  EXPECT_EQ(name(Entry("REPORT  DOC", 0x20, 7, 10, u"", true)), "#EPORT.DOC");
  EXPECT_EQ(name(Entry("REPORT  DOC", 0x20, 7, 10, u"garbage?name", true)), "#EPORT.DOC");
  // A live entry whose long name is unusable falls back to its intact short name.
  EXPECT_EQ(name(Entry("REPORT  DOC", 0x20, 7, 10, u"bad|name")), "REPORT.DOC");
  EXPECT_EQ(name(Entry("NOEXT      ", 0x20, 7, 10)), "NOEXT");
  // High bytes of the short name decode as code page 437, as the expected text shows.
  EXPECT_EQ(name(Entry("\x80XPORT  \x9A\x84 ", 0x20, 7, 10)), "ÇXPORT.Üä");
  auto p = MakeEntryProperties(Entry("REPORT  DOC", 0x20, 7, 10, u"", true));
  EXPECT_EQ(p->GetState(), FAT_STATE_DELETED);
  EXPECT_EQ(p->GetSize(), 10u);
  std::vector<uint8_t> only_long_names = Entry("X       TXT", 0x20, 7, 10, u"abc");
  // Dropping the last 32 bytes removes the short entry and leaves only long-name slots, which
  // yield no properties.
  only_long_names.resize(only_long_names.size() - 32);
  EXPECT_EQ(MakeEntryProperties(only_long_names), nullptr) << "no short entry";
}

TEST(FatDirEntry, CompareEntriesPrefersRealLiveAndNewerRecords) {
  auto rec = [](uint8_t state, uint16_t wdate) {
    auto p = std::make_unique<CFATFileProperties>();
    p->SetState(state);
    p->SetModificationTime(wdate, 0);
    return p;
  };
  const uint16_t older = (40 << 9) | (1 << 5) | 1, newer = (41 << 9) | (1 << 5) | 1;
  // Per the messages, a negative result lets the second record replace the first, a positive one
  // keeps the first, and 0 is a tie. Dates decide only between two deleted records.
  EXPECT_LT(CompareEntries(*rec(41, 0), *rec(1, older)), 0) << "a real entry replaces a made-up folder";
  EXPECT_EQ(CompareEntries(*rec(41, 0), *rec(9, 0)), 0);
  EXPECT_GT(CompareEntries(*rec(0, older), *rec(1, newer)), 0) << "a live entry is never replaced";
  EXPECT_EQ(CompareEntries(*rec(0, older), *rec(0, newer)), 0);
  EXPECT_LT(CompareEntries(*rec(1, older), *rec(0, older)), 0) << "live replaces deleted";
  EXPECT_LT(CompareEntries(*rec(1, older), *rec(1, newer)), 0) << "the newer deleted one wins";
  EXPECT_GT(CompareEntries(*rec(1, newer), *rec(1, older)), 0);
}

TEST(FatDirEntry, ClassifyDirSector) {
  auto sector = [](std::initializer_list<std::vector<uint8_t>> entries) {
    std::vector<uint8_t> s(512, 0);
    // Entries are copied back to back and the rest of the sector stays zero, which ends the
    // listing.
    size_t off = 0;
    for (const auto& e : entries) {
      std::memcpy(&s[off], e.data(), e.size());
      off += e.size();
    }
    return s;
  };
  DirSectorInfo info;
  auto dot = Entry(".          ", 0x10, 9, 0), dotdot = Entry("..         ", 0x10, 0, 0);
  // 32 bytes of 0x01 form no valid entry.
  auto garbage = std::vector<uint8_t>(32, 0x01);
  auto a = Entry("A       TXT", 0x20, 20, 10), b = Entry("B       TXT", 0x20, 21, 10);
  auto same = Entry("C       TXT", 0x20, 20, 10);
  auto s = sector({dot, dotdot, a, b, a, garbage});
  EXPECT_TRUE(ClassifyDirSector(s, &info));
  // Dot entries at the front decide the kind even with an invalid entry later, and they supply the
  // folder's own cluster and its parent's.
  EXPECT_EQ(info.kind, DirSectorKind::kFolderStart) << "dot entries win over garbage later on";
  EXPECT_EQ(info.dotCluster, 9u);
  EXPECT_EQ(info.dotDotCluster, 0u);
  EXPECT_FALSE(ClassifyDirSector(sector({a}), &info)) << "one entry is not enough";
  EXPECT_TRUE(ClassifyDirSector(sector({a, b}), &info));
  EXPECT_EQ(info.kind, DirSectorKind::kDirectory);
  EXPECT_EQ(info.entries, 2u);
  // Two live files starting on the same cluster make the sector unlikely to be a folder.
  EXPECT_FALSE(ClassifyDirSector(sector({a, same}), &info)) << "two live entries with one cluster";
  EXPECT_FALSE(ClassifyDirSector(sector({a, b, garbage}), &info));
  EXPECT_EQ(info.kind, DirSectorKind::kNone);
  auto lfn = Entry("LONGNAMETXT", 0x20, 30, 10, u"A long name.txt");
  EXPECT_TRUE(ClassifyDirSector(sector({lfn, a}), &info));
  // A long name and its short entry count as one entry.
  EXPECT_EQ(info.entries, 2u);
}

}  // namespace
