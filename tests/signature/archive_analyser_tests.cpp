// The archive analysers (ZIP and the formats built on it, 7z, tar, RAR, xz,
// bzip2) and SQLite databases:
// real samples made by real tools found whole at their sector, each sample
// split in two with other data between, the rules that end a walk, and
// damaged headers scanned without harm.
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
#include "support/test_support.h"

using namespace signature;
using sigtest::Placed;

namespace {

constexpr uint64_t kAt = 5;
const std::vector<int> kArchiveTypes = {kTypeRar, kTypeTar, kTypeZip, kType7z, kTypeXz, kTypeBz2, kTypeSqlite};

struct Found {
  std::unique_ptr<CMemoryDev> dev;
  std::unique_ptr<CRawFileResultSet> results;
  const CRawFileInfo* hit = nullptr;
};

// The pieces placed from sector kAt on, each after the one before, with
// `gap` sectors of filler between them, and 16 sectors of filler after.
Found ScanPieces(const std::vector<std::vector<uint8_t>>& pieces, const std::vector<int>& types, uint64_t gap = 0) {
  sigtest::SelectedTypes selected(types);
  std::vector<Placed> placed;
  uint64_t at = kAt;
  for (const auto& p : pieces) {
    placed.push_back({at, p});
    at += (p.size() + 511) / 512 + gap;
  }
  Found f;
  f.dev = std::make_unique<CMemoryDev>(sigtest::MakeImage(at + 16, placed));
  f.results = sigtest::ScanForHits(*f.dev);
  f.hit = f.results->Find(kAt);
  return f;
}

Found ScanOne(const std::vector<uint8_t>& file, const std::vector<int>& types) { return ScanPieces({file}, types); }

uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// A RAR 4 block: its head (CRC filled in), the rest of the header, then
// `data` bytes of packed data.
std::vector<uint8_t> Rar4Block(uint8_t type, uint16_t flags, std::vector<uint8_t> rest, size_t data = 0) {
  std::vector<uint8_t> b(7);
  b[2] = type;
  bytes::PutLe16(b.data() + 3, flags);
  b.insert(b.end(), rest.begin(), rest.end());
  bytes::PutLe16(b.data() + 5, static_cast<uint16_t>(b.size()));
  bytes::PutLe16(b.data(), static_cast<uint16_t>(Crc32(b.data() + 2, b.size() - 2)));
  for (size_t i = 0; i < data; ++i) b.push_back(static_cast<uint8_t>(i * 7));
  return b;
}

// Made by hand from the published format (Debian has no RAR writer): the
// signature, the main header, a stored file of `data` bytes, and the end
// block when `withEnd`.
std::vector<uint8_t> HandMadeRar4(size_t data, bool withEnd = true) {
  std::vector<uint8_t> r = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
  auto add = [&](const std::vector<uint8_t>& b) { r.insert(r.end(), b.begin(), b.end()); };
  add(Rar4Block(0x73, 0, std::vector<uint8_t>(6, 0)));
  std::vector<uint8_t> file(25, 0);  // packed size, unpacked size, host, CRC, time, version, method, name length, attributes
  bytes::PutLe32(file.data(), static_cast<uint32_t>(data));
  bytes::PutLe32(file.data() + 4, static_cast<uint32_t>(data));
  file[8] = 3;                            // Unix
  file[17] = 20;
  file[18] = 0x30;                        // stored
  bytes::PutLe16(file.data() + 19, 5);  // name length
  const char* name = "a.txt";
  file.insert(file.end(), name, name + 5);
  add(Rar4Block(0x74, 0x8000, file, data));
  if (withEnd) add(Rar4Block(0x7B, 0x4000, {}));
  return r;
}

void Vint(std::vector<uint8_t>& b, uint64_t v) {
  do {
    b.push_back(static_cast<uint8_t>((v & 0x7F) | (v > 0x7F ? 0x80 : 0)));
    v >>= 7;
  } while (v != 0);
}

// A RAR 5 block of `type` with `data` bytes of data (header fields after the
// type, flags and data size: `fields`).
std::vector<uint8_t> Rar5Block(uint64_t type, std::vector<uint8_t> fields, size_t data = 0) {
  std::vector<uint8_t> header;
  Vint(header, type);
  Vint(header, data != 0 ? 2 : 0);
  if (data != 0) Vint(header, data);
  header.insert(header.end(), fields.begin(), fields.end());
  std::vector<uint8_t> b(4);
  Vint(b, header.size());
  b.insert(b.end(), header.begin(), header.end());
  bytes::PutLe32(b.data(), Crc32(b.data() + 4, b.size() - 4));
  for (size_t i = 0; i < data; ++i) b.push_back(static_cast<uint8_t>(i * 5));
  return b;
}

// By hand as well: main header, one block with data, and the end block;
// `encrypted` puts an encryption header first.
std::vector<uint8_t> HandMadeRar5(size_t data, bool encrypted = false) {
  std::vector<uint8_t> r = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
  auto add = [&](const std::vector<uint8_t>& b) { r.insert(r.end(), b.begin(), b.end()); };
  if (encrypted) add(Rar5Block(4, std::vector<uint8_t>(20, 1)));
  add(Rar5Block(1, {0}));
  add(Rar5Block(2, {0, 5, 0x20, 0, 0, 0, 0, 0, 0, 1, 'a'}, data));
  add(Rar5Block(5, {0}));
  return r;
}

std::string Hash(const std::vector<uint8_t>& b) { return testsupport::Sha256Hex(b); }

struct SampleCase {
  const char* file;
  int type;
};
// ZIP keeps its own type for the formats built on it: the catalogue has no
// searchable row for them.
const SampleCase kSamples[] = {
    {"archive.zip", kTypeZip},   {"streamed.zip", kTypeZip}, {"document.docx", kTypeZip},
    {"workbook.xlsx", kTypeZip}, {"program.jar", kTypeZip},  {"archive.7z", kType7z},
    {"archive.tar", kTypeTar},   {"posix.tar", kTypeTar},    {"numbers.txt.xz", kTypeXz},
    {"blocks.xz", kTypeXz},      {"lines.bz2", kTypeBz2},    {"records.sqlite", kTypeSqlite},
};

}  // namespace

