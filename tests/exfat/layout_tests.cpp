// The exFAT boot sector, its checksum, the up-case table, name hashes and
// entry-set checksums, checked against volumes made by mkfs.exfat and
// written by exfat-fuse.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "common/bytes.h"
#include "common/text.h"
#include "exfat/exfat_layout.h"
#include "exfat/exfat_volume.h"
#include "exfat_test_util.h"

using namespace exfattest;

namespace {

const std::vector<uint8_t>& Image4k() {
  static const std::vector<uint8_t> image = LoadFixtureImage("exfat-4k");
  return image;
}

struct BootCase {
  const char* name;
  std::function<void(uint8_t*)> change;
  bool looksLikeExfat;  // the drive listing's test
  bool parses;          // the reader's test
};

std::ostream& operator<<(std::ostream& os, const BootCase& c) { return os << c.name; }

class BootSectorTest : public ::testing::TestWithParam<BootCase> {};

TEST_P(BootSectorTest, RecognisesOnlyUsableLayouts) {
  std::vector<uint8_t> sector(Image4k().begin(), Image4k().begin() + 512);
  GetParam().change(sector.data());
  EXPECT_EQ(exfat::LooksLikeExfat(sector), GetParam().looksLikeExfat);
  EXPECT_EQ(exfat::ParseBootSector(sector).has_value(), GetParam().parses);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, BootSectorTest,
    ::testing::Values(BootCase{"AsMade", [](uint8_t*) {}, true, true},
                      BootCase{"OemName", [](uint8_t* s) { s[10] = 'X'; }, false, false},
                      BootCase{"NtfsOem", [](uint8_t* s) { std::memcpy(s + 3, "NTFS    ", 8); }, false, false},
                      BootCase{"VersionMinor1", [](uint8_t* s) { s[104] = 1; }, false, false},
                      BootCase{"VersionMajor2", [](uint8_t* s) { s[105] = 2; }, false, false},
                      // 512-byte sectors and 32 MiB clusters is the largest layout there is.
                      BootCase{"Cluster32MiB", [](uint8_t* s) { s[109] = 16; }, true, true},
                      BootCase{"Cluster64MiB", [](uint8_t* s) { s[109] = 17; }, false, false},
                      BootCase{"TwoFats", [](uint8_t* s) { s[110] = 2; }, true, false},
                      BootCase{"Sector256Bytes", [](uint8_t* s) { s[108] = 8; }, true, false},
                      BootCase{"Sector8KiB", [](uint8_t* s) { s[108] = 13; }, true, false},
                      BootCase{"FatInsideBootRegion", [](uint8_t* s) { bytes::PutLe32(s + 80, 12); }, true, false},
                      BootCase{"HeapBeforeFatEnd",
                               [](uint8_t* s) {
                                 bytes::PutLe32(s + 88, bytes::Le32({s, 512}, 80));
                               },
                               true, false},
                      BootCase{"NoClusters", [](uint8_t* s) { bytes::PutLe32(s + 92, 0); }, true, false},
                      BootCase{"RootOutsideHeap", [](uint8_t* s) { bytes::PutLe32(s + 96, 0x7FFFFFFF); }, true, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(BootChecksum, CoversTheBootRegionExceptFlagsAndPercentInUse) {
  std::vector<uint8_t> region(Image4k().begin(), Image4k().begin() + 12 * 512);
  EXPECT_TRUE(exfat::VerifyBootChecksum(region, 512));

  // Volume flags and the percentage in use change while the volume is in
  // use, without the checksum being rewritten.
  auto changed = region;
  changed[106] ^= 0x02;
  changed[107] ^= 0x01;
  changed[112] = 77;
  EXPECT_TRUE(exfat::VerifyBootChecksum(changed, 512));

  for (size_t at : {size_t{0}, size_t{113}, size_t{5 * 512 + 17}, size_t{10 * 512 + 511}}) {
    changed = region;
    changed[at] ^= 0x40;
    EXPECT_FALSE(exfat::VerifyBootChecksum(changed, 512)) << "byte " << at;
  }
  // Every word of sector 11 must repeat the sum.
  changed = region;
  changed[11 * 512 + 300] ^= 1;
  EXPECT_FALSE(exfat::VerifyBootChecksum(changed, 512));
  // A region too short to hold sector 11 is refused, not read past.
  EXPECT_FALSE(exfat::VerifyBootChecksum(std::span<const uint8_t>(region.data(), 11 * 512 + 100), 512));
}

TEST(UpcaseTable, ExpandsIdentityRuns) {
  // 'a' and 'b' map to upper case after an identity run of 97 characters.
  std::vector<uint8_t> stored;
  for (uint16_t v : {0xFFFF, 97, 0x41, 0x42}) stored.insert(stored.end(), {uint8_t(v), uint8_t(v >> 8)});
  auto table = exfat::UpcaseTable::Parse(stored);
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->ToUpper(u'a'), u'A');
  EXPECT_EQ(table->ToUpper(u'b'), u'B');
  EXPECT_EQ(table->ToUpper(u'Z'), u'Z');  // inside the identity run
  EXPECT_EQ(table->ToUpper(u'c'), u'c');  // beyond the table

  EXPECT_FALSE(exfat::UpcaseTable::Parse(std::vector<uint8_t>{1, 2, 3}).has_value());
  // A run that would pass the last character.
  std::vector<uint8_t> too_long;
  for (uint16_t v : {0xFFFF, 0xFFFF, 0xFFFF, 2}) too_long.insert(too_long.end(), {uint8_t(v), uint8_t(v >> 8)});
  EXPECT_FALSE(exfat::UpcaseTable::Parse(too_long).has_value());
}

// Every entry set of the fixture's root folder, live or deleted, carries the
// name hash and set checksum that exfat-fuse computed; ours must agree,
// which also shows that the volume's compressed up-case table was read
// whole (the Cyrillic and Japanese names depend on it).
TEST(EntrySets, HashesAndChecksumsMatchWhatTheWriterStored) {
  std::vector<uint8_t> image = Image4k();
  CMemoryDev dev(image);
  exfat::CExfatVolume volume(dev);
  int subfolders = 0;
  ASSERT_EQ(volume.Mount(&subfolders), exfat::kOk);
  ASSERT_FALSE(volume.Upcase().Empty());

  const auto layout = LayoutOf(image);
  const size_t base = static_cast<size_t>(layout.ClusterOffset(layout.boot.rootCluster));
  int sets = 0, non_ascii = 0;
  for (size_t off = base; off + 32 <= base + layout.boot.ClusterBytes(); off += 32) {
    if ((image[off] & 0x7F) != 0x05) continue;
    const size_t count = image[off + 1];
    std::vector<uint8_t> set(image.begin() + static_cast<ptrdiff_t>(off),
                             image.begin() + static_cast<ptrdiff_t>(off + 32 * (count + 1)));
    for (size_t k = 0; k <= count; ++k) set[32 * k] |= exfat::kInUseBit;  // as it was before the delete
    std::u16string name;
    for (size_t k = 2; k <= count; ++k) name += text::Utf16FromLE(std::span<const uint8_t>(&set[32 * k + 2], 30), 15);
    name.resize(set[32 + 3]);
    EXPECT_EQ(exfat::EntrySetChecksum(set), bytes::Le16(set, 2)) << text::ToUtf8(name);
    EXPECT_EQ(exfat::NameHash(name, volume.Upcase()), bytes::Le16(set, 32 + 4)) << text::ToUtf8(name);
    ++sets;
    for (char16_t c : name) non_ascii += c > 0x7F ? 1 : 0;
  }
  EXPECT_GE(sets, 10);
  EXPECT_GT(non_ascii, 0);
  // With no table, a lower-case Cyrillic name hashes differently.
  EXPECT_NE(exfat::NameHash(u"отчёт", exfat::UpcaseTable()), exfat::NameHash(u"отчёт", volume.Upcase()));
}

}  // namespace
