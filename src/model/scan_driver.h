// The scan pass: every block of a device through every scanner, once.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "model/file_node.h"
#include "model/partition_info.h"
#include "model/callbacks.h"
#include "model/file_system_scanner.h"
#include "model/scan_options.h"
#include "model/scan_progress.h"
#include "model/worker.h"

using ScannerList = std::vector<std::unique_ptr<IFileSystemSearchController>>;

// Appends the scanners of a deep scan in their fixed order: FAT and NTFS
// unless `options` ask for signature files only, then the signature scanner
// when signature recovery is on. Each comes from the registered file-system
// descriptor of its kind; kinds without one are left out. The caller owns
// the scanners.
void CreateScanners(const ScanOptions& options, ScannerList& scanners);

// The driver of one pass. Lives for the pass; the scanners outlive it.
class CIntelligentSearchController : public IContainerofFileSystemSearchController {
 public:
  CIntelligentSearchController();
  ~CIntelligentSearchController() override;

  void AddController(IFileSystemSearchController* scanner) override;
  void SetDevice(IStorageDev* device) { device_ = device; }                         // not owned
  void SetCallback(IIntelligentSearchCallback* callback) { callback_ = callback; }  // not owned, may be null
  // What every scanner begins with; the defaults unless set.
  void SetOptions(const ScanOptions& options) { options_ = options; }

  // The worker's body: the whole pass on the calling thread. Wraps the device
  // in a read-ahead cache; begins every scanner, feeds every block to every
  // scanner in list order, ends every scanner (also after a cancel), then
  // sets the done flag.
  void Search();
  // Search on a worker thread while `pump` runs on the calling thread.
  void Run(const MessagePump& pump);

  bool IsDone() const { return done_.load() != 0; }
  const ScanProgress& GetProgress() const { return *progress_; }

 private:
  std::vector<IFileSystemSearchController*> scanners_;
  IStorageDev* device_ = nullptr;
  std::unique_ptr<ScanProgress> progress_;
  IIntelligentSearchCallback* callback_ = nullptr;
  ScanOptions options_;
  std::atomic<int> done_{0};
};

// The whole pass for one device: drives every scanner over it with
// `options` (the pump keeps the front end alive meanwhile), logs the scan
// time, then collects every scanner's candidates into `candidates` in list
// order. Ranking them is the caller's next step (the core's deep scan does
// it).
void RunScan(IStorageDev* device, const ScannerList& scanners, IIntelligentSearchCallback* callback,
             PartitionInfoList& candidates, const MessagePump& pump = {}, const ScanOptions& options = {});

// Builds the tree of one candidate with the first scanner (in list order)
// that accepts its file-system type; null when none does or nothing could be
// built. With a pump, the build runs on a worker thread while the pump runs
// here. The caller owns the tree.
CFileNode* BuildPartitionTree(const ScannerList& scanners, CSearchedPartitionInfo* info, IStorageDev* device, int index,
                              IDIRBuildCallback* callback, const MessagePump& pump = {});
