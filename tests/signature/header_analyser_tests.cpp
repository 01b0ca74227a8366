// The analysers whose length stands in the file's header: real samples made
// by real tools found whole at the right sector, synthetic headers for the
// types no Debian tool writes, the boundaries of each header rule, and
// damaged headers scanned without harm.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "model/scan_options.h"
#include "signature/analyser_registry.h"
#include "signature/analysers/analysers.h"
#include "signature/raw_reader.h"
#include "signature/type_code.h"
#include "signature_test_util.h"
#include "storage/memory_dev.h"
#include "support/sha256.h"

using namespace signature;

namespace {

// Samples start at sector 9, and MakeImage puts filler in the sectors before and after them.
constexpr uint64_t kAt = 9;  // the sample's sector, between filler on both sides

// One parameter of the real-sample test.
struct RealSample {
  const char* file;
  int select;  // the type code selected for the pass
  int type;    // the type the hit gets
};

// Test names may hold only letters, digits and underscores, so "sound.au" becomes "sound_au".
std::string Name(const RealSample& s) {
  std::string n = s.file;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

class RealSampleTest : public ::testing::TestWithParam<RealSample> {};

// Every sample of tests/fixtures/signature (SOURCES.txt says which tool made
// it) is found at its sector with its exact length and bytes.
TEST_P(RealSampleTest, FoundWholeAtItsSector) {
  const RealSample& s = GetParam();
  const auto sample = sigtest::Sample(s.file);
  ASSERT_FALSE(sample.empty());
  // The image is sized as the samples before it, then the sample rounded up to whole sectors, then
  // 12 filler sectors. A 1000-byte sample gives 9 + 2 + 12 = 23 sectors.
  const uint64_t sectors = kAt + (sample.size() + 511) / 512 + 12;
  CMemoryDev dev(sigtest::MakeImage(sectors, {{kAt, sample}}));
  sigtest::SelectedTypes types({s.select});
  const auto hits = sigtest::ScanForHits(dev);
  // The filler must yield no hit of its own, so the count is exactly one.
  EXPECT_EQ(hits->Count(), 1u);
  const CRawFileInfo* hit = hits->Find(kAt);
  ASSERT_NE(hit, nullptr);
  // This differs from select only for cursor.cur, which is found by selecting the icon type but
  // gets the cursor type.
  EXPECT_EQ(hit->typeCode, s.type);
  EXPECT_EQ(hit->size, sample.size());
  // Comparing hashes checks that the bytes read back for the hit's extent are the sample's, not
  // merely that the length matches.
  EXPECT_EQ(testsupport::Sha256Hex(sigtest::HitBytes(dev, *hit)), testsupport::Sha256Hex(sample));
}

const RealSample kRealSamples[] = {
    {"sound.au", kTypeAu, kTypeAu},       {"image-v5.bmp", kTypeBmp, kTypeBmp}, {"image-v3.bmp", kTypeBmp, kTypeBmp},
    {"archive.cab", kTypeCab, kTypeCab},  {"drawing.emf", kTypeEmf, kTypeEmf},  {"picture.eps", kTypeEps, kTypeEps},
    {"icon.ico", kTypeIco, kTypeIco},     {"cursor.cur", kTypeIco, kTypeCur},   {"movie.swf", kTypeSwf, kTypeSwf},
    {"picture.djvu", kTypeDjv, kTypeDjv}, {"image-v2.dpx", kTypeDpx, kTypeDpx}, {"image-v1.dpx", kTypeDpx, kTypeDpx},
};
INSTANTIATE_TEST_SUITE_P(HeaderAnalysers, RealSampleTest, ::testing::ValuesIn(kRealSamples),
                         [](const auto& p) { return Name(p.param); });

// chmcmd writes the first class identifier of the header twice, where
// Microsoft's compiler writes the second one at 40; only the latter is taken.
TEST(HeaderAnalysers, ChmWithTheStandardSecondIdentifierIsFoundWhole) {
  const auto asWritten = sigtest::Sample("help.chm");
  ASSERT_GT(asWritten.size(), 40u);
  // The fixture must hold 0x10 at byte 40, the byte this test changes.
  ASSERT_EQ(asWritten[40], 0x10);
  auto standard = asWritten;
  // Setting byte 40 to 0x11 turns the copy into the standard form.
  standard[40] = 0x11;
  // The standard copy goes three sectors after the end of the as-written one, so the two extents
  // never touch.
  const uint64_t later = kAt + (asWritten.size() + 511) / 512 + 3;
  CMemoryDev dev(sigtest::MakeImage(later + (standard.size() + 511) / 512 + 4, {{kAt, asWritten}, {later, standard}}));
  sigtest::SelectedTypes types({kTypeChm});
  const auto hits = sigtest::ScanForHits(dev);
  EXPECT_EQ(hits->Count(), 1u);
  // The as-written copy at kAt must yield no hit; only the standard copy counts.
  EXPECT_EQ(hits->Find(kAt), nullptr);
  const CRawFileInfo* hit = hits->Find(later);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->typeCode, kTypeChm);
  EXPECT_EQ(hit->size, standard.size());
  EXPECT_EQ(testsupport::Sha256Hex(sigtest::HitBytes(dev, *hit)), testsupport::Sha256Hex(standard));
}

TEST(HeaderAnalysers, BitmapWithA108ByteInfoHeaderIsNotTaken) {
  const auto sample = sigtest::Sample("image-v4.bmp");
  // Offset 14 is the bitmap info header's size field, and this fixture's is 108 bytes.
  ASSERT_EQ(bytes::Le32(sample, 14), 108u);
  CMemoryDev dev(sigtest::MakeImage(kAt + 16, {{kAt, sample}}));
  sigtest::SelectedTypes types({kTypeBmp});
  EXPECT_EQ(sigtest::ScanForHits(dev)->Count(), 0u);
}

// A gzip stream states no length: it is measured by inflating it to its
// end. One that does not decode to its end is cut at maxFileSize, or at the
// device's end when that comes first.
TEST(HeaderAnalysers, GzipStreamsAreMeasuredToTheirEnd) {
  const auto sample = sigtest::Sample("numbers.txt.gz");
  ASSERT_GT(sample.size(), 1200u);
  // Sets the limit to 40 × 512 + 100 = 20,580 bytes, small enough to cut the damaged stream inside
  // the 130-sector image.
  sigtest::MaxFileSize max(40 * 512 + 100);
  auto damaged = sample;
  // Bytes 600 to 699 set to 0xFF stop inflation partway, so this stream never reaches its end.
  std::fill(damaged.begin() + 600, damaged.begin() + 700, uint8_t{0xFF});
  // The first 1000 bytes alone: a stream that would go on past the device's end.
  const std::vector<uint8_t> cut(sample.begin(), sample.begin() + 1000);
  const uint64_t near = 60;
  const uint64_t sectors = 130;
  CMemoryDev dev(sigtest::MakeImage(sectors, {{kAt, sample}, {near, damaged}, {sectors - 1, cut}}));
  // The cut stream starts at sector 129 and needs two sectors, so MakeImage extends the image to
  // 131 sectors.
  ASSERT_EQ(dev.GetSectorCount(), sectors + 1);  // the cut stream ends the device
  sigtest::SelectedTypes types({kTypeGz});
  const auto hits = sigtest::ScanForHits(dev);
  ASSERT_EQ(hits->Count(), 3u);
  const CRawFileInfo* whole = hits->Find(kAt);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->typeCode, kTypeGz);
  EXPECT_EQ(whole->size, sample.size());
  EXPECT_EQ(testsupport::Sha256Hex(sigtest::HitBytes(dev, *whole)), testsupport::Sha256Hex(sample));
  const CRawFileInfo* bad = hits->Find(near);
  ASSERT_NE(bad, nullptr);
  // The damaged stream is cut at the limit set above.
  EXPECT_EQ(bad->size, 40 * 512 + 100);
  const CRawFileInfo* last = hits->Find(sectors - 1);
  ASSERT_NE(last, nullptr);
  // The cut stream runs from sector 129 to the device's end, two sectors, so the device's end
  // comes before the size limit.
  EXPECT_EQ(last->size, 2u * 512);
}

