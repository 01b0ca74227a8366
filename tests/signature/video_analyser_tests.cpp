// FLV, ASF (WMV, WMA) and WebP: samples made by ffmpeg and libwebp's tools
// (tests/fixtures/make-video-samples.sh) found whole between other data,
// their structures cut, fragmented, damaged and pushed past the limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/text.h"
#include "model/file_node.h"
#include "signature/analysers/analysers.h"
#include "signature/file_type_catalogue.h"
#include "signature/raw_tree.h"
#include "signature/type_code.h"
#include "signature_test_util.h"
#include "storage/memory_dev.h"
#include "support/sha256.h"
#include "support/test_support.h"

using namespace signature;
using sigtest::Found;
using sigtest::Placed;
using sigtest::ScanFragmented;
using sigtest::ScanImage;
using sigtest::ScanPlaced;

namespace {

std::vector<int> AllTypes() { return FileTypeCatalogue::Get().AllTypes(); }


constexpr uint64_t kAt = sigtest::kSampleSector;




uint64_t DeviceRoom(const Found& f) { return f.dev->GetSectorCount() * 512 - kAt * 512; }

// Every mutation scanned in bounded time, no hit past the device's end.
void ScanMutations(const std::vector<uint8_t>& file, size_t keep, size_t header, uint32_t seed,
                   const std::vector<int>& types) {
  for (const auto& m : sigtest::Mutations(file, keep, header, 60, seed)) {
    const auto start = std::chrono::steady_clock::now();
    Found f = ScanPlaced(m, types, 4);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    if (f.hit != nullptr) {
      EXPECT_LE(f.hit->size, DeviceRoom(f));
    }
  }
}

}  // namespace

TEST(VideoAnalysers, SamplesAreFoundWholeWithTheirType) {
  struct Case {
    std::string file;
    std::vector<int> types;
    int expected;
  };
  std::vector<Case> cases;
  const std::pair<const char*, int> samples[] = {
      {"sound.flv", kTypeFlv}, {"movie.flv", kTypeFlv},   {"movie.wmv", kTypeAsf},      {"sound.wma", kTypeAsf},
      {"live.wmv", kTypeAsf},  {"lossy.webp", kTypeWebp}, {"lossless.webp", kTypeWebp}, {"animated.webp", kTypeWebp},
  };
  for (const auto& [file, type] : samples) {
    cases.push_back({file, {type}, type});
    cases.push_back({file, AllTypes(), type});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + (c.types.size() > 1 ? " among all" : ""));
    const auto file = sigtest::Sample("video/" + c.file);
    ASSERT_FALSE(file.empty());
    Found f = ScanPlaced(file, c.types);
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.results->Count(), 1u);
    EXPECT_EQ(f.hit->typeCode, c.expected);
    EXPECT_EQ(f.hit->size, file.size());
    EXPECT_EQ(testsupport::Sha256Hex(sigtest::HitBytes(*f.dev, *f.hit)), testsupport::Sha256Hex(file));
  }
}

// Files of another program's test suite: an FLV of 351 tags, an ASF whose
// data object is followed by an index object (not a simple index) that its
// file properties leave out of the file's size, and a lossy WebP.
TEST(VideoAnalysers, TestdataFilesAreFoundWhole) {
  if (testsupport::TestdataDir().empty()) GTEST_SKIP() << "BRONTALIX_TESTDATA is not set";
  const std::pair<const char*, int> cases[] = {
      {"gabriel-vasile_mimetype/flv.flv", kTypeFlv},
      {"gabriel-vasile_mimetype/asf.asf", kTypeAsf},
      {"gabriel-vasile_mimetype/webp.webp", kTypeWebp},
  };
  for (const auto& [name, type] : cases) {
    SCOPED_TRACE(name);
    const auto file = testsupport::ReadFile(testsupport::TestdataDir() + "/" + name);
    ASSERT_FALSE(file.empty());
    Found f = ScanPlaced(file, AllTypes());
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->typeCode, type);
    EXPECT_EQ(f.hit->size, file.size());
    EXPECT_EQ(testsupport::Sha256Hex(sigtest::HitBytes(*f.dev, *f.hit)), testsupport::Sha256Hex(file));
  }
}

