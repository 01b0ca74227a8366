// Boot sector, FILE records and fixups, attributes, INDX buffers, run lists,
// file properties and the tree rules, on hand-made structures.
#include <gtest/gtest.h>

#include <cstring>

#include "common/bytes.h"
#include "common/text.h"
#include "ntfs/ntfs_attribute.h"
#include "ntfs/ntfs_boot_sector.h"
#include "ntfs/ntfs_file_record.h"
#include "ntfs/ntfs_index_buffer.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/ntfs_mapping_pairs.h"
#include "ntfs/ntfs_metafiles.h"
#include "ntfs/ntfs_properties.h"
#include "ntfs/ntfs_reference.h"
#include "ntfs/ntfs_runs.h"
#include "ntfs/ntfs_test_util.h"
#include "ntfs/ntfs_tree.h"
#include "ntfs/ntfs_update_sequence.h"
#include "ntfs/record_builder.h"
#include "storage/memory_dev.h"

using namespace ntfs;
using ntfstest::RecordBuilder;

namespace {

// Builds a 512-byte sector that IsNTFSBootSector accepts. Each BootSectorRules case changes one
// field of it. The fields are: 512 bytes per sector at 0x0B, 8 sectors per cluster at 0x0D, 32767
// total sectors at 0x28, the MFT at cluster 4 (0x30), its mirror at cluster 2047 (0x38), the
// serial at 0x48, and 0xF6 at 0x40. Read as signed, 0xF6 is -10, so the record size is 2^10 = 1024
// bytes.
std::vector<uint8_t> GoodBoot() {
  std::vector<uint8_t> b(512, 0);
  std::memcpy(&b[3], "NTFS    ", 8);
  bytes::PutLe16(&b[0x0B], 512);
  b[0x0D] = 8;
  // The media byte is set here, but the "media byte ignored" case shows that its value does not
  // decide acceptance.
  b[0x15] = 0xF8;
  bytes::PutLe64(&b[0x28], 32767);
  bytes::PutLe64(&b[0x30], 4);
  bytes::PutLe64(&b[0x38], 2047);
  b[0x40] = 0xF6;
  bytes::PutLe64(&b[0x48], 0x1122334455667788ULL);
  // These are the two signature bytes at the end of the sector; the "signature" case changes the
  // last one to 0xAB and is refused.
  b[0x1FE] = 0x55;
  b[0x1FF] = 0xAA;
  return b;
}

// One patch to GoodBoot: the bytes in value are copied at offset, and accepted is the expected
// verdict. An empty value leaves the sector as made.
struct BootCase {
  const char* what;
  size_t offset;
  std::vector<uint8_t> value;
  bool accepted;
};
// Test names and ctest listings show the case by its name.
void PrintTo(const BootCase& c, std::ostream* os) { *os << c.what; }

class BootSectorRules : public ::testing::TestWithParam<BootCase> {};

// Each case starts from a fresh GoodBoot, so a patch never carries over into the next case.
TEST_P(BootSectorRules, Apply) {
  auto b = GoodBoot();
  const auto& c = GetParam();
  // The copy is unchecked, so offset plus the value's size must stay within the 512 bytes; the
  // patches in the table keep this.
  std::copy(c.value.begin(), c.value.end(), b.begin() + static_cast<long>(c.offset));
  EXPECT_EQ(IsNTFSBootSector(b), c.accepted);
}

// Sectors per cluster may be a plain power of two up to 128, or the negative form 256 - n meaning
// 2^n. 0xF8 gives 2^8 = 256 and 0xF4 gives 2^12 = 4096, both taken, while 0xF3 gives 2^13 = 8192
// and is refused. 128 written as 0xF9 is refused too, and so are 0x81, 3 and 0. The FAT-era fields
// must stay zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, BootSectorRules,
    ::testing::Values(BootCase{"as made", 0, {}, true}, BootCase{"lower-case OEM", 3, {'n', 't', 'f', 's'}, true},
                      BootCase{"media byte ignored", 0x15, {0x00}, true},
                      BootCase{"4096 bytes per sector", 0x0B, {0x00, 0x10}, false},
                      BootCase{"reserved sectors", 0x0E, {0x01}, false},
                      BootCase{"3 sectors per cluster", 0x0D, {3}, false},
                      BootCase{"128 sectors per cluster", 0x0D, {128}, true},
                      BootCase{"256 sectors per cluster as 0xF8", 0x0D, {0xF8}, true},
                      BootCase{"4096 sectors per cluster as 0xF4", 0x0D, {0xF4}, true},
                      BootCase{"8192 sectors per cluster as 0xF3", 0x0D, {0xF3}, false},
                      BootCase{"128 sectors per cluster as 0xF9", 0x0D, {0xF9}, false},
                      BootCase{"0x81 sectors per cluster", 0x0D, {0x81}, false},
                      BootCase{"0 sectors per cluster", 0x0D, {0}, false}, BootCase{"FAT count", 0x10, {1}, false},
                      BootCase{"root entries", 0x12, {1}, false}, BootCase{"16-bit sector count", 0x13, {1}, false},
                      BootCase{"sectors per FAT", 0x17, {1}, false}, BootCase{"32-bit sector count", 0x22, {1}, false},
                      BootCase{"signature", 0x1FF, {0xAB}, false}, BootCase{"OEM", 3, {'N', 'T', 'F', 'Z'}, false}));

