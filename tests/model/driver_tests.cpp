/*
 * Tests for the scan driver, which cuts a device into blocks of kScanBlockSectors sectors, hands
 * each block to every scanner in the order they were added, and reports ranges, blocks and
 * progress through a callback. TestScanner writes each call into a journal shared by the fixture,
 * checks that a block's first and last sectors hold their own numbers, and bumps progress slots.
 * The Driver fixture gathers scanners, callback and candidates and installs a memory log for each
 * test. Later tests cover tree building by the first accepting scanner, contained worker
 * exceptions, scanner creation order from registered descriptors, option defaults and base
 * callback bodies.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "diag/log.h"
#include "model/callbacks.h"
#include "model/file_system_registry.h"
#include "model/file_system_scanner.h"
#include "model/scan_driver.h"
#include "model/scan_options.h"
#include "model/scan_progress.h"
#include "model/silent_callbacks.h"
#include "storage/memory_dev.h"
#include "support/test_support.h"

namespace {

// Block starts are checked as multiples of B, so Starts divides each start by it to give block
// numbers.
constexpr uint64_t B = kScanBlockSectors;

// Every sector starts with its own number, so a misplaced block shows.
std::unique_ptr<CMemoryDev> NumberedDevice(uint64_t sectors) {
  // Each sector begins with the 8 bytes of its own number in host order; for example, sector 7
  // reads back 7 when its first 8 bytes are copied into a uint64_t.
  auto dev = std::make_unique<CMemoryDev>(sectors);
  for (uint64_t s = 0; s < sectors; ++s) std::memcpy(dev->SectorData(s), &s, sizeof s);
  return dev;
}

using testsupport::MemoryLog;

// The defaulted == lets whole vectors of blocks be compared in one EXPECT_EQ.
struct Block {
  uint64_t start, count;
  bool operator==(const Block&) const = default;
};

// A scanner that writes down what it is asked, reads the first and last
// sector of every block through its device, and counts into the record.
class TestScanner : public IFileSystemSearchController {
 public:
  // With FS_UNKNOWN as the accepted type, AcceptsFileSystem answers false for every type.
  TestScanner(int id, std::vector<std::string>* journal, FileSystemType acceptedType = FS_UNKNOWN)
      : id_(id), journal_(journal), accepted_(acceptedType) {}

  void SetDevice(IStorageDev* device) override {
    device_ = device;
    // deviceKind keeps -2 until the first non-null device arrives, so it records the kind of that
    // first device and later calls leave it alone.
    if (deviceKind == -2 && device != nullptr) deviceKind = device->GetDeviceType();
  }
  void SetReadSize(uint64_t sectors) override { readSize = sectors; }
  void BeginSearch(const ScanOptions& options) override {
    begunWith = options;
    Note("begin");
  }
  void EndSearch() override { Note("end"); }
  // The steps run in this order: record the block, note it, run the onBlock hook so a test can act
  // while this block is under way, then throw if asked. The progress bumps come after the throw,
  // so a throwing block adds nothing.
  int SearchSectors(uint64_t start, uint64_t count, ScanProgress* progress) override {
    blocks.push_back({start, count});
    Note("@" + std::to_string(start / B));
    if (onBlock) onBlock(start);
    if (start == throwAt) throw std::runtime_error("damaged structure");
    // readsOk is ANDed each time, so a single bad block keeps it false for the rest of the test.
    readsOk = readsOk && SectorHolds(start) && SectorHolds(start + count - 1);
    (*progress)[8] += 1;
    (*progress)[15] += 1;
    (*progress)[ScanProgress::ENTRIES_FOUND] += 1;
    // Each call adds 1 to slots 8, 15 and ENTRIES_FOUND; the callback records slot 8 per block and
    // ENTRIES_FOUND as a running count.
    return 0;
  }
  // Each scanner hands over one result tagged with its id, so the order of candidates shows the
  // order of collection.
  void CollectResults(PartitionInfoList& list) override {
    Note("collect");
    auto info = std::make_unique<CSearchedPartitionInfo>();
    info->scannerValue = id_;
    list.push_back(std::move(info));
  }
  void SetResultSet(ISignatureResults*) override {}
  int GetScannerKind() const override { return SCANNER_FAT; }
  // Records the index and the calling thread, and returns a new root with the accepted type; the
  // caller owns it and frees it with DeleteTree.
  CFileNode* BuildTree(CSearchedPartitionInfo*, IStorageDev*, int index, const std::vector<int>*,
                       const std::vector<int>*, IDIRBuildCallback*) override {
    builtIndex = index;
    buildThread = std::this_thread::get_id();
    auto* root = new CFileSystemNode();
    root->SetFileSystemType(accepted_);
    return root;
  }
  bool AcceptsFileSystem(FileSystemType type) const override { return accepted_ != FS_UNKNOWN && type == accepted_; }

  std::vector<Block> blocks;
  std::function<void(uint64_t)> onBlock;
  uint64_t throwAt = UINT64_MAX;
  uint64_t readSize = 0;
  ScanOptions begunWith;
  int deviceKind = -2;
  bool readsOk = true;
  int builtIndex = -1;
  std::thread::id buildThread;

 private:
  // Entries carry the scanner id as a prefix; for example, scanner 2 searching block 1 writes
  // "2@1".
  void Note(const std::string& what) { journal_->push_back(std::to_string(id_) + what); }
  bool SectorHolds(uint64_t sector) {
    uint8_t buf[512];
    uint64_t v = ~sector;
    // v starts as ~sector so it can never match by chance; the comma operator copies the first 8
    // bytes and then compares them, and only after a successful read.
    return device_->ReadSectors(buf, sector, 1) && (std::memcpy(&v, buf, sizeof v), v == sector);
  }

  int id_;
  std::vector<std::string>* journal_;
  FileSystemType accepted_;
  IStorageDev* device_ = nullptr;
};

// Records every call the driver makes; cancelled is atomic because IsCancelled reads it while a
// scanner's onBlock hook may set it.
class TestCallback : public IIntelligentSearchCallback {
 public:
  void ReportBlock(uint64_t block) override { reported.push_back(block); }
  void SetRange(uint64_t first, uint64_t end) override { ranges.push_back({first, end}); }
  int IsCancelled() override { return cancelled.load(); }
  void GetScanProgress(ScanProgress* out) override { *out = last; }
  // p[8] shows what one block added, and ENTRIES_FOUND shows the total so far.
  void SetScanProgress(const ScanProgress& p) override {
    last = p;
    perBlock.push_back(p[8]);
    running.push_back(p[ScanProgress::ENTRIES_FOUND]);
  }
  std::atomic<int> cancelled{0};
  std::vector<uint64_t> reported, perBlock, running;
  std::vector<Block> ranges;
  ScanProgress last;
};

class Driver : public ::testing::Test {
 protected:
  // The verbose logger lets tests search the log for the scan time and scanner error text.
  void SetUp() override { SetLogger(&log, LOG_VERBOSE); }
  void TearDown() override { ResetLog(); }

  // Ids count from 1 in the order added, matching the journal's "1begin", "2begin".
  TestScanner* Add(FileSystemType acceptedType = FS_UNKNOWN) {
    scanners.push_back(std::make_unique<TestScanner>(static_cast<int>(scanners.size()) + 1, &journal, acceptedType));
    return static_cast<TestScanner*>(scanners.back().get());
  }
  static std::vector<uint64_t> Starts(const TestScanner* s) {
    std::vector<uint64_t> v;
    for (const Block& b : s->blocks) v.push_back(b.start / B);
    return v;
  }

  MemoryLog log;
  std::vector<std::string> journal;
  ScannerList scanners;
  TestCallback callback;
  PartitionInfoList candidates;
};

// B+1 sectors give blocks {0,B} and {B,1}; with two scanners, slot 8 reads 2 after each block
// because it is cleared per block, while ENTRIES_FOUND runs 2, then 4.
TEST_F(Driver, OneMoreSectorThanABlockMakesTwoBlocks) {
  auto dev = NumberedDevice(B + 1);
  TestScanner* first = Add();
  TestScanner* second = Add();
  int pumped = 0;
  ScanOptions options;
  options.selectedTypes = {32, 46};
  options.maxFileSize = 4096;
  const MessagePump pump = [&] { ++pumped; };
  RunScan(dev.get(), scanners, &callback, candidates, pump, options);

  for (TestScanner* s : {first, second}) {
    EXPECT_EQ(s->blocks, (std::vector<Block>{{0, B}, {B, 1}}));
    EXPECT_EQ(s->readSize, B);
    EXPECT_EQ(s->begunWith.selectedTypes, options.selectedTypes);  // every scanner begins with the pass's options
    EXPECT_EQ(s->begunWith.maxFileSize, 4096u);
    EXPECT_EQ(s->deviceKind, DEVICE_CACHE);  // scanners read through the read-ahead
    EXPECT_TRUE(s->readsOk);
  }
  EXPECT_EQ(journal, (std::vector<std::string>{"1begin", "2begin", "1@0", "2@0", "1@1", "2@1", "1end", "2end",
                                               "1collect", "2collect"}));
  EXPECT_EQ(callback.ranges, (std::vector<Block>{{0, 2}}));
  EXPECT_EQ(callback.reported, (std::vector<uint64_t>{0, 1}));
  EXPECT_EQ(callback.perBlock, (std::vector<uint64_t>{2, 2}));  // cleared before every block
  EXPECT_EQ(callback.running, (std::vector<uint64_t>{2, 4}));   // kept across blocks
  ScanProgress copy;
  callback.GetScanProgress(&copy);
  EXPECT_EQ(copy[ScanProgress::ENTRIES_FOUND], 4u);
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0]->scannerValue, 1);
  EXPECT_EQ(candidates[1]->scannerValue, 2);
  EXPECT_GE(pumped, 1);
  EXPECT_NE(log.Text().find("scan time: "), std::string::npos);
  EXPECT_NE(log.Text().find(" second"), std::string::npos);
}

// A scanner that takes blocks in memory: it is handed every block the ring
// read whole, in place, and reads only an unreadable one itself.
class HeldBlockScanner : public TestScanner {
 public:
  using TestScanner::TestScanner;
  // Checks the number at the start of the first and last sector inside the handed buffer, then
  // goes through SearchSectors so the journal and progress match a read block.
  int SearchBlock(uint64_t start, uint64_t count, const uint8_t* bytes, ScanProgress* progress) override {
    uint64_t first = ~start, last = ~start;
    std::memcpy(&first, bytes, sizeof first);
    std::memcpy(&last, bytes + (count - 1) * 512, sizeof last);
    heldOk = heldOk && first == start && last == start + count - 1;
    held.push_back(start / B);
    return TestScanner::SearchSectors(start, count, progress);
  }
  std::vector<uint64_t> held;
  bool heldOk = true;
};

// 3B+10 sectors make four blocks; the failed sector B+7 keeps block 1 out of the ring, so it is
// searched by reading but never held.
TEST_F(Driver, BlocksReadWholeAreHandedOverInPlace) {
  auto dev = NumberedDevice(3 * B + 10);
  dev->FailSector(B + 7);
  scanners.push_back(std::make_unique<HeldBlockScanner>(1, &journal));
  auto* s = static_cast<HeldBlockScanner*>(scanners.back().get());
  RunScan(dev.get(), scanners, &callback, candidates);
  EXPECT_EQ(Starts(s), (std::vector<uint64_t>{0, 1, 2, 3}));
  EXPECT_EQ(s->held, (std::vector<uint64_t>{0, 2, 3}));  // block 1 failed in the ring
  EXPECT_TRUE(s->heldOk);
  EXPECT_EQ(callback.running.back(), 4u);
}

// Cancel is raised inside scanner 1's block 5; scanner 2 still searches block 5, and block 6 never
// starts.
TEST_F(Driver, CancelDuringBlockFiveStopsBeforeBlockSix) {
  auto dev = NumberedDevice(8 * B);
  TestScanner* first = Add();
  TestScanner* second = Add();
  first->onBlock = [&](uint64_t start) {
    if (start == 5 * B) callback.cancelled = 1;
  };
  RunScan(dev.get(), scanners, &callback, candidates);

  std::vector<uint64_t> seen{0, 1, 2, 3, 4, 5};
  EXPECT_EQ(Starts(first), seen);
  EXPECT_EQ(Starts(second), seen);  // the block under way is finished
  EXPECT_EQ(callback.reported, seen);
  EXPECT_EQ(callback.ranges, (std::vector<Block>{{0, 8}}));
  // Cancelled passes still end every scanner and hand over what was found.
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "1end"), 1);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "2end"), 1);
  EXPECT_EQ(candidates.size(), 2u);
}

// This test drives CIntelligentSearchController directly with no callback; the throw at block 1
// skips only scanner 3 for that block, and the message reaches the log.
TEST_F(Driver, ThrowingScannerLosesTheBlockOnlyForLaterScanners) {
  auto dev = NumberedDevice(3 * B);
  TestScanner* before = Add();
  TestScanner* thrower = Add();
  TestScanner* after = Add();
  thrower->throwAt = B;
  CIntelligentSearchController driver;  // no callback at all
  driver.SetDevice(dev.get());
  for (auto& s : scanners) driver.AddController(s.get());
  driver.Search();

  EXPECT_TRUE(driver.IsDone());
  EXPECT_EQ(Starts(before), (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(Starts(thrower), (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(Starts(after), (std::vector<uint64_t>{0, 2}));
  EXPECT_EQ(journal.back(), "3end");
  EXPECT_NE(log.Text().find("damaged structure"), std::string::npos);
}

// A zero-sector device still sends the range {0,0} and runs begin, end and collect, but reports no
// block.
TEST_F(Driver, EmptyDeviceStillBeginsAndEndsScanners) {
  CMemoryDev dev(uint64_t{0});
  Add();
  RunScan(&dev, scanners, &callback, candidates);
  EXPECT_EQ(journal, (std::vector<std::string>{"1begin", "1end", "1collect"}));
  EXPECT_EQ(callback.ranges, (std::vector<Block>{{0, 0}}));
  EXPECT_TRUE(callback.reported.empty());
}

// Even with no scanners, the 10-sector device is walked as block 0.
TEST_F(Driver, NoScannersFindNothing) {
  auto dev = NumberedDevice(10);
  RunScan(dev.get(), scanners, &callback, candidates);
  EXPECT_TRUE(candidates.empty());
  EXPECT_EQ(callback.reported, (std::vector<uint64_t>{0}));
}

// exFAT and a null info both give null; for NTFS only the first NTFS scanner builds, with index 4,
// on a thread other than the one running the pump.
TEST_F(Driver, PartitionTreeComesFromFirstAcceptingScanner) {
  auto dev = NumberedDevice(1);
  TestScanner* fat = Add(FS_FAT16);
  TestScanner* ntfs = Add(FS_NTFS);
  TestScanner* ntfs2 = Add(FS_NTFS);
  CSilentBuildCallback build;
  CSearchedPartitionInfo info;

  info.fileSystemType = FS_EXFAT;  // exFAT: read elsewhere, no scanner takes it
  EXPECT_EQ(BuildPartitionTree(scanners, &info, dev.get(), 0, &build), nullptr);
  EXPECT_EQ(BuildPartitionTree(scanners, nullptr, dev.get(), 0, &build), nullptr);

  info.fileSystemType = FS_NTFS;
  int pumped = 0;
  CFileNode* tree = BuildPartitionTree(scanners, &info, dev.get(), 4, &build, [&] { ++pumped; });
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->GetFileSystemType(), FS_NTFS);
  EXPECT_EQ(ntfs->builtIndex, 4);
  EXPECT_EQ(ntfs2->builtIndex, -1);
  EXPECT_EQ(fat->builtIndex, -1);
  EXPECT_NE(ntfs->buildThread, std::this_thread::get_id());  // built beside the pump
  EXPECT_GE(pumped, 1);
  DeleteTree(tree);
}

// RunWorkerWithPump returns false when the worker throws, and the pump still runs at least once;
// an empty pump is allowed.
TEST_F(Driver, WorkerExceptionIsContained) {
  int pumped = 0;
  EXPECT_FALSE(RunWorkerWithPump([] { throw std::runtime_error("boom"); }, [&] { ++pumped; }));
  EXPECT_GE(pumped, 1);
  EXPECT_TRUE(RunWorkerWithPump([] {}, {}));
}

// ---- scanner creation ----------------------------------------------------------

class FakeKind : public TestScanner {
 public:
  // The kind doubles as the id, and the journal is null, so this scanner is only asked for its
  // kind.
  explicit FakeKind(int kind) : TestScanner(kind, nullptr), kind_(kind) {}
  int GetScannerKind() const override { return kind_; }

 private:
  int kind_;
};

struct CreateCase {
  const char* name;
  bool signatureOnly;
  bool recoverSignatureFiles;
  std::vector<int> kinds;
};
// Test names and ctest listings show the case by its name.
void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

// One factory per kind, so each fake descriptor makes scanners that report its own kind.
template <int kKind>
std::unique_ptr<IFileSystemSearchController> MakeFake() {
  return std::make_unique<FakeKind>(kKind);
}

// Registered in an order of their own: the kinds still come out FAT, NTFS,
// signature.
const FileSystemDescriptor kFakeSignature{.name = "fake-signature", .types = {FS_RAW},
                                          .scannerKind = SCANNER_SIGNATURE, .makeScanner = &MakeFake<SCANNER_SIGNATURE>};
const FileSystemDescriptor kFakeNtfs{.name = "fake-ntfs", .types = {FS_NTFS}, .scannerKind = SCANNER_NTFS,
                                     .makeScanner = &MakeFake<SCANNER_NTFS>};
const FileSystemDescriptor kFakeFat{.name = "fake-fat", .types = {FS_FAT16}, .scannerKind = SCANNER_FAT,
                                    .makeScanner = &MakeFake<SCANNER_FAT>};

// The fakes are unregistered by name in TearDown, so other tests never see them.
class ScannerCreation : public ::testing::TestWithParam<CreateCase> {
 protected:
  void SetUp() override {
    for (const FileSystemDescriptor* d : {&kFakeSignature, &kFakeNtfs, &kFakeFat}) RegisterFileSystem(d);
  }
  void TearDown() override {
    for (const FileSystemDescriptor* d : {&kFakeSignature, &kFakeNtfs, &kFakeFat}) UnregisterFileSystem(d->name);
  }
};

// The expected kind lists fix the order FAT, NTFS, signature, whatever the order of registration.
TEST_P(ScannerCreation, OrderFollowsOptions) {
  ScanOptions options;
  options.signatureOnly = GetParam().signatureOnly;
  options.recoverSignatureFiles = GetParam().recoverSignatureFiles;
  ScannerList list;
  CreateScanners(options, list);
  std::vector<int> kinds;
  for (const auto& s : list) kinds.push_back(s->GetScannerKind());
  EXPECT_EQ(kinds, GetParam().kinds);
}

INSTANTIATE_TEST_SUITE_P(
    Options, ScannerCreation,
    ::testing::Values(CreateCase{"Defaults", false, true, {SCANNER_FAT, SCANNER_NTFS, SCANNER_SIGNATURE}},
                      CreateCase{"SignatureOnly", true, true, {SCANNER_SIGNATURE}},
                      CreateCase{"NoSignatures", false, false, {SCANNER_FAT, SCANNER_NTFS}},
                      CreateCase{"NothingAskedFor", true, false, {}}),
    [](const ::testing::TestParamInfo<CreateCase>& p) { return std::string(p.param.name); });

// Every default option checked here is fixed by value, so changing a default must change this
// test.
TEST(ScanOptionsDefaults, AsShipped) {
  ScanOptions o;
  EXPECT_TRUE(o.searchBootSectors && o.ntfsUseBitmapSize && o.ntfsGroupByMft && o.checkEntryDates &&
              o.checkEntryTimes && o.useFirstFat && o.useSecondFat && o.recoverSignatureFiles);
  EXPECT_FALSE(o.ntfsKnownMftOnly || o.signatureOnly);
  EXPECT_EQ(o.maxFileSize, 50000000u);
  EXPECT_TRUE(o.selectedTypes.empty());
}

// These are the answers an uncustomized silent build callback gives to step totals, cancel checks
// and text lookups.
TEST(Callbacks, BaseBodies) {
  CSilentBuildCallback cb;
  EXPECT_EQ(cb.GetStepTotal(), 1);
  EXPECT_EQ(cb.SetStepTotal(9), 0);
  EXPECT_EQ(cb.IsCancelled(), 0);
  EXPECT_EQ(cb.LoadText(209), "Root");
}

}  // namespace
