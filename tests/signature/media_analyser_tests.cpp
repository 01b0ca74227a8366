#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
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
using sigtest::Found;
using sigtest::Placed;
using sigtest::ScanFragmented;
using sigtest::ScanImage;
using sigtest::ScanPlaced;

namespace {

const std::vector<int> kIsoMediaTypes = {kType3gp, kTypeMov, kTypeMp4, kTypeAvif, kTypeCr3, kTypeHeic};

std::vector<int> AllTypes() { return FileTypeCatalogue::Get().AllTypes(); }


constexpr uint64_t kAt = sigtest::kSampleSector;




void PutBe64(uint8_t* p, uint64_t v) {
  bytes::PutBe32(p, static_cast<uint32_t>(v >> 32));
  bytes::PutBe32(p + 4, static_cast<uint32_t>(v));
}

void Append(std::vector<uint8_t>& b, const std::vector<uint8_t>& more) { b.insert(b.end(), more.begin(), more.end()); }

// A box of `size` bytes (header included) with 32-bit size; its body is
// `fill` bytes after any `body` given.
std::vector<uint8_t> Box(const char* type, uint32_t size, std::vector<uint8_t> body = {}, uint8_t fill = 0x33) {
  std::vector<uint8_t> b(8);
  bytes::PutBe32(b.data(), size);
  std::memcpy(b.data() + 4, type, 4);
  Append(b, body);
  if (b.size() < size) b.resize(size, fill);
  return b;
}

std::vector<uint8_t> FileType(const char* major, std::vector<const char*> compatible) {
  std::vector<uint8_t> body(8, 0);
  std::memcpy(body.data(), major, 4);
  for (const char* c : compatible) body.insert(body.end(), c, c + 4);
  return Box("ftyp", static_cast<uint32_t>(8 + body.size()), body);
}

// A minimal CR3 made by hand (no Debian tool writes one): the camera's
// file-type box, a movie box, two of its uuid boxes and the media data.
std::vector<uint8_t> HandMadeCr3() {
  auto b = FileType("crx ", {"crx ", "isom"});
  Append(b, Box("moov", 1200));
  Append(b, Box("uuid", 335));
  Append(b, Box("uuid", 82));
  Append(b, Box("mdat", 3000, {}, 0x77));
  return b;
}

// The ftyp of a sample moved aside: the old QuickTime shape, which begins
// with its atoms.
std::vector<uint8_t> WithoutFileType(std::vector<uint8_t> file) {
  const uint32_t ftyp = bytes::Be32(file, 0);
  file.erase(file.begin(), file.begin() + ftyp);
  return file;
}

}  // namespace

TEST(MediaAnalysers, IsoMediaSamplesAreFoundWholeWithTheTypeTheirBrandsGive) {
  struct Case {
    std::string name;
    std::vector<uint8_t> file;
    std::vector<int> types;
    int expected;
  };
  const auto mov = sigtest::Sample("media/movie.mov");
  const Case cases[] = {
      {"movie.mp4", sigtest::Sample("media/movie.mp4"), {kTypeMp4}, kTypeMp4},
      {"movie.mov", mov, {kTypeMov}, kTypeMov},
      {"movie.3gp", sigtest::Sample("media/movie.3gp"), {kType3gp}, kType3gp},
      {"picture.heic", sigtest::Sample("media/picture.heic"), {kTypeHeic}, kTypeHeic},
      {"picture.avif", sigtest::Sample("media/picture.avif"), {kTypeAvif}, kTypeAvif},
      {"hand-made CR3", HandMadeCr3(), {kTypeCr3}, kTypeCr3},
      // One analyser covers the family: the brands settle the type.
      {"movie.mp4 selecting MOV", sigtest::Sample("media/movie.mp4"), {kTypeMov}, kTypeMp4},
      {"picture.heic selecting AVIF", sigtest::Sample("media/picture.heic"), {kTypeAvif}, kTypeHeic},
      {"movie.mov without its ftyp", WithoutFileType(mov), {kTypeMov}, kTypeMov},
      {"movie.mp4 among all", sigtest::Sample("media/movie.mp4"), AllTypes(), kTypeMp4},
      {"movie.mov among all", mov, AllTypes(), kTypeMov},
      {"movie.3gp among all", sigtest::Sample("media/movie.3gp"), AllTypes(), kType3gp},
      {"picture.heic among all", sigtest::Sample("media/picture.heic"), AllTypes(), kTypeHeic},
      {"picture.avif among all", sigtest::Sample("media/picture.avif"), AllTypes(), kTypeAvif},
      {"hand-made CR3 among all", HandMadeCr3(), AllTypes(), kTypeCr3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    Found f = ScanPlaced(c.file, c.types);
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.results->Count(), 1u);
    EXPECT_EQ(f.hit->typeCode, c.expected);
    EXPECT_EQ(f.hit->size, c.file.size());
    EXPECT_EQ(testsupport::Sha256Hex(sigtest::HitBytes(*f.dev, *f.hit)), testsupport::Sha256Hex(c.file));
  }
}