// A 100-byte span and an empty one are refused by IsNTFSBootSector, yet the constructor still
// takes short input (next test).
TEST(BootSector, AccessorsAndRecordSize) {
  auto b = GoodBoot();
  EXPECT_FALSE(IsNTFSBootSector(std::span<const uint8_t>(b.data(), 100)));
  EXPECT_FALSE(IsNTFSBootSector({}));
  CNTFSBootSector bs(b);
  EXPECT_EQ(bs.SectorsPerCluster(), 8);
  EXPECT_EQ(bs.MftCluster(), 4u);
  EXPECT_EQ(bs.MirrorCluster(), 2047u);
  EXPECT_EQ(bs.SerialNumber(), 0x1122334455667788ULL);
  EXPECT_EQ(bs.OemId(), "NTFS    ");
  EXPECT_EQ(bs.RecordSize(), 1024u);  // 2^10
  // A positive value counts clusters rather than a power: 2 clusters of 8 sectors of 512 bytes
  // give 8192 bytes.
  b[0x40] = 2;
  EXPECT_EQ(CNTFSBootSector(b).RecordSize(), 2u * 512 * 8);
  // A zero byte is expected to yield 1024, the same size that 0xF6 gives.
  b[0x40] = 0;
  EXPECT_EQ(CNTFSBootSector(b).RecordSize(), 1024u);
  b[0x40] = 0x80;  // 2^128: no such record
  // A size that cannot exist is reported as 0.
  EXPECT_EQ(CNTFSBootSector(b).RecordSize(), 0u);
  // Clusters above 64 KiB in the negative form; a record size given in
  // clusters follows it.
  b[0x0D] = 0xF4;
  // With 4096 sectors per cluster, one cluster per record gives 4096 × 512 bytes, i.e. 2 MiB.
  b[0x40] = 1;
  EXPECT_EQ(CNTFSBootSector(b).SectorsPerCluster(), 4096u);
  EXPECT_EQ(CNTFSBootSector(b).RecordSize(), 4096u * 512);
  // 0xF7 is 256 - 9, so 2^9 = 512 sectors.
  b[0x0D] = 0xF7;
  EXPECT_EQ(CNTFSBootSector(b).SectorsPerCluster(), 512u);
  // 3 is not a power of two, so the accessor gives 0, in line with the refusal of the "3 sectors
  // per cluster" case.
  b[0x0D] = 0x03;
  EXPECT_EQ(CNTFSBootSector(b).SectorsPerCluster(), 0u);
}

TEST(BootSector, ShortAndEmptyCopiesReadAsZeros) {
  // A scan window can end anywhere, down to nothing at all (an empty span
  // may carry a null pointer: the sanitizer build catches a copy from it).
  auto b = GoodBoot();
  // 0x38 bytes hold the MFT cluster field (0x30..0x37) completely, but none of the mirror field at
  // 0x38.
  const CNTFSBootSector shortCopy(std::span<const uint8_t>(b.data(), 0x38));
  EXPECT_EQ(shortCopy.MftCluster(), 4u);
  EXPECT_EQ(shortCopy.MirrorCluster(), 0u);  // from 0x38 on, nothing was copied
  // Built from an empty span, every accessor is expected to read zero.
  const CNTFSBootSector empty{std::span<const uint8_t>{}};
  EXPECT_EQ(empty.TotalSectors(), 0u);
  EXPECT_EQ(empty.BytesPerSector(), 0u);
}

// ---------------------------------------------------------------------------

std::vector<uint8_t> SimpleFile(uint32_t number = 40) {
  // A 1024-byte record with standard information, a Win32 name in folder 5 and a 10-byte resident
  // $DATA. The number defaults to 40.
  return RecordBuilder(number)
      .StdInfo(100, 200, 300, 0x20)
      .FileName(u"file.txt", 5, 1, 50, 10)
      .Resident(AT_DATA, std::vector<uint8_t>(10, 'x'))
      .Build();
}

// With the standard update sequence offset the header stores the record's own number. A record
// written with offset 0x2A has no room for it, so RecordOwnNumber gives -1.
TEST(FileRecord, UpdateSequenceOffsetAndOwnNumber) {
  auto r = SimpleFile(77);
  EXPECT_TRUE(ValidateFileRecord(r));
  EXPECT_EQ(RecordOwnNumber(r), 77);

  // Offset 0x2A (older writers): valid, number unknown. 41 is refused.
  auto old = RecordBuilder(77).UsaOffset(0x2A).FileName(u"a", 5, 1).Build();
  EXPECT_TRUE(ValidateFileRecord(old));
  EXPECT_EQ(RecordOwnNumber(old), -1);
  // An odd offset (41) and an offset of 257 are both refused by the header check.
  bytes::PutLe16(&old[4], 41);
  EXPECT_FALSE(IsFileRecordHeader(old));
  bytes::PutLe16(&old[4], 257);
  EXPECT_FALSE(IsFileRecordHeader(old));

  auto many = SimpleFile();
  // A 1024-byte record carries 3 entries here (the sequence number plus one per 512-byte sector);
  // a count of 17 would cover 16 sectors.
  bytes::PutLe16(&many[6], 17);
  EXPECT_FALSE(IsFileRecordHeader(many));
  // More protected sectors than the buffer holds.
  EXPECT_FALSE(IsFileRecordHeader(std::span<const uint8_t>(r.data(), 512)));
}

// Validation must work without changing the caller's bytes, whether the fixups match or not.
TEST(FileRecord, ValidationLeavesTheBytesAsTheyWere) {
  auto r = SimpleFile();
  const auto before = r;
  EXPECT_TRUE(ValidateFileRecord(r));
  EXPECT_EQ(r, before);
  // Fixups that do not match: still valid, still unchanged.
  r[1022] ^= 0xFF;
  const auto broken = r;
  EXPECT_FALSE(CheckFixups(r));
  EXPECT_TRUE(ValidateFileRecord(r));
  EXPECT_EQ(r, broken);
  {
    // With mismatching fixups the record object still reports valid, applies nothing and leaves
    // the buffer as it was.
    CNTFSFileRecord rec(r, false);
    EXPECT_TRUE(rec.IsValid());
    EXPECT_FALSE(rec.FixupsApplied());
  }
  EXPECT_EQ(r, broken);
  // Applied in place while the record object lives, undone after.
  auto good = SimpleFile();
  {
    // With matching fixups the object writes the saved bytes into the caller's buffer for its
    // lifetime and puts the sequence numbers back when it is destroyed.
    CNTFSFileRecord rec(good, false);
    ASSERT_TRUE(rec.FixupsApplied());
    // The vector itself changed, so the object works on the caller's bytes in place.
    EXPECT_NE(good, before);
  }
  EXPECT_EQ(good, before);
}

