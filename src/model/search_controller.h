// The scanner contract, the pass counters, the progress callbacks and the
// process-wide scan options.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/file_node.h"
#include "model/partition_info.h"
#include "storage/storage_dev.h"

class ISignatureResults;

// GetScannerKind codes.
inline constexpr int SCANNER_NTFS = 0;
inline constexpr int SCANNER_FAT = 1;
inline constexpr int SCANNER_SIGNATURE = 2;

// Sectors per block of a pass (3 MiB).
inline constexpr uint64_t kScanBlockSectors = 6144;

// Sixteen counters shared by all scanners of one pass (a 128-byte record).
struct ScanProgress {
  // Counter indices.
  static constexpr int FAT_BOOT_SECTORS = 1;
  static constexpr int FAT_FOLDER_START_SECTORS = 2;  // "." and ".." entries
  static constexpr int FAT_OTHER_DIR_SECTORS = 3;
  static constexpr int NTFS_BOOT_SECTORS = 4;
  static constexpr int NTFS_FILE_RECORDS = 5;
  static constexpr int SIGNATURE_HITS = 6;
  static constexpr int ENTRIES_FOUND = 7;  // everyone adds here
  static constexpr int NTFS_BOOT_COPIES = 12;
  static constexpr int NTFS_LAST_BLOCK_RECORDS = 13;  // set, not added
  static constexpr int NTFS_BLOCK_RECORDS = 15;       // per block
  // Cleared by the driver before every block.
  static constexpr std::array<int, 5> kPerBlock = {8, 9, 11, 14, 15};

  std::array<uint64_t, 16> counters{};

  uint64_t& operator[](size_t i) { return counters[i]; }
  uint64_t operator[](size_t i) const { return counters[i]; }
  void ClearBlockCounters() {
    for (int i : kPerBlock) counters[static_cast<size_t>(i)] = 0;
  }
};
static_assert(sizeof(ScanProgress) == 128);

class IDIRBuildCallback;

// What every scanner (NTFS, FAT, signature) implements. The driver calls
// SetDevice, SetReadSize, BeginSearch, SearchSectors for every block in
// ascending order, EndSearch (also after a cancel); then the caller collects
// the results and builds trees for the candidates the user picks. A scanner
// is called from one thread at a time and takes no locks.
class IFileSystemSearchController {
 public:
  virtual ~IFileSystemSearchController() = default;
  // The device to read (during a pass, the driver's read-ahead cache); not owned.
  virtual void SetDevice(IStorageDev* device) = 0;
  // Sectors per block; a scanner may size its buffers from it.
  virtual void SetReadSize(uint64_t sectors) = 0;
  virtual void BeginSearch() = 0;
  virtual void EndSearch() {}
  // Examines one block; the scanner reads it from its device itself (the
  // cache answers from memory) and adds to the counters.
  virtual int SearchSectors(uint64_t start, uint64_t count, ScanProgress* progress) = 0;
  // Appends the candidates found; the list takes them over.
  virtual void CollectResults(PartitionInfoList& list) = 0;
  // The signature results of this pass (null when no signature scanner
  // runs); not owned.
  virtual void SetResultSet(ISignatureResults* set) = 0;
  virtual int GetScannerKind() const = 0;
  // Builds the folder tree of one candidate, synchronously on the calling
  // thread (BuildPartitionTree takes care of running it beside the front
  // end). `index` counts the partitions built after one pass, from 0. The
  // type lists narrow the signature branch; null means no narrowing. Null
  // when nothing could be built; the caller owns the tree.
  virtual CFileNode* BuildTree(CSearchedPartitionInfo* info, IStorageDev* device, int index,
                               const std::vector<int>* includeTypes, const std::vector<int>* excludeTypes,
                               IDIRBuildCallback* callback) = 0;
  // True when BuildTree handles that file-system type.
  virtual bool AcceptsFileSystem(FileSystemType /*type*/) const { return false; }
};

class IContainerofFileSystemSearchController {
 public:
  virtual ~IContainerofFileSystemSearchController() = default;
  // Appends; the container does not own the scanner.
  virtual void AddController(IFileSystemSearchController* scanner) = 0;
};

// Which thread calls what. Long work (a pass, a tree build, a volume read,
// a save) runs on a worker thread while the front end's MessagePump runs on
// the thread that started it. Every operation of the three callback
// interfaces below is called on that worker, never on the pumping thread,
// except where an operation says otherwise; the pump is called on the
// starting thread only. An implementation that shows progress from its pump
// therefore shares its fields between two threads and must guard them (a
// lock or atomics). No callback is called after the operation that was given
// it has returned.

