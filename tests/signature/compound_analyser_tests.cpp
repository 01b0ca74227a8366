// Compound files (Word, Excel, PowerPoint, Outlook messages, installer
// databases and the formats told apart by their directory) and Access
// databases: real samples found whole at their sector and saved from the
// "Raw Files" tree byte for byte, samples in pieces, the allocation tables
// and pages that end a walk, and damaged copies scanned without harm.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/text.h"
#include "model/file_node.h"
#include "signature/analyser_registry.h"
#include "signature/analysers/analysers.h"
#include "signature/file_type_catalogue.h"
#include "signature/raw_reader.h"
#include "signature/raw_tree.h"
#include "signature/type_code.h"
#include "signature_test_util.h"
#include "storage/memory_dev.h"
#include "support/sha256.h"

using namespace signature;
using sigtest::Placed;

namespace {

constexpr uint64_t kAt = 5;
// One analyser recognises every compound-file type; 43 makes it.
const std::vector<int> kCompound = {kTypeCompound};
const std::vector<int> kAccess = {kTypeMdb};

struct Found {
  std::unique_ptr<CMemoryDev> dev;
  std::unique_ptr<CRawFileResultSet> results;
  const CRawFileInfo* hit = nullptr;
};

// The pieces placed from sector kAt on, each after the one before, with
// `gap` sectors of filler between them, and `after` sectors of filler last.
Found ScanPieces(const std::vector<std::vector<uint8_t>>& pieces, const std::vector<int>& types, uint64_t gap = 0,
                 uint64_t after = 16) {
  sigtest::SelectedTypes selected(types);
  std::vector<Placed> placed;
  uint64_t at = kAt;
  for (const auto& p : pieces) {
    placed.push_back({at, p});
    at += (p.size() + 511) / 512 + gap;
  }
  Found f;
  f.dev = std::make_unique<CMemoryDev>(sigtest::MakeImage(at + after, placed));
  f.results = sigtest::ScanForHits(*f.dev);
  f.hit = f.results->Find(kAt);
  return f;
}

Found ScanOne(const std::vector<uint8_t>& file, const std::vector<int>& types) { return ScanPieces({file}, types); }

std::string Hash(const std::vector<uint8_t>& b) { return testsupport::Sha256Hex(b); }

std::string NameOfNode(const CFileNode* n) { return text::ToUtf8(NameOf(*n->GetProperties())); }

const CFileNode* Child(const CFileNode* n, const std::string& name) {
  for (CFileNode* c = n == nullptr ? nullptr : n->FirstChild(); c != nullptr; c = c->NextSibling())
    if (NameOfNode(c) == name) return c;
  return nullptr;
}

// The bytes the "Raw Files" tree of a pass saves for the first file of
// `type`: its one run of device sectors, cut to its size. Empty when the
// tree does not show it.
std::vector<uint8_t> SavedFromTree(Found& f, int type) {
  auto it = f.results->CreateIterator();
  RawTreeBuilder builder;
  FileTreePtr<CFileSystemNode> root(builder.Build(*it, sigtest::Options().selectedTypes, nullptr, nullptr));
  const auto& catalogue = FileTypeCatalogue::Get();
  const CFileNode* file = Child(Child(root.get(), catalogue.Description(type)), "FILE001." + catalogue.Extension(type));
  if (file == nullptr) return {};
  const auto runs = file->GetProperties()->GetDataRunList()->Runs();
  if (runs.size() != 1) return {};
  std::vector<uint8_t> out(runs[0].length * 512);
  if (!f.dev->ReadSectors(out.data(), static_cast<uint64_t>(runs[0].start), runs[0].length)) return {};
  out.resize(file->GetProperties()->GetSize());
  return out;
}

// ---- Compound files made by hand from the published layout ----

constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kEnd = 0xFFFFFFFE;
constexpr uint32_t kTableMark = 0xFFFFFFFD;
constexpr uint32_t kListMark = 0xFFFFFFFC;

struct Compound {
  std::vector<std::string> names = {"Root Entry"};  // directory entries 0 to 3
  uint32_t sectorBytes = 512;
  uint32_t tableSectors = 1;  // those the header counts; the ones not needed are wholly free
  uint32_t dataSectors = 3;
  bool rootClass = false;  // a class identifier on the root entry
};

// Table sectors first, then the list sectors the table needs beyond the
// header's 109, the directory sector, and the data sectors, one chain.
std::vector<uint8_t> HandMade(const Compound& c) {
  const uint32_t s = c.sectorBytes;
  const uint32_t per = s / 4;
  const uint32_t lists = c.tableSectors > 109 ? (c.tableSectors - 109 + per - 2) / (per - 1) : 0;
  const uint32_t directory = c.tableSectors + lists;
  const uint32_t used = directory + 1 + c.dataSectors;
  std::vector<uint8_t> f(size_t{used + 1} * s, 0);
  auto at = [&](uint32_t sector) { return f.data() + size_t{sector + 1} * s; };
  const uint8_t magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(f.data(), magic, 8);
  bytes::PutLe16(f.data() + 24, 0x3E);
  bytes::PutLe16(f.data() + 26, s == 4096 ? 4 : 3);
  bytes::PutLe16(f.data() + 28, 0xFFFE);
  bytes::PutLe16(f.data() + 30, s == 4096 ? 12 : 9);
  bytes::PutLe16(f.data() + 32, 6);
  bytes::PutLe32(f.data() + 44, c.tableSectors);
  bytes::PutLe32(f.data() + 48, directory);
  bytes::PutLe32(f.data() + 56, 4096);
  bytes::PutLe32(f.data() + 60, kEnd);
  bytes::PutLe32(f.data() + 68, lists != 0 ? c.tableSectors : kEnd);
  bytes::PutLe32(f.data() + 72, lists);
  for (uint32_t i = 0; i < 109; ++i) bytes::PutLe32(f.data() + 76 + 4 * i, i < c.tableSectors ? i : kFree);
  for (uint32_t l = 0; l < lists; ++l) {
    uint8_t* p = at(c.tableSectors + l);
    for (uint32_t i = 0; i + 1 < per; ++i) {
      const uint32_t t = 109 + l * (per - 1) + i;
      bytes::PutLe32(p + 4 * i, t < c.tableSectors ? t : kFree);
    }
    bytes::PutLe32(p + 4 * (per - 1), l + 1 < lists ? c.tableSectors + l + 1 : kEnd);
  }
  std::vector<uint32_t> table(size_t{c.tableSectors} * per, kFree);
  for (uint32_t i = 0; i < c.tableSectors; ++i) table[i] = kTableMark;
  for (uint32_t i = 0; i < lists; ++i) table[c.tableSectors + i] = kListMark;
  table[directory] = kEnd;
  for (uint32_t i = directory + 1; i < used; ++i) table[i] = i + 1 < used ? i + 1 : kEnd;
  for (size_t i = 0; i < table.size(); ++i)
    bytes::PutLe32(at(static_cast<uint32_t>(i / per)) + 4 * (i % per), table[i]);
  for (size_t e = 0; e < c.names.size(); ++e) {
    uint8_t* entry = at(directory) + 128 * e;
    const std::string& n = c.names[e];
    for (size_t i = 0; i < n.size(); ++i) bytes::PutLe16(entry + 2 * i, static_cast<uint8_t>(n[i]));
    bytes::PutLe16(entry + 64, static_cast<uint16_t>(2 * (n.size() + 1)));
    entry[66] = e == 0 ? 5 : 2;
    if (e == 0 && c.rootClass) entry[80] = 0x10;
  }
  for (uint32_t i = directory + 1; i < used; ++i) std::memset(at(i), static_cast<int>(0x40 + i % 32), s);
  return f;
}

// ---- Access databases ----

// A Jet 3 database made by hand (no Debian tool writes one): the header page
// and pages of the kinds a database holds, 2048 bytes each.
std::vector<uint8_t> HandMadeJet3() {
  const char magic[] = "\x00\x01\x00\x00Standard Jet DB";
  std::vector<uint8_t> db(2048, 0x11);
  std::memcpy(db.data(), magic, 20);
  db[0x14] = 0;
  for (uint8_t type : {1, 2, 1, 4, 3, 5, 1, 1}) {
    std::vector<uint8_t> page(2048, static_cast<uint8_t>(0x20 + type));
    page[0] = type;
    page[1] = 1;
    db.insert(db.end(), page.begin(), page.end());
  }
  return db;
}

struct SampleCase {
  const char* name;
  std::vector<uint8_t> file;
  std::vector<int> types;
  int type;
};

std::vector<SampleCase> Samples() {
  return {
      {"word97.doc", sigtest::Sample("compound/word97.doc"), {kTypeDoc}, kTypeDoc},
      {"excel97.xls", sigtest::Sample("compound/excel97.xls"), {kTypeXls}, kTypeXls},
      {"workbook.xls", sigtest::Sample("compound/workbook.xls"), {kTypeXls}, kTypeXls},
      {"sectors-4096.xls", sigtest::Sample("compound/sectors-4096.xls"), {kTypeXls}, kTypeXls},
      {"powerpoint97.ppt", sigtest::Sample("compound/powerpoint97.ppt"), {kTypePpt}, kTypePpt},
      // Types no catalogue row lists: measured and typed, never shown.
      {"message.msg", sigtest::Sample("compound/message.msg"), kCompound, kTypeCompoundOther},
      {"installer.msi", sigtest::Sample("compound/installer.msi"), kCompound, kTypeCompoundOther},
      {"jet4.mdb", sigtest::Sample("compound/jet4.mdb"), kAccess, kTypeMdb},
      {"ace.accdb", sigtest::Sample("compound/ace.accdb"), kAccess, kTypeMdb},
      {"hand-made Jet 3", HandMadeJet3(), kAccess, kTypeMdb},
  };
}

}  // namespace