// ---------------------------------------------------------------- FLV

namespace {

const std::vector<int> kFlvTypes = {kTypeFlv};

struct Tag {
  uint8_t type;
  uint32_t dataSize;
};

// An FLV made by hand: the 9-byte header, then each tag after the size of
// the one before, then the last tag's size.
std::vector<uint8_t> HandMadeFlv(const std::vector<Tag>& tags, uint8_t flags = 0x05) {
  std::vector<uint8_t> b = {'F', 'L', 'V', 1, flags, 0, 0, 0, 9};
  uint32_t previous = 0;
  uint32_t time = 0;
  for (const Tag& t : tags) {
    const size_t at = b.size();
    b.resize(at + 15 + t.dataSize, 0x5A);
    bytes::PutBe32(&b[at], previous);
    b[at + 4] = t.type;
    b[at + 5] = static_cast<uint8_t>(t.dataSize >> 16);
    b[at + 6] = static_cast<uint8_t>(t.dataSize >> 8);
    b[at + 7] = static_cast<uint8_t>(t.dataSize);
    b[at + 8] = 0;
    b[at + 9] = static_cast<uint8_t>(time >> 8);
    b[at + 10] = static_cast<uint8_t>(time);
    std::memset(&b[at + 11], 0, 4);  // time extension, stream id
    previous = t.dataSize + 11;
    time += 40;
  }
  b.resize(b.size() + 4);
  bytes::PutBe32(&b[b.size() - 4], previous);
  return b;
}

// Where each tag's size field stands (the one before the first tag
// included) in an FLV file.
std::vector<size_t> FlvSizeFields(const std::vector<uint8_t>& file) {
  std::vector<size_t> out;
  size_t at = bytes::Be32(file, 5);
  while (at + 4 <= file.size()) {
    out.push_back(at);
    if (at + 15 > file.size()) break;
    at += 15 + (bytes::Be32(file, at + 4) & 0xFFFFFF);
  }
  return out;
}

}  // namespace

TEST(FlvAnalyser, HeaderChecks) {
  auto analyser = MakeFlvAnalyser(kTypeFlv);
  struct Case {
    const char* name;
    uint8_t flags;
    uint32_t headerLength;
    int accepted;
  };
  const Case cases[] = {
      {"audio and video", 0x05, 9, 1}, {"audio only", 0x04, 9, 1},   {"no stream named", 0x00, 9, 1},
      {"longer header", 0x01, 13, 1},  {"unknown flag", 0x09, 9, 0}, {"header below 9", 0x05, 8, 0},
  };
  for (const Case& c : cases) {
    uint8_t sector[512] = {'F', 'L', 'V', 1, c.flags};
    bytes::PutBe32(sector + 5, c.headerLength);
    CRawFileInfo info;
    EXPECT_EQ(analyser->CheckHeader(std::span<const uint8_t>(sector, 512), info), c.accepted) << c.name;
    if (c.accepted != 0) {
      EXPECT_EQ(info.typeCode, kTypeFlv) << c.name;
    }
  }
}