// Signatures of the synthetic headers.
constexpr uint8_t kOne[16] = {0xE4, 0x52, 0x5C, 0x7B, 0x8C, 0xD8, 0xA7, 0x4D,
                              0xAE, 0xB1, 0x53, 0x78, 0xD0, 0x29, 0x96, 0xD3};
constexpr uint8_t kDbx[16] = {0xCF, 0xAD, 0x12, 0xFE, 0x30, 0x9D, 0xFE, 0x26,
                              0x8F, 0x1A, 0xD2, 0x11, 0xAA, 0xBF, 0x00, 0x60};
constexpr uint8_t kDbxMessages[16] = {0xCF, 0xAD, 0x12, 0xFE, 0xC5, 0xFD, 0x74, 0x6F,
                                      0x66, 0xE3, 0xD1, 0x11, 0x9A, 0x4E, 0x00, 0xC0};
constexpr uint8_t kEps[4] = {0xC5, 0xD0, 0xD3, 0xC6};

// One 512-byte header sector, built by the case.
struct HeaderCase {
  // Test name shown by SCOPED_TRACE.
  const char* name;
  AnalyserMaker make;
  // Writes the header fields into a zeroed 512-byte sector.
  std::function<void(uint8_t*)> fill;
  // Expected type code; 0 means CheckHeader must reject the sector.
  int type;       // 0: rejected
  uint64_t size;  // when taken
};