TEST(CompoundAnalysers, RealSamplesAreFoundWholeAndSavedByteExact) {
  for (const SampleCase& c : Samples()) {
    ASSERT_FALSE(c.file.empty()) << c.name;
    for (const auto& types : {c.types, FileTypeCatalogue::Get().AllTypes()}) {
      SCOPED_TRACE(std::string(c.name) + " selecting " + std::to_string(types.size()) + " types");
      Found f = ScanOne(c.file, types);
      ASSERT_NE(f.hit, nullptr);
      EXPECT_EQ(f.hit->typeCode, c.type);
      EXPECT_EQ(f.hit->size, c.file.size());
      EXPECT_EQ(Hash(sigtest::HitBytes(*f.dev, *f.hit)), Hash(c.file));
      if (types.size() > 1) continue;
      sigtest::SelectedTypes shown(types);
      const auto saved = SavedFromTree(f, c.type);
      if (c.type == 38) {
        EXPECT_TRUE(saved.empty());
      } else {
        EXPECT_EQ(Hash(saved), Hash(c.file));
      }
    }
  }
}

TEST(CompoundAnalysers, WordIsRecognisedByTheCompoundFileAnalyserFirst) {
  struct Case {
    std::vector<int> selected;
    std::vector<int> ownCodes;
  };
  const Case cases[] = {
      {{kTypeDoc}, {kTypeCompound, kTypeDoc}},  // the compound-file analyser, then the older Word format's
      {{kTypeXls, kTypeDoc}, {kTypeCompound}},  // the Word type is covered by the analyser the Excel type made
      {{kTypeAdp}, {kTypeCompound}},
      {{kTypeMdb, kTypePpt, kTypeVsd}, {kTypeMdb, kTypeCompound}},
  };
  for (const Case& c : cases) {
    AnalyserRegistry registry;
    registry.Refill(c.selected);
    std::vector<int> own;
    for (const auto& a : registry.Analysers()) own.push_back(a->GetTypeCode());
    EXPECT_EQ(own, c.ownCodes);
  }
}