TEST(FileRecord, AttributeWalkStopsAtTheLimit) {
  // A chain of attributes without an end marker that runs past 1016.
  auto r = SimpleFile();
  const size_t first = RecordFirstAttributeOffset(r);
  // The rest of the record is filled with 0x18-byte resident attributes of type 0x40 whose value
  // offset is 0x18, i.e. empty values. No 0xFFFFFFFF end marker is written anywhere.
  for (size_t at = first; at + 0x18 <= 1024; at += 0x18) {
    std::memset(&r[at], 0, 0x18);
    bytes::PutLe32(&r[at], 0x40);
    bytes::PutLe32(&r[at + 4], 0x18);
    bytes::PutLe16(&r[at + 0x14], 0x18);
  }
  std::vector<uint8_t> copy = r;
  ApplyFixups(copy);
  int n = 0;
  ForEachAttribute(copy, [&](const CNTFSAttribute& a) {
    // Every attribute handed to the callback starts below kAttributeWalkLimit.
    EXPECT_LT(a.Offset(), kAttributeWalkLimit);
    ++n;
    return true;
  });
  // This counts the offsets first, first+0x18, … that fall below the limit. For example, with
  // first at 56 and a limit of 1016: (960 + 23) / 24 = 40 attributes.
  EXPECT_EQ(n, static_cast<int>((kAttributeWalkLimit - first + 0x17) / 0x18));
}

// Both helpers take the vector by value, so each call works on its own copy of a temporary record.
bool Valid(std::vector<uint8_t> r) { return ValidateFileRecord(r); }
int Number(std::vector<uint8_t> r) { return MetafileNumber(r); }

// In a Win32 name (namespace 1), ':' and '?' make the whole record invalid, while '-' is allowed.
TEST(FileRecord, ForbiddenNameCharacterInvalidatesTheRecord) {
  EXPECT_FALSE(Valid(RecordBuilder().FileName(u"a:b", 5, 1).Build()));
  EXPECT_FALSE(Valid(RecordBuilder().FileName(u"a?", 5, 1).Build()));
  EXPECT_TRUE(Valid(RecordBuilder().FileName(u"a-b", 5, 1).Build()));
}

TEST(FileRecord, AttributeTests) {
  // Resident value running past the attribute; non-resident pairs broken.
  auto r = RecordBuilder().Resident(AT_DATA, std::vector<uint8_t>(16, 1)).Build();
  std::vector<uint8_t> v = r;
  const size_t at = RecordFirstAttributeOffset(v);
  // Offset 0x10 of a resident attribute holds the value length; 400 bytes runs past the
  // attribute's end.
  bytes::PutLe32(&v[at + 0x10], 400);
  EXPECT_FALSE(ValidateFileRecord(v));
  auto nr = RecordBuilder().NonResident(AT_DATA, {0x51, 1, 2, 3, 4, 5, 6}, 0, 0, 10).Build();
  EXPECT_FALSE(ValidateFileRecord(nr));
  // One run of 0x30 clusters at LCN 0x20 covers VCNs 0..0x2F, matching the last VCN given.
  auto ok = RecordBuilder().NonResident(AT_DATA, {0x11, 0x30, 0x20}, 0, 0x2F, 10).Build();
  EXPECT_TRUE(ValidateFileRecord(ok));
  // 15 bytes is too short to hold an attribute header.
  EXPECT_FALSE(ValidateAttribute(std::span<const uint8_t>(ok.data(), 15)));
}

TEST(FileRecord, MetafileTests) {
  // Record 0, named $MFT, with the hidden and system flags is recognised as the metafile.
  auto mft = RecordBuilder(0).StdInfo(1, 2, 3, DOS_HIDDEN | DOS_SYSTEM).FileName(u"$MFT", 5, 3).Build();
  EXPECT_TRUE(IsMetafile(mft, u"$MFT"));
  EXPECT_FALSE(IsMetafile(mft, u"$MFTMirr"));
  EXPECT_EQ(MetafileNumber(mft), 0);
  EXPECT_TRUE(IsSystemMetafile(mft));
  // Without hidden and system it is an ordinary file of that name.
  auto user = RecordBuilder(70).StdInfo(1, 2, 3, 0x20).FileName(u"$MFT", 5, 3).Build();
  EXPECT_FALSE(IsMetafile(user, u"$MFT"));
  EXPECT_FALSE(IsSystemMetafile(user));
  // $UsnJrnl under folder 11 gives -2, and a name matching none, such as $MFTx, gives -1.
  EXPECT_EQ(Number(RecordBuilder().FileName(u"$UsnJrnl", 11, 3).Build()), -2);
  EXPECT_EQ(Number(RecordBuilder().FileName(u"$MFTx", 5, 3).Build()), -1);
}

// ---------------------------------------------------------------------------

std::vector<uint8_t> IndexBuffer(uint64_t parentA, uint64_t parentB) {
  // A 4096-byte INDX buffer with 9 update sequence entries at 0x28 (eight 512-byte sectors plus
  // the sequence number) and VCN 3 at 0x10. The index header starts at 0x18, so its entry offset
  // 0x40 puts the first entry at 0x58.
  std::vector<uint8_t> b(4096, 0);
  std::memcpy(b.data(), "INDX", 4);
  bytes::PutLe16(&b[4], 0x28);
  bytes::PutLe16(&b[6], 9);
  bytes::PutLe64(&b[0x10], 3);
  bytes::PutLe32(&b[0x18], 0x40);   // first entry, from 0x18
  bytes::PutLe32(&b[0x1C], 0x200);  // total
  bytes::PutLe32(&b[0x20], 0xFE8);  // allocated
  size_t at = 0x58;
  // Two 0x60-byte entries. In each, the file name starts at +0x10, so its parent reference is the
  // first field written.
  for (uint64_t parent : {parentA, parentB}) {
    bytes::PutLe16(&b[at + 8], 0x60);
    bytes::PutLe64(&b[at + 0x10], parent);
    bytes::PutLe64(&b[at + 0x38], 4096);
    bytes::PutLe64(&b[at + 0x40], 100);
    b[at + 0x50] = 3;
    at += 0x60;
  }
  // A 0x10-byte last entry with flag 2 at +0x0C ends the list.
  bytes::PutLe16(&b[at + 8], 0x10);
  bytes::PutLe16(&b[at + 0x0C], 2);
  const uint16_t usn = 3;
  bytes::PutLe16(&b[0x28], usn);
  // As a writer does, each sector's last two bytes are saved into the array from 0x2A, and the
  // sequence number 3 is put in their place. IsIndexRecord can then check and undo the fixups.
  for (int i = 0; i < 8; ++i) {
    b[0x2A + 2 * i] = b[510 + 512 * i];
    b[0x2B + 2 * i] = b[511 + 512 * i];
    bytes::PutLe16(&b[510 + 512 * i], usn);
  }
  return b;
}