TEST(ArchiveAnalysers, RealSamplesAreFoundWholeAtTheirSector) {
  for (const SampleCase& c : kSamples) {
    for (const auto& types : {std::vector<int>{c.type}, FileTypeCatalogue::Get().AllTypes()}) {
      SCOPED_TRACE(std::string(c.file) + " selecting " + std::to_string(types.size()) + " types");
      const auto sample = sigtest::Sample(c.file);
      ASSERT_FALSE(sample.empty());
      Found f = ScanOne(sample, types);
      ASSERT_NE(f.hit, nullptr);
      EXPECT_EQ(f.hit->typeCode, c.type);
      EXPECT_EQ(f.hit->size, sample.size());
      EXPECT_EQ(Hash(sigtest::HitBytes(*f.dev, *f.hit)), Hash(sample));
    }
  }
}

TEST(ArchiveAnalysers, RarArchivesOfBothFormatsAreWalkedToTheirEndBlock) {
  const auto rar4 = HandMadeRar4(700);
  const auto rar5 = HandMadeRar5(900);
  for (const auto* sample : {&rar4, &rar5}) {
    Found f = ScanOne(*sample, {kTypeRar});
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->typeCode, kTypeRar);
    EXPECT_EQ(f.hit->size, sample->size());
  }
  // Without its end block the archive ends after its last block.
  const auto open = HandMadeRar4(700, false);
  Found f = ScanOne(open, {kTypeRar});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, open.size());
  // A block whose header CRC does not add up ends the walk before it.
  auto broken = rar4;
  broken[rar4.size() - 7] ^= 0x55;
  f = ScanOne(broken, {kTypeRar});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, rar4.size() - 7);
  // Encrypted headers cannot be walked: the hit is not kept with a length.
  f = ScanOne(HandMadeRar5(900, true), {kTypeRar});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 0u);
}