// The type from the first directory entries, each later test overriding
// an earlier one; the directories are made by hand (no Debian tool writes
// Visio, Publisher, Project, WordPerfect or Access project files).
TEST(CompoundAnalysers, DirectoryNamesGiveTheType) {
  struct Case {
    std::vector<std::string> names;
    bool rootClass;
    int type;
  };
  const Case cases[] = {
      {{"Root Entry", "x", "y"}, false, kTypeCompoundOther},
      {{"Root Entry", "1Table", "x", "WordDocument"}, false, kTypeDoc},
      {{"Root Entry", "Book"}, false, kTypeXls},
      {{"Root Entry", "x", "Workbook"}, false, kTypeXls},
      {{"Root Entry", "x", "y", "Workbook"}, false, kTypeCompoundOther},  // only entries 1 and 2 name a workbook
      {{"Root Entry", "WordDocument", "Workbook"}, false, kTypeXls},
      {{"Root Entry", "Current User", "x", "PowerPoint Document"}, false, kTypePpt},
      {{"Root Entry", "Pictures and more"}, false, kTypePpt},
      {{"Root Entry", "PP40"}, false, kTypePpt},
      {{"Root Entry", "Scene"}, false, kTypeMax},
      {{"Root Entry", "PerfectOffice_MAIN", "PerfectOffice_OBJECTS", "\x05SummaryInformation"},
       false,
       kTypePerfectOfficeInfo},
      {{"Root Entry", "PerfectOffice_MAIN", "PerfectOffice_OBJECTS", "x"}, false, kTypePerfectOfficeBare},
      {{"Root Entry", "PerfectOffice_MAIN", "PerfectOffice_OBJECTS", "x"}, true, kTypePerfectOffice},
      {{"Root Entry", "Objects", "Quill", "Escher"}, false, kTypePub},
      {{"Root Entry", "NativeContent_MAIN"}, false, kTypeNativeContent},
      {{"Root Entry", "\001CompObj", "   19", "   29"}, false, kTypeMpp},
      {{"Root Entry", "PropData", "Forms", "Reports"}, false, kTypeAdp},
      {{"Root Entry", "workbook"}, false, kTypeCompoundOther},  // names are compared exactly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.back());
    Compound layout;
    layout.names = c.names;
    layout.rootClass = c.rootClass;
    const auto file = HandMade(layout);
    Found f = ScanOne(file, kCompound);
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->typeCode, c.type);
    EXPECT_EQ(f.hit->size, file.size());
  }
  // A Visio drawing keeps 1024 bytes after its last sector.
  Compound visio;
  visio.names = {"Root Entry", "VisioDocument"};
  const auto file = HandMade(visio);
  Found f = ScanOne(file, kCompound);
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->typeCode, kTypeVsd);
  EXPECT_EQ(f.hit->size, file.size() + 1024);
}

