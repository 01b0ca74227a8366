#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "signature/file_type_catalogue.h"
#include "signature/type_code.h"
#include "signature_test_util.h"
#include "storage/memory_dev.h"
#include "support/sha256.h"

using namespace signature;
using sigtest::Placed;

namespace {

const std::vector<int> kImageTypes = {kTypeCrw, kTypeGif, kTypeJpg, kTypePng, kTypePsd,
                                      kTypeTif, kTypeCr2, kTypeDng, kTypeArw, kTypeSr2};

std::vector<int> AllTypes() { return FileTypeCatalogue::Get().AllTypes(); }

// One file placed at sector 7 of an image, between filler, and the hit the
// scan finds there (null when none).
struct Found {
  std::unique_ptr<CMemoryDev> dev;
  std::unique_ptr<CRawFileResultSet> results;
  const CRawFileInfo* hit = nullptr;
};

constexpr uint64_t kAt = 7;

Found ScanPlaced(const std::vector<uint8_t>& file, const std::vector<int>& types, uint64_t fillerAfter = 24) {
  sigtest::SelectedTypes selected(types);
  Found f;
  const uint64_t sectors = kAt + (file.size() + 511) / 512 + fillerAfter;
  f.dev = std::make_unique<CMemoryDev>(sigtest::MakeImage(sectors, {Placed{kAt, file}}));
  f.results = sigtest::ScanForHits(*f.dev);
  f.hit = f.results->Find(kAt);
  return f;
}

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { bytes::PutLe16(b.data() + at, v); }
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { bytes::PutLe32(b.data() + at, v); }

// A little-endian TIFF directory entry.
void Entry(std::vector<uint8_t>& b, size_t at, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  Put16(b, at, tag);
  Put16(b, at + 2, type);
  Put32(b, at + 4, count);
  Put32(b, at + 8, value);
}

// A synthetic CR2 (no Debian package ships a camera's raw file): header with
// the CR marker and the first directory at 16, Make "Canon", an Exif
// directory, a thumbnail directory chained after the first, and a raw
// directory whose two strips are listed as arrays; the last strip ends the
// file at 9000 bytes. `cr2Marker` false makes it a plain TIFF with its
// directory at 16.
std::vector<uint8_t> SyntheticCr2(bool cr2Marker = true) {
  std::vector<uint8_t> b(9000, 0x11);
  std::memcpy(b.data(), "II*\0\x10\0\0\0", 8);
  if (cr2Marker) std::memcpy(b.data() + 8, "CR\x02\0", 4);
  else std::memset(b.data() + 8, 0, 8);
  // Directory 0 at 16: Make, Exif directory, raw sub-directory, strip.
  Put16(b, 16, 5);
  Entry(b, 18, 271, 2, 6, 200);        // Make -> "Canon"
  Entry(b, 30, 273, 4, 1, 1000);       // one strip of 500 bytes at 1000
  Entry(b, 42, 279, 4, 1, 500);
  Entry(b, 54, 34665, 4, 1, 300);      // Exif directory
  Entry(b, 66, 330, 4, 1, 400);        // raw image directory
  Put32(b, 78, 600);                   // next: the thumbnail directory
  std::memcpy(b.data() + 200, "Canon\0", 6);
  // Exif directory: one out-of-line value ending at 2100.
  Put16(b, 300, 1);
  Entry(b, 302, 37500, 7, 100, 2000);  // maker note
  Put32(b, 314, 0);
  // Raw directory: strips as arrays, the last one ends the file.
  Put16(b, 400, 2);
  Entry(b, 402, 273, 4, 2, 500);
  Entry(b, 414, 279, 4, 2, 508);
  Put32(b, 426, 0);
  Put32(b, 500, 3000);
  Put32(b, 504, 5000);
  Put32(b, 508, 2000);
  Put32(b, 512, 4000);                  // 5000 + 4000 = 9000
  // Thumbnail directory: JPEG offset and length.
  Put16(b, 600, 2);
  Entry(b, 602, 513, 4, 1, 2200);
  Entry(b, 614, 514, 4, 1, 700);
  Put32(b, 626, 0);
  return b;
}

// A synthetic CRW (none ships in Debian): the CIFF header, then heap bytes,
// then a root directory of four entries whose last (tag 0x300A) sits at
// `last`, and the heap's closing offset of that directory. A decoy 0x300A
// entry with a wrong closing offset lies before it.
std::vector<uint8_t> SyntheticCrw(uint64_t last) {
  std::vector<uint8_t> b(last + 14, 0x44);
  std::memcpy(b.data(), "II\x1A\0\0\0HEAPCCDR\x02\0\x01\0", 18);
  b[1100000] = 0x0A;
  b[1100001] = '0';
  const size_t dir = last - 32;
  Put16(b, dir, 4);
  b[last] = 0x0A;
  b[last + 1] = '0';
  Put32(b, last + 10, static_cast<uint32_t>(dir - 26));
  return b;
}

}  // namespace