TEST(FlvAnalyser, TheFileEndsWithTheLastWholeTag) {
  const auto three = HandMadeFlv({{18, 300}, {9, 700}, {8, 200}});
  const size_t twoTags = 9 + 4 + 15 + 300 + 15 + 700;  // size field before the third tag included
  // The size after the second tag names another length.
  auto wrongSize = three;
  bytes::PutBe32(&wrongSize[twoTags - 4], 999);
  auto strayType = three;  // a tag type no writer makes
  strayType[twoTags] = 0x07;
  auto streamId = three;  // a stream id other than 0
  streamId[twoTags + 10] = 1;
  auto legacy = three;  // the size in the field's first two bytes, as one old writer left it
  bytes::PutBe32(&legacy[twoTags - 4], (711u << 16) | 0x1234);
  auto zeroSize = three;  // some writers put 0 in the size fields
  bytes::PutBe32(&zeroSize[twoTags - 4], 0);
  auto cutTag = three;  // the last tag without its size field
  cutTag.resize(three.size() - 4);
  auto firstTagCut = HandMadeFlv({{18, 300}});
  firstTagCut.resize(firstTagCut.size() - 4);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint64_t size;  // 0: dropped
  };
  const Case cases[] = {
      {"whole", three, three.size()},
      {"wrong size field", wrongSize, 9 + 4 + 11 + 300 + 4},
      {"unknown tag type", strayType, twoTags},
      {"stream id not 0", streamId, twoTags},
      {"size in two bytes", legacy, three.size()},
      {"size field 0", zeroSize, three.size()},
      {"last size field missing", cutTag, twoTags},
      {"no whole tag", firstTagCut, 0},
      {"header alone", {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    // Zeros after the file: where a size field would be, 0 is taken, and a
    // tag of no data ends the walk.
    auto image = sigtest::MakeImage(kAt + (c.file.size() + 511) / 512 + 8, {Placed{kAt, c.file}});
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(kAt * 512 + c.file.size()), image.end(), 0);
    Found f = ScanImage(image, kFlvTypes);
    ASSERT_NE(f.hit, nullptr) << c.name;
    EXPECT_EQ(f.hit->size, c.size) << c.name;
  }
}

TEST(FlvAnalyser, DeviceEndAndSizeLimit) {
  // A file that ends exactly at the device's end is whole.
  const auto file = HandMadeFlv({{18, 100}, {9, 2000}, {8, 2962}});
  ASSERT_EQ(file.size() % 512, 0u);
  Found f = ScanPlaced(file, kFlvTypes, 0);
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, file.size());
  // Cut by the device's end inside its last tag: the tags before it.
  auto image = sigtest::MakeImage(kAt + file.size() / 512, {Placed{kAt, file}});
  image.resize(image.size() - 1024);
  f = ScanImage(image, kFlvTypes);
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, file.size() - 2962 - 15);
  {
    // Exactly at the size limit: whole; a tag past it: dropped.
    sigtest::MaxFileSize limit(file.size());
    f = ScanPlaced(file, kFlvTypes);
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->size, file.size());
  }
  sigtest::MaxFileSize limit(file.size() - 1);
  f = ScanPlaced(file, kFlvTypes);
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 0u);
  // A header length past the limit, the same.
  auto far = file;
  bytes::PutBe32(&far[5], 0x7FFFFFFF);
  f = ScanPlaced(far, kFlvTypes);
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 0u);
}

TEST(FlvAnalyser, FragmentedFileEndsAtTheLastWholeTagOfItsFirstPiece) {
  for (const char* name : {"video/movie.flv", "video/sound.flv"}) {
    SCOPED_TRACE(name);
    const auto file = sigtest::Sample(name);
    const size_t split = 1024;
    Found f = ScanFragmented(file, split, 6, kFlvTypes);
    ASSERT_NE(f.hit, nullptr);
    // The size field of the last tag that ends inside the first piece.
    size_t whole = 0;
    for (size_t at : FlvSizeFields(file))
      if (at + 4 <= split) whole = at + 4;
    EXPECT_EQ(f.hit->size, whole);
    EXPECT_LT(f.hit->size, file.size());
    const auto saved = sigtest::HitBytes(*f.dev, *f.hit);
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), file.begin()));
  }
}

TEST(FlvAnalyser, DamagedFilesAreScannedCleanly) {
  sigtest::MaxFileSize limit(4u << 20);
  uint32_t seed = 300;
  for (const char* name : {"video/movie.flv", "video/sound.flv"}) {
    SCOPED_TRACE(name);
    const auto file = sigtest::Sample(name);
    ScanMutations(file, 4, SIZE_MAX, seed++, kFlvTypes);
    ScanMutations(file, 4, 64, seed++, kFlvTypes);  // the header and the first tag
  }
}