// The length from the allocation table: sectors of 4096 bytes, wholly free
// table sectors at the end, tables listed through further list sectors, and
// headers and lists that cannot be believed.
TEST(CompoundAnalysers, AllocationTablesGiveTheLength) {
  auto withField = [](std::vector<uint8_t> f, size_t at, uint32_t v) {
    bytes::PutLe32(f.data() + at, v);
    return f;
  };
  Compound big;
  big.sectorBytes = 4096;
  big.dataSectors = 5;
  Compound spare;
  spare.tableSectors = 4;
  Compound listed;  // 111 table sectors: two of them named by a list sector
  listed.tableSectors = 111;
  Compound twoLists;  // 240: two list sectors
  twoLists.tableSectors = 240;
  const auto twoListsFile = HandMade(twoLists);
  const uint32_t firstList = bytes::Le32(twoListsFile, 68);
  auto looping = twoListsFile;  // the first list sector names itself next
  bytes::PutLe32(looping.data() + (firstList + 1) * 512 + 127 * 4, firstList);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint64_t size;  // 0: dropped
  };
  const Case cases[] = {
      {"sectors of 4096 bytes", HandMade(big), HandMade(big).size()},
      {"free table sectors at the end", HandMade(spare), HandMade(spare).size()},
      {"a list sector", HandMade(listed), HandMade(listed).size()},
      {"two list sectors", twoListsFile, twoListsFile.size()},
      {"a list that comes back on itself", looping, 0},
      {"a list sector past the device", withField(twoListsFile, 68, 0x00FFFFFF), 0},
      {"no table sector", withField(HandMade({}), 44, 0), 0},
      {"more table sectors than the header lists", withField(HandMade({}), 44, 2), 0},
      {"a table sector past the device", withField(HandMade({}), 76, 0x00FFFFFF), 0},
      {"a directory past the table's end", withField(HandMade({}), 48, 40), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Found f = ScanOne(c.file, kCompound);
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->size, c.size);
  }
  // Sector sizes the length cannot be counted in, or another byte order:
  // not taken.
  for (auto [at, value] : {std::pair<size_t, uint16_t>{30, 10}, {30, 0}, {28, 0xFEFF}}) {
    auto odd = HandMade({});
    bytes::PutLe16(odd.data() + at, value);
    EXPECT_EQ(ScanOne(odd, kCompound).hit, nullptr) << at << " " << value;
  }
}