TEST(ImageAnalysers, RealSamplesAreFoundWholeAtTheirSector) {
  struct Case {
    const char* file;
    std::vector<int> types;
    int expected;  // type code of the hit; 0: claimed but never shown
  };
  const Case cases[] = {
      {"gradient.png", {kTypePng}, kTypePng},
      {"frames.gif", {kTypeGif}, kTypeGif},
      {"jfif.jpg", {kTypeJpg}, kTypeJpg},
      {"exif-thumb.jpg", {kTypeJpg}, kTypeJpg},  // the thumbnail inside is no hit of its own
      {"plain.jpg", {kTypeJpg}, kTypeJpg},
      {"rle.psd", {kTypePsd}, kTypePsd},
      {"raw.psd", {kTypePsd}, kTypePsd},
      {"strips-le.tif", {kTypeTif}, kTypeTif},
      {"strips-be.tif", {kTypeTif}, kTypeTif},
      {"one-strip.tif", {kTypeTif}, kTypeTif},
      {"tiles-le.tif", {kTypeTif}, kTypeTif},
      {"canon.dng", {kTypeDng}, kTypeDng},
      {"canon.dng", {kTypeArw}, kTypeDng},  // the maker's name settles the type
      {"sony.arw", {kTypeArw}, kTypeArw},
      {"sony.arw", {kTypeDng}, kTypeArw},
      {"sony-r1.sr2", {kTypeSr2}, kTypeSr2},
      {"pentax.dng", {kTypeDng}, kTypeDng},  // neither Sony nor Canon: the own code stays
      {"pentax.dng", {kTypeArw}, kTypeArw},
      // Every type selected: the camera-raw analysers are asked before the
      // TIFF one; a little-endian TIFF without a maker is left to it.
      {"gradient.png", AllTypes(), 46},
      {"frames.gif", AllTypes(), 27},
      {"exif-thumb.jpg", AllTypes(), 32},
      {"rle.psd", AllTypes(), 49},
      {"strips-be.tif", AllTypes(), 59},
      {"pentax.dng", AllTypes(), 71},
      {"strips-le.tif", AllTypes(), 59},
      {"one-strip.tif", AllTypes(), 59},
      {"tiles-le.tif", AllTypes(), 59},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " selecting " + std::to_string(c.types.size()) + " types");
    const auto sample = sigtest::Sample(c.file);
    ASSERT_FALSE(sample.empty());
    Found f = ScanPlaced(sample, c.types);
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.results->Count(), 1u);
    EXPECT_EQ(f.hit->typeCode, c.expected);
    if (c.expected == 0) continue;
    EXPECT_EQ(f.hit->size, sample.size());
    EXPECT_EQ(testsupport::Sha256Hex(sigtest::HitBytes(*f.dev, *f.hit)), testsupport::Sha256Hex(sample));
  }
}