TEST(IndexRecord, EntriesMustNameOneParent) {
  // A file reference: record number 33 in the low 48 bits, sequence number 2 in the high 16.
  const uint64_t p = 33 | (2ULL << 48);
  auto good = IndexBuffer(p, p);
  const auto before = good;
  EXPECT_TRUE(IsIndexRecord(good));
  // The check restores the fixups it applies, so the buffer is byte-for-byte unchanged.
  EXPECT_EQ(good, before);
  EXPECT_EQ(IndexRecordVcn(good), 3u);
  EXPECT_EQ(IndexRecordParentReference(good) & kRecordNumberMask, 33u);
  auto two = IndexBuffer(p, 34 | (2ULL << 48));
  EXPECT_FALSE(IsIndexRecord(two));
  auto seq = IndexBuffer(p, 33 | (3ULL << 48));  // same record, other sequence
  EXPECT_FALSE(IsIndexRecord(seq));
  auto tail = good;
  // Flipping the last byte breaks the eighth sector's fixup.
  tail[4095] ^= 1;
  EXPECT_FALSE(IsIndexRecord(tail));
  // 2048 bytes cannot hold the eight sectors that the update sequence covers.
  EXPECT_FALSE(IsIndexRecord(std::span<uint8_t>(good.data(), 2048)));
}

// ---------------------------------------------------------------------------

std::vector<CNTFSRun> Decode(std::vector<uint8_t> pairs) {
  // Decode failures are not reported; the helper returns whatever runs were kept before the decode
  // stopped.
  CNTFSRunList list;
  DecodeMappingPairs(pairs, list);
  return list.Runs();
}

TEST(MappingPairs, Decoding) {
  // Header 0x11 means one length byte and one offset byte: 0x30 clusters at LCN 0x20, from VCN 0.
  // A run reads {LCN, VCN, length}.
  EXPECT_EQ(Decode({0x11, 0x30, 0x20, 0x00}), (std::vector<CNTFSRun>{{0x20, 0, 0x30}}));
  // Offsets are relative and signed: 0xF0 is -16, so the second run starts at 0x20 - 0x10 = 0x10,
  // at VCN 0x30.
  EXPECT_EQ(Decode({0x11, 0x30, 0x20, 0x11, 0x10, 0xF0, 0x00}),
            (std::vector<CNTFSRun>{{0x20, 0, 0x30}, {0x10, 0x30, 0x10}}));
  // No offset: sparse, the running LCN stays.
  EXPECT_EQ(Decode({0x11, 0x04, 0x20, 0x01, 0x08, 0x11, 0x04, 0x02, 0x00}),
            (std::vector<CNTFSRun>{{0x20, 0, 4}, {-1, 4, 8}, {0x22, 12, 4}}));
  // Header 0x31 has a three-byte offset, 00 00 80, i.e. 0x800000; sign-extended it becomes
  // -8388608.
  EXPECT_EQ(Decode({0x31, 0x01, 0x00, 0x00, 0x80, 0x00}), (std::vector<CNTFSRun>{{-8388608, 0, 1}}));
  // Fields wider than 8 bytes and pairs cut by the end stop the decode.
  EXPECT_TRUE(Decode({0x19, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 0}).empty());
  // Header 0x22 needs four more bytes but only one is left, so just the first run is kept.
  EXPECT_EQ(Decode({0x11, 0x30, 0x20, 0x22, 0x01}).size(), 1u);
}

TEST(MappingPairs, SyntaxCheck) {
  EXPECT_TRUE(ValidateMappingPairs(std::vector<uint8_t>{0x11, 0x30, 0x20, 0x00}));
  EXPECT_FALSE(ValidateMappingPairs(std::vector<uint8_t>{0x51, 1, 2, 3, 4, 5, 6, 0}));
  // Header 0x81 needs 1 + 8 bytes after it; only two remain.
  EXPECT_FALSE(ValidateMappingPairs(std::vector<uint8_t>{0x81, 1, 0}));
  // The last pair ends exactly at the area's end: no room for the zero.
  EXPECT_FALSE(ValidateMappingPairs(std::vector<uint8_t>{0x11, 0x30, 0x20}));
  EXPECT_FALSE(ValidateMappingPairs(std::vector<uint8_t>{}));
  // The sparse pair's 0x10 clusters count too: 0x30 + 0x10 = 0x40.
  EXPECT_EQ(MappingPairsClusterTotal(std::vector<uint8_t>{0x11, 0x30, 0x20, 0x01, 0x10, 0x00}), 0x40);
}

TEST(RunList, Queries) {
  CNTFSRunList l;
  // The runs start at VCN 100: 0x10 clusters at 0x20 (VCNs 100..115), 4 sparse (116..119), then 8
  // at 0x20 + 0x40 = 0x60 (120..127).
  ASSERT_TRUE(l.AddDecoded(std::vector<uint8_t>{0x11, 0x10, 0x20, 0x01, 0x04, 0x11, 0x08, 0x40, 0x00}, 100));
  EXPECT_EQ(l.TotalClusters(), 0x10 + 4 + 8);
  EXPECT_EQ(l.LcnOfVcn(100), 0x20);
  // VCN 115 is 15 clusters into the first run: 0x20 + 15 = 0x2F.
  EXPECT_EQ(l.LcnOfVcn(115), 0x2F);
  EXPECT_EQ(l.LcnOfVcn(99), -1);
  EXPECT_EQ(l.LcnOfVcn(116), -1);  // sparse: -1 + 0
  EXPECT_EQ(l.LcnOfVcn(120), 0x60);
  // LCN 0x61 is one cluster into the run that starts at VCN 120.
  EXPECT_EQ(l.VcnOfLcn(0x61), 121);
  EXPECT_TRUE(l.ContainsLcn(0x20));
  EXPECT_FALSE(l.ContainsLcn(0x30));
  EXPECT_EQ(l.FirstLcn(), -1);
  // The last run ends at 0x60 + 8 - 1 = 0x67.
  EXPECT_EQ(l.LastLcn(), 0x67);
}