// ---------------------------------------------------------------- ASF

namespace {

const std::vector<int> kAsfTypes = {kTypeAsf};

void Append(std::vector<uint8_t>& b, const std::vector<uint8_t>& more) { b.insert(b.end(), more.begin(), more.end()); }

constexpr uint8_t kSimpleIndex[16] = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                      0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
constexpr uint8_t kIndex[16] = {0xD3, 0x29, 0xE2, 0xD6, 0xDA, 0x35, 0xD1, 0x11,
                                0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE};
constexpr uint8_t kOther[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00};

// An object stating `size`, `size` bytes long (its header alone where that
// is larger or the size is past 64 KiB).
std::vector<uint8_t> AsfObject(const uint8_t (&id)[16], uint64_t size) {
  std::vector<uint8_t> b(size > 65536 ? 24 : std::max<uint64_t>(size, 24), 0x21);
  std::memcpy(b.data(), id, 16);
  bytes::PutLe64(b.data() + 16, size);
  return b;
}

// Offsets in the samples: the header object's size, the data object's size
// field, the file properties' file size and flags.
uint64_t HeaderSize(const std::vector<uint8_t>& f) { return bytes::Le64(f, 16); }
size_t DataSizeField(const std::vector<uint8_t>& f) { return static_cast<size_t>(HeaderSize(f)) + 16; }
constexpr size_t kFileSizeField = 30 + 40;  // file properties are the header's first object

}  // namespace

TEST(AsfAnalyser, ObjectsAfterTheDataObject) {
  const auto wmv = sigtest::Sample("video/movie.wmv");
  const auto wma = sigtest::Sample("video/sound.wma");
  ASSERT_EQ(bytes::Le64(wmv, kFileSizeField), wmv.size());
  ASSERT_EQ(bytes::Le64(wma, kFileSizeField), wma.size());
  // Two video streams, two simple indexes, then an index object: the file
  // properties' size is below the end the objects reach, which wins.
  auto indexes = wmv;
  Append(indexes, AsfObject(kSimpleIndex, 92));
  Append(indexes, AsfObject(kIndex, 56));
  // An object no ASF file has after its data: the file ends before it.
  auto other = wma;
  Append(other, AsfObject(kOther, 100));
  auto shortIndex = wma;  // an index shorter than its own header: ends before it
  Append(shortIndex, AsfObject(kSimpleIndex, 10));
  auto hugeIndex = wma;  // an index size that wraps: the file is dropped
  Append(hugeIndex, AsfObject(kSimpleIndex, 0xFFFFFFFFFFFFFF00ull));
  // The data object claims more than the file properties' size holds.
  auto dataPastFile = wmv;
  bytes::PutLe64(&dataPastFile[DataSizeField(wmv)], bytes::Le64(wmv, DataSizeField(wmv)) + 512);
  // The simple index lost: the file properties still give the length.
  auto noIndex = wmv;
  std::memset(&noIndex[wmv.size() - 92], 0x44, 92);
  // No file properties to go by (the header's object count 0): the walk.
  auto noProperties = wmv;
  bytes::PutLe32(&noProperties[24], 0);
  std::memset(&noProperties[wmv.size() - 92], 0x44, 92);
  auto smallHeader = wma;  // a header object below its own 30 bytes
  bytes::PutLe64(&smallHeader[16], 29);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint64_t size;  // 0: dropped
  };
  const Case cases[] = {
      {"two simple indexes and an index", indexes, indexes.size()},
      {"no index: ends after the data object", wma, wma.size()},
      {"unknown object after the data", other, wma.size()},
      {"index smaller than its header", shortIndex, wma.size()},
      {"index size wrapping", hugeIndex, 0},
      {"data object past the stated file size", dataPastFile, 0},
      {"index lost, file size stated", noIndex, wmv.size()},
      {"index lost, no file properties", noProperties, wmv.size() - 92},
      {"header object below 30 bytes", smallHeader, 0},
  };
  for (const Case& c : cases) {
    Found f = ScanPlaced(c.file, kAsfTypes);
    ASSERT_NE(f.hit, nullptr) << c.name;
    EXPECT_EQ(f.hit->size, c.size) << c.name;
  }
}

