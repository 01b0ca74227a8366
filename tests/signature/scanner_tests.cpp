/*
 * Tests the signature scanner, the result set it fills and the analyser registry. Fake analysers
 * registered in a chosen order are run by RunOver over small in-memory devices, and the hits found
 * show which analyser wins a sector, that a rejection leaves no values behind, when FindLength
 * runs and how sizes are cut at the device's end. The same file checks that the result set keeps
 * one hit per start sector in sorted order, how its memory grows in chunks, and which analysers a
 * type selection makes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/file_system_type.h"
#include "model/scan_progress.h"
#include "signature/analyser_registry.h"
#include "signature/raw_result_set.h"
#include "signature/raw_search.h"
#include "signature/type_code.h"
#include "signature_test_util.h"
#include "storage/memory_dev.h"

using namespace signature;

namespace {

// Claims every sector its signature brings it, with its own code as the type
// and a fixed size.
class FakeAnalyser final : public IRawFileAnalyser {
 public:
  FakeAnalyser(int code, std::string sig, int offset = 0, uint64_t size = 512, bool accept = true)
      : IRawFileAnalyser(code), sig_(std::move(sig)), offset_(offset), size_(size), accept_(accept) {}
  void RegisterSignatures(SignatureTable& table) override { AddSignature(table, sig_.data(), sig_.size(), offset_); }
  // Counts each call, then writes its own code and size_ whether it accepts or not, so a later
  // analyser's result shows whether those values leaked.
  int CheckHeader(std::span<const uint8_t>, CRawFileInfo& info) override {
    ++asked;
    // A rejecting analyser may leave values behind; the next one must not
    // see them.
    info.typeCode = GetTypeCode();
    info.size = size_;
    return accept_ ? 1 : 0;
  }
  // Always sets 1000, a size no fake gives from its header, so a size of 1000 shows FindLength
  // ran.
  int FindLength(CRawFileInfo& info, RawBlockReader&) override {
    ++measured;
    info.size = 1000;
    return 1;
  }
  int asked = 0;
  int measured = 0;

 private:
  std::string sig_;
  int offset_;
  uint64_t size_;
  bool accept_;
};

// The scanner is handed a raw pointer to results, so results must outlive any search the scanner
// runs.
struct Scan {
  std::unique_ptr<CRawFileResultSet> results = std::make_unique<CRawFileResultSet>();
  CRAWSearchController scanner;
  ScanProgress progress;
};

// Scans `sectors` (each given by its first bytes, zero-padded) with the
// analysers, as one block starting at device sector 0.
void RunOver(Scan& scan, const std::vector<std::string>& sectors, std::vector<std::unique_ptr<IRawFileAnalyser>> analysers) {
  // The device is local to this function, so BeginSearch, SearchSectors and EndSearch all run
  // before it is destroyed.
  CMemoryDev dev(sectors.size());
  for (size_t i = 0; i < sectors.size(); ++i) std::memcpy(dev.SectorData(i), sectors[i].data(), sectors[i].size());
  scan.scanner.UseAnalysers(std::move(analysers));
  scan.scanner.SetResultSet(scan.results.get());
  scan.scanner.SetDevice(&dev);
  scan.scanner.BeginSearch({});
  // One block covering every sector, starting at device sector 0.
  scan.scanner.SearchSectors(0, sectors.size(), &scan.progress);
  scan.scanner.EndSearch();
}

template <typename... T>
std::vector<std::unique_ptr<IRawFileAnalyser>> List(std::unique_ptr<T>... a) {
  std::vector<std::unique_ptr<IRawFileAnalyser>> out;
  (out.push_back(std::move(a)), ...);
  return out;
}

}  // namespace

TEST(SignatureScanner, WhichAnalyserWinsASector) {
  const std::string tarHeader = [] {
    std::string s(512, 'x');
    s.replace(257, 5, "ustar");
    return s;
  }();
  struct Case {
    const char* name;
    std::vector<std::string> sectors;
    std::vector<int> expectedTypes;  // per sector, 0 = no hit
  };
  // Sector "\0\0\0\0AB" gets no hit, but one starting with only two zeros matches the "\0\0"
  // analyser. "ABCDEF" fits both AB and ABCD, and the four-byte one wins. AB registered by codes 2
  // then 4 gives 2. Both tar sectors carry "ustar" at 257, but the one starting "ABCD" goes to
  // code 3.
  const Case cases[] = {
      {"zero-prefix sector is skipped", {std::string("\0\0\0\0AB", 6), std::string("\0\0\x01\0", 4)}, {0, 1}},
      {"longer signature first", {"ABCDEF"}, {3}},
      {"equal length: registered first", {"ABXX"}, {2}},
      {"offset entry only when no keyed one claims", {tarHeader, "ABCD" + tarHeader.substr(4)}, {5, 3}},
      {"no signature, no hit", {"zz"}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scan scan;
    // Code 2 is listed before code 4; the equal-length case depends on this order.
    RunOver(scan, c.sectors,
            List(std::make_unique<FakeAnalyser>(1, std::string("\0\0", 2)),
                 std::make_unique<FakeAnalyser>(2, "AB"),
                 std::make_unique<FakeAnalyser>(4, "AB"),
                 std::make_unique<FakeAnalyser>(3, "ABCD"),
                 std::make_unique<FakeAnalyser>(5, "ustar", 257)));
    for (size_t i = 0; i < c.sectors.size(); ++i) {
      const CRawFileInfo* hit = scan.results->Find(i);
      // A missing hit counts as type 0.
      EXPECT_EQ(hit != nullptr ? hit->typeCode : 0, c.expectedTypes[i]) << "sector " << i;
    }
  }
}

TEST(SignatureScanner, RejectionLeavesNoTraceAndLengthIsMeasuredOnlyWhenUnknown) {
  Scan scan;
  auto rejecting = std::make_unique<FakeAnalyser>(7, "ABCD", 0, 999, false);
  auto unsized = std::make_unique<FakeAnalyser>(8, "AB", 0, 0);
  FakeAnalyser* r = rejecting.get();
  FakeAnalyser* u = unsized.get();
  // "ABCD" goes first to the longer, rejecting signature and then to "AB"; "ABzz" fits only "AB".
  // So the rejecting fake is asked once, and the unsized one is asked and measured twice.
  RunOver(scan, {"ABCD", "ABzz"}, List(std::move(rejecting), std::move(unsized)));
  EXPECT_EQ(r->asked, 1);
  EXPECT_EQ(u->asked, 2);
  EXPECT_EQ(u->measured, 2);
  ASSERT_NE(scan.results->Find(0), nullptr);
  EXPECT_EQ(scan.results->Find(0)->typeCode, kTypeBmp);
  // 1000 rather than the rejected 999 shows the rejecting analyser's size was dropped and
  // FindLength measured the file.
  EXPECT_EQ(scan.results->Find(0)->size, 1000u);
  EXPECT_EQ(scan.results->Find(0)->analyserTypeCode, 8);
  EXPECT_EQ(scan.progress[ScanProgress::SIGNATURE_HITS], 2u);
  EXPECT_EQ(scan.progress[ScanProgress::ENTRIES_FOUND], 2u);
}

TEST(SignatureScanner, SizeNeverRunsPastTheDeviceEnd) {
  Scan scan;
  RunOver(scan, {"zz", "AB", "zz"}, List(std::make_unique<FakeAnalyser>(2, "AB", 0, 1u << 30)));
  ASSERT_NE(scan.results->Find(1), nullptr);
  // The claimed 1 << 30 bytes are cut to the two sectors from sector 1 to the device's end.
  EXPECT_EQ(scan.results->Find(1)->size, 2u * 512);
}

TEST(SignatureScanner, EmptySelectionCreatesNothingAndFindsNothing) {
  sigtest::SelectedTypes none({});
  CMemoryDev dev(std::vector<uint8_t>(512 * 4, 'R'));
  std::memcpy(dev.SectorData(1), "RIFF\x10\0\0\0WAVEfmt ", 16);
  auto results = sigtest::ScanForHits(dev);
  EXPECT_EQ(results->Count(), 0u);
  // Destroyed in reverse order: wav restores the empty selection, then none restores the one
  // before it.
  sigtest::SelectedTypes wav({kTypeWav});
  EXPECT_EQ(sigtest::ScanForHits(dev)->Count(), 1u);
}

TEST(SignatureScanner, ClaimsNoFileSystem) {
  CRAWSearchController scanner;
  // Each FileSystemType value from 0 to 10 is refused, BuildTree gives null, and the kind is
  // SCANNER_SIGNATURE.
  for (int t = 0; t <= 10; ++t) EXPECT_FALSE(scanner.AcceptsFileSystem(static_cast<FileSystemType>(t)));
  EXPECT_EQ(scanner.GetScannerKind(), SCANNER_SIGNATURE);
  EXPECT_EQ(scanner.BuildTree(nullptr, nullptr, 0, nullptr, nullptr, nullptr), nullptr);
}

TEST(RawFileResultSet, OneHitPerSectorInStartOrderWhateverTheInsertOrder) {
  CRawFileResultSet set;
  auto hit = [](uint64_t s, int type) {
    CRawFileInfo i;
    i.startSector = s;
    i.typeCode = type;
    return i;
  };
  EXPECT_TRUE(set.Insert(hit(10, 1)));
  EXPECT_TRUE(set.Insert(hit(20, 2)));
  // A second hit at a start sector already held is refused, and the first one stays (20 keeps type
  // 2).
  EXPECT_FALSE(set.Insert(hit(20, 3)));
  EXPECT_TRUE(set.Insert(hit(15, 4)));  // out of order
  EXPECT_FALSE(set.Insert(hit(15, 5)));
  EXPECT_FALSE(set.Insert(hit(10, 6)));
  EXPECT_TRUE(set.Insert(hit(UINT64_MAX, 7)));
  std::vector<uint64_t> order;
  auto it = set.CreateIterator();
  for (it->First(); !it->IsDone(); it->Next()) order.push_back(it->CurrentItem()->startSector);
  // Iteration runs by ascending start sector, not insert order, including UINT64_MAX last.
  EXPECT_EQ(order, (std::vector<uint64_t>{10, 15, 20, UINT64_MAX}));
  EXPECT_EQ(set.HitTypeAt(15), 4);
  EXPECT_EQ(set.HitTypeAt(20), 2);
  EXPECT_EQ(set.HitTypeAt(11), kNoFileType);
  std::vector<std::pair<uint64_t, int>> seen;
  // Only the hits at 15 and 20 lie between 11 and 21, and they come in start order.
  set.ForEachHit(11, 21, [&](uint64_t s, int t) { seen.emplace_back(s, t); });
  EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, int>>{{15, 4}, {20, 2}}));
  EXPECT_EQ(set.FileTypeOfExtension(u"JPG"), 32);
}

TEST(RawFileResultSet, ManyHitsCostThirtyTwoBytesEach) {
  CRawFileResultSet set;
  CRawFileInfo info;
  const size_t n = 3 * CRawFileResultSet::kChunkSize + 5;
  for (size_t i = 0; i < n; ++i) {
    info.startSector = i * 8;
    ASSERT_TRUE(set.Insert(info));
  }
  EXPECT_EQ(set.Count(), n);
  // 3 * kChunkSize + 5 hits fill three chunks and start a fourth, so memory is four whole chunks.
  EXPECT_EQ(set.MemoryBytes(), 4 * CRawFileResultSet::kChunkSize * sizeof(CRawFileInfo));
  EXPECT_NE(set.Find((n - 1) * 8), nullptr);
  // Start sectors are multiples of 8, so 8 * kChunkSize + 1 holds no hit.
  EXPECT_EQ(set.Find(8 * CRawFileResultSet::kChunkSize + 1), nullptr);
}

TEST(AnalyserRegistry, CoverageDecidesWhatIsMade) {
  struct Case {
    std::vector<int> selected;
    std::vector<int> ownCodes;  // of the analysers made that exist in this program
  };
  // Only analysers this program has count; the rule is also checked directly.
  const Case cases[] = {
      {{kTypeAvi, kTypeWav}, {kTypeRiff, kTypeRiff}},
      {{kTypeRiff, kTypeAvi}, {kTypeRiff, kTypeRiff}},
      {{kTypeAvi, kTypeRiff}, {kTypeRiff}},
      {{}, {}},
      {{0, 14, 99, 200}, {}},
  };
  for (const Case& c : cases) {
    AnalyserRegistry registry;
    registry.Refill(c.selected);
    std::vector<int> own;
    for (const auto& a : registry.Analysers()) own.push_back(a->GetTypeCode());
    EXPECT_EQ(own, c.ownCodes);
  }
  EXPECT_TRUE(AnalyserCovers(kTypeCompound, kTypeDoc));
  EXPECT_TRUE(AnalyserCovers(kTypeCompound, kTypeAdp));
  EXPECT_FALSE(AnalyserCovers(kTypeCompound, kTypeMdb));
  EXPECT_TRUE(AnalyserCovers(kTypePdf, kTypeAi));
  EXPECT_TRUE(AnalyserCovers(kTypeOgg, kTypeOgm));
  EXPECT_TRUE(AnalyserCovers(kTypeMkv, kTypeEbml));
  // The RIFF analyser is not taken to cover WAV.
  EXPECT_FALSE(AnalyserCovers(kTypeRiff, kTypeWav));
  EXPECT_FALSE(AnalyserCovers(kTypeOgg, kTypeMkv));
}
