/*
 * Tests for the shared helpers: bounds-checked little- and big-endian byte readers and their
 * sub-readers, UTF-16/UTF-8 conversion that replaces broken sequences, FILETIME conversion to and
 * from Unix time, civil dates and ISO 8601 text, size formatting, file-system type names, and the
 * text table with its translation overlay. The text test installs a translation and then clears it
 * with SetTranslation({}), so later tests see the English table again.
 */
#include <gtest/gtest.h>

#include "common/bytes.h"
#include "common/filetime.h"
#include "common/file_system_type.h"
#include "common/format.h"
#include "common/text.h"
#include "common/texts.h"

// Each failure case uses a fresh reader, so ok() reflects only that case and not an earlier failed
// read.
TEST(ByteReader, ReadsBothEndiansAndFailsOutsideTheBuffer) {
  const uint8_t raw[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  bytes::LeReader le(raw, sizeof raw);
  EXPECT_EQ(le.U16(0), 0x0201);
  EXPECT_EQ(le.U32(4), 0x08070605u);
  EXPECT_EQ(le.U64(0), 0x0807060504030201ull);
  // UN(1, 3) reads the three bytes 02 03 04 from offset 1, which little-endian gives 0x040302.
  EXPECT_EQ(le.UN(1, 3), 0x040302u);
  EXPECT_TRUE(le.ok());
  bytes::BeReader be(raw, sizeof raw);
  EXPECT_EQ(be.U32(0), 0x01020304u);
  EXPECT_EQ(be.U16(6), 0x0708);

  EXPECT_EQ(le.U32(6), 0u);  // runs past the end
  EXPECT_FALSE(le.ok());
  bytes::LeReader huge(raw, sizeof raw);
  // SIZE_MAX - 1 plus the width of 2 wraps to 0 in unsigned arithmetic, yet the read must still be
  // reported as out of range.
  EXPECT_EQ(huge.U16(SIZE_MAX - 1), 0);  // an offset that would overflow
  EXPECT_FALSE(huge.ok());
  EXPECT_TRUE(huge.Bytes(SIZE_MAX, 2).empty());
  bytes::LeReader width(raw, sizeof raw);
  // A width of 9 fails: it is more than the buffer's 8 bytes and more than a 64-bit result holds.
  EXPECT_EQ(width.UN(0, 9), 0u);
  EXPECT_FALSE(width.ok());
}

TEST(ByteReader, SubReaderStaysInsideItsPart) {
  const uint8_t raw[] = {1, 2, 3, 4, 5, 6};
  bytes::LeReader r(raw, sizeof raw);
  // Sub(2, 2) views bytes 3 and 4, with offsets relative to the part, so offset 2 is outside it
  // even though the parent has more bytes there.
  auto sub = r.Sub(2, 2);
  EXPECT_EQ(sub.U16(0), 0x0403);
  EXPECT_EQ(sub.U8(2), 0);
  EXPECT_FALSE(sub.ok());
  // Offset 5 plus length 4 runs past the 6-byte buffer, so the part comes back empty and not ok
  // rather than clipped to the one byte left.
  auto bad = r.Sub(5, 4);
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.size(), 0u);
}