TEST(AsfAnalyser, WrittenWithoutSizesItsPacketsAreCounted) {
  const auto live = sigtest::Sample("video/live.wmv");
  ASSERT_EQ(bytes::Le64(live, DataSizeField(live)), 50u);  // the data object's size holds no packet
  // Without the streaming end chunk ffmpeg adds to a pipe: up to the index.
  auto plain = live;
  plain.resize(live.size() - 12);
  // A packet that does not begin like one ends the data there.
  auto badPacket = live;
  const size_t packets = static_cast<size_t>(HeaderSize(live)) + 50;
  badPacket[packets + 3200] = 0x42;
  // Not marked as broadcast: the data object's 50 bytes are believed.
  auto notBroadcast = live;
  notBroadcast[30 + 88] &= 0xFE;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint64_t size;
  };
  const Case cases[] = {
      {"whole", live, live.size()},
      {"no end chunk", plain, plain.size()},
      {"second packet damaged", badPacket, packets + 3200},
      {"not broadcast", notBroadcast, packets},
  };
  for (const Case& c : cases) {
    Found f = ScanPlaced(c.file, kAsfTypes);
    ASSERT_NE(f.hit, nullptr) << c.name;
    EXPECT_EQ(f.hit->size, c.size) << c.name;
  }
}

TEST(AsfAnalyser, DeviceEndAndSizeLimit) {
  const auto wmv = sigtest::Sample("video/movie.wmv");
  {
    sigtest::MaxFileSize limit(wmv.size());
    Found f = ScanPlaced(wmv, kAsfTypes);
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->size, wmv.size());
  }
  {
    sigtest::MaxFileSize limit(wmv.size() - 1);
    Found f = ScanPlaced(wmv, kAsfTypes);
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->size, 0u);
  }
  // Cut by the device's end: not whole, so dropped.
  auto image = sigtest::MakeImage(kAt + (wmv.size() + 511) / 512, {Placed{kAt, wmv}});
  image.resize((kAt + 8) * 512);
  Found f = ScanImage(image, kAsfTypes);
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 0u);
}

TEST(AsfAnalyser, FragmentedFilesShowTheirDamage) {
  struct Case {
    const char* file;
    uint64_t size;  // 0: the whole file's length
  };
  const Case cases[] = {
      // The sizes of the header and data objects (and the file properties)
      // give the whole length; the second piece is other data.
      {"video/movie.wmv", 0},
      {"video/sound.wma", 0},
      // Counted packets stop at the first that is not one: the third, in
      // the other data (the second begins in the first piece).
      {"video/live.wmv", 759 + 50 + 2 * 3200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto file = sigtest::Sample(c.file);
    const size_t split = 4096;
    Found f = ScanFragmented(file, split, 6, kAsfTypes);
    ASSERT_NE(f.hit, nullptr);
    const uint64_t size = c.size != 0 ? c.size : file.size();
    EXPECT_EQ(f.hit->size, size);
    const auto saved = sigtest::HitBytes(*f.dev, *f.hit);
    ASSERT_EQ(saved.size(), size);
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(split, size)),
                           saved.begin()));
    if (size > split) {
      EXPECT_FALSE(std::equal(saved.begin(), saved.end(), file.begin()));
    }
  }
}

TEST(AsfAnalyser, DamagedFilesAreScannedCleanly) {
  sigtest::MaxFileSize limit(4u << 20);
  uint32_t seed = 400;
  for (const char* name : {"video/movie.wmv", "video/sound.wma", "video/live.wmv"}) {
    SCOPED_TRACE(name);
    const auto file = sigtest::Sample(name);
    ScanMutations(file, 16, SIZE_MAX, seed++, kAsfTypes);
    ScanMutations(file, 16, 900, seed++, kAsfTypes);  // the header and data objects' fields
  }
}