TEST(MediaAnalysers, IsoMediaBrands) {
  struct Case {
    std::vector<uint8_t> ftyp;
    int expected;
  };
  const Case cases[] = {
      {FileType("mif1", {"mif1", "avif", "miaf"}), kTypeAvif},  // the images' common brand, AV1 inside
      {FileType("mif1", {"mif1", "heic"}), kTypeHeic},         {FileType("avis", {"avis", "msf1"}), kTypeAvif},
      {FileType("msf1", {"msf1", "hevc"}), kTypeHeic},         {FileType("3g2a", {"3g2a"}), kType3gp},
      {FileType("M4A ", {"M4A ", "isom"}), kTypeMp4},          {FileType("qt  ", {"qt  "}), kTypeMov},
  };
  for (const Case& c : cases) {
    auto file = c.ftyp;
    Append(file, Box("meta", 100));
    Append(file, Box("mdat", 700));
    Found f = ScanPlaced(file, kIsoMediaTypes);
    ASSERT_NE(f.hit, nullptr) << c.expected;
    EXPECT_EQ(f.hit->typeCode, c.expected);
    EXPECT_EQ(f.hit->size, file.size());
  }
  // A brand of unprintable bytes, or a box length no file-type box has, is
  // not taken.
  for (auto bad : {FileType("is\x01m", {}), FileType("isom", {"mp4\x7f"}), Box("ftyp", 18, {'i', 's', 'o', 'm'})}) {
    Append(bad, Box("mdat", 700));
    Found f = ScanPlaced(bad, kIsoMediaTypes);
    EXPECT_EQ(f.hit, nullptr);
  }
}

TEST(MediaAnalysers, IsoMediaBoxSizes) {
  const auto ftyp = FileType("isom", {"isom", "mp41"});
  // The media data with a 64-bit size (header 16 bytes), then the movie.
  auto large = ftyp;
  {
    std::vector<uint8_t> mdat(16 + 2000, 0x55);
    bytes::PutBe32(mdat.data(), 1);
    std::memcpy(mdat.data() + 4, "mdat", 4);
    PutBe64(mdat.data() + 8, mdat.size());
    Append(large, mdat);
    Append(large, Box("moov", 600));
  }
  auto wrapping = large;  // 64-bit size near 2^64: offset + size would wrap
  PutBe64(wrapping.data() + ftyp.size() + 8, 0xFFFFFFFFFFFFFF00ull);
  auto tooSmallLarge = large;  // a 64-bit size smaller than its own header
  PutBe64(tooSmallLarge.data() + ftyp.size() + 8, 15);
  auto shortBox = ftyp;  // a size below a box header's 8 bytes: the file ends there
  Append(shortBox, Box("moov", 600));
  Append(shortBox, Box("free", 5));
  auto loneFileType = ftyp;  // nothing after the file-type box
  auto unknownAfter = ftyp;  // the walk stops at a type no top-level box has
  Append(unknownAfter, Box("mdat", 900));
  Append(unknownAfter, Box("trak", 300));
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint64_t size;
  };
  const Case cases[] = {
      {"64-bit size", large, large.size()},
      {"wrapping 64-bit size", wrapping, 0},
      {"64-bit size below 16", tooSmallLarge, 0},  // nothing but the file-type box before it
      {"size below 8", shortBox, ftyp.size() + 600},
      {"file-type box alone", loneFileType, 0},
      {"unknown box type", unknownAfter, ftyp.size() + 900},
  };
  for (const Case& c : cases) {
    Found f = ScanPlaced(c.file, kIsoMediaTypes);
    ASSERT_NE(f.hit, nullptr) << c.name;
    EXPECT_EQ(f.hit->size, c.size) << c.name;
  }
}