TEST(ImageAnalysers, CameraRawDirectoryTree) {
  // The CR2 is measured over all its directories; a little-endian TIFF with
  // its directory at 16 but no CR marker is left to the TIFF analyser.
  {
    Found f = ScanPlaced(SyntheticCr2(), {kTypeCr2});
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->typeCode, kTypeCr2);
    EXPECT_EQ(f.hit->size, 9000u);
  }
  {
    Found f = ScanPlaced(SyntheticCr2(false), {kTypeCr2, kTypeTif});
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->typeCode, kTypeTif);
    EXPECT_EQ(f.hit->analyserTypeCode, 59);
  }
  // Links that loop: the next directory pointing back at the first, the
  // raw directory listing its parent and itself. The walk ends with the
  // same extent.
  auto looped = SyntheticCr2();
  Put32(looped, 626, 16);
  Entry(looped, 66, 330, 4, 2, 800);
  Put32(looped, 800, 400);
  Put32(looped, 804, 16);
  Put16(looped, 400, 3);
  Entry(looped, 426, 330, 4, 1, 400);
  Put32(looped, 438, 16);
  Found f = ScanPlaced(looped, {kTypeCr2});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 9000u);
}

TEST(ImageAnalysers, TiffDirectoryLinkBackEndsTheWalk) {
  for (const char* file : {"strips-le.tif", "strips-be.tif"}) {
    SCOPED_TRACE(file);
    auto tif = sigtest::Sample(file);
    const bool le = tif[0] == 'I';
    const std::span<const uint8_t> s(tif);
    const uint32_t ifd = le ? bytes::Le32(s, 4) : bytes::Be32(s, 4);
    const uint16_t count = le ? bytes::Le16(s, ifd) : bytes::Be16(s, ifd);
    const size_t next = ifd + 2 + 12 * size_t{count};
    if (le) bytes::PutLe32(tif.data() + next, ifd);
    else bytes::PutBe32(tif.data() + next, ifd);
    Found f = ScanPlaced(tif, {kTypeTif});
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->size, tif.size());
  }
}

TEST(ImageAnalysers, CrwEndIsFoundAcrossAWindowBoundary) {
  // The closing record straddles the 1.5 MiB window boundary; a decoy
  // entry before it is passed over.
  const uint64_t last = 3 * 524288 - 6;
  const auto crw = SyntheticCrw(last);
  Found f = ScanPlaced(crw, {kTypeCrw});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->typeCode, kTypeCrw);
  EXPECT_EQ(f.hit->size, last + 14);
  // Without its closing record the file ends nowhere: dropped.
  auto cut = crw;
  cut[last] = 0;
  f = ScanPlaced(cut, {kTypeCrw});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 0u);
}

TEST(ImageAnalysers, PngOfMoreThanTwentyMebibytesIsDropped) {
  // Signature, IHDR, one IDAT of `data` bytes, IEND: 57 + data bytes.
  auto png = [](uint32_t data) {
    std::vector<uint8_t> b(57 + size_t{data}, 0);
    std::memcpy(b.data(), "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0", 29);
    bytes::PutBe32(b.data() + 33, data);
    std::memcpy(b.data() + 37, "IDAT", 4);
    std::memcpy(b.data() + 45 + data, "\0\0\0\0IEND", 8);
    return b;
  };
  struct Case {
    uint32_t data;
    uint64_t size;
  };
  for (const Case c : {Case{20971520 - 57, 20971520}, Case{20971520 - 56, 0}}) {
    Found f = ScanPlaced(png(c.data), {kTypePng}, 2);
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->size, c.size) << c.data;
  }
}