TEST(Text, Utf16RoundTripsAndRepairsBrokenSurrogates) {
  const uint8_t raw[] = {'A', 0, 0x3F, 0x04, 0x3D, 0xD8, 0x00, 0xDE, 0, 0, 'Z', 0};  // A, п, U+1F600, NUL, Z
  // The count is in UTF-16 units: 6 units cover all 12 bytes, and the NUL stays in the result
  // unless the third argument asks to stop there, which gives the 4 units before it.
  auto s = text::Utf16FromLE(raw, 6);
  EXPECT_EQ(s.size(), 6u);
  EXPECT_EQ(text::ToUtf8(s.substr(0, 4)), "A\xD0\xBF\xF0\x9F\x98\x80");
  EXPECT_EQ(text::Utf16FromLE(raw, 6, true).size(), 4u);
  EXPECT_EQ(text::Utf16FromLE(raw, 100).size(), 6u);  // never past the buffer
  EXPECT_EQ(text::ToUtf16("A\xD0\xBF\xF0\x9F\x98\x80"), s.substr(0, 4));

  std::u16string lone = {u'a', static_cast<char16_t>(0xD800), u'b', static_cast<char16_t>(0xDC00)};
  // Each unpaired surrogate becomes U+FFFD (EF BF BD in UTF-8): the high one not followed by a low
  // one, and the low one with no high one before it.
  EXPECT_EQ(text::ToUtf8(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  // Each byte of the rejected sequence is replaced on its own, so two bytes give two replacement
  // characters, not one.
  EXPECT_EQ(text::ToUtf16("\xC0\xAF"), std::u16string(u"\uFFFD\uFFFD"));  // overlong '/'
  EXPECT_EQ(text::ToUtf16("\xE2\x82"), std::u16string(u"\uFFFD\uFFFD"));  // cut short
}

// FILETIME counts 100 ns ticks since 1601-01-01 UTC. A fraction prints as seven digits only when
// it is not zero: 500000000 ns is 5000000 ticks, which gives ".5000000".
TEST(FileTime, ConvertsAndFormats) {
  EXPECT_EQ(filetime::FromUnix(0), filetime::kUnixEpoch);
  EXPECT_EQ(filetime::ToIso8601(filetime::kUnixEpoch), "1970-01-01T00:00:00Z");
  EXPECT_EQ(filetime::ToIso8601(0), "1601-01-01T00:00:00Z");
  // 2000-02-29 12:34:56.5 UTC
  uint64_t ft = filetime::FromUnix(951827696, 500000000);
  EXPECT_EQ(filetime::ToIso8601(ft), "2000-02-29T12:34:56.5000000Z");
  auto c = filetime::ToCivil(ft);
  EXPECT_EQ(filetime::FromCivil(c), ft);
  // FromCivil refuses 29 February of a year that is not a leap year, and any date before 1601,
  // instead of producing a tick count.
  EXPECT_EQ(filetime::FromCivil({2001, 2, 29, 0, 0, 0, 0}), std::nullopt);
  EXPECT_EQ(filetime::FromCivil({1600, 12, 31, 0, 0, 0, 0}), std::nullopt);
  uint32_t ns = 0;
  EXPECT_EQ(filetime::ToUnix(ft, &ns), 951827696);
  EXPECT_EQ(ns, 500000000u);
  // About -2e10 seconds lies before 1601, whose Unix time is about -1.16e10, so the result clamps
  // to 0 instead of wrapping.
  EXPECT_EQ(filetime::FromUnix(-20000000000LL), 0u);  // before 1601
}

struct SizeCase {
  uint64_t bytes;
  const char* text;
};

// Lets gtest name a failing case by its byte count instead of dumping the struct's raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.bytes; }

class SizeText : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeText, Formats) { EXPECT_EQ(FormatSizeText(GetParam().bytes), GetParam().text); }

// The unit steps up at 1024, so 1023 stays in bytes and 1536 becomes 1.500 KB; fewer decimals show
// as the whole part grows (1.500, 10.00, 100.0). TB is the largest unit, so 5 << 50 bytes prints
// as 5120 TB.
INSTANTIATE_TEST_SUITE_P(Cases, SizeText,
                         ::testing::Values(SizeCase{0, "0.000 B"}, SizeCase{1023, "1023 B"},
                                           SizeCase{1536, "1.500 KB"}, SizeCase{10 * 1024, "10.00 KB"},
                                           SizeCase{100 * 1024 * 1024, "100.0 MB"},
                                           SizeCase{1023ull << 30, "1023 GB"},
                                           SizeCase{5ull << 50, "5120 TB"}));

TEST(Names, FileSystemTypesAndTexts) {
  // The codes are fixed numbers: saved partition blocks and the volume list use them.
  auto name = [](uint32_t code) { return FileSystemTypeName(static_cast<FileSystemType>(code)); };
  EXPECT_STREQ(name(0), "FAT12");
  EXPECT_STREQ(name(3), "NTFS");
  EXPECT_STREQ(name(8), "exFAT");
  EXPECT_STREQ(name(9), "BITLOCKER");
  EXPECT_STREQ(name(7), "UNKNOWN");
  EXPECT_STREQ(name(4), "UNKNOWN");

  EXPECT_EQ(LoadText(384), "SCAN");
  EXPECT_EQ(LoadText(1705), "LostFiles");
  // An id with no English text answers with an empty string.
  EXPECT_EQ(LoadText(99999), "");
  // SetTranslation lays its ids over the English table; an id it lacks still answers in English,
  // and an empty map restores English throughout.
  SetTranslation({{384, "ANALYSER"}});
  EXPECT_EQ(LoadText(384), "ANALYSER");
  EXPECT_EQ(LoadText(281), "Volume");  // falls back to English
  SetTranslation({});
  EXPECT_EQ(LoadText(384), "SCAN");
}