// Files past the largest size a scan keeps, or past the device's end, are
// dropped, not cut; a file that ends exactly at the limit is whole.
TEST(CompoundAnalysers, SizeLimitAndDeviceEnd) {
  const auto ppt = sigtest::Sample("compound/powerpoint97.ppt");
  {
    sigtest::MaxFileSize max(ppt.size());
    Found f = ScanOne(ppt, kCompound);
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->size, ppt.size());
  }
  {
    sigtest::MaxFileSize max(ppt.size() - 512);
    Found f = ScanOne(ppt, kCompound);
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->size, 0u);
  }
  // The first half at the device's end: its tables are there, the sectors
  // they name are not.
  const std::vector<uint8_t> half(ppt.begin(), ppt.begin() + static_cast<std::ptrdiff_t>(ppt.size() / 2));
  Found f = ScanPieces({half}, kCompound, 0, 0);
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, 0u);
}

// Without its directory a compound file is kept untyped, up to 10 MiB.
TEST(CompoundAnalysers, UnreadableDirectory) {
  for (auto [mib, kept] : {std::pair<uint32_t, bool>{8, true}, {12, false}}) {
    SCOPED_TRACE(mib);
    Compound c;
    c.tableSectors = mib * 2048 / 128 + 1;
    c.dataSectors = mib * 2048 - c.tableSectors - 3;
    const auto file = HandMade(c);
    std::vector<uint8_t> image(kAt * 512, 0x5A);
    image.insert(image.end(), file.begin(), file.end());
    image.resize(image.size() + 4 * 512, 0x5A);
    CMemoryDev dev(std::move(image));
    const uint32_t directory = bytes::Le32(file, 48);
    dev.FailSector(kAt + directory + 1);
    auto analyser = MakeOLEAnalyser(kTypeCompound);
    CRawFileInfo info;
    info.startSector = kAt;
    ASSERT_EQ(analyser->CheckHeader(std::span<const uint8_t>(file.data(), 512), info), 1);
    RawBlockReader reader(&dev, kAt, sigtest::Options().maxFileSize);
    EXPECT_EQ(analyser->FindLength(info, reader), kept ? 1 : 0);
    EXPECT_EQ(info.size, kept ? file.size() : 0u);
    EXPECT_EQ(info.typeCode, kept ? 38 : 43);
  }
}

// Each sample in two pieces with other data between. A compound file whose
// tables lie in the first piece keeps the length they give (the other data
// inside shows in what is saved); one whose tables lie in the second piece
// reads other data as its table and is dropped. A database ends where its
// pages stop.
TEST(CompoundAnalysers, SplitSamplesKeepTheLengthTheirStructureGives) {
  for (const SampleCase& c : Samples()) {
    SCOPED_TRACE(c.name);
    const size_t sectors = (c.file.size() + 511) / 512;
    const size_t cut = sectors / 2 * 512;
    const std::vector<uint8_t> first(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(cut));
    const std::vector<uint8_t> second(c.file.begin() + static_cast<std::ptrdiff_t>(cut), c.file.end());
    Found f = ScanPieces({first, second}, c.types, 3);
    ASSERT_NE(f.hit, nullptr);
    if (c.type == 36) {
      EXPECT_GT(f.hit->size, 0u);
      EXPECT_LE(f.hit->size, cut + 4096);
      continue;
    }
    // The header's last table sector in the first piece or not.
    const uint32_t tables = bytes::Le32(c.file, 44);
    const uint32_t sectorBytes = 1u << bytes::Le16(c.file, 30);
    const uint32_t lastTable = bytes::Le32(c.file, 76 + 4 * (tables - 1));
    if ((uint64_t{lastTable} + 2) * sectorBytes <= cut) {
      EXPECT_EQ(f.hit->size, c.file.size());
      EXPECT_NE(Hash(sigtest::HitBytes(*f.dev, *f.hit)), Hash(c.file));
    } else {
      EXPECT_EQ(f.hit->size, 0u);
    }
  }
}