TEST(ImageAnalysers, JpegFramesAndTheEndSearch) {
  const auto jfif = sigtest::Sample("jfif.jpg");
  // Where the baseline frame's height and width lie.
  size_t sof = 2;
  while (!(jfif[sof] == 0xFF && jfif[sof + 1] == 0xC0)) sof += 2 + bytes::Be16(jfif, sof + 2);
  auto withSize = [&](uint16_t h, uint16_t w) {
    auto j = jfif;
    j[sof + 5] = uint8_t(h >> 8), j[sof + 6] = uint8_t(h);
    j[sof + 7] = uint8_t(w >> 8), j[sof + 8] = uint8_t(w);
    return j;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint64_t size;
  };
  const Case cases[] = {
      // Progressive: the scan comes without a baseline frame.
      {"progressive", sigtest::Sample("progressive.jpg"), 0},
      // A frame of height 0 (stated later in the file) or of the largest
      // size still ends at its end-of-image marker.
      {"height 0", withSize(0, 64), jfif.size()},
      {"largest frame", withSize(65535, 65535), jfif.size()},
  };
  for (const Case& c : cases) {
    Found f = ScanPlaced(c.file, {kTypeJpg});
    ASSERT_NE(f.hit, nullptr) << c.name;
    EXPECT_EQ(f.hit->size, c.size) << c.name;
  }
  // No end-of-image marker: the file is cut at the size limit.
  auto open = jfif;
  open.resize(open.size() - 2);
  sigtest::MaxFileSize limit(4096);
  Found f = ScanPlaced(open, {kTypeJpg}, 40);
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 4096u);
}

TEST(ImageAnalysers, GifEndingInAnExtensionNeedsAnImageWithin512Bytes) {
  auto gif = sigtest::Sample("frames.gif");
  ASSERT_EQ(gif.back(), ';');
  gif.pop_back();
  const std::vector<uint8_t> comment = {'!', 0xFE, 3, 'a', 'b', 'c', 0};
  gif.insert(gif.end(), comment.begin(), comment.end());
  gif.push_back(';');
  // Zeros after the trailer: no image descriptor follows, the file is
  // dropped.
  auto bare = gif;
  bare.resize(bare.size() + 600, 0);
  Found f = ScanPlaced(bare, {kTypeGif});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 0u);
  // An image descriptor 100 bytes on is taken as the next image; the walk
  // ends at the trailer after it.
  auto more = gif;
  more.resize(more.size() + 100, 0);
  const std::vector<uint8_t> image = {',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 0, ';'};
  more.insert(more.end(), image.begin(), image.end());
  f = ScanPlaced(more, {kTypeGif});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, more.size());
}

TEST(ImageAnalysers, PsdSizeThatWouldWrapIsDropped) {
  auto psd = sigtest::Sample("raw.psd");
  for (size_t i = 12; i < 24; ++i) psd[i] = 0xFF;  // channels, height, width, depth
  Found f = ScanPlaced(psd, {kTypePsd});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 0u);
}

TEST(ImageAnalysers, DamagedHeadersAreScannedCleanly) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    size_t keep;    // signature bytes left alone
    size_t header;  // bytes mutated
  };
  std::vector<Case> cases;
  for (const char* f : {"gradient.png", "frames.gif", "jfif.jpg", "exif-thumb.jpg", "plain.jpg", "progressive.jpg",
                        "rle.psd", "raw.psd", "strips-le.tif", "strips-be.tif", "one-strip.tif", "tiles-le.tif",
                        "canon.dng", "sony.arw", "sony-r1.sr2", "pentax.dng"})
    cases.push_back({f, sigtest::Sample(f), kTypeAi, SIZE_MAX});
  cases.push_back({"synthetic CR2", SyntheticCr2(), 5, 1024});
  cases.push_back({"synthetic CRW", SyntheticCrw(1100100), 14, 512});
  sigtest::MaxFileSize limit(4u << 20);  // keeps the walks that run to the limit short
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int count = c.file.size() > 100000 ? 4 : 40;
    for (const auto& m : sigtest::Mutations(c.file, c.keep, c.header, count, seed++)) {
      const auto start = std::chrono::steady_clock::now();
      Found f = ScanPlaced(m, kImageTypes, 4);
      const auto took = std::chrono::steady_clock::now() - start;
      EXPECT_LT(took, std::chrono::seconds(10));
      if (f.hit != nullptr) {
        EXPECT_LE(f.hit->size, f.dev->GetSectorCount() * 512 - kAt * 512);
      }
    }
  }
}