TEST(MediaAnalysers, IsoMediaSizeLimit) {
  sigtest::MaxFileSize limit(16384);
  const auto ftyp = FileType("isom", {"isom"});
  // A last box of size 0 runs to the end of the file, which the disk does
  // not keep: taken up to the size limit.
  auto open = ftyp;
  Append(open, Box("moov", 600));
  Append(open, Box("mdat", 0));
  open.resize(open.size() + 3000, 0x66);
  Found f = ScanPlaced(open, kIsoMediaTypes, 64);
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 16384u);
  // ... and the scan cuts it at the device's end when that comes first.
  f = ScanPlaced(open, kIsoMediaTypes, 2);
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, f.dev->GetSectorCount() * 512 - kAt * 512);
  // A box that ends past the limit: the file is larger than may be carved.
  auto big = ftyp;
  Append(big, Box("moov", 600));
  Append(big, Box("mdat", 16384));
  f = ScanPlaced(big, kIsoMediaTypes, 64);
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 0u);
  // Ending exactly at the limit is still whole.
  auto exact = ftyp;
  Append(exact, Box("moov", 600));
  Append(exact, Box("mdat", static_cast<uint32_t>(16384 - 600 - ftyp.size())));
  f = ScanPlaced(exact, kIsoMediaTypes, 64);
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 16384u);
}

TEST(MediaAnalysers, FragmentedIsoMediaKeepsTheLengthItsBoxesGive) {
  struct Case {
    const char* file;
    size_t split;
    uint64_t size;  // what the boxes in the first piece reach; 0: the whole file
  };
  const Case cases[] = {
      // Split inside the media data: the movie box behind it is not where
      // the walk looks, so the file ends with the media data.
      {"media/movie.3gp", 1024, 2312},
      // Split inside the media data, whose header lies in the first piece:
      // the whole length, with other data in place of the second piece.
      {"media/picture.heic", 512, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto file = sigtest::Sample(c.file);
    const uint64_t size = c.size != 0 ? c.size : file.size();
    Found f = ScanFragmented(file, c.split, 6, kIsoMediaTypes);
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->size, size);
    // The damage shows: the bytes saved are the first piece, then other data.
    const auto saved = sigtest::HitBytes(*f.dev, *f.hit);
    ASSERT_EQ(saved.size(), size);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(c.split), saved.begin()));
    EXPECT_FALSE(std::equal(saved.begin(), saved.end(), file.begin()));
  }
}

TEST(MediaAnalysers, DamagedIsoMediaIsScannedCleanly) {
  struct Case {
    std::string name;
    std::vector<uint8_t> file;
  };
  std::vector<Case> cases;
  for (const char* f : {"media/movie.mp4", "media/movie.mov", "media/movie.3gp", "media/picture.heic",
                        "media/picture.avif"})
    cases.push_back({f, sigtest::Sample(f)});
  cases.push_back({"hand-made CR3", HandMadeCr3()});
  sigtest::MaxFileSize limit(4u << 20);
  uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& m : sigtest::Mutations(c.file, 2, SIZE_MAX, 60, seed++)) {
      const auto start = std::chrono::steady_clock::now();
      Found f = ScanPlaced(m, kIsoMediaTypes, 4);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
      if (f.hit != nullptr) {
        EXPECT_LE(f.hit->size, f.dev->GetSectorCount() * 512 - kAt * 512);
      }
    }
  }
}

namespace {

const std::vector<int> kMkvTypes = {kTypeMkv, kTypeWebm, kTypeEbml};

// Where the first cluster's size stands, and its length in bytes.
std::pair<size_t, size_t> ClusterSize(const std::vector<uint8_t>& file) {
  const uint8_t id[4] = {0x1F, 0x43, 0xB6, 0x75};
  const auto at = std::search(file.begin(), file.end(), id, id + 4) - file.begin() + 4;
  return {static_cast<size_t>(at), static_cast<size_t>(std::countl_zero(file[static_cast<size_t>(at)])) + 1};
}

// The first cluster's size made unknown (every value bit set), as a live
// recorder writes it.
std::vector<uint8_t> WithUnknownCluster(std::vector<uint8_t> file) {
  const auto [at, length] = ClusterSize(file);
  file[at] = static_cast<uint8_t>(0xFFu >> (length - 1));
  for (size_t i = 1; i < length; ++i) file[at + i] = 0xFF;
  return file;
}

// The EBML header's document type replaced by a name of the same length.
std::vector<uint8_t> WithDocType(std::vector<uint8_t> file, const char* from, const char* to) {
  const auto at = std::search(file.begin(), file.begin() + 64, from, from + std::strlen(from));
  std::memcpy(&*at, to, std::strlen(to));
  return file;
}

}  // namespace