// Each sample in two pieces with three sectors of other data between: the
// walked formats end at the break (short of the whole file), the lengths
// that 7z and SQLite headers state are kept, an xz stream whose index no
// longer fits is cut at the device's end, a bzip2 stream ends at its end
// magic with the other data inside, a streamed ZIP whose first
// descriptor is no longer found is dropped, and in no case do the bytes
// saved pass for the file.
TEST(ArchiveAnalysers, SplitSamplesKeepTheLengthTheirStructureGives) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
  for (const SampleCase& c : kSamples) cases.emplace_back(c.file, sigtest::Sample(c.file));
  cases.emplace_back("hand-made RAR 4", HandMadeRar4(3000));
  cases.emplace_back("hand-made RAR 5", HandMadeRar5(3000));
  for (const auto& [name, sample] : cases) {
    SCOPED_TRACE(name);
    const size_t sectors = (sample.size() + 511) / 512;
    if (sectors < 2) continue;
    const size_t cut = sectors / 2 * 512;
    const std::vector<uint8_t> first(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(cut));
    const std::vector<uint8_t> second(sample.begin() + static_cast<std::ptrdiff_t>(cut), sample.end());
    Found f = ScanPieces({first, second}, kArchiveTypes, 3);
    ASSERT_NE(f.hit, nullptr);
    if (name == "archive.7z" || name == "records.sqlite") {
      EXPECT_EQ(f.hit->size, sample.size());
    } else if (name == "blocks.xz") {
      EXPECT_EQ(f.hit->size, (f.dev->GetSectorCount() - kAt) * 512);
    } else if (name == "lines.bz2") {
      // The end is found by its magic, past the other data.
      EXPECT_EQ(f.hit->size, sample.size() + 3 * 512);
    } else if (name == "streamed.zip") {
      // No descriptor states the bytes crossed to it: the first entry has
      // no end, and nothing is kept.
      EXPECT_EQ(f.hit->size, 0u);
      continue;
    } else {
      EXPECT_GT(f.hit->size, 0u);
      EXPECT_LT(f.hit->size, sample.size());
    }
    EXPECT_NE(Hash(sigtest::HitBytes(*f.dev, *f.hit)), Hash(sample));
  }
}

TEST(ArchiveAnalysers, ZipEndsAtItsEndRecordCrossesDescriptorsAndStaysWithinTheLargestFileSize) {
  // A second archive right behind the first (the first ends on a sector
  // boundary): each is its own hit with its own length.
  auto zip = sigtest::Sample("archive.zip");
  size_t end = zip.size() - 22;
  while (end > 0 && std::memcmp(zip.data() + end, "PK\x05\x06", 4) != 0) --end;
  ASSERT_GT(end, 0u);
  zip.resize((zip.size() + 511) / 512 * 512 + 512, 'c');
  bytes::PutLe16(zip.data() + end + 20, static_cast<uint16_t>(zip.size() - end - 22));
  const auto jar = sigtest::Sample("program.jar");
  Found f = ScanPieces({zip, jar}, {67});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, zip.size());
  const CRawFileInfo* second = f.results->Find(kAt + zip.size() / 512);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->size, jar.size());
  // Descriptors written without their signature are found as well.
  auto streamed = sigtest::Sample("streamed.zip");
  const uint8_t descriptor[4] = {'P', 'K', 7, 8};
  int removed = 0;
  for (size_t i = 0; i + 4 <= streamed.size();) {
    if (std::memcmp(streamed.data() + i, descriptor, 4) == 0) {
      streamed.erase(streamed.begin() + static_cast<std::ptrdiff_t>(i), streamed.begin() + static_cast<std::ptrdiff_t>(i) + 4);
      ++removed;
    } else {
      ++i;
    }
  }
  ASSERT_EQ(removed, 2);
  f = ScanOne(streamed, {kTypeZip});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, streamed.size());
  // A walk that would pass the largest file a scan keeps ends before the
  // record that would cross it; a first record that crosses it leaves
  // nothing to keep.
  const auto whole = sigtest::Sample("archive.zip");
  {
    sigtest::MaxFileSize max(whole.size() - 1);
    f = ScanOne(whole, {kTypeZip});
    ASSERT_NE(f.hit, nullptr);
    EXPECT_GT(f.hit->size, 0u);
    EXPECT_LT(f.hit->size, whole.size());
  }
  sigtest::MaxFileSize tiny(100);
  f = ScanOne(whole, {kTypeZip});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 0u);
}

TEST(ArchiveAnalysers, SevenZipStartHeaderIsCheckedBeforeItsLengthIsTaken) {
  const auto sample = sigtest::Sample("archive.7z");
  ASSERT_GE(sample.size(), 32u);
  // A damaged start header (its CRC no longer adds up) is not measured.
  auto damaged = sample;
  damaged[20] ^= 1;
  Found f = ScanOne(damaged, {kType7z});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 0u);
  // Offsets past the device's end or the largest file size, or whose sum
  // would wrap, with a CRC that adds up, are not taken either.
  for (uint64_t offset : {uint64_t{1} << 40, UINT64_MAX - 8}) {
    auto far = sample;
    bytes::PutLe64(far.data() + 12, offset);
    bytes::PutLe32(far.data() + 8, Crc32(far.data() + 12, 20));
    f = ScanOne(far, {kType7z});
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->size, 0u);
  }
}

