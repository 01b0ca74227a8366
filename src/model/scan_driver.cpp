#include "model/scan_driver.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <utility>

#include "diag/log.h"
#include "model/file_system_registry.h"
#include "storage/storage_cache.h"

namespace {

// Runs one call into a scanner; what it throws is logged and swallowed, so a
// faulty scanner costs its own results, not the pass. False when it threw.
template <typename F>
bool Guarded(const char* what, F&& call) {
  try {
    call();
    return true;
  } catch (const std::exception& e) {
    LogTextA(LOG_INFO, "scan: %s failed: %s", what, e.what());
  } catch (...) {
    LogTextA(LOG_INFO, "scan: %s failed", what);
  }
  return false;
}

// Waits for the read-ahead to hold a block. True when one is ready; false
// when none will come (the reader has ended) or the user cancelled while
// waiting (then *cancelled is set). A slow device must not hold a cancel
// back until its block arrives.
bool WaitForCacheBlock(StorageDevCache& cache, IIntelligentSearchCallback* callback, bool* cancelled) {
  constexpr int kSliceMs = 250;
  for (;;) {
    auto begun = std::chrono::steady_clock::now();
    if (cache.WaitForBlock(kSliceMs)) return true;
    // WaitForBlock gives up early only when its reader has finished.
    if (std::chrono::steady_clock::now() - begun < std::chrono::milliseconds(kSliceMs)) return false;
    if (callback != nullptr && callback->IsCancelled()) {
      *cancelled = true;
      return false;
    }
  }
}

}  // namespace

void CreateScanners(const ScanOptions& options, ScannerList& scanners) {
  auto add = [&scanners](int kind) {
    const FileSystemDescriptor* descriptor = FindScannerOfKind(kind);
    if (descriptor == nullptr) return;
    std::unique_ptr<IFileSystemSearchController> scanner;
    Guarded("creating a scanner", [&] { scanner = descriptor->makeScanner(); });
    if (scanner) scanners.push_back(std::move(scanner));
  };
  if (!options.signatureOnly) {
    add(SCANNER_FAT);
    add(SCANNER_NTFS);
  }
  if (options.recoverSignatureFiles) add(SCANNER_SIGNATURE);
}

// ---- CIntelligentSearchController ----------------------------------------

CIntelligentSearchController::CIntelligentSearchController() : progress_(std::make_unique<ScanProgress>()) {}

CIntelligentSearchController::~CIntelligentSearchController() = default;

void CIntelligentSearchController::AddController(IFileSystemSearchController* scanner) {
  if (scanner != nullptr) scanners_.push_back(scanner);
}

void CIntelligentSearchController::Search() {
  std::unique_ptr<StorageDevCache> cache;
  if (device_ != nullptr) {
    try {
      cache = std::make_unique<StorageDevCache>(device_);
    } catch (const std::exception& e) {
      // Without the read-ahead the pass still works, only slower.
      LogTextA(LOG_INFO, "scan: no read-ahead cache: %s", e.what());
    }
  }
  IStorageDev* source = cache ? static_cast<IStorageDev*>(cache.get()) : device_;

  for (IFileSystemSearchController* s : scanners_) {
    Guarded("BeginSearch", [&] {
      s->SetDevice(source);
      s->SetReadSize(kScanBlockSectors);
      s->BeginSearch(options_);
    });
  }

  uint64_t sectors = source != nullptr ? source->GetSectorCount() : 0;
  uint64_t blocks = sectors / kScanBlockSectors + (sectors % kScanBlockSectors != 0 ? 1 : 0);
  if (callback_ != nullptr) callback_->SetRange(0, blocks);

  for (uint64_t i = 0; i < blocks; ++i) {
    if (callback_ != nullptr && callback_->IsCancelled()) break;
    bool ready = false;
    if (cache) {
      bool cancelled = false;
      ready = WaitForCacheBlock(*cache, callback_, &cancelled);
      if (cancelled) break;
      // Not ready without a cancel: the reader has ended early. The scanners
      // still get the block; the cache reads it from the device for them.
    }
    progress_->ClearBlockCounters();
    uint64_t start = i * kScanBlockSectors;
    uint64_t count = std::min(kScanBlockSectors, sectors - start);
    // Every scanner reads the block the ring holds in place instead of
    // copying it out; a block the ring could not read whole goes the slow
    // way, through each scanner's own reads.
    const uint8_t* held = ready ? cache->HeldBlock(start, count) : nullptr;
    for (IFileSystemSearchController* s : scanners_) {
      // A scanner that throws ends this block's round: the scanners after it
      // miss this block, and the pass goes on with the next one.
      if (!Guarded("SearchSectors", [&] {
            if (held != nullptr) {
              s->SearchBlock(start, count, held, progress_.get());
            } else {
              s->SearchSectors(start, count, progress_.get());
            }
          })) {
        LogTextA(LOG_INFO, "scan: block at sector %llu abandoned", static_cast<unsigned long long>(start));
        break;
      }
    }
    if (callback_ != nullptr) {
      callback_->SetScanProgress(*progress_);
      callback_->ReportBlock(i);
    }
    if (ready) cache->ConsumeBlock();
  }

  for (IFileSystemSearchController* s : scanners_) {
    Guarded("EndSearch", [&] { s->EndSearch(); });
    // The cache goes away below; leave no scanner holding it.
    Guarded("SetDevice", [&] { s->SetDevice(device_); });
  }
  cache.reset();
  done_.store(1);
}

void CIntelligentSearchController::Run(const MessagePump& pump) {
  done_.store(0);
  RunWorkerWithPump([this] { Search(); }, pump);
  done_.store(1);
}

// ---- the pass and the trees ---------------------------------------------

void RunScan(IStorageDev* device, const ScannerList& scanners, IIntelligentSearchCallback* callback,
             PartitionInfoList& candidates, const MessagePump& pump, const ScanOptions& options) {
  CIntelligentSearchController driver;
  driver.SetDevice(device);
  driver.SetOptions(options);
  for (const auto& s : scanners) driver.AddController(s.get());
  driver.SetCallback(callback);

  auto begun = std::chrono::steady_clock::now();
  driver.Run(pump);
  auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begun);
  LogTextA(LOG_INFO, "scan time: %f second", static_cast<double>(elapsed.count()));

  for (const auto& s : scanners) {
    if (s) Guarded("CollectResults", [&] { s->CollectResults(candidates); });
  }
  // A scanner may not hand over empty slots.
  std::erase_if(candidates, [&](const auto& c) { return c == nullptr; });
}

CFileNode* BuildPartitionTree(const ScannerList& scanners, CSearchedPartitionInfo* info, IStorageDev* device, int index,
                              IDIRBuildCallback* callback, const MessagePump& pump) {
  if (info == nullptr) return nullptr;
  for (const auto& s : scanners) {
    if (!s || !s->AcceptsFileSystem(info->fileSystemType)) continue;
    CFileNode* tree = nullptr;
    auto build = [&] { tree = s->BuildTree(info, device, index, nullptr, nullptr, callback); };
    if (pump) {
      RunWorkerWithPump(build, pump);
    } else {
      Guarded("BuildTree", build);
    }
    return tree;
  }
  return nullptr;
}