// ---------------------------------------------------------------- WebP

TEST(WebPAnalyser, FormAndFirstChunkMakeAWebP) {
  struct Case {
    const char* name;
    const char* form;
    const char* chunk;
    uint32_t riffSize;
    uint32_t chunkSize;
    int type;
    uint64_t size;
  };
  const Case cases[] = {
      {"lossy", "WEBP", "VP8 ", 1000, 988, kTypeWebp, 1008},
      {"lossless", "WEBP", "VP8L", 1000, 988, kTypeWebp, 1008},
      {"extended", "WEBP", "VP8X", 1000, 10, kTypeWebp, 1008},
      {"odd length: the pad byte", "WEBP", "VP8L", 999, 987, kTypeWebp, 1008},
      {"first chunk past the RIFF", "WEBP", "VP8 ", 1000, 989, kTypeRiff, 1008},
      {"lower-case form", "webp", "VP8 ", 1000, 988, kTypeRiff, 1008},
      {"other first chunk", "WEBP", "ALPH", 1000, 988, kTypeRiff, 1008},
      {"audio", "WAVE", "fmt ", 1000, 16, kTypeWav, 1008},
  };
  auto analyser = MakeRiffAnalyser(kTypeWebp);
  for (const Case& c : cases) {
    uint8_t sector[512] = {'R', 'I', 'F', 'F'};
    bytes::PutLe32(sector + 4, c.riffSize);
    std::memcpy(sector + 8, c.form, 4);
    std::memcpy(sector + 12, c.chunk, 4);
    bytes::PutLe32(sector + 16, c.chunkSize);
    CRawFileInfo info;
    ASSERT_EQ(analyser->CheckHeader(std::span<const uint8_t>(sector, 512), info), 1) << c.name;
    EXPECT_EQ(info.typeCode, c.type) << c.name;
    EXPECT_EQ(info.size, c.size) << c.name;
  }
}

TEST(WebPAnalyser, ShownInTheRawFilesTreeUnderItsOwnName) {
  const auto webp = sigtest::Sample("video/animated.webp");
  Found f = ScanPlaced(webp, {kTypeWebp});
  ASSERT_NE(f.hit, nullptr);
  sigtest::SelectedTypes selected({kTypeWebp});
  auto it = f.results->CreateIterator();
  RawTreeBuilder builder;
  FileTreePtr<CFileSystemNode> root(builder.Build(*it, sigtest::Options().selectedTypes, nullptr, nullptr));
  ASSERT_TRUE(root);
  const CFileNode* folder = root->FirstChild();
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(text::ToUtf8(NameOf(*folder->GetProperties())), "WebP image file(.webp)");
  const CFileNode* file = folder->FirstChild();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(text::ToUtf8(NameOf(*file->GetProperties())), "FILE001.WEBP");
  EXPECT_EQ(file->GetProperties()->GetSize(), webp.size());
}

TEST(WebPAnalyser, FragmentedImageKeepsTheLengthItsHeaderStates) {
  const auto webp = sigtest::Sample("video/lossless.webp");
  Found f = ScanFragmented(webp, 1024, 6, {kTypeWebp});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, webp.size());
  const auto saved = sigtest::HitBytes(*f.dev, *f.hit);
  EXPECT_TRUE(std::equal(webp.begin(), webp.begin() + 1024, saved.begin()));
  EXPECT_FALSE(std::equal(saved.begin(), saved.end(), webp.begin()));
}

TEST(WebPAnalyser, DamagedImagesAreScannedCleanly) {
  uint32_t seed = 500;
  for (const char* name : {"video/lossy.webp", "video/lossless.webp", "video/animated.webp"}) {
    SCOPED_TRACE(name);
    ScanMutations(sigtest::Sample(name), 4, 32, seed++, {kTypeWebp});
  }
}