// An extent's first VCN is a 64-bit disk field: one read as negative, or one
// so large that its runs pass the largest VCN, must not make the queries
// overflow into a wrong mapping.
TEST(RunList, ExtentsAtTheEndsOfTheVcnRangeMapOnlyTheirOwnVcns) {
  CNTFSRunList low;
  // Starting at INT64_MIN, the run covers INT64_MIN..INT64_MIN+15. Subtracting that start from VCN
  // 5 would overflow, yet VCN 5 must still map to nothing.
  ASSERT_TRUE(low.AddDecoded(std::vector<uint8_t>{0x11, 0x10, 0x20, 0x00}, INT64_MIN));
  EXPECT_EQ(low.LcnOfVcn(5), -1);
  EXPECT_EQ(low.FirstLcn(), -1);
  EXPECT_EQ(low.LcnOfVcn(INT64_MIN + 3), 0x23);

  CNTFSRunList high;
  // Starting at INT64_MAX - 4, only five VCNs of the 16-cluster run exist: LCNs 0x20..0x24 map,
  // and 0x24 lands on INT64_MAX.
  ASSERT_TRUE(high.AddDecoded(std::vector<uint8_t>{0x11, 0x10, 0x20, 0x00}, INT64_MAX - 4));
  EXPECT_EQ(high.VcnOfLcn(0x24), INT64_MAX);
  EXPECT_EQ(high.VcnOfLcn(0x2F), -1);
}

// ---------------------------------------------------------------------------
// Properties and record sets.

std::unique_ptr<CNTFSFileProperties> PropertiesOf(const std::vector<uint8_t>& record, int64_t* parent = nullptr) {
  // Wraps one record read from sector 1234, with no device and no extension records; a resident
  // run later reports this sector as its start.
  CNTFSRecordSet set(record, 1234, nullptr, nullptr);
  return MakeProperties(set, 1234, parent);
}

// The name is converted from UTF-16 to UTF-8 so the tests can compare it with plain string
// literals.
std::string NameOfProps(const IFileProperties& p) { return text::ToUtf8(::NameOf(p)); }

TEST(Properties, WhichNameIsShown) {
  // DOS name first, long name second: the long name.
  auto a = PropertiesOf(RecordBuilder().FileName(u"LONGFI~1.TXT", 5, 2).FileName(u"long file.txt", 5, 1).Build());
  ASSERT_TRUE(a);
  EXPECT_EQ(NameOfProps(*a), "long file.txt");
  // Long name first: the first.
  auto b = PropertiesOf(RecordBuilder().FileName(u"long file.txt", 5, 1).FileName(u"LONGFI~1.TXT", 5, 2).Build());
  EXPECT_EQ(NameOfProps(*b), "long file.txt");
  // POSIX only.
  auto c = PropertiesOf(RecordBuilder().FileName(u"Posix:ok", 5, 0).Build());
  EXPECT_FALSE(c);  // ':' makes the record invalid
  auto d = PropertiesOf(RecordBuilder().FileName(u"posix", 5, 0).Build());
  ASSERT_TRUE(d);
  EXPECT_EQ(NameOfProps(*d), "posix");
  // No name at all.
  EXPECT_FALSE(PropertiesOf(RecordBuilder().StdInfo(1, 2, 3, 0).Build()));
}

TEST(Properties, ParentFallback) {
  int64_t parent = 0;
  // When the long name's parent is 3, the DOS name's parent 40 is reported instead.
  PropertiesOf(RecordBuilder().FileName(u"A~1", 40, 2).FileName(u"a long", 3, 1).Build(), &parent);
  EXPECT_EQ(parent, 40);
  // With a parent of 41 on the long name, the long name's parent is the one taken.
  PropertiesOf(RecordBuilder().FileName(u"A~1", 40, 2).FileName(u"a long", 41, 1).Build(), &parent);
  EXPECT_EQ(parent, 41);
}

TEST(Properties, TimesAttributesAndState) {
  // Without standard information, all three times come from the file name attribute (777), and the
  // record counts as deleted.
  auto noSi = PropertiesOf(RecordBuilder(40, false).FileName(u"x", 5, 1, 777).Build());
  ASSERT_TRUE(noSi);
  uint64_t t = 0;
  EXPECT_EQ(*noSi->GetCreationTime(&t), 777u);
  EXPECT_EQ(*noSi->GetModificationTime(&t), 777u);
  EXPECT_EQ(*noSi->GetAccessTime(&t), 777u);
  EXPECT_EQ(noSi->GetState(), ENTRY_DELETED);
  EXPECT_EQ(noSi->GetValidFields(), 0xFFu);

  // The flags are read-only, hidden, 0x100 and archive. The expected attributes drop 0x100 and add
  // ATTR_DIRECTORY, which comes from FN_DIRECTORY in the name.
  auto si = PropertiesOf(RecordBuilder()
                             .StdInfo(10, 20, 30, 0x01 | 0x02 | 0x100 | 0x20)
                             .FileName(u"x", 5, 1, 777, 0, FN_DIRECTORY)
                             .Build());
  EXPECT_EQ(*si->GetCreationTime(&t), 10u);
  EXPECT_EQ(*si->GetModificationTime(&t), 20u);
  EXPECT_EQ(*si->GetAccessTime(&t), 30u);
  EXPECT_EQ(si->GetAttributes(), ATTR_READONLY | ATTR_HIDDEN | ATTR_ARCHIVE | ATTR_DIRECTORY);
  EXPECT_EQ(si->GetState(), 0);

  auto both = PropertiesOf(
      RecordBuilder()
          .FileName(u"x", 5, 1)
          .NonResident(AT_DATA, {0x11, 0x10, 0x20}, 0, 0x0F, 5000, ATTR_FLAG_COMPRESSED | ATTR_FLAG_ENCRYPTED)
          .Build());
  // Both the compressed and encrypted flags are set on $DATA, but only encrypted is reported.
  EXPECT_EQ(both->GetAttributes() & (ATTR_COMPRESSED | ATTR_ENCRYPTED), ATTR_ENCRYPTED);
  EXPECT_EQ(both->GetSize(), 5000u);
  ASSERT_NE(both->GetDataRunList(), nullptr);
  EXPECT_EQ(both->GetDataRunList()->IsResident(), 0);
  EXPECT_EQ(both->GetDataRunList()->Runs()[0].start, 0x20);
}