TEST(AccessAnalyser, PagesEndTheDatabase) {
  const auto jet3 = HandMadeJet3();
  const auto jet4 = sigtest::Sample("compound/jet4.mdb");
  // Zero pages inside count when a page of the database follows; trailing
  // ones (the disk's free space) do not.
  auto holed = jet4;
  std::fill(holed.begin() + 20 * 4096, holed.begin() + 22 * 4096, 0);
  auto trailing = jet4;
  trailing.resize(jet4.size() + 8 * 4096, 0);
  // A page that is not a database's ends it: a byte above 5, or another
  // database's header page right behind.
  auto stranger = jet3;
  stranger.resize(jet3.size() + 2048, 0x11);
  stranger[jet3.size()] = 6;
  stranger[jet3.size() + 1] = 1;
  auto two = jet3;
  two.insert(two.end(), jet3.begin(), jet3.end());
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint64_t size;
  };
  const Case cases[] = {
      {"zero pages inside", holed, jet4.size()},
      {"zero pages after", trailing, jet4.size()},
      {"a byte above 5", stranger, jet3.size()},
      {"another database behind", two, jet3.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Found f = ScanOne(c.file, kAccess);
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->size, c.size);
  }
  // The second database of the two is a hit of its own.
  Found f = ScanOne(two, kAccess);
  const CRawFileInfo* second = f.results->Find(kAt + jet3.size() / 512);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->size, jet3.size());
  // Larger than a scan keeps: dropped; exactly as large: whole.
  {
    sigtest::MaxFileSize max(jet4.size() - 4096);
    f = ScanOne(jet4, kAccess);
    ASSERT_NE(f.hit, nullptr);
    EXPECT_EQ(f.hit->size, 0u);
  }
  sigtest::MaxFileSize max(jet4.size());
  f = ScanOne(jet4, kAccess);
  ASSERT_NE(f.hit, nullptr);
  EXPECT_EQ(f.hit->size, jet4.size());
}

// Damaged copies of every sample and of hand-made files with list sectors,
// their headers and then anywhere: the scan ends quickly and no hit reaches
// past the device's end.
TEST(CompoundAnalysers, DamagedFilesAreScannedCleanly) {
  std::vector<std::vector<uint8_t>> originals;
  for (const SampleCase& c : Samples())
    if (c.file.size() <= 64 * 1024) originals.push_back(c.file);
  originals.push_back(sigtest::Sample("compound/jet4.mdb"));
  Compound listed;
  listed.tableSectors = 240;
  originals.push_back(HandMade(listed));
  Compound big;
  big.sectorBytes = 4096;
  originals.push_back(HandMade(big));
  sigtest::MaxFileSize max(1 << 20);
  sigtest::SelectedTypes types({kTypeMdb, kTypeCompound});
  const auto started = std::chrono::steady_clock::now();
  uint32_t seed = 31;
  for (const auto& original : originals) {
    for (size_t header : {size_t{512}, original.size()}) {
      const auto variants = sigtest::Mutations(original, 8, header, 24, seed++);
      std::vector<Placed> placed;
      uint64_t at = 1;
      for (const auto& v : variants) {
        placed.push_back({at, v});
        at += (v.size() + 511) / 512 + 1;
      }
      CMemoryDev dev(sigtest::MakeImage(at + 1, placed, seed));
      const auto hits = sigtest::ScanForHits(dev);
      for (auto it = hits->CreateIterator(); !it->IsDone(); it->Next()) {
        const CRawFileInfo* hit = it->CurrentItem();
        EXPECT_LE(hit->size, (dev.GetSectorCount() - hit->startSector) * 512);
        EXPECT_LE(hit->size, uint64_t{1} << 20);
      }
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}