TEST(ArchiveAnalysers, TarWalkNeedsEveryHeaderToAddUp) {
  // The header of the second entry damaged: the walk ends before it.
  auto tar = sigtest::Sample("archive.tar");
  tar[512 + 100] ^= 1;  // the folder entry has no data: the file's header is the second block
  Found f = ScanOne(tar, {kTypeTar});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 512u);
  // The first header damaged: no hit at all.
  tar = sigtest::Sample("archive.tar");
  tar[100] ^= 1;
  f = ScanOne(tar, {kTypeTar});
  EXPECT_EQ(f.hit, nullptr);
}

// Damaged copies of every sample, all archive types selected: the scan
// ends quickly, and no hit reaches past the device's end.
TEST(ArchiveAnalysers, DamagedArchivesAreScannedCleanly) {
  std::vector<std::vector<uint8_t>> originals;
  for (const SampleCase& c : kSamples) originals.push_back(sigtest::Sample(c.file));
  originals.push_back(HandMadeRar4(600));
  originals.push_back(HandMadeRar5(600));
  sigtest::MaxFileSize max(1 << 20);
  const auto started = std::chrono::steady_clock::now();
  uint32_t seed = 11;
  for (const auto& original : originals) {
    // Keep the signature so that the analyser is asked; damage the headers
    // after it and, through the whole file, what the walks read.
    for (size_t header : {size_t{512}, original.size()}) {
      const auto variants = sigtest::Mutations(original, 8, header, 24, seed++);
      std::vector<Placed> placed;
      uint64_t at = 1;
      for (const auto& v : variants) {
        placed.push_back({at, v});
        at += (v.size() + 511) / 512 + 1;
      }
      CMemoryDev dev(sigtest::MakeImage(at + 1, placed, seed));
      sigtest::SelectedTypes types(kArchiveTypes);
      const auto hits = sigtest::ScanForHits(dev);
      for (auto it = hits->CreateIterator(); !it->IsDone(); it->Next()) {
        const CRawFileInfo* hit = it->CurrentItem();
        EXPECT_LE(hit->size, (dev.GetSectorCount() - hit->startSector) * 512);
      }
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST(ArchiveAnalysers, XzAndBzip2StreamsWrittenBackToBackAreOneFile) {
  const auto xz1 = sigtest::Sample("numbers.txt.xz");
  const auto xz2 = sigtest::Sample("blocks.xz");
  const auto bz = sigtest::Sample("lines.bz2");
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint64_t size;
  };
  auto join = [](std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const std::vector<uint8_t> pad(8, 0);
  const Case cases[] = {
      {"two xz streams", join({xz1, xz2}), xz1.size() + xz2.size()},
      {"xz stream padding between streams", join({xz1, pad, xz2}), xz1.size() + 8 + xz2.size()},
      // Zero bytes not followed by a stream are not the file's.
      {"xz stream padding at the end", join({xz1, pad}), xz1.size()},
      {"two bzip2 streams", join({bz, bz}), 2 * bz.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Found f = ScanOne(c.file, {kTypeXz, kTypeBz2});
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->size, c.size);
  }
  // A bzip2 stream whose combined CRC does not match its blocks' is not
  // taken as ended: it is cut at the largest size a scan keeps.
  auto damaged = bz;
  damaged[damaged.size() - 2] ^= 0x10;
  sigtest::MaxFileSize max(4096);
  Found f = ScanOne(damaged, {kTypeBz2});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 4096u);
}

TEST(ArchiveAnalysers, SqlitePageCountIsTakenOnlyWhenCurrent) {
  const auto db = sigtest::Sample("records.sqlite");
  ASSERT_GE(db.size(), 100u);
  // The count stale (written by a version that does not keep it): whole
  // pages up to the largest size a scan keeps.
  auto stale = db;
  stale[95] ^= 1;
  sigtest::MaxFileSize max(12 * 1024 + 100);
  Found f = ScanOne(stale, {kTypeSqlite});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 12u * 1024);
  // A current count that reaches past that size is cut the same way.
  sigtest::MaxFileSize smaller(4096);
  f = ScanOne(db, {kTypeSqlite});
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 4096u);
  // A page size that is not a power of two: no database.
  auto odd = db;
  odd[16] = 0x03;
  odd[17] = 0x00;
  f = ScanOne(odd, {kTypeSqlite});
  EXPECT_EQ(f.hit, nullptr);
}