TEST(MediaAnalysers, MatroskaSamplesAreFoundWhole) {
  struct Case {
    std::string name;
    std::vector<uint8_t> file;
    std::vector<int> types;
    int expected;
  };
  const auto live = sigtest::Sample("media/live.mkv");
  const Case cases[] = {
      {"movie.mkv", sigtest::Sample("media/movie.mkv"), {kTypeMkv}, kTypeMkv},
      {"movie.webm", sigtest::Sample("media/movie.webm"), {kTypeWebm}, kTypeWebm},
      {"movie.webm selecting Matroska", sigtest::Sample("media/movie.webm"), {kTypeMkv}, kTypeWebm},
      {"live.mkv: segment of unknown size", live, {kTypeMkv}, kTypeMkv},
      {"live.mkv with a cluster of unknown size", WithUnknownCluster(live), {kTypeMkv}, kTypeMkv},
      {"other document type",
       WithDocType(sigtest::Sample("media/movie.mkv"), "matroska", "xmatroso"),
       {kTypeEbml},
       kTypeEbml},
      {"movie.mkv among all", sigtest::Sample("media/movie.mkv"), AllTypes(), kTypeMkv},
      {"movie.webm among all", sigtest::Sample("media/movie.webm"), AllTypes(), kTypeWebm},
      {"live.mkv among all", live, AllTypes(), kTypeMkv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    Found f = ScanPlaced(c.file, c.types);
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.results->Count(), 1u);
    EXPECT_EQ(f.hit->typeCode, c.expected);
    EXPECT_EQ(f.hit->size, c.file.size());
    EXPECT_EQ(testsupport::Sha256Hex(sigtest::HitBytes(*f.dev, *f.hit)), testsupport::Sha256Hex(c.file));
  }
}

TEST(MediaAnalysers, MatroskaSegmentBounds) {
  sigtest::MaxFileSize limit(3000);
  // A segment of known size larger than may be carved is dropped.
  Found f = ScanPlaced(sigtest::Sample("media/movie.mkv"), kMkvTypes);
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 0u);
  // A live segment whose cluster runs past the limit, the same.
  f = ScanPlaced(sigtest::Sample("media/live.mkv"), kMkvTypes);
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 0u);
  // A cluster of unknown size is walked only up to the limit.
  f = ScanPlaced(WithUnknownCluster(sigtest::Sample("media/live.mkv")), kMkvTypes);
  ASSERT_NE(f.hit, nullptr);
  EXPECT_LE(f.hit->size, 3000u);
}

TEST(MediaAnalysers, FragmentedMatroska) {
  // Known size: the segment's length, with other data in the middle. Live:
  // the walk ends where the cluster's blocks stop being found.
  for (const char* name : {"media/movie.mkv", "media/live.mkv"}) {
    SCOPED_TRACE(name);
    auto file = sigtest::Sample(name);
    const bool live = std::string(name).find("live") != std::string::npos;
    if (live) file = WithUnknownCluster(file);
    Found f = ScanFragmented(file, 1024, 6, kMkvTypes);
    ASSERT_NE(f.hit, nullptr);
    if (live) {
      EXPECT_GT(f.hit->size, ClusterSize(file).first);
      EXPECT_LT(f.hit->size, file.size());
    } else {
      EXPECT_EQ(f.hit->size, file.size());
    }
    const auto saved = sigtest::HitBytes(*f.dev, *f.hit);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 1024, saved.begin()));
    EXPECT_FALSE(std::equal(saved.begin(), saved.end(), file.begin()));
  }
}