// Progress of a pass: every operation on the pass's worker thread.
class IIntelligentSearchCallback {
 public:
  virtual ~IIntelligentSearchCallback() = default;
  // The block just finished.
  virtual void ReportBlock(uint64_t block) = 0;
  // Once before the pass: 0 and the number of blocks.
  virtual void SetRange(uint64_t first, uint64_t end) = 0;
  // Non-zero once the user has cancelled; read once per block.
  virtual int IsCancelled() = 0;
  // A copy of the last record given; asked by the front end, from any
  // thread, while the pass runs.
  virtual void GetScanProgress(ScanProgress* out) = 0;
  // After every block, with the driver's record.
  virtual void SetScanProgress(const ScanProgress& progress) = 0;
};

// Progress of tree building and other stepwise work, on the worker that
// does it. Every operation that reports progress answers -1 once the user
// has cancelled (else 0): the caller then stops as soon as it can and
// returns what it has.
class IDIRBuildCallback {
 public:
  virtual ~IDIRBuildCallback() = default;
  // Caption (UTF-8) and range 0..total; restarts the elapsed-time clock.
  virtual int BeginStep(std::string_view caption, int64_t total) = 0;
  virtual int StepForward(int64_t n) = 0;
  virtual int SetPosition(int64_t position) = 0;
  virtual int Finish() = 0;
  virtual int Poll() = 0;
  virtual int64_t GetStepTotal() { return 1; }
  virtual int64_t SetStepTotal(int64_t /*n*/) { return 0; }
  virtual int IsCancelled() { return 0; }
  // The numbered text in the current language (UTF-8).
  virtual std::string LoadText(int id);
};

// An IDIRBuildCallback that shows nothing and never cancels (tests, and
// work that nobody watches).
class CSilentBuildCallback : public IDIRBuildCallback {
 public:
  int BeginStep(std::string_view, int64_t) override { return 0; }
  int StepForward(int64_t) override { return 0; }
  int SetPosition(int64_t) override { return 0; }
  int Finish() override { return 0; }
  int Poll() override { return 0; }
};

// Progress of saving files, on the saving worker. Every operation answers
// -1 once the user has cancelled, else 0.
class IFileRecoverCallback {
 public:
  virtual ~IFileRecoverCallback() = default;
  // Called by the front end itself, on its own thread, before the save starts.
  virtual int BeginRecovery(uint32_t fileCount, uint64_t totalBytes) = 0;
  virtual int FilesDone(uint32_t n) = 0;
  virtual int BytesDone(uint64_t n) = 0;
  virtual int BytesUndone(uint64_t n) = 0;
  // The name of the file being saved.
  virtual int CurrentFile(std::u16string_view name) = 0;
  // Keeps the display alive.
  virtual int Poll() = 0;
};

// An IFileRecoverCallback that answers 0 to everything (the thumbnail
// loader, tests).
class CSilentRecoverCallback : public IFileRecoverCallback {
 public:
  int BeginRecovery(uint32_t, uint64_t) override { return 0; }
  int FilesDone(uint32_t) override { return 0; }
  int BytesDone(uint64_t) override { return 0; }
  int BytesUndone(uint64_t) override { return 0; }
  int CurrentFile(std::u16string_view) override { return 0; }
  int Poll() override { return 0; }
};

// Scan settings, one record per process. Only the file-type selection is
// changed in this edition (by the recovery mode); the rest keep their
// defaults.
struct ScanOptions {
  // File-system scanners.
  bool searchBootSectors = true;
  bool ntfsUseBitmapSize = true;
  bool ntfsGroupByMft = true;
  bool ntfsKnownMftOnly = false;
  bool checkEntryDates = true;
  bool checkEntryTimes = true;
  bool useFirstFat = true;
  bool useSecondFat = true;
  // Signature scanner.
  bool recoverSignatureFiles = true;  // add a signature scanner to every scan
  bool signatureOnly = false;         // leave the NTFS and FAT scanners out
  uint64_t maxFileSize = 50000000;    // no analyser walks further from a hit's start
  std::vector<int> selectedTypes;     // file-type codes the user wants
};

// The process's record, made with its defaults on first use. Read and
// written on the front end's thread while no pass runs.
ScanOptions& GetScanOptions();