void Put(uint8_t* s, size_t at, const void* text, size_t n) { std::memcpy(s + at, text, n); }

// Synthetic headers: the minimum each rule reads, for the types with no
// real sample (PST, OneNote, DBX, FL Studio, old Word) and for the boundaries
// of the others.
std::vector<HeaderCase> HeaderCases() {
  using bytes::PutBe32;
  using bytes::PutLe16;
  using bytes::PutLe32;
  using bytes::PutLe64;
  // The data length goes at byte 18, and the expected size is 22 + length: 1000 gives 1022. For
  // 0xFFFFFFFF the expected size is computed in 64 bits.
  auto flp = [](uint32_t length) {
    return [length](uint8_t* s) {
      Put(s, 0, "FLhd\x06\0\0\0\0\0\x01\0\x60\0FLdt", 18);
      PutLe32(s + 18, length);
    };
  };
  // The version byte at 10 picks the length field. Version 14 reads the 32-bit value at 168
  // (300,000), 23 reads the 64-bit value at 184, and any other version gets 1 MiB.
  auto pst = [](uint8_t version) {
    return [version](uint8_t* s) {
      Put(s, 0, "!BDN", 4);
      s[10] = version;
      PutLe32(s + 168, 300'000);
      PutLe64(s + 184, 5'000'000'000ull);  // past 4 GiB: the whole 64-bit field counts
    };
  };
  // Kind at 2 (1 for an icon, 2 for a cursor), image count at 4, then one 16-byte entry per image
  // from byte 6. Each entry gets its width, height, 32 bits a pixel, its byte count at 8, and at
  // 12 the offset just past the directory. The expected size is 6 + 16 × images + the counts, so
  // the cursor with 744 bytes gives 766.
  auto ico = [](uint16_t kind, std::vector<uint32_t> counts, uint8_t width = 16, uint8_t height = 16) {
    return [=](uint8_t* s) {
      PutLe16(s + 2, kind);
      PutLe16(s + 4, static_cast<uint16_t>(counts.size()));
      for (size_t i = 0; i < counts.size(); ++i) {
        uint8_t* e = s + 6 + 16 * i;
        e[0] = width;
        e[1] = height;
        PutLe16(e + 6, 32);
        PutLe32(e + 8, counts[i]);
        PutLe32(e + 12, 6 + 16 * static_cast<uint32_t>(counts.size()));
      }
    };
  };
  // The six offset and length pairs fill bytes 4 to 27, and marker fills bytes 28 to 31. The
  // expected end is the furthest offset + length: 30 + 1000 = 1030, 1030 + 500 = 1530, 1530 + 700
  // = 2230.
  auto eps = [](const char* marker, uint32_t ps, uint32_t psLen, uint32_t wmf, uint32_t wmfLen, uint32_t tif,
                 uint32_t tifLen) {
    return [=](uint8_t* s) {
      Put(s, 0, kEps, 4);
      const uint32_t v[6] = {ps, psLen, wmf, wmfLen, tif, tifLen};
      for (int i = 0; i < 6; ++i) PutLe32(s + 4 + 4 * i, v[i]);
      Put(s, 28, marker, 4);
    };
  };
  // Big-endian header size h at 4 and data size d at 8, with an expected size of h + d. 0xFFFFFFFF
  // + 0xFFFFFFFE is 0x1FFFFFFFD in 64 bits.
  auto au = [](uint32_t h, uint32_t d) {
    return [=](uint8_t* s) {
      Put(s, 0, ".snd", 4);
      PutBe32(s + 4, h);
      PutBe32(s + 8, d);
    };
  };
  // The file size goes at 16 in the byte order that the magic implies.
  auto dpx = [](const char* magic, const char* version, uint32_t size, bool bigEndian) {
    return [=](uint8_t* s) {
      Put(s, 0, magic, 4);
      Put(s, 8, version, 4);
      if (bigEndian) PutBe32(s + 16, size); else PutLe32(s + 16, size);
    };
  };
  // The expected size is last + tail rounded up to a multiple of 512: 1000 + 100 = 1100 becomes
  // 1536.
  auto lowdoc = [](const char* magic, uint32_t last, uint16_t tail) {
    return [=](uint8_t* s) {
      Put(s, 0, magic, 4);
      PutLe32(s + 292, last);
      PutLe16(s + 296, tail);
    };
  };
  // In the ICO rows, 6 + 16 + (1,048,576 − 22) is exactly 1 MiB and is taken, while one byte more
  // is rejected. In the EPS TIFF row, the PostScript part ends last at 600 + 400 = 1000.
  return {
      {"flp_synthetic", MakeFlpAnalyser, flp(1000), kTypeFlp, 1022},
      {"flp_no_data", MakeFlpAnalyser, flp(0), 0, 0},
      {"flp_largest_length_does_not_wrap", MakeFlpAnalyser, flp(0xFFFFFFFF), kTypeFlp, 0xFFFFFFFFull + 22},
      {"pst_synthetic_ansi", MakePstAnalyser, pst(14), kTypePst, 300'000},
      {"pst_synthetic_unicode", MakePstAnalyser, pst(23), kTypePst, 5'000'000'000ull},
      {"pst_other_version_gets_1_MiB", MakePstAnalyser, pst(36), kTypePst, 1'048'576},
      {"one_synthetic_gets_1_MiB", MakeOneAnalyser, [](uint8_t* s) { Put(s, 0, kOne, 16); }, kTypeOne, 1'048'576},
      {"dbx_synthetic_folder_list", MakeDbxAnalyser,
       [](uint8_t* s) {
         Put(s, 0, kDbx, 16);
         PutLe32(s + 124, 70'000);
       },
       kTypeDbx, 70'000},
      {"dbx_synthetic_messages", MakeDbxAnalyser,
       [](uint8_t* s) {
         Put(s, 0, kDbxMessages, 16);
         PutLe32(s + 124, 9'000);
       },
       kTypeDbx, 9'000},
      {"dbx_synthetic_old_version", MakeDbxAnalyser,
       [](uint8_t* s) {
         Put(s, 0, "JMF6\x03\0\x10\0", 8);
         PutLe32(s + 124, 4'096);
       },
       kTypeDbx, 4'096},
      {"dbx_near_miss", MakeDbxAnalyser, [](uint8_t* s) { Put(s, 0, kDbx, 15); }, 0, 0},
      {"lowdoc_synthetic_rounds_up", MakeLowDocAnalyser, lowdoc("\xDB\xA5\x2D\0", 1000, 100), kTypeDoc, 1536},
      {"lowdoc_synthetic_second_magic", MakeLowDocAnalyser, lowdoc("\x94\xA6\x2E\0", 1024, 0), kTypeDoc, 1024},
      {"lowdoc_largest_fields_do_not_wrap", MakeLowDocAnalyser, lowdoc("\xDB\xA5\x2D\0", 0xFFFFFFFF, 0xFFFF), 20,
       (0xFFFFFFFFull + 0xFFFF + 511) / 512 * 512},
      {"ico_total_of_1_MiB", MakeIcoAnalyser, ico(1, {1'048'576 - 22}), kTypeIco, 1'048'576},
      {"ico_total_above_1_MiB", MakeIcoAnalyser, ico(1, {1'048'576 - 21}), 0, 0},
      {"ico_two_images_above_1_MiB", MakeIcoAnalyser, ico(1, {600'000, 600'000}), 0, 0},
      {"ico_cursor", MakeIcoAnalyser, ico(2, {744}), kTypeCur, 766},
      {"ico_zero_width", MakeIcoAnalyser, ico(1, {744}, 0), 0, 0},
      {"ico_256_pixels", MakeIcoAnalyser, ico(1, {744, 70000}, 0, 0), kTypeIco, 6 + 32 + 744 + 70000},
      {"ico_seventeen_images", MakeIcoAnalyser, ico(1, std::vector<uint32_t>(17, 100)), 0, 0},
      {"ico_no_image", MakeIcoAnalyser, ico(1, {}), 0, 0},
      {"eps_both_previews_end_at_the_furthest", MakeEpsAnalyser, eps("\xFF\xFF%!", 30, 1000, 1030, 500, 1530, 700),
       kTypeEps, 2230},
      {"eps_no_preview_ends_with_the_postscript", MakeEpsAnalyser, eps("\xFF\xFF%!", 30, 1000, 0, 0, 0, 0), kTypeEps,
       1030},
      {"eps_tiff_before_postscript", MakeEpsAnalyser, eps("\xFF\xFFII", 600, 400, 0, 0, 30, 570), kTypeEps, 1000},
      {"eps_largest_fields_do_not_wrap", MakeEpsAnalyser,
       eps("\xFF\xFF\0\0", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF), kTypeEps,
       0x1FFFFFFFEull},
      {"eps_checksum_present", MakeEpsAnalyser, eps("\x12\x34%!", 30, 1000, 0, 0, 0, 0), 0, 0},
      {"au_largest_fields_do_not_wrap", MakeAuAnalyser, au(0xFFFFFFFF, 0xFFFFFFFE), kTypeAu, 0x1FFFFFFFDull},
      {"au_unknown_data_size", MakeAuAnalyser, au(24, 0xFFFFFFFF), 0, 0},
      {"au_header_too_small", MakeAuAnalyser, au(23, 100), 0, 0},
      {"swf_synthetic_compressed", MakeSwfAnalyser,
       [](uint8_t* s) {
         Put(s, 0, "CWS\x0A", 4);
         PutLe32(s + 4, 77'777);
       },
       kTypeSwf, 77'777},
      {"dpx_synthetic_little_endian", MakeDpxAnalyser, dpx("XPDS", "V1.0", 5000, false), kTypeDpx, 5000},
      {"dpx_version_3", MakeDpxAnalyser, dpx("SDPX", "V3.0", 5000, true), 0, 0},
      {"dpx_size_below_19", MakeDpxAnalyser, dpx("SDPX", "V1.0", 18, true), 0, 0},
      {"dpx_image_offset_above_16_MiB", MakeDpxAnalyser,
       [=](uint8_t* s) {
         // Byte 4 set to 1 gives the big-endian image offset in bytes 4 to 7 the value 0x01000000.
         dpx("SDPX", "V1.0", 5000, true)(s);
         s[4] = 1;
       },
       0, 0},
  };
}

TEST(HeaderAnalysers, HeaderRules) {
  for (const HeaderCase& c : HeaderCases()) {
    SCOPED_TRACE(c.name);
    // Zeroed, so every field a case does not write reads as 0.
    uint8_t sector[512] = {};
    c.fill(sector);
    // The analyser is made with 0, yet the table's type codes are expected in info.typeCode.
    auto analyser = c.make(0);
    CRawFileInfo info;
    // Only the 512-byte header sector is offered; no device read follows.
    const int taken = analyser->CheckHeader(std::span<const uint8_t>(sector, 512), info);
    EXPECT_EQ(taken != 0, c.type != 0);
    if (taken == 0) continue;
    EXPECT_EQ(info.typeCode, c.type);
    EXPECT_EQ(info.size, c.size);
  }
}

// DjVu reads its form length from the device: out-of-range lengths leave the
// hit without a length (kept, never shown).
TEST(HeaderAnalysers, DjvuFormLengthBounds) {
  struct Case {
    uint32_t formLength;
    uint64_t size;
  };
  // For lengths 12 to 524,288,000 the size is the form length + 12, for example 12 → 24. Below or
  // above that range the length stays 0.
  const Case cases[] = {{11, 0}, {12, 24}, {524'288'000, 524'288'012}, {524'288'001, 0}, {0xFFFFFFFF, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formLength);
    // A 16-byte header: "AT&TFORM", then the big-endian form length at 8, then "DJVU" at 12.
    std::vector<uint8_t> header(16, 0);
    std::memcpy(header.data(), "AT&TFORM", 8);
    bytes::PutBe32(header.data() + 8, c.formLength);
    std::memcpy(header.data() + 12, "DJVU", 4);
    CMemoryDev dev(sigtest::MakeImage(32, {{kAt, header}}));
    ForgetRawWindow();  // each case's device may sit where the last one's did
    auto analyser = MakeDjvAnalyser(kTypeDjv);
    CRawFileInfo info;
    info.startSector = kAt;
    // The header is accepted whatever the length, which is only checked in FindLength.
    EXPECT_EQ(analyser->CheckHeader(std::span<const uint8_t>(dev.SectorData(kAt), 512), info), 1);
    // The reader starts at the hit's sector and is bounded by the default maxFileSize.
    RawBlockReader reader(&dev, kAt, ScanOptions{}.maxFileSize);
    EXPECT_EQ(analyser->FindLength(info, reader), c.size != 0 ? 1 : 0);
    EXPECT_EQ(info.size, c.size);
  }
}

TEST(HeaderAnalysers, OldWordIsMadeAfterTheCompoundFileAnalyser) {
  AnalyserRegistry registry;
  // Selecting type 20 alone fills the registry with two analysers, the one with code 43 first, so
  // it is asked first.
  registry.Refill({20});
  ASSERT_EQ(registry.Size(), 2u);
  EXPECT_EQ(registry.Analysers()[0]->GetTypeCode(), 43);
  EXPECT_EQ(registry.Analysers()[1]->GetTypeCode(), 20);
}

// Damaged headers of every sample and every synthetic header, all types
// selected: the scan finishes, quickly, with no hit past the device's end.
TEST(HeaderAnalysers, DamagedHeadersAreScannedClean) {
  // The real samples, including ones not covered by the tests above.
  std::vector<std::vector<uint8_t>> originals;
  for (const char* f : {"sound.au", "image-v5.bmp", "image-v3.bmp", "image-v4.bmp", "archive.cab", "help.chm",
                        "drawing.emf", "picture.eps", "icon.ico", "cursor.cur", "movie.swf", "picture.djvu",
                        "image-v2.dpx", "image-v1.dpx", "numbers.txt.gz", "sound.wav", "movie.avi"})
    originals.push_back(sigtest::Sample(f));
  // Every synthetic header joins them as its 512-byte sector.
  for (const HeaderCase& c : HeaderCases()) {
    std::vector<uint8_t> s(512, 0);
    c.fill(s.data());
    originals.push_back(std::move(s));
  }
  sigtest::SelectedTypes types({kTypeAu, kTypeAvi, kTypeBmp, kTypeCab, kTypeChm, kTypeDbx, kTypeDoc, kTypeEmf, kTypeEps,
                                kTypeGz, kTypeIco, kTypeOne, kTypePst, kTypeSwf, kTypeWav, kTypeDjv, kTypeDpx,
                                kTypeFlp});
  // A 1 MiB limit bounds how far any damaged length can make a scan read.
  sigtest::MaxFileSize max(1 << 20);
  const auto started = std::chrono::steady_clock::now();
  uint32_t seed = 1;
  for (const auto& original : originals) {
    // Keep the first bytes, so that the sample's analyser is still asked.
    const auto variants = sigtest::Mutations(original, 4, 512, 24, seed++);
    std::vector<sigtest::Placed> placed;
    // Variants are placed from sector 1 with one free sector after each: at grows by ceil(size /
    // 512) + 1, so a 512-byte variant at 1 puts the next at 3.
    uint64_t at = 1;
    for (const auto& v : variants) {
      placed.push_back({at, v});
      at += (v.size() + 511) / 512 + 1;
    }
    // One extra sector past the last gap. The seed also varies the filler between runs.
    CMemoryDev dev(sigtest::MakeImage(at + 1, placed, seed));
    const auto hits = sigtest::ScanForHits(dev);
    for (auto it = hits->CreateIterator(); !it->IsDone(); it->Next()) {
      const CRawFileInfo* hit = it->CurrentItem();
      // A hit may not reach past the device's end: its size is at most the sectors from its start
      // to the end × 512.
      EXPECT_LE(hit->size, (dev.GetSectorCount() - hit->startSector) * 512);
    }
  }
  // One bound for the whole loop over every original and its variants.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

}  // namespace