// A found NTFS file is one allocation: the record, its runs (held inside
// the record) and its name after it, with the rare extension list's pointer
// after the name. 104 bytes plus a short name fit the allocator's 144-byte
// class; a word more would push every file into the next one.
TEST(Properties, RecordHoldsItsRunsNameAndExtensionsInOneBlock) {
  // The size of the file properties block, which the comment above ties to the 144-byte allocator
  // class.
  EXPECT_EQ(sizeof(CNTFSFileProperties), 104u);

  NTFSFileDescription d;
  d.name = std::u16string(300, u'n');
  d.name[270] = u'\0';  // a zero past the 260-unit limit changes nothing
  // A negative size is kept as-is and read back through GetSignedSize.
  d.size = -5;
  auto list = std::make_unique<CNoneResidentNTFSDataRunList>();
  list->AddRun({100, 4});
  // kHoleStart marks a sparse run, which the list later reports through IsHole.
  list->AddRun({kHoleStart, 2});
  list->AddRun({300, 1});
  d.runList = std::move(list);
  d.extensionRefs = std::make_unique<ExtensionRefList>(ExtensionRefList{{64, 28}, {66, 29}});
  auto p = CNTFSFileProperties::Create(std::move(d));
  // The name is cut to 260 units and terminated with a zero.
  EXPECT_EQ(p->GetNameLength(), 260u);
  EXPECT_EQ(p->GetName()[260], u'\0');
  EXPECT_EQ(p->GetSignedSize(), -5);
  // FirstRun and NextRun step a cursor through the runs; NextRun returns nullptr once past the
  // last.
  IDataRunList* runs = p->GetDataRunList();
  ASSERT_NE(runs, nullptr);
  EXPECT_EQ(runs->IsResident(), 0);
  ASSERT_EQ(runs->GetRunCount(), 3u);
  EXPECT_EQ(runs->FirstRun()->start, 100);
  EXPECT_TRUE(runs->NextRun()->IsHole());
  EXPECT_EQ(runs->NextRun()->start, 300);
  EXPECT_EQ(runs->NextRun(), nullptr);
  ASSERT_NE(p->GetExtensionRefs(), nullptr);
  EXPECT_EQ(*p->GetExtensionRefs(), (ExtensionRefList{{64, 28}, {66, 29}}));

  // Resident data: one run and the value's offset; no extension list.
  NTFSFileDescription r;
  r.name = u"small.txt";
  // A resident list with a start of 4096 and the value at offset 0x98 in the record.
  r.runList = std::make_unique<CResidentNTFSDataRunList>(4096, 0x98);
  auto q = CNTFSFileProperties::Create(std::move(r));
  EXPECT_EQ(q->Name(), u"small.txt");
  ASSERT_NE(q->GetDataRunList(), nullptr);
  EXPECT_EQ(q->GetDataRunList()->IsResident(), 1);
  EXPECT_EQ(q->GetDataRunList()->GetResidentOffset(), 0x98);
  EXPECT_EQ(q->GetDataRunList()->Runs()[0].start, 4096);
  EXPECT_EQ(q->GetExtensionRefs(), nullptr);

  // No data at all: no list.
  NTFSFileDescription f;
  f.name = u"folder";
  // A description with only a name yields no run list.
  EXPECT_EQ(CNTFSFileProperties::Create(std::move(f))->GetDataRunList(), nullptr);
}

TEST(Properties, ResidentDataAndNamedStreams) {
  // A named stream "ads" of 20 bytes comes before the unnamed $DATA of 600 bytes. Size and runs
  // must come from the unnamed one.
  auto record = RecordBuilder()
                    .FileName(u"r.bin", 5, 1)
                    .Resident(AT_DATA, std::vector<uint8_t>(20, 's'), 0, u"ads")
                    .Resident(AT_DATA, std::vector<uint8_t>(600, 'r'))
                    .Build();
  auto p = PropertiesOf(record);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->GetSize(), 600u);
  IDataRunList* runs = p->GetDataRunList();
  ASSERT_NE(runs, nullptr);
  EXPECT_EQ(runs->IsResident(), 1);
  // A resident run starts at the record's own sector, 1234.
  EXPECT_EQ(runs->Runs()[0].start, 1234);
  // The offset points at the value inside the record.
  std::vector<uint8_t> fixed = record;
  // The offset counts from the record's start once fixups are applied. The byte before it is 0, so
  // the offset points at the value's first byte.
  ApplyFixups(fixed);
  EXPECT_EQ(fixed[static_cast<size_t>(runs->GetResidentOffset())], 'r');
  EXPECT_EQ(fixed[static_cast<size_t>(runs->GetResidentOffset()) - 1], 0);

  // Read back through a node on a device.
  CMemoryDev dev(uint64_t{4096});
  // The raw record, with fixups not applied, is put at sector 1234 of a 4096-sector device.
  std::copy(record.begin(), record.end(), dev.SectorData(1234));
  CFileSystemNode root;
  root.SetLocation(0, 8);
  // The node takes the properties over, so the unique_ptr is released rather than freed.
  auto* node = new CFileNode(p.release());
  root.AddChild(node);
  std::vector<uint8_t> buf(4096);
  size_t n = 0;
  ASSERT_TRUE(ReadResidentData(node, &dev, buf.data(), buf.size(), &n));
  EXPECT_EQ(n, 600u);
  EXPECT_EQ(buf[599], 'r');
  // A 599-byte buffer is one byte short of the 600-byte value, so the read is refused.
  EXPECT_FALSE(ReadResidentData(node, &dev, buf.data(), 599, &n));
  // This record has no $EFS stream.
  EXPECT_FALSE(ReadEfsStream(node, &dev, buf.data(), buf.size(), &n));
  // The node is detached from the stack-held root before DeleteTree frees it.
  root.RemoveChild(node);
  DeleteTree(node);
}