TEST(MediaAnalysers, DamagedMatroskaIsScannedCleanly) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  for (const char* f : {"media/movie.mkv", "media/live.mkv", "media/movie.webm"}) cases.push_back({f, sigtest::Sample(f)});
  cases.push_back({"live.mkv, cluster of unknown size", WithUnknownCluster(sigtest::Sample("media/live.mkv"))});
  sigtest::MaxFileSize limit(4u << 20);
  uint32_t seed = 100;
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    for (const auto& m : sigtest::Mutations(file, 4, SIZE_MAX, 60, seed++)) {
      const auto start = std::chrono::steady_clock::now();
      Found f = ScanPlaced(m, kMkvTypes, 4);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
      if (f.hit != nullptr) {
        EXPECT_LE(f.hit->size, f.dev->GetSectorCount() * 512 - kAt * 512);
      }
    }
  }
}

namespace {

const std::vector<int> kOggTypes = {kTypeOgg, kTypeOgm, kTypeOgv};

// The Ogg page at `at`: its length from the segment table.
size_t OggPageLength(const std::vector<uint8_t>& file, size_t at) {
  size_t length = 27 + file[at + 26];
  for (size_t i = 0; i < file[at + 26]; ++i) length += file[at + 27 + i];
  return length;
}

}  // namespace

TEST(MediaAnalysers, OggSamplesAreFoundWhole) {
  struct Case {
    const char* file;
    std::vector<int> types;
    int expected;
  };
  const Case cases[] = {
      {"media/sound.ogg", {kTypeOgg}, kTypeOgg},
      {"media/movie.ogv", {kTypeOgg}, kTypeOgm},  // Theora's header opens the first page
      {"media/sound.ogg", AllTypes(), kTypeOgg},
      {"media/movie.ogv", AllTypes(), kTypeOgm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto file = sigtest::Sample(c.file);
    ASSERT_FALSE(file.empty());
    Found f = ScanPlaced(file, c.types);
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.results->Count(), 1u);
    EXPECT_EQ(f.hit->typeCode, c.expected);
    EXPECT_EQ(f.hit->size, file.size());
    EXPECT_EQ(testsupport::Sha256Hex(sigtest::HitBytes(*f.dev, *f.hit)), testsupport::Sha256Hex(file));
  }
}

TEST(MediaAnalysers, OggPagesThatDoNotHoldTogether) {
  const auto ogg = sigtest::Sample("media/sound.ogg");
  const size_t first = OggPageLength(ogg, 0);
  const size_t second = first + OggPageLength(ogg, first);
  auto badCrc = ogg;  // a changed byte in the third page: the file ends before it
  badCrc[second + 40] ^= 0x5A;
  auto noEnd = ogg;  // the end-of-stream page lost: the pages that are there
  noEnd.resize(second);
  auto lone = ogg;  // only the first page
  lone.resize(first);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint64_t size;
  };
  const Case cases[] = {
      {"page with a wrong CRC", badCrc, second},
      {"no end-of-stream page", noEnd, second},
      {"first page alone", lone, 0},
  };
  for (const Case& c : cases) {
    Found f = ScanPlaced(c.file, kOggTypes);
    ASSERT_NE(f.hit, nullptr) << c.name;
    EXPECT_EQ(f.hit->size, c.size) << c.name;
  }
  // A page past the size limit: dropped.
  sigtest::MaxFileSize limit(second + 10);
  Found f = ScanPlaced(ogg, kOggTypes);
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 0u);
}

TEST(MediaAnalysers, FragmentedOggEndsAtTheLastWholePage) {
  const auto ogg = sigtest::Sample("media/movie.ogv");
  Found f = ScanFragmented(ogg, 3584, 6, kOggTypes);
  ASSERT_NE(f.hit, nullptr);
  // The pages wholly inside the first piece.
  size_t whole = 0;
  while (whole + OggPageLength(ogg, whole) <= 3584) whole += OggPageLength(ogg, whole);
  EXPECT_EQ(f.hit->size, whole);
  EXPECT_LT(f.hit->size, ogg.size());
}

TEST(MediaAnalysers, DamagedOggIsScannedCleanly) {
  sigtest::MaxFileSize limit(4u << 20);
  uint32_t seed = 200;
  for (const char* name : {"media/sound.ogg", "media/movie.ogv"}) {
    SCOPED_TRACE(name);
    for (const auto& m : sigtest::Mutations(sigtest::Sample(name), 5, SIZE_MAX, 60, seed++)) {
      const auto start = std::chrono::steady_clock::now();
      Found f = ScanPlaced(m, kOggTypes, 4);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
      if (f.hit != nullptr) {
        EXPECT_LE(f.hit->size, f.dev->GetSectorCount() * 512 - kAt * 512);
      }
    }
  }
}