TEST(Properties, EfsStreamMustStartWithItsLength) {
  std::vector<uint8_t> stream(100, 0xE5);
  // The stream's first 8 bytes hold its own length, 100.
  bytes::PutLe64(stream.data(), stream.size());
  auto record = RecordBuilder()
                    .FileName(u"secret.doc", 5, 1)
                    .NonResident(AT_DATA, {0x11, 0x01, 0x40}, 0, 0, 10, ATTR_FLAG_ENCRYPTED)
                    .NonResident(AT_LOGGED_UTILITY_STREAM, {0x11, 0x01, 0x50}, 0, 0, stream.size(), 0, u"$EFS")
                    .Build();
  CMemoryDev dev(uint64_t{4096});
  std::copy(record.begin(), record.end(), dev.SectorData(100));
  // Cluster 0x50 at 8 sectors per cluster is sector 0x50 × 8.
  std::copy(stream.begin(), stream.end(), dev.SectorData(0x50 * 8));
  CNTFSRecordSet set(record, 100, nullptr, nullptr);
  auto p = MakeProperties(set, 100, nullptr);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->GetAttributes() & ATTR_ENCRYPTED);
  CFileSystemNode root;
  root.SetLocation(0, 8);
  auto* node = new CFileNode(p.release());
  root.AddChild(node);
  std::vector<uint8_t> buf(65536);
  size_t n = 0;
  ASSERT_TRUE(ReadEfsStream(node, &dev, buf.data(), buf.size(), &n));
  EXPECT_EQ(n, stream.size());
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 100), stream);
  // A stream whose first 8 bytes disagree with its size is not taken.
  bytes::PutLe64(dev.SectorData(0x50 * 8), 99);
  EXPECT_FALSE(ReadEfsStream(node, &dev, buf.data(), buf.size(), &n));
  // Nor one that does not fit.
  bytes::PutLe64(dev.SectorData(0x50 * 8), 100);
  // 4095 is one byte short of the single 4096-byte cluster that the $EFS run covers.
  EXPECT_FALSE(ReadEfsStream(node, &dev, buf.data(), 4095, &n));
  root.RemoveChild(node);
  DeleteTree(node);
}

// $DATA split over a base record and an extension record, found through
// the attribute list.
TEST(RecordSet, DataSplitOverAnExtensionRecord) {
  CMemoryDev dev(uint64_t{8192});
  // MFT runs: the MFT is at cluster 10 (sectors 80..), 1 sector per... 8.
  CNTFSRunList mft;
  // 0x40 clusters of MFT at cluster 10, i.e. sector 80. With 1024-byte records (2 sectors each),
  // record n sits at sector 80 + 2n, as computed below.
  ASSERT_TRUE(mft.Replace(std::vector<uint8_t>{0x11, 0x40, 0x0A, 0x00}));
  // The attribute list places $DATA in records 40 and 41. The base part covers VCNs 0..99: 0x64
  // clusters at 0x40.
  auto base = RecordBuilder(40)
                  .AttributeList({{AT_FILE_NAME, 40}, {AT_DATA, 40}, {AT_DATA, 41}})
                  .FileName(u"split.bin", 5, 1)
                  .NonResident(AT_DATA, {0x11, 0x64, 0x40}, 0, 99, 150 * 4096)
                  .Build();
  // Record 41 points back to 40 and covers VCNs 100..199. Its two-byte offset 0x0170 gives LCN
  // 0x40 + 0x170 = 0x1B0, but the expected run starts at 0x170.
  auto ext = RecordBuilder(41).BaseReference(40).NonResident(AT_DATA, {0x21, 0x64, 0x70, 0x01}, 100, 199, 0).Build();
  const uint64_t baseSector = 80 + 40 * 2, extSector = 80 + 41 * 2;
  std::copy(base.begin(), base.end(), dev.SectorData(baseSector));
  std::copy(ext.begin(), ext.end(), dev.SectorData(extSector));

  // Only record 41 comes back; the base record's own entries do not produce a reference.
  auto refs = ReadAttributeList(base, baseSector, 0, 8, &dev, &mft);
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0].sector, static_cast<int64_t>(extSector));
  EXPECT_EQ(refs[0].recordNumber, 41u);

  CNTFSRecordSet set(base, baseSector, &dev, &refs);
  CNTFSRunList runs;
  int64_t size = 0;
  // The runs of both records are merged in VCN order. The size, 150 × 4096, comes from the base
  // record, since the extension's size is 0.
  ASSERT_TRUE(CollectDataRuns(set, runs, true, &size));
  EXPECT_EQ(size, 150 * 4096);
  EXPECT_EQ(runs.Runs(), (std::vector<CNTFSRun>{{0x40, 0, 100}, {0x170, 100, 100}}));

  auto p = MakeProperties(set, baseSector, nullptr);
  ASSERT_TRUE(p);
  ASSERT_NE(p->GetDataRunList(), nullptr);
  EXPECT_EQ(p->GetDataRunList()->GetRunCount(), 2u);
  EXPECT_EQ(p->GetSize(), 150u * 4096);
}

TEST(ClusterUseMap, OutsideThePartitionIsUsed) {
  std::vector<bool> bits(100, false);
  // Positions are sectors: the partition starts at 1000 with 8 per cluster and 100 clusters.
  // Anything below 1000 or from 1000 + 800 on counts as used.
  CClusterUseBitMap map(&bits, 1000, 8, 100);
  EXPECT_TRUE(map.IsClusterUsed(999));
  EXPECT_FALSE(map.IsClusterUsed(1000));
  EXPECT_TRUE(map.IsClusterUsed(1000 + 100 * 8));
  // Marking cluster 5 covers sectors 1040..1047.
  map.MarkCluster(5);
  EXPECT_TRUE(map.IsClusterUsed(1000 + 5 * 8 + 7));
  // Cluster 100000 lies past the 100 bits, so the call must leave the map as it is.
  map.MarkCluster(100000);  // outside: ignored
}

TEST(ClusterUseMap, MarksRunsUpToTheSizeAndRecords) {
  // The data run is 16 clusters at 0x20, but the size is 4096 × 3 + 1, so only 4 clusters
  // (0x20..0x23) are expected marked.
  auto record =
      RecordBuilder().FileName(u"f", 5, 1).NonResident(AT_DATA, {0x11, 0x10, 0x20}, 0, 15, 4096 * 3 + 1).Build();
  CNTFSRecordSet set(record, 8, nullptr, nullptr);
  auto* root = new CFileSystemNode();
  root->SetLocation(0, 8);
  root->AddChild(new CFileNode(MakeProperties(set, 8, nullptr).release()));
  std::vector<bool> bits(64, false);
  auto map = BuildClusterUseMap(root, &bits, 64);
  ASSERT_TRUE(map);
  std::vector<int> used;
  for (int i = 0; i < 64; ++i)
    if (bits[static_cast<size_t>(i)]) used.push_back(i);
  // Cluster 1 is marked because the record at sector 8 lies in cluster 1 at 8 sectors per cluster.
  EXPECT_EQ(used, (std::vector<int>{1, 0x20, 0x21, 0x22, 0x23}));
  DeleteTree(root);
}

// ---------------------------------------------------------------------------
// Tree rules.

CCommonFileRecordInfo Info(const char16_t* name, int64_t number, int64_t parent, bool dir) {
  CCommonFileRecordInfo i;
  i.isDirectory = dir;
  i.recordNumber = number;
  i.parent = parent;
  // The record carries a Win32 name pointing at parent, flagged as a folder when dir is set.
  auto rec = RecordBuilder(static_cast<uint32_t>(number))
                 .FileName(name, static_cast<uint64_t>(parent), 1, 0, 0, dir ? FN_DIRECTORY : 0)
                 .Build();
  CNTFSRecordSet set(rec, 0, nullptr, nullptr);
  i.properties = MakeProperties(set, 0, nullptr);
  return i;
}

TEST(Tree, OrphansGoToLostFilesGroupedByParent) {
  CNTFSMftInfo mft;
  CNTFSMftInstance inst(&mft);
  inst.records.push_back(Info(u"top.txt", 40, 5, false));
  // Folders 60 and 61 are absent, so their children are grouped per missing parent: 60 → #Dir1, 61
  // → #Dir2.
  inst.records.push_back(Info(u"a.txt", 41, 60, false));  // folder 60 was overwritten
  inst.records.push_back(Info(u"b.txt", 42, 60, false));
  inst.records.push_back(Info(u"c.txt", 43, 61, false));  // folder 61 too
  // A folder whose parent is missing keeps its own name under LostFiles and takes its children
  // with it.
  inst.records.push_back(Info(u"kept", 30, 70, true));    // its own parent is gone
  inst.records.push_back(Info(u"child.txt", 44, 30, false));
  inst.records.push_back(Info(u"loop1", 50, 51, true));  // two folders naming each other
  inst.records.push_back(Info(u"loop2", 51, 50, true));
  ASSERT_TRUE(BuildInstanceTree(inst, 0, 8, nullptr));
  auto paths = ntfstest::PathsOf(inst.folder.get());
  EXPECT_TRUE(paths.count("top.txt"));
  EXPECT_TRUE(paths.count("LostFiles/#Dir1/a.txt")) << ntfstest::Dump(inst.folder.get());
  EXPECT_TRUE(paths.count("LostFiles/#Dir1/b.txt"));
  EXPECT_TRUE(paths.count("LostFiles/#Dir2/c.txt"));
  EXPECT_TRUE(paths.count("LostFiles/kept/child.txt"));
  // One of the two folders adopts the other, never both.
  EXPECT_TRUE(paths.count("LostFiles/loop1/loop2") + paths.count("LostFiles/loop2/loop1") == 1)
      << ntfstest::Dump(inst.folder.get());
  // LostFiles is a placeholder; each #Dir group is an orphan shown as a folder.
  EXPECT_EQ(paths["LostFiles"]->GetProperties()->GetState(), ENTRY_PLACEHOLDER);
  EXPECT_EQ(paths["LostFiles/#Dir1"]->GetProperties()->GetState(), ENTRY_ORPHAN);
  EXPECT_TRUE(IsFolder(*paths["LostFiles/#Dir1"]->GetProperties()));
}

TEST(Reference, AttrDefAndUpCaseSectors) {
  auto attrDef = ReferenceAttrDef();
  // For each of the 5 reference sectors, the expected result is that sector's index.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(IsAttrDefSector(attrDef.subspan(512 * i, 512)), i);
  std::vector<uint8_t> zero(512, 0);
  EXPECT_FALSE(IsAttrDefSector(zero));
  auto upCase = ReferenceUpCase();
  int matched = 0;
  // All 256 sectors of the reference table (65536 UTF-16 units) must be recognised.
  for (int i = 0; i < 256; ++i) matched += IsUpCaseSector(upCase.subspan(512 * i, 512));
  EXPECT_EQ(matched, 256);
  // Unit 'a' sits at byte 2 × 'a' and maps to 'A'.
  EXPECT_EQ(bytes::Le16(upCase, 2 * 'a'), 'A');
  EXPECT_FALSE(IsUpCaseSector(zero));
}

TEST(Sizes, SectorsPerClusterFromSizes) {
  // 40960 bytes over 10 clusters is 4096 bytes per cluster, i.e. 8 sectors; 100 bytes short still
  // gives 8.
  EXPECT_EQ(SectorsPerClusterFromSizes(4096 * 10, 10), 8);
  EXPECT_EQ(SectorsPerClusterFromSizes(4096 * 10 - 100, 10), 8);
  // 1536 bytes is 3 sectors per cluster, rounded up to the power of two 4.
  EXPECT_EQ(SectorsPerClusterFromSizes(512 * 3 * 10, 10), 4);
  EXPECT_EQ(SectorsPerClusterFromSizes(512, 1), 1);
  EXPECT_EQ(SectorsPerClusterFromSizes(0, 1), 0);
  EXPECT_EQ(SectorsPerClusterFromSizes(1 << 20, 1), 2048);  // 1 MiB clusters
  EXPECT_EQ(SectorsPerClusterFromSizes((1 << 21) - 100, 1), 4096);
  // Just over 2 MiB would need more than 4096 sectors per cluster, so the result is 0, as it is
  // for zero bytes or zero clusters.
  EXPECT_EQ(SectorsPerClusterFromSizes((1 << 21) + 1, 1), 0);
  EXPECT_EQ(SectorsPerClusterFromSizes(100, 0), 0);
}

}  // namespace
